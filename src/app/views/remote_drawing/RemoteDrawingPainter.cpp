/*
 * Draws a picture of a remote control from a RemoteDrawingState, in one of two styles. The public
 * paint sets up design units and hands over to the body painter of the style, which works from
 * back to front: the casing comes first, the volume capsule last, and touch feedback lies in
 * between. A part is tested against the optional area before it is painted. The casing, touch
 * rings, keys and capsule go through CachedLayer under a text key that names the part and the
 * values its picture depends on; the touch dot, trace and gauge are painted directly because they
 * follow the finger.
 */
#include "app/views/remote_drawing/RemoteDrawingPainter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegion>

#include "app/views/style/CachedLayer.h"
#include "app/views/style/DrawingColors.h"
#include "app/views/style/SymbolPainter.h"

namespace kestrovane {

using Style = RemoteAppearance::Style;
namespace L = RemoteDrawingLayout;
using L::centred;
using L::grey;

namespace {

L::Colors colorsOf(const QPalette &palette) { return {DrawingColors::accent(palette), DrawingColors::orange(palette)}; }

// A stroke of `width` drawn inside the outline of `shape`.
void innerBorder(QPainter &painter, const QRectF &rect, double radius, const QBrush &brush, double width,
                 bool ellipse = false) {
    // Qt centres a stroke on its path, so the path moves in by half the width to keep the outer
    // edge on rect. With width 2.4 and radius 24 the path lies 1.2 inside with corners of 22.8,
    // and the stroke's outer corner comes out at 24 again.
    const QRectF inset = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(brush, width));
    if (ellipse) {
        painter.drawEllipse(inset);
    } else {
        // A stroke wider than twice the radius would give a negative corner; it becomes a square
        // one instead.
        const double r = std::max(0.0, radius - width / 2);
        painter.drawRoundedRect(inset, r, r);
    }
}

void fillShape(QPainter &painter, const QRectF &rect, double radius, const QBrush &brush, bool ellipse = false) {
    // The pen is switched off because a painter keeps its last pen, and innerBorder leaves one set
    // that would outline the fill.
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    if (ellipse) {
        painter.drawEllipse(rect);
    } else {
        painter.drawRoundedRect(rect, radius, radius);
    }
}

// Rounds only the two upper corners and leaves the bottom square, so the shape can end in a
// straight edge across a body. The radius is cut to half the width and to the full height, which
// keeps the arcs from overlapping or running below the bottom.
QPainterPath topRoundedRectangle(const QRectF &rect, double radius) {
    const double r = std::min({radius, rect.width() / 2, rect.height()});
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + r);
    // Qt counts angles counter-clockwise from three o'clock: 180 is the left end of the arc and a
    // sweep of -90 runs clockwise to its top. The second arc goes on from 90 to 0 in the same way.
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(rect.right() - r, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

// Three box-blur passes over the alpha of `image`, close to a Gaussian.
void blurAlpha(QImage &image, int radius) {
    // With no radius the image keeps its own colours; otherwise it comes back black with only the
    // blurred alpha.
    if (radius <= 0) return;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) alpha[size_t(y) * w + x] = qAlpha(image.pixel(x, y));
    std::vector<int> tmp(alpha.size());
    // One pass averages 2 * radius + 1 neighbours along rows or columns with a running sum, so its
    // cost does not grow with the radius. With radius 1 the row 0 0 255 0 0 becomes 0 85 85 85 0.
    // Beyond the ends the edge value repeats.
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> int & {
                return horizontal ? alpha[size_t(o) * w + i] : alpha[size_t(i) * w + o];
            };
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += at(std::clamp(i, 0, inner - 1));
            for (int i = 0; i < inner; ++i) {
                (horizontal ? tmp[size_t(o) * w + i] : tmp[size_t(i) * w + o]) = sum / (2 * radius + 1);
                // Moves the window one step: the value entering on the right is added and the one
                // leaving on the left is taken off. Both indexes are clamped like those of the
                // first sum, or the sum would drift near the ends.
                sum += at(std::min(i + radius + 1, inner - 1)) - at(std::max(i - radius, 0));
            }
        }
        // Results collect in tmp until the whole pass is done, since the running sum still needs
        // unblurred values behind it. The swap makes them the input of the next pass.
        alpha.swap(tmp);
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgba(0, 0, 0, alpha[size_t(y) * w + x]));
}

