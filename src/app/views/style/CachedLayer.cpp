#include "app/views/style/CachedLayer.h"

#include <cmath>
#include <unordered_map>

#include <QImage>
#include <QPaintDevice>
#include <QTransform>
#include <QPainter>

namespace kestrovane {

namespace {

constexpr size_t cacheLimit = 256;

std::unordered_map<std::string, QImage> &cache() {
    static std::unordered_map<std::string, QImage> pictures;
    return pictures;
}

} // namespace

void CachedLayer::draw(QPainter &painter, const QRectF &rect, const std::string &key,
                       const std::function<void(QPainter &)> &render) {
    // World coordinates are logical pixels of the device (the device adds its pixel ratio and
    // any redirection offset, both of which keep whole device pixels whole).
    const QTransform world = painter.worldTransform();
    if (world.type() > QTransform::TxScale || rect.isEmpty()) {
        painter.save();
        render(painter);
        painter.restore();
        return;
    }
    const double dpr = painter.device()->devicePixelRatioF();
    const QRectF logical = world.mapRect(rect);
    const QRectF target(logical.topLeft() * dpr, logical.size() * dpr);   // device pixels
    const QPointF origin(std::floor(target.left()), std::floor(target.top()));
    // Quarter-pixel steps keep the picture on the same sub-pixel grid as directly painted parts.
    const QPointF fraction(std::round((target.left() - origin.x()) * 4) / 4,
                           std::round((target.top() - origin.y()) * 4) / 4);
    const QSize pixels(int(std::ceil(target.width() + fraction.x())), int(std::ceil(target.height() + fraction.y())));
    const double sx = world.m11() * dpr;
    const double sy = world.m22() * dpr;

    std::string fullKey = key;
    fullKey += '|';
    fullKey += std::to_string(std::lround(sx * 1000));
    fullKey += 'x';
    fullKey += std::to_string(std::lround(sy * 1000));
    fullKey += '@';
    fullKey += std::to_string(int(fraction.x() * 4));
    fullKey += ',';
    fullKey += std::to_string(int(fraction.y() * 4));

    auto &pictures = cache();
    auto found = pictures.find(fullKey);
    if (found == pictures.end()) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHints(painter.renderHints());
            p.translate(fraction);
            p.scale(sx, sy);
            p.translate(-rect.topLeft());
            render(p);
        }
        image.setDevicePixelRatio(dpr);
        if (pictures.size() >= cacheLimit) pictures.clear();
        found = pictures.emplace(std::move(fullKey), std::move(image)).first;
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(origin.x() / dpr, origin.y() / dpr), found->second);
    painter.restore();
}

} // namespace kestrovane
