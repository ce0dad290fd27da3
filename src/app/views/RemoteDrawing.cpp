/*
 * Paints a remote control in one of two looks and lays child widgets over it that take clicks and
 * carry accessible names. Two constant layouts in design units feed both the painting and these
 * hotspots, so a key and its click area come from the same numbers. setState() rebuilds the
 * hotspots when the look changes, updates their flags and schedules a repaint. Painting turns the
 * state into plain look values, then draws most parts as layers whose key strings name those
 * values. Touch figures arrive separately through setTouch(), and a change of look can fade from a
 * snapshot of the old picture.
 */
#include "app/views/RemoteDrawing.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

#include "app/views/CachedLayer.h"
#include "app/views/DrawingColors.h"
#include "app/views/SymbolPainter.h"
#include "core/LocalizedMessage.h"

namespace kestrovane {

using Style = RemoteAppearance::Style;
namespace L = RemoteDrawingLayout;

// --- Layout and looks ---------------------------------------------------------------------------

namespace {

QRectF centred(QPointF centre, double width, double height) {
    return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

// Coordinates are design units with the body's top left corner at the origin; toWidget() and
// paintCanvas() turn them into widget pixels.
L::Layout firstLayout() {
    L::Layout l;
    l.style = Style::first;
    l.body = {0, 0, 114, 372};
    l.touchSurface = centred({57, 58}, 114, 116);
    l.touchArea = {6, 4, 102, 108};
    // The centre key must stay first: the painters draw keys[0] before the touch picture and the
    // remaining keys after it.
    l.keys = {{RemoteButton::center, {57, 58}, 46},  {RemoteButton::back, {31, 139}, 38},
              {RemoteButton::tv, {83, 139}, 38},      {RemoteButton::siri, {31, 190}, 38},
              {RemoteButton::playPause, {31, 241}, 38}};
    l.volumeCapsule = centred({83, 215.5}, 42, 98);
    // The capsule is painted in a 42 x 98 box and then scaled about its centre. Here that gives 38
    // wide, matching the keys, and about 88.7 high, although volumeCapsule itself keeps the
    // unscaled size.
    l.volumeScale = 38.0 / 42.0;
    return l;
}

L::Layout modernLayout() {
    L::Layout l;
    l.style = Style::modern;
    l.body = {0, 0, 126, 372};
    l.touchSurface = centred({63, 100}, 100, 100);
    l.touchArea = {13, 50, 100, 100};
    // The centre key comes first here too. Siri is missing from this list because this look has it
    // on the side, in sideSiri, with its own painting and hotspot.
    l.keys = {{RemoteButton::center, {63, 100}, 60},   {RemoteButton::back, {39, 196}, 42},
              {RemoteButton::tv, {87, 196}, 42},       {RemoteButton::playPause, {39, 256}, 42},
              {RemoteButton::mute, {39, 312}, 42}};
    l.volumeCapsule = centred({87, 284}, 42, 98);
    l.volumeScale = 1;
    // Spans x from 111 to 137, so it reaches 11 units past the body's right edge at 126. The shape
    // painted in it is only 12 x 42, which leaves a wider area to click than the eye sees.
    l.sideSiri = centred({124, 104}, 26, 56);
    l.powerKey = centred({100, 24}, 22, 22);
    return l;
}

bool isSelected(const RemoteDrawingState &state, RemoteButton button) {
    return state.selectedTarget == RemoteTarget::of(button);
}

bool isDown(const RemoteDrawingState &state, RemoteButton button) { return state.down.contains(button); }

QColor grey(double g, double opacity = 1) {
    QColor c = QColor::fromRgbF(float(g), float(g), float(g));
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

// Each layout is built once, on first use, and lives until the program ends, so callers may hold
// on to the reference.
const L::Layout &L::of(Style style) {
    static const Layout first = firstLayout();
    static const Layout modern = modernLayout();
    return style == Style::first ? first : modern;
}

// The shift is added before scaling, so it is in design units. paintCanvas() applies the same
// scale and shift to the painter; change both together or the click areas drift away from the
// picture.
QPointF L::toWidget(Style style, QPointF p) {
    const double shift = style == Style::first ? firstDesignShift : 0;
    return {(p.x() + shift) * scale, p.y() * scale};
}

// Mapping two corners is enough because the transform only shifts and scales.
QRectF L::toWidget(Style style, const QRectF &r) {
    return QRectF(toWidget(style, r.topLeft()), toWidget(style, r.bottomRight()));
}

// `position` is a fraction of the touch area with y pointing up, while the drawing's y points
// down. In the first look, (0.5, 0.25) gives x = 6 + 102 * 0.5 = 57 and y = 4 + 108 * 0.75 = 85.
// Nothing is clamped, so a value outside 0 to 1 lands outside the area.
QPointF L::touchDotCentre(Style style, platform::Point position) {
    const QRectF &area = of(style).touchArea;
    return {area.x() + area.width() * position.x, area.y() + area.height() * (1 - position.y)};
}

L::Palette L::palette(Style style) {
    return style == Style::modern ? Palette{grey(0.08), grey(0.30), grey(0.97)}
                                  : Palette{grey(0.07), grey(0.38), grey(0.96)};
}

// Works out the look of one key without painting, so that paintKey() can build its layer key from
// the result. Being pressed decides the face alone; selection, hint and connection step compete
// for the ring.
L::KeyLook L::key(RemoteButton button, double diameter, const RemoteDrawingState &state, const Colors &colors) {
    const Style style = state.appearance.style();
    const Palette p = palette(style);
    const bool down = isDown(state, button);
    const bool selected = isSelected(state, button);
    const bool hinted = state.verificationHint == button;
    const bool centre = button == RemoteButton::center;

    // Only a fallback for the ring: a key that is selected or hinted takes the accent colour
    // instead, even on the connection step.
    std::optional<QColor> tint;
    if (state.onConnectionStep) {
        if (button == RemoteButton::tv || button == RemoteButton::volumeDown) tint = colors.orange;   // reset
        if (button == RemoteButton::back || button == RemoteButton::volumeUp) tint = colors.accent;   // pairing
    }

    KeyLook look;
    // The centre key has neither face nor rim unless pressed, so the touch surface painted beneath
    // shows through.
    look.face = down ? colors.accent : centre ? QColor(Qt::transparent) : p.fill;
    look.rim = centre ? QColor(Qt::transparent) : p.stroke;
    look.ring = (selected || hinted) ? std::optional<QColor>(colors.accent) : tint;
    if (look.ring) {
        // Selection sets the width even when the key is also hinted: such a key gets 2.6 and the
        // glow.
        look.ringWidth = selected ? 2.6 : 2.2;
        look.glow = hinted;
    }
    look.glyph = p.glyph;
    // The first look's keys of 38 get 14 points, the modern ones of 42 get 16. The switch below
    // overrides this for the MENU label and the centre key.
    look.glyphPointSize = diameter > 40 ? 16 : 14;
    switch (button) {
    case RemoteButton::tv: look.symbol = "tv"; break;
    case RemoteButton::siri: look.symbol = "mic"; break;
    case RemoteButton::back:
        if (style == Style::modern) {
            look.symbol = "chevron.backward";
        } else {
            look.menuLabel = true;
            look.glyphPointSize = 8.5;
        }
        break;
    case RemoteButton::playPause: look.symbol = "playpause"; break;
    // With no symbol and no menu label, paintKeyNow() draws nothing inside this key.
    case RemoteButton::center: look.glyphPointSize = 0; break;
    case RemoteButton::volumeUp: look.symbol = "plus"; break;
    case RemoteButton::volumeDown: look.symbol = "minus"; break;
    case RemoteButton::mute: look.symbol = "speaker.slash"; break;
    }
    return look;
}

L::VolumeLook L::volume(const RemoteDrawingState &state, const Colors &colors) {
    VolumeLook look;
    look.upFace = isDown(state, RemoteButton::volumeUp) ? colors.accent : QColor(Qt::transparent);
    look.downFace = isDown(state, RemoteButton::volumeDown) ? colors.accent : QColor(Qt::transparent);
    // There is one selected target, so at most one of these two tests holds.
    if (isSelected(state, RemoteButton::volumeUp)) look.selectedHalf = RemoteButton::volumeUp;
    if (isSelected(state, RemoteButton::volumeDown)) look.selectedHalf = RemoteButton::volumeDown;
    // The line between the halves takes the accent colour when either half is selected, closing
    // the open side of the outline drawn round that half.
    look.divider = look.selectedHalf ? colors.accent : QColor::fromRgbF(1, 1, 1, 0.12f);
    look.setupRim = state.onConnectionStep;
    return look;
}

L::SideSiriLook L::sideSiri(const RemoteDrawingState &state) {
    return {isDown(state, RemoteButton::siri), isSelected(state, RemoteButton::siri)};
}

// Chooses one picture of the finger. The first look considers only isTouchMonitoring and the
// modern one only showsTouchGauge; without its figure, each falls back to the dot. A result of
// `dot` guarantees that touchPosition has a value, which paintTouchDot() relies on.
L::TouchPicture L::touchPicture(const RemoteDrawingState &state) {
    if (state.appearance.style() == Style::first) {
        if (state.isTouchMonitoring) return TouchPicture::trace;
    } else if (state.showsTouchGauge) {
        return TouchPicture::gauge;
    }
    return state.touchPosition ? TouchPicture::dot : TouchPicture::none;
}

bool L::touchSurfaceRinged(const RemoteDrawingState &state) {
    return state.selectedTarget == RemoteTarget::touchSurface();
}

// --- Painting helpers ---------------------------------------------------------------------------

namespace {

L::Colors colorsOf(const QPalette &palette) { return {DrawingColors::accent(palette), DrawingColors::orange(palette)}; }

// A stroke of `width` drawn inside the outline of `shape`.
void innerBorder(QPainter &painter, const QRectF &rect, double radius, const QBrush &brush, double width,
                 bool ellipse = false) {
    // A pen is centred on its path, so moving the path in by half the width puts the stroke's
    // outer edge on `rect`. A width of 1.4 moves each side in by 0.7.
    const QRectF inset = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(brush, width));
    if (ellipse) {
        painter.drawEllipse(inset);
    } else {
        // The radius shrinks by the same half width to keep the curve parallel to the outline: 18
        // with a 1.4 stroke becomes 17.3. The floor of zero covers strokes wider than twice the
        // radius.
        const double r = std::max(0.0, radius - width / 2);
        painter.drawRoundedRect(inset, r, r);
    }
}

void fillShape(QPainter &painter, const QRectF &rect, double radius, const QBrush &brush, bool ellipse = false) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    if (ellipse) {
        painter.drawEllipse(rect);
    } else {
        painter.drawRoundedRect(rect, radius, radius);
    }
}

QPainterPath topRoundedRectangle(const QRectF &rect, double radius) {
    // The radius is capped at half the width, so the two arcs cannot overlap, and at the full
    // height, since only the top corners are rounded.
    const double r = std::min({radius, rect.width() / 2, rect.height()});
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + r);
    // Qt measures arc angles counter-clockwise from three o'clock. Starting at 180 and sweeping
    // -90 runs from the left edge to the top; the second arc goes on from 90 to the right edge.
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(rect.right() - r, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

// Three box-blur passes over the alpha of `image`, close to a Gaussian.
void blurAlpha(QImage &image, int radius) {
    if (radius <= 0) return;
    const int w = image.width();
    const int h = image.height();
    // Only alpha is blurred. The passes work on plain numbers, and the pixels are written back
    // once at the end.
    std::vector<int> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) alpha[size_t(y) * w + x] = qAlpha(image.pixel(x, y));
    // Each pass writes here because its running sum still needs the unblurred values behind it.
    // The buffers are swapped afterwards, so the next pass reads the latest result.
    std::vector<int> tmp(alpha.size());
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> int & {
                return horizontal ? alpha[size_t(o) * w + i] : alpha[size_t(i) * w + o];
            };
            int sum = 0;
            // Indexes beyond an edge read the edge value again, so the window always holds 2 *
            // radius + 1 samples. With radius 1 the row 0, 255, 0 starts with the sum 0 + 0 + 255,
            // and each of the three results is 255 / 3 = 85.
            for (int i = -radius; i <= radius; ++i) sum += at(std::clamp(i, 0, inner - 1));
            for (int i = 0; i < inner; ++i) {
                (horizontal ? tmp[size_t(o) * w + i] : tmp[size_t(i) * w + o]) = sum / (2 * radius + 1);
                // Slides the window one step by adding the sample that enters and taking off the
                // one that leaves. The cost per pixel thus does not grow with the radius.
                sum += at(std::min(i + radius + 1, inner - 1)) - at(std::max(i - radius, 0));
            }
        }
        alpha.swap(tmp);
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
    // The colour is written as plain black because paintShadow() replaces it afterwards and keeps
    // only the alpha.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgba(0, 0, 0, alpha[size_t(y) * w + x]));
}

// A soft shadow of `path` in `color`, blurred by `blur` points, drawn at `offset`. Blurs are
// cached per shape, colour and device scale: they are the costliest part of the picture.
void paintShadow(QPainter &painter, const std::string &id, const QPainterPath &path, const QColor &color, double blur,
                 QPointF offset) {
    const QTransform &t = painter.worldTransform();
    // Device pixels per unit of `path`. The hypotenuse gives the length of a transformed
    // horizontal unit, so it stays right under rotation. The shadow is rendered at this scale to
    // stay sharp on dense screens.
    const double scale = std::hypot(t.m11(), t.m12()) * painter.device()->devicePixelRatioF();
    // Leaves room for the blur to fade out. With blur 6 at scale 2 the box radius is 6 pixels and
    // three passes reach 18, inside the margin of 24.
    const QRectF bounds = path.boundingRect().adjusted(-2 * blur, -2 * blur, 2 * blur, 2 * blur);
    using Key = std::tuple<std::string, QRgb, int>;
    static std::map<Key, QImage> cache;
    // Path and blur are not part of the key, so `id` has to stand for both: use a new one for
    // another shape or blur. The scale is kept in hundredths, which makes 1.5 and 1.504 share an
    // image.
    Key key{id, color.rgba(), int(std::lround(scale * 100))};
    auto found = cache.find(key);
    if (found == cache.end()) {
        QImage image(std::max(1, int(std::ceil(bounds.width() * scale))),
                     std::max(1, int(std::ceil(bounds.height() * scale))), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            p.translate(-bounds.topLeft());
            p.fillPath(path, Qt::black);
        }
        blurAlpha(image, int(std::lround(blur / 2 * scale)));
        {
            QPainter p(&image);
            // SourceIn lays the colour down through the alpha already there, so the shadow's
            // strength is the blurred alpha times the colour's own.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), color);
        }
        // Drops everything rather than tracking age. It runs before the insertion, so `found`
        // never points at an entry that has been cleared. The cache has no lock, so painting has
        // to stay on one thread.
        if (cache.size() > 32) cache.clear();
        found = cache.emplace(key, std::move(image)).first;
    }
    // Drawing into the rectangle absorbs the rounding of the image size to whole pixels. The
    // offset is applied only here, so it needs no place in the key.
    painter.drawImage(bounds.translated(offset), found->second);
}

void paintMenuLabel(QPainter &painter, const QRectF &box, double pointSize, const QColor &color) {
    // Fonts take whole pixel sizes: draw at twice the size, scaled by half.
    QFont font;
    // A size of 8.5 becomes a 17 pixel font, which the halved scale brings back to 8.5; without
    // the doubling it would round to 9.
    font.setPixelSize(int(std::lround(pointSize * 2)));
    font.setWeight(QFont::DemiBold);
    painter.save();
    painter.translate(box.center());
    painter.scale(0.5, 0.5);
    painter.setFont(font);
    painter.setPen(color);
    // The box is doubled too and centred on the origin, so after scaling it covers the original
    // one.
    painter.drawText(QRectF(-box.width(), -box.height(), 2 * box.width(), 2 * box.height()), Qt::AlignCenter,
                     QStringLiteral("MENU"));
    painter.restore();
}

std::string rgba(const QColor &color) { return std::to_string(color.rgba()); }

// Paints from the look alone, back to front: face, label or symbol, rim, glow, ring. Something new
// read here must also go into the key string in paintKey().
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
        // The ring's outer edge lies one unit outside the key. On a key of 42 with a width of 2.6
        // it covers radii 19.4 to 22 and so hides the rim.
        const QRectF ringBox = centred(place.centre, place.diameter + 2, place.diameter + 2);
        if (look.glow) {
            // The shadow is made from the stroked outline, not from a disc, so the glow spreads
            // both inwards and outwards from the ring. It is painted before the ring, which stays
            // crisp on top.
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

void paintKey(QPainter &painter, const L::KeyPlace &place, const RemoteDrawingState &state, const L::Colors &colors) {
    const L::KeyLook look = L::key(place.button, place.diameter, state, colors);
    // Names each value paintKeyNow() draws from, so a changed look gives a different key. The
    // centre is left out: button and diameter settle it, since no button has the same diameter in
    // both looks.
    std::string key = "key|" + std::to_string(int(place.button)) + '|' + std::to_string(place.diameter) + '|' +
                      rgba(look.face) + '|' + rgba(look.rim) + '|' + (look.ring ? rgba(*look.ring) : "-") + '|' +
                      std::to_string(look.ringWidth) + (look.glow ? "g|" : "|") + look.symbol +
                      (look.menuLabel ? "|menu|" : "|") + std::to_string(look.glyphPointSize) + '|' + rgba(look.glyph) +
                      '|' + rgba(colors.accent);
    // The ring stands out by 1 and the glow's image by another 2 * 6 = 12, making 13, which fits
    // in 14. Without a glow only the ring has to fit.
    const double margin = look.glow ? 14 : 3;
    CachedLayer::draw(painter, centred(place.centre, place.diameter + 2 * margin, place.diameter + 2 * margin), key,
                      [&](QPainter &p) { paintKeyNow(p, place, look, colors); });
}

void paintVolumeCapsuleNow(QPainter &painter, const L::Layout &layout, const L::VolumeLook &look,
                           const L::Colors &colors) {
    const L::Palette p = L::palette(layout.style);
    painter.save();
    const QPointF centre = layout.volumeCapsule.center();
    painter.translate(centre);
    painter.scale(layout.volumeScale, layout.volumeScale);
    // Moves the origin to the capsule's corner, so the code below can use a fixed 42 x 98 box in
    // both looks while the scale works about the centre.
    painter.translate(-21, -49);
    const QRectF capsule(0, 0, 42, 98);
    // Two halves of 48.5 and the one-unit divider between them add up to 98.
    const QRectF up(0, 0, 42, 48.5);
    const QRectF down(0, 49.5, 42, 48.5);

    QPainterPath clip;
    clip.addRoundedRect(capsule, 21, 21);
    painter.save();
    // Makes the square fills follow the rounded ends. The clip is lifted again before the borders
    // are drawn, so their antialiased edges are not cut.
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
        // Two stops this close together turn the blend into a hard edge. The upper half is accent
        // and the lower half orange, the same colours L::key() gives these buttons on the
        // connection step.
        rim.setColorAt(0.5 + 1e-6, colors.orange);
        rim.setColorAt(1, colors.orange);
        innerBorder(painter, capsule, 21, rim, 2.2);
    } else {
        innerBorder(painter, capsule, 21, p.stroke, 1);
    }
    if (look.selectedHalf) {
        painter.save();
        // Draws the whole outline but lets only one half through, cut at the middle, 49.
        // IntersectClip narrows a clip already set on the painter instead of replacing it.
        painter.setClipRect(*look.selectedHalf == RemoteButton::volumeUp ? QRectF(0, 0, 42, 49) : QRectF(0, 49, 42, 49),
                            Qt::IntersectClip);
        innerBorder(painter, capsule, 21, colors.accent, 2.6);
        painter.restore();
    }
    painter.restore();
}

void paintVolumeCapsule(QPainter &painter, const L::Layout &layout, const RemoteDrawingState &state,
                        const L::Colors &colors) {
    const L::VolumeLook look = L::volume(state, colors);
    // The style is named because it settles the scale and the fill, stroke and glyph colours, none
    // of which appear in the look.
    const std::string key = "volume|" + std::to_string(int(layout.style)) + '|' + rgba(look.upFace) + '|' +
                            rgba(look.downFace) + '|' + rgba(look.divider) + '|' +
                            (look.selectedHalf ? std::to_string(int(*look.selectedHalf)) : "-") +
                            (look.setupRim ? "|setup|" : "|") + rgba(colors.accent) + '|' + rgba(colors.orange);
    CachedLayer::draw(painter, layout.volumeCapsule.adjusted(-2, -2, 2, 2), key,
                      [&](QPainter &p) { paintVolumeCapsuleNow(p, layout, look, colors); });
}

void paintTouchDot(QPainter &painter, Style style, const RemoteDrawingState &state, const L::Colors &colors) {
    // Also guards the dereference below, as `dot` is returned only when there is a position.
    if (L::touchPicture(state) != L::TouchPicture::dot) return;
    // setState() repaints a square of 14 for this dot of 12; if the dot grows, that square must
    // grow with it or traces stay behind.
    const QRectF dot = centred(L::touchDotCentre(style, *state.touchPosition), 12, 12);
    fillShape(painter, dot, 0, DrawingColors::faded(colors.accent, 0.85), true);
    innerBorder(painter, dot, 0, Qt::white, 1.5, true);
}

// Back to front: body, touch ring, centre key, finger, other keys, volume capsule. The finger
// comes after the centre key so that a pressed key's solid face does not cover it.
void paintFirstBody(QPainter &painter, const RemoteDrawingState &state, const L::Colors &colors,
                    const std::optional<TouchTraceFigure> &trace, const QPalette &palette) {
    const L::Layout &l = L::of(Style::first);
    // A constant key will do, because this part depends on neither the state nor the palette.
    CachedLayer::draw(painter, l.body, "first body", [&](QPainter &p) {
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

    if (L::touchSurfaceRinged(state)) {
        // The same rectangle as touchArea, so the ring frames exactly the region the finger
        // positions map to.
        const QRectF ring = centred({57, 58}, 102, 108);
        CachedLayer::draw(painter, ring, "first touch ring|" + rgba(colors.accent),
                          [&](QPainter &p) { innerBorder(p, ring, 12, colors.accent, 2.4); });
    }
    paintKey(painter, l.keys[0], state, colors);   // the centre key
    // Monitoring without a figure ends up in the other branch, where paintTouchDot() draws nothing
    // because the picture is not `dot`.
    if (L::touchPicture(state) == L::TouchPicture::trace && trace) {
        painter.save();
        // The trace is drawn from its own origin and told its size, so the painter is moved to the
        // touch area's corner first.
        painter.translate(l.touchArea.topLeft());
        TouchTrace::paint(painter, *trace, l.touchArea.size(), palette);
        painter.restore();
    } else {
        paintTouchDot(painter, Style::first, state, colors);
    }
    for (size_t i = 1; i < l.keys.size(); ++i) paintKey(painter, l.keys[i], state, colors);
    paintVolumeCapsule(painter, l, state, colors);
}

void paintModernBody(QPainter &painter, const RemoteDrawingState &state, const L::Colors &colors,
                     const std::optional<RingGaugeFigure> &gauge, const QPalette &palette) {
    const L::Layout &l = L::of(Style::modern);
    const QPointF pad = l.touchSurface.center();
    const QRectF padRect = centred(pad, 100, 100);
    // The layer reaches past the body to hold the shadow. Blur 6 needs 12 units on each side, and
    // the offset of 4 makes that 16 at the bottom, within the 14 and 20 allowed.
    CachedLayer::draw(painter, l.body.adjusted(-14, -14, 14, 20), "modern body", [&](QPainter &p) {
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
        // Laid over the metal as a second fill: white that fades to nothing halfway down, then a
        // slight darkening towards the bottom.
        QLinearGradient sheen(0, 0, 0, 372);
        sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.38f));
        sheen.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0));
        sheen.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.1f));
        fillShape(p, l.body, 24, sheen);
        innerBorder(p, l.body, 24, grey(0.17), 2.4);
        // Moved in by the width of the dark border, so the light line begins where that one ends.
        innerBorder(p, l.body.adjusted(2.4, 2.4, -2.4, -2.4), 22, QColor::fromRgbF(1, 1, 1, 0.6f), 1);