// A soft shadow of `path` in `color`, blurred by `blur` points, drawn at `offset`. Blurs are
// cached per shape, colour and device scale: they are the costliest part of the picture.
void paintShadow(QPainter &painter, const std::string &id, const QPainterPath &path, const QColor &color, double blur,
                 QPointF offset) {
    const QTransform &t = painter.worldTransform();
    // Length of a unit step along x after the transform, which stays right under rotation, times
    // the device's pixel ratio. A painter scaled by 1.5 on a device of ratio 2 gives 3 image
    // pixels per unit.
    const double scale = std::hypot(t.m11(), t.m12()) * painter.device()->devicePixelRatioF();
    // Three passes of radius blur / 2 spread the shape by 1.5 * blur, so a margin of 2 * blur
    // holds the whole shadow. For a blur of 6 that is a reach of 9 within 12.
    const QRectF bounds = path.boundingRect().adjusted(-2 * blur, -2 * blur, 2 * blur, 2 * blur);
    using Key = std::tuple<std::string, QRgb, int>;
    static std::map<Key, QImage> cache;
    // The path and the blur are not part of the key, so id has to stand for both: a different
    // shape needs a different id. The offset can be left out because it only matters when the
    // finished image is placed. The scale is kept to two decimals, so 1.5 is stored as 150.
    Key key{id, color.rgba(), int(std::lround(scale * 100))};
    auto found = cache.find(key);
    if (found == cache.end()) {
        // At least one pixel each way, since a painter cannot open on an empty image.
        QImage image(std::max(1, int(std::ceil(bounds.width() * scale))),
                     std::max(1, int(std::ceil(bounds.height() * scale))), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The braces end this painter before blurAlpha writes to the image's pixels.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            p.translate(-bounds.topLeft());
            p.fillPath(path, Qt::black);
        }
        blurAlpha(image, int(std::lround(blur / 2 * scale)));
        {
            QPainter p(&image);
            // SourceIn keeps the blurred alpha as a mask and multiplies it by the alpha of color,
            // so a colour of alpha 0.22 is at most that strong in the shadow.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), color);
        }
        // Checked before the insert, so the cache holds 33 images at most and then starts again
        // from empty. No reference into it is in use here: found is at the end and is set anew by
        // the emplace.
        if (cache.size() > 32) cache.clear();
        found = cache.emplace(key, std::move(image)).first;
    }
    // The image is in device pixels; drawing it into the logical bounds scales it back to the size
    // of the path.
    painter.drawImage(bounds.translated(offset), found->second);
}

void paintMenuLabel(QPainter &painter, const QRectF &box, double pointSize, const QColor &color) {
    // Fonts take whole pixel sizes: draw at twice the size, scaled by half.
    QFont font;
    // A size of 8.5 becomes 17 pixels here and is halved again by the painter's scale, where
    // direct rounding would have lost the half.
    font.setPixelSize(int(std::lround(pointSize * 2)));
    font.setWeight(QFont::DemiBold);
    painter.save();
    painter.translate(box.center());
    painter.scale(0.5, 0.5);
    painter.setFont(font);
    painter.setPen(color);
    // The origin is now the centre of the box and units are half as large, so twice the width and
    // height cover exactly the box.
    painter.drawText(QRectF(-box.width(), -box.height(), 2 * box.width(), 2 * box.height()), Qt::AlignCenter,
                     QStringLiteral("MENU"));
    painter.restore();
}

// The packed colour as a decimal number, alpha included, for use in cache keys.
std::string rgba(const QColor &color) { return std::to_string(color.rgba()); }


