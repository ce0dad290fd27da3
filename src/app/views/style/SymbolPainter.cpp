/*
 * Places a named symbol as a square in a box through any painter transform, by asking KR for a
 * pixmap at the resolution of the current scale and fitting that pixmap to the exact side.
 */
#include "app/views/style/SymbolPainter.h"

#include <cmath>

#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

#include "app/views/style/KRStyle.h"

namespace kestrovane::SymbolPainter {

namespace {

QString nameOf(std::string_view name) { return QString::fromUtf8(name.data(), qsizetype(name.size())); }

} // namespace

bool has(std::string_view name) { return KR::hasSymbol(nameOf(name)); }

// Rounds to half points: 11 gives 12.65, which becomes 12.5.
double sideForPointSize(double pointSize) { return std::round(pointSize * 1.15 * 2) / 2; }

void paint(QPainter &painter, std::string_view name, const QRectF &box, double side, const QColor &color) {
    if (side <= 0) return;
    // Rendered at the resolution the painter draws at, so a scaled drawing keeps sharp symbols.
    const QTransform &t = painter.worldTransform();
    // The length of the transformed x axis, so a rotation leaves the scale alone; the floor keeps
    // it above zero when the transform collapses.
    const double scale = std::max(std::hypot(t.m11(), t.m12()), 1e-3) * painter.device()->devicePixelRatioF();
    const int size = std::max(1, int(std::lround(side)));
    const QPixmap pixmap = KR::symbol(nameOf(name), size, color, scale);
    if (pixmap.isNull()) return;
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

} // namespace kestrovane::SymbolPainter