        fillShape(p, centred({56, 24}, 9, 6), 3, grey(0.08));
        // Safe to dereference in this function, as is sideSiri below, because modernLayout() sets
        // both.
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
        // Four dots a quarter turn apart, 39 from the centre. With a radius of 2.5 they cover 36.5
        // to 41.5, between the inner disc's edge at 30 and the pad's at 50.
        for (int i = 0; i < 4; ++i) {
            const double a = i * std::numbers::pi / 2;
            fillShape(p, centred(pad + QPointF(39 * std::cos(a), 39 * std::sin(a)), 5, 5), 0, Qt::white, true);
        }
    });
    if (L::touchPicture(state) == L::TouchPicture::gauge && gauge) {
        painter.save();
        painter.translate(padRect.topLeft());
        // The gauge draws in a square of padSize; this fits it to the pad's 100 units. setTouch()
        // builds its figure for that same padSize.
        painter.scale(100 / RingGaugeCanvas::padSize, 100 / RingGaugeCanvas::padSize);
        RingGaugeCanvas::paint(painter, *gauge, palette);
        painter.restore();
    }
    if (L::touchSurfaceRinged(state)) {
        // Wider than the pad: with a width of 2.6 the ring covers radii 51.4 to 54, clear of the
        // pad's edge at 50.
        const QRectF ring = centred(pad, 108, 108);
        CachedLayer::draw(painter, ring, "modern touch ring|" + rgba(colors.accent),
                          [&](QPainter &p) { innerBorder(p, ring, 0, colors.accent, 2.6, true); });
    }
    paintKey(painter, l.keys[0], state, colors);   // the centre key
    paintTouchDot(painter, Style::modern, state, colors);

    const L::SideSiriLook siri = L::sideSiri(state);
    const std::string siriKey = std::string("side siri|") + (siri.down ? "down|" : "up|") +
                                (siri.selected ? "selected|" : "|") + rgba(colors.accent);
    CachedLayer::draw(painter, *l.sideSiri, siriKey, [&](QPainter &p) {
        // Spans x from 118 to 130, so 4 units stick out beyond the body, as a button on the side
        // would.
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

    for (size_t i = 1; i < l.keys.size(); ++i) paintKey(painter, l.keys[i], state, colors);
    paintVolumeCapsule(painter, l, state, colors);
}

} // namespace