// Paints face, then label or symbol, then rim, then ring, so the outlines stay on top of the
// glyph. A fully transparent face or rim is skipped, and a menu label takes precedence over a
// symbol.
void paintKeyNow(QPainter &painter, const L::KeyPlace &place, const L::KeyLook &look, const L::Colors &colors) {
    const QRectF box = centred(place.centre, place.diameter, place.diameter);
    if (look.face.alpha() > 0) fillShape(painter, box, 0, look.face, true);
    if (look.menuLabel) {
        paintMenuLabel(painter, box, look.glyphPointSize, look.glyph);
    } else if (!look.symbol.empty()) {
        SymbolPainter::paint(painter, look.symbol, box, SymbolPainter::sideForPointSize(look.glyphPointSize),
                             look.glyph);
    }
    if (look.rim.alpha() > 0) innerBorder(painter, box, 0, look.rim, 1, true);
    if (look.ring) {
        // Two units more in diameter put the outer edge of the ring one unit outside the key on
        // each side.
        const QRectF ringBox = centred(place.centre, place.diameter + 2, place.diameter + 2);
        if (look.glow) {
            // paintShadow fills the path it gets, and a filled ellipse would glow as a disc. The
            // stroker turns the centre line of the ring into a closed band, on the same line that
            // innerBorder strokes below.
            QPainterPathStroker stroker;
            stroker.setWidth(look.ringWidth);
            QPainterPath ring;
            ring.addEllipse(ringBox.adjusted(look.ringWidth / 2, look.ringWidth / 2, -look.ringWidth / 2,
                                             -look.ringWidth / 2));
            paintShadow(painter, "glow" + std::to_string(place.diameter), stroker.createStroke(ring),
                        DrawingColors::faded(colors.accent, 0.5), 6, {0, 0});
        }
        innerBorder(painter, ringBox, 0, *look.ring, look.ringWidth, true);
    }
}

void paintKey(QPainter &painter, const L::KeyPlace &place, const RemoteDrawingState &state, const L::Colors &colors,
              const QRegion *area) {
    const L::KeyLook look = L::key(place.button, place.diameter, state, colors);
    if (!CachedLayer::reaches(painter, area, L::keyExtent(place, look))) return;
    // The values of the look that paintKeyNow draws with go into this text, so a new one has to be
    // added here too, or two different pictures would share a key. The accent is included because
    // the glow takes its colour from it and not from the look.
    std::string key = "key|" + std::to_string(int(place.button)) + '|' + std::to_string(place.diameter) + '|' +
                      rgba(look.face) + '|' + rgba(look.rim) + '|' + (look.ring ? rgba(*look.ring) : "-") + '|' +
                      std::to_string(look.ringWidth) + (look.glow ? "g|" : "|") + look.symbol +
                      (look.menuLabel ? "|menu|" : "|") + std::to_string(look.glyphPointSize) + '|' + rgba(look.glyph) +
                      '|' + rgba(colors.accent);
    CachedLayer::draw(painter, L::keyExtent(place, look), key, [&](QPainter &p) { paintKeyNow(p, place, look, colors); });
}

void paintVolumeCapsuleNow(QPainter &painter, const L::Layout &layout, const L::VolumeLook &look,
                           const L::Colors &colors) {
    const L::Palette p = L::palette(layout.style);
    painter.save();
    const QPointF centre = layout.volumeCapsule.center();
    painter.translate(centre);
    painter.scale(layout.volumeScale, layout.volumeScale);
    // The capsule is drawn in its own space of 42 by 98. Read from the last call up: its middle
    // (21, 49) moves to the origin, is scaled there and lands on the centre of the layout's
    // capsule.
    painter.translate(-21, -49);
    const QRectF capsule(0, 0, 42, 98);
    const QRectF up(0, 0, 42, 48.5);
    // The halves leave out the strip from 48.5 to 49.5, which the divider fills.
    const QRectF down(0, 49.5, 42, 48.5);

    QPainterPath clip;
    clip.addRoundedRect(capsule, 21, 21);
    painter.save();
    // The faces are plain rectangles and get their round ends from this clip. Intersecting keeps a
    // clip the caller has set, and the restore lifts this one before the outlines are stroked.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.fillRect(capsule, p.fill);
    if (look.upFace.alpha() > 0) painter.fillRect(up, look.upFace);
    if (look.downFace.alpha() > 0) painter.fillRect(down, look.downFace);
    painter.fillRect(QRectF(0, 48.5, 42, 1), look.divider);
    painter.restore();
    const double side = SymbolPainter::sideForPointSize(17);
    SymbolPainter::paint(painter, "plus", up, side, p.glyph);
    SymbolPainter::paint(painter, "minus", down, side, p.glyph);

    if (look.setupRim) {
        QLinearGradient rim(0, 0, 0, 98);
        rim.setColorAt(0, colors.accent);
        rim.setColorAt(0.5, colors.accent);
        // A second stop at exactly 0.5 would replace the first one. This tiny step gives a hard
        // change at half height, accent above and orange below, instead of a blend.
        rim.setColorAt(0.5 + 1e-6, colors.orange);
        rim.setColorAt(1, colors.orange);
        innerBorder(painter, capsule, 21, rim, 2.2);
    } else {
        innerBorder(painter, capsule, 21, p.stroke, 1);
    }
    if (look.selectedHalf) {
        painter.save();
        // Strokes the whole capsule but lets only one half through. The clips meet at 49 without
        // the gap of the faces, so the highlight runs to the middle and stays open there.
        painter.setClipRect(*look.selectedHalf == RemoteButton::volumeUp ? QRectF(0, 0, 42, 49) : QRectF(0, 49, 42, 49),
                            Qt::IntersectClip);
        innerBorder(painter, capsule, 21, colors.accent, 2.6);
        painter.restore();
    }
    painter.restore();
}

