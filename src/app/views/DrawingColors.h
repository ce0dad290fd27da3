#pragma once

#include <cstdint>

#include <QColor>

class QPalette;

namespace kestrovane {

// The few system colours the live drawings use (the remote, the touch gauge and trace).
// Kept apart so they can follow the window's light or dark look in one place.
enum class TouchTint : uint8_t { accent, orange, secondary };

namespace DrawingColors {
// Each follows the light or dark look of `palette`.
QColor accent(const QPalette &palette);
QColor orange(const QPalette &palette);
// Secondary and primary label colours.
QColor secondary(const QPalette &palette);
QColor primary(const QPalette &palette);
QColor of(TouchTint tint, const QPalette &palette);
// `color` with its alpha multiplied by `opacity`.
QColor faded(QColor color, double opacity);
} // namespace DrawingColors

} // namespace kestrovane