// --- Hotspots -----------------------------------------------------------------------------------

// A clickable (or, for the power key, merely described) element of the drawing. It paints
// nothing: the drawing paints everything beneath it.
class RemoteHotspot : public QWidget {
public:
    enum class Kind { key, touchSurface, sideSiri, power, volumeCapsule, volumeKey };

    RemoteHotspot(QWidget *parent, Kind kindOfElement, std::optional<RemoteButton> buttonOfElement)
        : QWidget(parent), kind(kindOfElement), button(buttonOfElement) {
        setAttribute(Qt::WA_NoSystemBackground);
    }

    const Kind kind;
    const std::optional<RemoteButton> button;
    // Read by HotspotAccessible; the picture takes the selection from the state instead.
    bool selected = false;
    // Follows canEditMapping through setState(). A rebuilt hotspot starts with false until the
    // loop there sets it.
    bool clickable = false;
    // Stays empty for the power key and the capsule, so callers test it first.
    std::function<void()> activate;

    bool isButton() const { return kind != Kind::power && kind != Kind::volumeCapsule; }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        if (clickable && isButton() && event->button() == Qt::LeftButton) {
            pressed_ = true;
            event->accept();
        } else {
            event->ignore();   // passes through to the body beneath
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Fires only for a press that began here, is still allowed and ends inside. Dragging off
        // before letting go cancels the click, as does losing `clickable` in between.
        const bool fire = pressed_ && clickable && rect().contains(event->position().toPoint());
        pressed_ = false;
        if (!fire) {
            event->ignore();
            return;
        }
        event->accept();
        if (activate) activate();
    }

private:
    bool pressed_ = false;
};

