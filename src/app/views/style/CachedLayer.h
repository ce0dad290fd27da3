#pragma once

#include <functional>
#include <string>

#include <QColor>
#include <QPen>
#include <QPointF>
#include <QRectF>

class QPainter;
class QRegion;

namespace kestrovane {

// Paints parts of the live drawings from pictures kept at device resolution. The raster engine
// spreads any fill of more than about a hundred spans over its thread pool, and waking those
// threads for every large ring or key costs more than the drawing; a kept picture is copied
// onto the device in one untransformed blit instead.
namespace CachedLayer {
// Draws what `render` paints inside `rect` (in the painter's current coordinates). `key` must
// name everything `render` depends on; the device scale and sub-pixel position are added here.
// Falls back to painting directly under a rotating or shearing transform.
void draw(QPainter &painter, const QRectF &rect, const std::string &key,
          const std::function<void(QPainter &)> &render);
// Whether a part painted inside `rect` (the painter's current coordinates) reaches `area`, a
// region being repainted in the coordinates the painter started in; no area: everything does.
bool reaches(const QPainter &painter, const QRegion *area, const QRectF &rect);
// A small circle of `radius` at `centre`, filled with `fill` at `fillOpacity`, then ringed with
// `pen` as QPainter::drawEllipse strokes it: from pictures kept per size, colour and
// quarter-pixel position, so the dozens a touch frame shows cost a blit each rather than a path
// filled and stroked each. Painted directly under a rotating, shearing or uneven scale.
void drawDisc(QPainter &painter, QPointF centre, double radius, const QColor &fill, double fillOpacity,
              const QPen &pen);
} // namespace CachedLayer

} // namespace kestrovane
