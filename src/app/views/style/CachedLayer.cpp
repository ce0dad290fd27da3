/*
 * Paints repeated shapes from cached pictures, rendered once at device resolution and then copied.
 * Both draw() methods split the position into a whole device pixel, where the picture is placed,
 * and a quarter-pixel remainder, which is drawn into the picture and belongs to its key.
 * Transforms that a plain copy cannot reproduce are painted directly. The caches are static and
 * have no lock, so all this painting has to stay on one thread.
 */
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

// Counts pictures, not bytes. On reaching it the whole cache is emptied, and the pictures still in
// use are rendered again as they are needed.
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

// Sizes are rounded to integers so that tiny floating-point differences still find the same
// picture; radius 4 at scale 2 is stored as 8000.
struct DiscKey {
    QRgb fill;
    QRgb ring;
    int64_t radius;    // thousandths of a device pixel, as is the ring's width
    int64_t ringWidth;
    int fractionX;     // quarter pixels
    int fractionY;
    friend bool operator==(const DiscKey &, const DiscKey &) = default;
};

struct DiscKeyHash {
    size_t operator()(const DiscKey &k) const {
        // Each field is mixed into the shifted result of those before it. Collisions only cost
        // time, since the map still compares whole keys.
        uint64_t h = uint64_t(k.radius) * 0x9e3779b97f4a7c15ULL;
        h ^= uint64_t(k.ringWidth) + 0x632be59bd9b4e019ULL + (h << 6) + (h >> 2);
        h ^= ((uint64_t(k.fill) << 32) | k.ring) + (h << 6) + (h >> 2);
        h ^= uint64_t(k.fractionX * 4 + k.fractionY) + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

// The trail alone shows a hundred or so fill opacities at sixteen positions.
constexpr size_t discLimit = 4096;

} // namespace

DiscPainter::DiscPainter(QPainter &painter) : painter_(painter), world_(painter.worldTransform()) {
    // A cached disc needs one positive scale for both axes. Scaling by 2 and 2 is cached; 2 and 3,
    // a rotation or a mirroring is painted directly.
    direct_ = world_.type() > QTransform::TxScale || std::abs(world_.m11() - world_.m22()) > 1e-9 || world_.m11() <= 0;
    ratio_ = painter.device()->devicePixelRatioF();
    // Until the destructor restores it, the painter has no world transform, so other drawing in
    // between would land in the wrong place.
    if (!direct_) painter_.setWorldTransform(QTransform());
}

DiscPainter::~DiscPainter() {
    if (!direct_) painter_.setWorldTransform(world_);
}

bool DiscPainter::reaches(const QRegion *area, const QRectF &rect) const {
    // Uses the saved transform, because the painter's own may have been reset. A null area means
    // there is no limit.
    return area == nullptr || area->intersects(world_.mapRect(rect).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void DiscPainter::draw(QPointF centre, double radius, const QColor &fill, const QPen &pen) {
    const bool ringed = pen.style() != Qt::NoPen;
    if (direct_) {
        painter_.save();
        painter_.setBrush(fill);
        painter_.setPen(pen);
        painter_.drawEllipse(centre, radius, radius);
        painter_.restore();
        return;
    }
    static std::unordered_map<DiscKey, QImage, DiscKeyHash> pictures;
    const double scale = world_.m11() * ratio_;   // device pixels per unit
    const QPointF at = world_.map(centre) * ratio_;
    // Half the ring lies outside the radius, and one more pixel leaves room for the soft edge.
    const double reach = (radius + (ringed ? pen.widthF() / 2 : 0)) * scale + 1;
    const QPointF corner = at - QPointF(reach, reach);
    const QPointF origin(std::floor(corner.x()), std::floor(corner.y()));
    // A corner at 7.3 gives origin 7 and fraction 0.25. At 7.9 the fraction rounds up to a full 1.
    const QPointF fraction(std::round((corner.x() - origin.x()) * 4) / 4, std::round((corner.y() - origin.y()) * 4) / 4);
    const DiscKey key{fill.rgba(),
                      ringed ? pen.color().rgba() : 0,
                      std::llround(radius * scale * 1000),
                      ringed ? std::llround(pen.widthF() * scale * 1000) : 0,
                      int(fraction.x() * 4),
                      int(fraction.y() * 4)};
    auto found = pictures.find(key);
    if (found == pictures.end()) {
        // The two extra pixels hold the shift by the fraction, which can be as much as 1.
        const int side = int(std::ceil(2 * reach)) + 2;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is moved into the map.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(fraction + QPointF(reach, reach));
            p.scale(scale, scale);
            p.setBrush(fill);
            p.setPen(pen);
            p.drawEllipse(QPointF(0, 0), radius, radius);
        }
        image.setDevicePixelRatio(ratio_);
        // Emptied before the insertion, so found stays valid for the drawing below.
        if (pictures.size() >= discLimit) pictures.clear();
        found = pictures.emplace(key, std::move(image)).first;
    }
    painter_.drawImage(QPointF(origin.x() / ratio_, origin.y() / ratio_), found->second);
}

// A hit skips render altogether, so key must name everything that changes the picture apart from
// scale and position, including the size of rect.
void CachedLayer::draw(QPainter &painter, const QRectF &rect, const std::string &key,
                       const std::function<void(QPainter &)> &render) {
    // World coordinates are logical pixels of the device (the device adds its pixel ratio and
    // any redirection offset, both of which keep whole device pixels whole).
    const QTransform world = painter.worldTransform();
    // An empty rect would give an image without pixels, so it is painted directly too.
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
    // A left edge at 10.3 and a width of 20 give fraction 0.25 and 21 pixels, enough for the
    // shifted right edge.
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
            // Points pass through these steps in reverse: the rect's corner moves to zero, is
            // scaled, then shifted by the fraction. render can therefore keep its usual
            // coordinates.
            p.translate(-rect.topLeft());
            render(p);
        }
        image.setDevicePixelRatio(dpr);
        if (pictures.size() >= cacheLimit) pictures.clear();
        found = pictures.emplace(std::move(fullKey), std::move(image)).first;
    }
    painter.save();
    // Origin and image are both in device pixels divided by the ratio, so without a transform the
    // picture is copied pixel for pixel.
    painter.resetTransform();
    painter.drawImage(QPointF(origin.x() / dpr, origin.y() / dpr), found->second);
    painter.restore();
}

} // namespace kestrovane