namespace {

class HotspotAccessible : public QAccessibleWidget {
public:
    // The role is settled once, which works because the hotspot's kind is const.
    explicit HotspotAccessible(RemoteHotspot *hotspot)
        : QAccessibleWidget(hotspot, hotspot->isButton() ? QAccessible::Button
                                     : hotspot->kind == RemoteHotspot::Kind::volumeCapsule ? QAccessible::Grouping
                                                                                           : QAccessible::Graphic),
          hotspot_(hotspot) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = hotspot_->isButton();
        s.selected = hotspot_->selected;
        // The power key and the capsule are not buttons and so are not reported as disabled; they
        // merely offer no action.
        s.disabled = hotspot_->isButton() && !hotspot_->clickable;
        return s;
    }
    QStringList actionNames() const override {
        return hotspot_->isButton() && hotspot_->clickable ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString &name) override {
        // Checks `clickable` again, since it may have changed after a client read actionNames().
        if (name == pressAction() && hotspot_->clickable && hotspot_->activate) hotspot_->activate();
    }

private:
    RemoteHotspot *hotspot_;
};

QAccessibleInterface *hotspotAccessibleFactory(const QString &, QObject *object) {
    // RemoteHotspot declares no Q_OBJECT, so the class name passed in cannot identify it and the
    // cast is used instead. Returning null leaves other objects to Qt's remaining factories.
    if (auto *hotspot = dynamic_cast<RemoteHotspot *>(object)) return new HotspotAccessible(hotspot);
    return nullptr;
}

} // namespace

