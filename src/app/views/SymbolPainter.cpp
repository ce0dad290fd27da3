/*
 * Draws named SVG icons in a single tint, keeping two caches that last as long as the process. One
 * holds a parsed renderer per name, the other a finished bitmap per name, pixel size and colour. A
 * paint looks up the renderer first, then reuses or renders the bitmap and draws it centred in the
 * box. Asking whether an icon exists goes through the same lookup, so it also loads and caches the
 * renderer. Neither cache has a lock, so calls have to stay on one thread.
 */
#include "app/views/SymbolPainter.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE can't be used inside a namespace, so this function sits at global scope.
static void initSymbolResources() { Q_INIT_RESOURCE(Symbols); }

namespace kestrovane::SymbolPainter {

namespace {

QSvgRenderer *renderer(std::string_view name) {
    // Tinted renders are cheap to redo; parsing the SVG is not, so renderers are kept.
    static std::map<std::string, std::unique_ptr<QSvgRenderer>, std::less<>> renderers;
    // An entry may hold null: a name that failed to load is remembered and not tried again.
    if (auto found = renderers.find(name); found != renderers.end()) return found->second.get();
    static const bool initialised = (initSymbolResources(), true);
    (void)initialised;
    auto path = QStringLiteral(":/symbols/%1.svg").arg(QString::fromUtf8(name.data(), qsizetype(name.size())));
    auto loaded = std::make_unique<QSvgRenderer>(path);
    QSvgRenderer *result = loaded->isValid() ? loaded.get() : nullptr;
    // Moving the unique_ptr leaves the renderer at the same address, so result stays valid.
    renderers.emplace(std::string(name), result ? std::move(loaded) : nullptr);
    return result;
}

} // namespace

bool has(std::string_view name) { return renderer(name) != nullptr; }

// Rounds to the nearest half unit: 13 gives 14.95, doubled 29.9, rounded 30, so 15.
double sideForPointSize(double pointSize) { return std::round(pointSize * 1.15 * 2) / 2; }

void paint(QPainter &painter, std::string_view name, const QRectF &box, double side, const QColor &color) {
    QSvgRenderer *svg = renderer(name);
    if (!svg || side <= 0) return;
    // Render black at device resolution, then keep its coverage and fill it with the tint.
    const QTransform &t = painter.worldTransform();
    // The length of the transform's first row is the horizontal scale, and rotation does not
    // change it. With no scaling and a device ratio of 2, a side of 16 needs 32 pixels.
    const double scale = std::max(std::hypot(t.m11(), t.m12()), 1e-3) * painter.device()->devicePixelRatioF();
    const int pixels = std::max(1, int(std::ceil(side * scale)));
    // Live drawings repaint up to 30 times a second with the same few tinted icons.
    using Key = std::tuple<std::string, int, QRgb>;
    static std::map<Key, QImage> tinted;
    Key key{std::string(name), pixels, color.rgba()};
    auto found = tinted.find(key);
    if (found == tinted.end()) {
        // Clearing comes before the insert, so the new entry survives and the cache holds at most
        // 257 images.
        if (tinted.size() > 256) tinted.clear();
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg->render(&p, QRectF(0, 0, pixels, pixels));
        // SourceIn scales the fill by the alpha already in the image, so soft edges stay soft and
        // empty areas stay clear.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
        p.end();
        found = tinted.emplace(std::move(key), std::move(image)).first;
    }
    const QImage &image = found->second;
    QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

} // namespace kestrovane::SymbolPainter
