#include "app/views/style/CachedLayer.h"

#include <cmath>
#include <unordered_map>

#include <QImage>
#include <QPaintDevice>
#include <QTransform>
#include <QPainter>
#include <QRegion>

namespace kestrovane {

namespace {

constexpr size_t cacheLimit = 256;

std::unordered_map<std::string, QImage> &cache() {
    static std::unordered_map<std::string, QImage> pictures;
    return pictures;
}

} // namespace

bool CachedLayer::reaches(const QPainter &painter, const QRegion *area, const QRectF &rect) {
    if (area == nullptr) return true;
    // A pixel of room for the antialiased rim.
    return area->intersects(painter.worldTransform().mapRect(rect).toAlignedRect().adjusted(-1, -1, 1, 1));
}

namespace {

struct DiscKey {
    bool ring;         // the pen's ring, else the fill
    QRgb colour;
    int64_t radius;    // thousandths of a device pixel, as are the two below
    int64_t penWidth;
    int fractionX;     // quarter pixels
    int fractionY;
    friend bool operator==(const DiscKey &, const DiscKey &) = default;
};

struct DiscKeyHash {
    size_t operator()(const DiscKey &k) const {
        size_t h = std::hash<int64_t>()(k.radius * 1000003 + k.penWidth);
        h ^= std::hash<uint64_t>()((uint64_t(k.colour) << 8) | (uint64_t(k.fractionX) << 4) | (uint64_t(k.fractionY) << 1) |
                                   uint64_t(k.ring)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

constexpr size_t discLimit = 1024;

} // namespace

void CachedLayer::drawDisc(QPainter &painter, QPointF centre, double radius, const QColor &fill, double fillOpacity,
                           const QPen &pen) {
    const QTransform world = painter.worldTransform();
    const bool ringed = pen.style() != Qt::NoPen;
    if (world.type() > QTransform::TxScale || std::abs(world.m11() - world.m22()) > 1e-9 || world.m11() <= 0) {
        painter.save();
        QColor faded = fill;
        faded.setAlphaF(float(fill.alphaF() * fillOpacity));
        painter.setBrush(faded);
        painter.setPen(pen);
        painter.drawEllipse(centre, radius, radius);
        painter.restore();
        return;
    }
    static std::unordered_map<DiscKey, QImage, DiscKeyHash> pictures;
    const double dpr = painter.device()->devicePixelRatioF();
    const double scale = world.m11() * dpr;   // device pixels per unit
    const QPointF at = world.map(centre) * dpr;
    const double reach = (radius + (ringed ? pen.widthF() / 2 : 0)) * scale + 1;
    const QPointF corner = at - QPointF(reach, reach);
    const QPointF origin(std::floor(corner.x()), std::floor(corner.y()));
    const QPointF fraction(std::round((corner.x() - origin.x()) * 4) / 4, std::round((corner.y() - origin.y()) * 4) / 4);
    const int side = int(std::ceil(2 * reach)) + 2;

    auto picture = [&](bool ring) -> const QImage & {
        const DiscKey key{ring,
                          ring ? pen.color().rgba() : fill.rgba(),
                          std::llround(radius * scale * 1000),
                          ring ? std::llround(pen.widthF() * scale * 1000) : 0,
                          int(fraction.x() * 4),
                          int(fraction.y() * 4)};
        auto found = pictures.find(key);
        if (found == pictures.end()) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(fraction + QPointF(reach, reach));
                p.scale(scale, scale);
                if (ring) {
                    p.setBrush(Qt::NoBrush);
                    p.setPen(pen);
                } else {
                    p.setBrush(fill);
                    p.setPen(Qt::NoPen);
                }
                p.drawEllipse(QPointF(0, 0), radius, radius);
            }
            image.setDevicePixelRatio(dpr);
            if (pictures.size() >= discLimit) pictures.clear();
            found = pictures.emplace(key, std::move(image)).first;
        }
        return found->second;
    };

    painter.save();
    painter.resetTransform();
    const QPointF place(origin.x() / dpr, origin.y() / dpr);
    if (fill.alpha() > 0 && fillOpacity > 0) {
        painter.setOpacity(painter.opacity() * fillOpacity);
        painter.drawImage(place, picture(false));
        painter.restore();
        painter.save();
        painter.resetTransform();
    }
    if (ringed) painter.drawImage(place, picture(true));
    painter.restore();
}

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