// --- The widget ---------------------------------------------------------------------------------

RemoteDrawing::RemoteDrawing(QWidget *parent) : QWidget(parent) {
    // The static makes this run once per process, however many drawings are created.
    static const bool factoryInstalled = (QAccessible::installFactory(hotspotAccessibleFactory), true);
    (void)factoryInstalled;
    setFixedSize(sizeHint());
    // Hotspots must exist before they are titled, since retitleHotspots() walks the list.
    rebuildHotspots();
    retitleHotspots();
}

RemoteDrawing::~RemoteDrawing() = default;

QSize RemoteDrawing::sizeHint() const {
    // Rounded up, so a canvas that does not scale to whole pixels is not cut off.
    return QSize(int(std::ceil(L::canvas.width() * L::scale)), int(std::ceil(L::canvas.height() * L::scale)));
}

void RemoteDrawing::setState(const RemoteDrawingState &state) {
    if (state == state_) return;
    const RemoteDrawingState old = state_;
    const bool restyled = old.appearance.style() != state.appearance.style();

    // Only the finger moved: repaint where the dot was and where it is.
    RemoteDrawingState sameButDot = state;
    // Takes the new state with the old finger position; if that equals the old state, nothing else
    // has changed.
    sameButDot.touchPosition = old.touchPosition;
    const bool onlyDot = !restyled && sameButDot == old;

    // With reduced motion, or while hidden, the new look appears without starting a fade.
    if (restyled && !state.reduceMotion && isVisible()) {
        // Sized in device pixels and tagged with the ratio, so the snapshot is as sharp as the
        // live picture and still draws at widget size.
        fadingFrom_ = QImage(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        fadingFrom_.setDevicePixelRatio(devicePixelRatioF());
        fadingFrom_.fill(Qt::transparent);
        QPainter p(&fadingFrom_);
        paintCanvas(p, old);
        p.end();
        // Created on the first fade and reused later; as its parent, the widget deletes it.
        if (!fadeAnimation_) {
            fadeAnimation_ = new QVariantAnimation(this);
            fadeAnimation_->setStartValue(0.0);
            fadeAnimation_->setEndValue(1.0);
            fadeAnimation_->setDuration(200);
            fadeAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
            connect(fadeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                fade_ = value.toDouble();
                update();
            });
            connect(fadeAnimation_, &QVariantAnimation::finished, this, [this] {
                fade_ = 1;
                // Frees the snapshot; paintEvent() then goes back to drawing the current picture
                // alone.
                fadingFrom_ = QImage();
                update();
            });
        }
        fade_ = 0;
        // start() does nothing on a running animation, so a second change during a fade has to
        // stop it first. The new fade then begins from the full picture of the look just left, not
        // from the blend on screen.
        fadeAnimation_->stop();
        fadeAnimation_->start();
    }

    state_ = state;
    // Rebuilding comes first, then titles, then the flags below, because new hotspots start
    // without a name and with both flags false.
    if (restyled) rebuildHotspots();
    // An appearance can change without its style; the key titles come from it, so the names are
    // refreshed then too.
    if (restyled || old.appearance != state.appearance) retitleHotspots();
    for (auto *h : hotspots_) {
        h->clickable = state_.canEditMapping;
        switch (h->kind) {
        case RemoteHotspot::Kind::touchSurface: h->selected = L::touchSurfaceRinged(state_); break;
        case RemoteHotspot::Kind::key:
        case RemoteHotspot::Kind::volumeKey:
        // These three kinds are created with a button in rebuildHotspots(), which makes the
        // dereference valid.
        case RemoteHotspot::Kind::sideSiri: h->selected = state_.selectedTarget == RemoteTarget::of(*h->button); break;
        default: break;
        }
    }

    if (onlyDot) {
        QRegion dirty;
        // Either position may be absent: when the finger lands there is no old one, when it lifts
        // no new one.
        for (const auto &position : {old.touchPosition, state.touchPosition}) {
            if (!position) continue;
            const Style style = state.appearance.style();
            // One unit wider than the dot on each side, then grown to whole pixels, to take in its
            // antialiased edge.
            dirty += L::toWidget(style, centred(L::touchDotCentre(style, *position), 14, 14)).toAlignedRect();
        }
        update(dirty);
    } else {
        update();
    }
}

