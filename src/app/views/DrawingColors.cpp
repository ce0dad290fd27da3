/*
 * Picks each drawing colour from a light and a dark variant, judging the look afresh from the
 * palette on each call.
 */
#include "app/views/DrawingColors.h"

#include <QPalette>

namespace kestrovane::DrawingColors {

namespace {

// Lightness runs from 0 to 255, so a window colour of 127 counts as dark and 128 as light.
bool darkLook(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

} // namespace

QColor accent(const QPalette &palette) { return darkLook(palette) ? QColor(10, 132, 255) : QColor(0, 122, 255); }

QColor orange(const QPalette &palette) { return darkLook(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0); }

QColor secondary(const QPalette &palette) { return darkLook(palette) ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153); }

QColor primary(const QPalette &palette) { return darkLook(palette) ? QColor(255, 255, 255) : QColor(0, 0, 0); }

QColor of(TouchTint tint, const QPalette &palette) {
    switch (tint) {
    case TouchTint::accent: return accent(palette);
    case TouchTint::orange: return orange(palette);
    case TouchTint::secondary: return secondary(palette);
    }
    // Reached only when `tint` holds none of the enumerators.
    return secondary(palette);
}

// Works on a copy: alpha 153 at opacity 0.5 becomes about 76.
QColor faded(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace kestrovane::DrawingColors
