#pragma once

#include <functional>
#include <string>

#include <QColor>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QTransform>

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

} // namespace CachedLayer

// Small circles, filled and ringed as QPainter::drawEllipse paints them, from pictures kept per
// size, colours and quarter-pixel position: the dozens a touch frame shows cost a blit each
// rather than a path filled and stroked each. One painter for a run of circles: it takes over
// the painter's transform while it lives. Under a rotating, shearing or uneven scale it paints
// directly.
class DiscPainter {
public:
    explicit DiscPainter(QPainter &painter);
    ~DiscPainter();
    DiscPainter(const DiscPainter &) = delete;
    DiscPainter &operator=(const DiscPainter &) = delete;

    // As CachedLayer::reaches, for `rect` in the coordinates the painter had.
    bool reaches(const QRegion *area, const QRectF &rect) const;
    void draw(QPointF centre, double radius, const QColor &fill, const QPen &pen);

private:
    QPainter &painter_;
    QTransform world_;
    double ratio_ = 1;
    bool direct_ = false;
};

} // namespace kestrovane