void RemoteDrawing::setTouch(const TouchMonitorSnapshot &snapshot, const TouchHistory &history) {
    // Both figures are built whichever look is showing, so after a change of look the other one is
    // already up to date.
    auto gauge = RingGaugeCanvas::figure(snapshot, history, RingGaugeCanvas::padSize, RingGaugeCanvas::segments,
                                         RingGaugePresentation::touchpad);
    auto trace = TouchTrace::figure(snapshot, history, false, state_.reduceMotion);
    const auto picture = L::touchPicture(state_);
    // Compared before the moves below, and only for the picture on show, so data that would not be
    // visible causes no repaint.
    const bool changed = (picture == L::TouchPicture::gauge && gauge_ != gauge) ||
                         (picture == L::TouchPicture::trace && trace_ != trace);
    gauge_ = std::move(gauge);
    trace_ = std::move(trace);
    if (changed) update(touchRect());
}

QRect RemoteDrawing::touchRect() const {
    const Style style = state_.appearance.style();
    // Six units of margin take in the modern selection ring, which stands 4 outside the pad.
    return L::toWidget(style, L::of(style).touchSurface.adjusted(-6, -6, 6, 6)).toAlignedRect();
}

// With `sideSiriKey` the target is ignored and the side button is returned, or null in the first
// look, which has none. Without it, the modern look has no match for Siri, since its side button
// is a kind of its own.
QWidget *RemoteDrawing::hotspot(const RemoteTarget &target, bool sideSiriKey) const {
    for (auto *h : hotspots_) {
        if (sideSiriKey) {
            if (h->kind == RemoteHotspot::Kind::sideSiri) return h;
            continue;
        }
        if (target.isTouchSurface() ? h->kind == RemoteHotspot::Kind::touchSurface
                                    : (h->kind == RemoteHotspot::Kind::key || h->kind == RemoteHotspot::Kind::volumeKey) &&
                                          h->button == target.button) {
            return h;
        }
    }
    return nullptr;
}

