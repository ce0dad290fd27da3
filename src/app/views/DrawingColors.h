#pragma once

#include <cstdint>

#include <QColor>

namespace kestrovane {

// The few system colours the live drawings use (the remote, the touch gauge and trace).
// Kept apart so they can follow the window's light or dark look in one place.
enum class TouchTint : uint8_t { accent, orange, secondary };

namespace DrawingColors {
QColor accent();
QColor orange();
// Secondary and primary label colours of the current look.
QColor secondary();
QColor primary();
QColor of(TouchTint tint);
// `color` with its alpha multiplied by `opacity`.
QColor faded(QColor color, double opacity);
} // namespace DrawingColors

} // namespace kestrovane
