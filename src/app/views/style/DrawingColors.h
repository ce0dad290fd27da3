#pragma once

#include <cstdint>

#include <QColor>

class QPalette;

namespace kestrovane {

// The colours the live drawings (the remote, the touch gauge and trace) name by their system
// roles, mapped onto the KR kit where it has them.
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