void paintVolumeCapsule(QPainter &painter, const L::Layout &layout, const RemoteDrawingState &state,
                        const L::Colors &colors, const QRegion *area) {
    if (!CachedLayer::reaches(painter, area, L::volumeExtent(layout))) return;
    const L::VolumeLook look = L::volume(state, colors);
    const std::string key = "volume|" + std::to_string(int(layout.style)) + '|' + rgba(look.upFace) + '|' +
                            rgba(look.downFace) + '|' + rgba(look.divider) + '|' +
                            (look.selectedHalf ? std::to_string(int(*look.selectedHalf)) : "-") +
                            (look.setupRim ? "|setup|" : "|") + rgba(colors.accent) + '|' + rgba(colors.orange);
    CachedLayer::draw(painter, L::volumeExtent(layout), key,
                      [&](QPainter &p) { paintVolumeCapsuleNow(p, layout, look, colors); });
}

void paintTouchDot(QPainter &painter, Style style, const RemoteDrawingState &state, const L::Colors &colors,
                   const QRegion *area) {
    if (L::touchPicture(state) != L::TouchPicture::dot) return;
    // The dereference relies on touchPicture answering dot only for a state that has a touch
    // position, so the check above must stay first.
    const QRectF dot = centred(L::touchDotCentre(style, *state.touchPosition), 12, 12);
    if (!CachedLayer::reaches(painter, area, dot)) return;
    fillShape(painter, dot, 0, DrawingColors::faded(colors.accent, 0.85), true);
    innerBorder(painter, dot, 0, Qt::white, 1.5, true);
}

