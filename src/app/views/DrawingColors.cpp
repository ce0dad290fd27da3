#include "app/views/DrawingColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace kestrovane::DrawingColors {

namespace {

bool darkLook() {
    if (!qGuiApp) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

QColor accent() { return darkLook() ? QColor(10, 132, 255) : QColor(0, 122, 255); }

QColor orange() { return darkLook() ? QColor(255, 159, 10) : QColor(255, 149, 0); }

QColor secondary() { return darkLook() ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153); }

QColor primary() { return darkLook() ? QColor(255, 255, 255) : QColor(0, 0, 0); }

QColor of(TouchTint tint) {
    switch (tint) {
    case TouchTint::accent: return accent();
    case TouchTint::orange: return orange();
    case TouchTint::secondary: return secondary();
    }
    return secondary();
}

QColor faded(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace kestrovane::DrawingColors
