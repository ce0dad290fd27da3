#pragma once

#include <string_view>

#include <QColor>
#include <QRectF>

class QPainter;

namespace kestrovane {

// Our own line icons for the system symbols the window names ("tv", "mic", "chevron.backward",
// ...), kept as SVG files in the views' resources and tinted when painted.
namespace SymbolPainter {
// Whether an icon of that name exists.
bool has(std::string_view name);
// Paints the icon as a square of side `side` centred in `box`, in `color`.
void paint(QPainter &painter, std::string_view name, const QRectF &box, double side, const QColor &color);
// The side of a symbol set at `pointSize` (symbols are a little larger than the text beside them).
double sideForPointSize(double pointSize);
} // namespace SymbolPainter

} // namespace kestrovane