void paintFirstBody(QPainter &painter, const RemoteDrawingState &state, const L::Colors &colors,
                    const std::optional<TouchTraceFigure> &trace, const QPalette &palette, const QRegion *area) {
    const L::Layout &l = L::of(Style::first);
    // The key is a constant because the drawing reads neither state nor palette; anything added
    // here that depends on them has to enter the key.
    if (CachedLayer::reaches(painter, area, l.body)) CachedLayer::draw(painter, l.body, "first body", [&](QPainter &p) {
        QLinearGradient body(0, 0, 0, 372);
        body.setColorAt(0, grey(0.17));
        body.setColorAt(1, grey(0.06));
        fillShape(p, l.body, 18, body);
        innerBorder(p, l.body, 18, grey(0.45), 1.4);

        QLinearGradient panel(0, 0, 0, 166);
        panel.setColorAt(0, grey(0.34));
        panel.setColorAt(1, grey(0.24));
        p.fillPath(topRoundedRectangle({0, 0, 114, 166}, 18), panel);
        p.fillRect(QRectF(0, 165, 114, 1), QColor::fromRgbF(0, 0, 0, 0.6f));
        fillShape(p, centred({57, 12}, 7, 2), 1, QColor::fromRgbF(0, 0, 0, 0.65f));
    });

    if (L::touchSurfaceRinged(state) && CachedLayer::reaches(painter, area, centred({57, 58}, 102, 108))) {
        const QRectF ring = centred({57, 58}, 102, 108);
        CachedLayer::draw(painter, ring, "first touch ring|" + rgba(colors.accent),
                          [&](QPainter &p) { innerBorder(p, ring, 12, colors.accent, 2.4); });
    }
    paintKey(painter, l.keys[0], state, colors, area);   // the centre key
    // Needs both the choice of the state and a figure. If the state asks for a trace but none is
    // given, the else branch is taken and paintTouchDot returns at once, so nothing is drawn.
    if (L::touchPicture(state) == L::TouchPicture::trace && trace) {
        if (CachedLayer::reaches(painter, area, L::touchExtent(Style::first))) {
            painter.save();
            // The trace is painted from its own origin with the size of the touch area; the
            // restore keeps the shift away from the keys that follow.
            painter.translate(l.touchArea.topLeft());
            TouchTrace::paint(painter, *trace, l.touchArea.size(), palette);
            painter.restore();
        }
    } else {
        paintTouchDot(painter, Style::first, state, colors, area);
    }
    for (size_t i = 1; i < l.keys.size(); ++i) paintKey(painter, l.keys[i], state, colors, area);
    paintVolumeCapsule(painter, l, state, colors, area);
}

