#pragma once

#include <functional>
#include <string>

#include <QRectF>

class QPainter;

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
} // namespace CachedLayer

} // namespace kestrovane