void RemoteDrawing::rebuildHotspots() {
    for (auto *h : hotspots_) {
        if (h->parentWidget() == this) delete h;
    }
    hotspots_.clear();
    const Style style = state_.appearance.style();
    const L::Layout &l = L::of(style);
    auto place = [&](RemoteHotspot *h, const QRectF &canvasRect, bool round) {
        const QRect r = L::toWidget(style, canvasRect).toAlignedRect();
        h->setGeometry(r);
        // Limits the hotspot to an ellipse, so a click in a corner reaches what lies beneath.
        if (round) h->setMask(QRegion(h->rect(), QRegion::Ellipse));
        hotspots_.push_back(h);
        // Needed when the drawing is already on screen: Qt does not show children added to a
        // visible parent by itself.
        h->show();
        return h;
    };
    auto emitting = [this](RemoteHotspot *h, RemoteTarget target) {
        // The target is captured by value, as the parameter is gone by the time of the click.
        h->activate = [this, target] { emit clicked(target); };
    };

    // Made first, so later siblings stack above it; the centre key lies on the touch surface and
    // would otherwise get no clicks.
    auto *surface = place(new RemoteHotspot(this, RemoteHotspot::Kind::touchSurface, std::nullopt), l.touchSurface,
                          style == Style::modern);
    emitting(surface, RemoteTarget::touchSurface());
    // Given no action: it only carries a name and a tooltip.
    if (l.powerKey) place(new RemoteHotspot(this, RemoteHotspot::Kind::power, std::nullopt), *l.powerKey, true);
    if (l.sideSiri) {
        auto *siri = place(new RemoteHotspot(this, RemoteHotspot::Kind::sideSiri, RemoteButton::siri), *l.sideSiri, false);
        emitting(siri, RemoteTarget::of(RemoteButton::siri));
    }
    for (const auto &key : l.keys) {
        auto *h = place(new RemoteHotspot(this, RemoteHotspot::Kind::key, key.button),
                        centred(key.centre, key.diameter, key.diameter), true);
        emitting(h, RemoteTarget::of(key.button));
    }

    // The capsule is one accessibility element holding its two keys.
    const QPointF c = l.volumeCapsule.center();
    const double s = l.volumeScale;
    // Applies the scale that volumeCapsule leaves out, so the click area matches the painted size:
    // in the first look 38 x 88.7 instead of 42 x 98.
    const QRectF capsuleRect = centred(c, 42 * s, 98 * s);
    auto *capsule = place(new RemoteHotspot(this, RemoteHotspot::Kind::volumeCapsule, std::nullopt), capsuleRect, false);
    QPainterPath shape;
    // Half the width as radius gives fully round ends, like the painted capsule's 21 on 42.
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(capsule->size())), capsule->width() / 2.0, capsule->width() / 2.0);
    capsule->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    for (auto button : {RemoteButton::volumeUp, RemoteButton::volumeDown}) {
        const bool upper = button == RemoteButton::volumeUp;
        auto *key = new RemoteHotspot(capsule, RemoteHotspot::Kind::volumeKey, button);
        const int half = capsule->height() / 2;
        // Relative to the capsule, which is the parent. The lower key takes the odd pixel: a
        // height of 89 splits into 44 and 45, leaving no gap.
        key->setGeometry(0, upper ? 0 : half, capsule->width(), upper ? half : capsule->height() - half);
        key->show();
        hotspots_.push_back(key);
        emitting(key, RemoteTarget::of(button));
    }
}

