#include "app/views/style/DrawingColors.h"

#include <QPalette>

#include "app/views/style/KRStyle.h"

namespace kestrovane::DrawingColors {

QColor accent(const QPalette &palette) { return KR::accent(palette); }

// The system orange of the touch drawings' horizontal axis: brighter than KR.orange, which is a
// warning text colour.
QColor orange(const QPalette &palette) { return KR::isDark(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0); }

QColor secondary(const QPalette &palette) { return KR::muted.resolve(palette); }

QColor primary(const QPalette &palette) { return KR::primaryText(palette); }

QColor of(TouchTint tint, const QPalette &palette) {
    switch (tint) {
    case TouchTint::accent: return accent(palette);
    case TouchTint::orange: return orange(palette);
    case TouchTint::secondary: return secondary(palette);
    }
    return secondary(palette);
}

QColor faded(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace kestrovane::DrawingColors
