#pragma once

#include <string_view>

#include <QColor>
#include <QRectF>

class QPainter;

namespace kestrovane {

// The kit's symbols (KR::symbol) placed by a painter: at any side in points, centred in a box,
// and rendered at the resolution the painter currently draws at.
namespace SymbolPainter {
// Whether an icon of that name exists.
bool has(std::string_view name);
// Paints the icon as a square of side `side` centred in `box`, in `color`.
void paint(QPainter &painter, std::string_view name, const QRectF &box, double side, const QColor &color);
// The side of a symbol set at `pointSize` (symbols are a little larger than the text beside them).
double sideForPointSize(double pointSize);
} // namespace SymbolPainter

} // namespace kestrovane