void RemoteDrawing::retitleHotspots() {
    // These texts follow the display language; the keys' own names come from the appearance.
    setAccessibleName(QString::fromStdString(kestrovane::tr(msg("遥控器按键"))));
    for (auto *h : hotspots_) {
        QString name;
        QString tip;
        switch (h->kind) {
        case RemoteHotspot::Kind::key:
        case RemoteHotspot::Kind::volumeKey:
            if (h->button == RemoteButton::center) {
                name = QString::fromStdString(kestrovane::tr(msg("中央按下，固定为鼠标左键")));
                tip = QString::fromStdString(kestrovane::tr(msg("中央按下固定为鼠标左键；点击进入鼠标与触控设置")));
            } else {
                name = QString::fromStdString(state_.appearance.title(*h->button));
                // Volume keys keep their accessible name but get an empty tooltip.
                tip = h->kind == RemoteHotspot::Kind::key ? name : QString();
            }
            break;
        case RemoteHotspot::Kind::touchSurface:
            name = QString::fromStdString(kestrovane::tr(msg("鼠标与触控设置")));
            tip = QString::fromStdString(kestrovane::tr(msg("触控面：点击进入鼠标与触控设置")));
            break;
        case RemoteHotspot::Kind::sideSiri:
            name = QString::fromStdString(kestrovane::tr(msg("侧边 Siri 语音设置")));
            tip = QString::fromStdString(kestrovane::tr(msg("侧边 Siri：点击进入语音快捷键设置")));
            break;
        case RemoteHotspot::Kind::power:
            name = QString::fromStdString(kestrovane::tr(msg("电源键，不提供映射")));
            tip = QString::fromStdString(kestrovane::tr(msg("电源键由系统处理，不提供映射")));
            break;
        case RemoteHotspot::Kind::volumeCapsule: name = QString::fromStdString(kestrovane::tr(msg("音量"))); break;
        }
        h->setAccessibleName(name);
        h->setToolTip(tip);
    }
}

void RemoteDrawing::changeEvent(QEvent *event) {
    // Titles are the only text refreshed here; the label painted on the drawing is a fixed word
    // and needs no repaint.
    if (event->type() == QEvent::LanguageChange) retitleHotspots();
    QWidget::changeEvent(event);
}

// The state is a parameter so that setState() can paint the old look into its snapshot. The touch
// figures and palette are still the widget's current ones.
void RemoteDrawing::paintCanvas(QPainter &painter, const RemoteDrawingState &state) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(L::scale, L::scale);
    const L::Colors colors = colorsOf(palette());
    if (state.appearance.style() == Style::first) {
        // Comes after the scale, so the shift is in design units, as in toWidget().
        painter.translate(L::firstDesignShift, 0);
        paintFirstBody(painter, state, colors, trace_, palette());
    } else {
        paintModernBody(painter, state, colors, gauge_, palette());
    }
    painter.restore();
}

void RemoteDrawing::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (fade_ < 1 && !fadingFrom_.isNull()) {
        // The two opacities add up to 1: at fade_ = 0.25 the old picture is drawn at 0.75 and the
        // new one over it at 0.25.
        painter.setOpacity(1 - fade_);
        painter.drawImage(QPointF(0, 0), fadingFrom_);
        painter.setOpacity(fade_);
    }
    paintCanvas(painter, state_);
}

} // namespace kestrovane