void paintModernBody(QPainter &painter, const RemoteDrawingState &state, const L::Colors &colors,
                     const std::optional<RingGaugeFigure> &gauge, const QPalette &palette, const QRegion *area) {
    const L::Layout &l = L::of(Style::modern);
    const QPointF pad = l.touchSurface.center();
    const QRectF padRect = centred(pad, 100, 100);
    // Room for the shadow: its image reaches 12 beyond the body and is moved down by 4, which
    // makes 12 at the sides and 16 at the bottom. A larger blur or offset needs larger margins
    // here, or the layer cuts the shadow off.
    const QRectF bodyExtent = l.body.adjusted(-14, -14, 14, 20);
    if (CachedLayer::reaches(painter, area, bodyExtent)) CachedLayer::draw(painter, bodyExtent, "modern body", [&](QPainter &p) {
        QPainterPath outline;
        outline.addRoundedRect(l.body, 24, 24);
        paintShadow(p, "modern body", outline, QColor::fromRgbF(0, 0, 0, 0.22f), 6, {0, 4});

        QLinearGradient metal(0, 0, 126, 0);
        metal.setColorAt(0, grey(0.94));
        metal.setColorAt(0.22, grey(0.76));
        metal.setColorAt(0.48, grey(0.91));
        metal.setColorAt(0.78, grey(0.72));
        metal.setColorAt(1, grey(0.84));
        fillShape(p, l.body, 24, metal);
        // Laid over the metal as a second fill: white that fades out by half height, then a slight
        // darkening towards the bottom.
        QLinearGradient sheen(0, 0, 0, 372);
        sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.38f));
        sheen.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0));
        sheen.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.1f));
        fillShape(p, l.body, 24, sheen);
        innerBorder(p, l.body, 24, grey(0.17), 2.4);
        // Starts 2.4 further in, where the dark border ends, so the light line sits directly
        // against it.
        innerBorder(p, l.body.adjusted(2.4, 2.4, -2.4, -2.4), 22, QColor::fromRgbF(1, 1, 1, 0.6f), 1);

        fillShape(p, centred({56, 24}, 9, 6), 3, grey(0.08));
        // The power key belongs to the fixed picture of the body and takes no look from the state.
        // The modern layout must supply its rectangle, as it must supply sideSiri below.
        const QRectF power = *l.powerKey;
        SymbolPainter::paint(p, "power", power, SymbolPainter::sideForPointSize(10), grey(0.28));
        innerBorder(p, power, 0, grey(0.34), 1.2, true);

        QRadialGradient well(pad, 52);
        well.setColorAt(0, grey(0.17));
        well.setColorAt(1, grey(0.07));
        fillShape(p, padRect, 0, well, true);
        innerBorder(p, padRect, 0, grey(0.34), 1, true);
        const QRectF inner = centred(pad, 60, 60);
        fillShape(p, inner, 0, grey(0.1), true);
        innerBorder(p, inner, 0, grey(0.3), 1, true);
        for (int i = 0; i < 4; ++i) {
            // Steps of a quarter turn put the dots at (39, 0), (0, 39), (-39, 0) and (0, -39) from
            // the centre: right, bottom, left and top, between the inner circle of radius 30 and
            // the rim at 50.
            const double a = i * std::numbers::pi / 2;
            fillShape(p, centred(pad + QPointF(39 * std::cos(a), 39 * std::sin(a)), 5, 5), 0, Qt::white, true);
        }
    });
    if (L::touchPicture(state) == L::TouchPicture::gauge && gauge && CachedLayer::reaches(painter, area, L::touchExtent(Style::modern))) {
        // Gauge units per design unit. Scaling by the inverse fits a canvas of padSize into the
        // pad's 100 units: a padSize of 200 would give 2 and a scale of one half.
        const double toDesign = RingGaugeCanvas::padSize / 100;
        painter.save();
        painter.translate(padRect.topLeft());
        painter.scale(1 / toDesign, 1 / toDesign);
        RingGaugeCanvas::paint(painter, *gauge, palette, area);
        painter.restore();
    }
    if (L::touchSurfaceRinged(state) && CachedLayer::reaches(painter, area, centred(pad, 108, 108))) {
        // The stroke takes up radii 51.4 to 54, just outside the pad's edge at 50.
        const QRectF ring = centred(pad, 108, 108);
        CachedLayer::draw(painter, ring, "modern touch ring|" + rgba(colors.accent),
                          [&](QPainter &p) { innerBorder(p, ring, 0, colors.accent, 2.6, true); });
    }
    paintKey(painter, l.keys[0], state, colors, area);   // the centre key
    // Called without a condition, since it returns by itself unless the state asks for a dot;
    // gauge and dot therefore never appear together.
    paintTouchDot(painter, Style::modern, state, colors, area);

    const L::SideSiriLook siri = L::sideSiri(state);
    // Pressed, selected and accent are the three inputs of the drawing below, so together they
    // identify its picture.
    const std::string siriKey = std::string("side siri|") + (siri.down ? "down|" : "up|") +
                                (siri.selected ? "selected|" : "|") + rgba(colors.accent);
    if (CachedLayer::reaches(painter, area, *l.sideSiri)) CachedLayer::draw(painter, *l.sideSiri, siriKey, [&](QPainter &p) {
        const QRectF shape = centred(l.sideSiri->center(), 12, 42);
        if (siri.down) {
            fillShape(p, shape, 5, colors.accent);
        } else {
            QLinearGradient side(shape.left(), 0, shape.right(), 0);
            side.setColorAt(0, grey(0.72));
            side.setColorAt(1, grey(0.9));
            fillShape(p, shape, 5, side);
        }
        if (siri.selected) {
            innerBorder(p, shape, 5, colors.accent, 2.4);
        } else {
            innerBorder(p, shape, 5, grey(0.38), 1.1);
        }
        SymbolPainter::paint(p, "mic", shape, SymbolPainter::sideForPointSize(8),
                             siri.down ? QColor(Qt::white) : grey(0.28));
    });

    for (size_t i = 1; i < l.keys.size(); ++i) paintKey(painter, l.keys[i], state, colors, area);
    paintVolumeCapsule(painter, l, state, colors, area);
}

} // namespace

void RemoteDrawingPainter::paint(QPainter &painter, const RemoteDrawingState &state,
                                 const std::optional<RingGaugeFigure> &gauge,
                                 const std::optional<TouchTraceFigure> &trace, const QPalette &palette,
                                 const QRegion *area) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are design units, including the shift below: at a scale of 1.5, a
    // shift of 10 would move the drawing by 15.
    painter.scale(L::scale, L::scale);
    const L::Colors colors = colorsOf(palette);
    if (state.appearance.style() == Style::first) {
        painter.translate(L::firstDesignShift, 0);
        paintFirstBody(painter, state, colors, trace, palette, area);
    } else {
        paintModernBody(painter, state, colors, gauge, palette, area);
    }
    painter.restore();
}

} // namespace kestrovane
