/*
 * Holds the geometry of both designs and derives from a state how each part looks, without
 * painting or keeping anything but two constant tables. The widget places its hit areas by these
 * tables, and compares the looks of two states to find what to repaint. A look therefore has to
 * contain whatever affects its part's picture, and an extent has to enclose it, or stale pixels
 * would remain.
 */
#include "app/views/remote_drawing/RemoteDrawing.h"

namespace kestrovane {

using Style = RemoteAppearance::Style;
namespace L = RemoteDrawingLayout;
using L::centred;
using L::grey;

namespace {

// `style` and `volumeScale` have no default in `Layout`, so a builder has to set both. The volume
// keys are left out of `keys` because the capsule stands for them.
L::Layout firstLayout() {
    L::Layout l;
    l.style = Style::first;
    l.body = {0, 0, 114, 372};
    l.touchSurface = centred({57, 58}, 114, 116);
    l.touchArea = {6, 4, 102, 108};
    l.keys = {{RemoteButton::center, {57, 58}, 46},  {RemoteButton::back, {31, 139}, 38},
              {RemoteButton::tv, {83, 139}, 38},      {RemoteButton::siri, {31, 190}, 38},
              {RemoteButton::playPause, {31, 241}, 38}};
    // The centre height is midway between the Siri and play keys, (190 + 241) / 2 = 215.5. The
    // scale brings the 42 point frame down to 38, the diameter of the round keys here, and its
    // height to about 88.7.
    l.volumeCapsule = centred({83, 215.5}, 42, 98);
    l.volumeScale = 38.0 / 42.0;
    return l;
}

L::Layout modernLayout() {
    L::Layout l;
    l.style = Style::modern;
    l.body = {0, 0, 126, 372};
    l.touchSurface = centred({63, 100}, 100, 100);
    // The same square as the touch surface: 63 - 50 = 13 and 100 - 50 = 50.
    l.touchArea = {13, 50, 100, 100};
    l.keys = {{RemoteButton::center, {63, 100}, 60},   {RemoteButton::back, {39, 196}, 42},
              {RemoteButton::tv, {87, 196}, 42},       {RemoteButton::playPause, {39, 256}, 42},
              {RemoteButton::mute, {39, 312}, 42}};
    l.volumeCapsule = centred({87, 284}, 42, 98);
    l.volumeScale = 1;
    l.sideSiri = centred({124, 104}, 26, 56);
    l.powerKey = centred({100, 24}, 22, 22);
    return l;
}

bool isSelected(const RemoteDrawingState &state, RemoteButton button) {
    // With nothing selected the optional is empty and equals no target, and the touch surface's
    // target has no button, so both give false.
    return state.selectedTarget == RemoteTarget::of(button);
}

bool isDown(const RemoteDrawingState &state, RemoteButton button) { return state.down.contains(button); }


} // namespace

// Each table is built at the first call and lives until the program ends, so callers may keep the
// reference.
const L::Layout &L::of(Style style) {
    static const Layout first = firstLayout();
    static const Layout modern = modernLayout();
    return style == Style::first ? first : modern;
}

QPointF L::toWidget(Style style, QPointF p) {
    const double shift = style == Style::first ? firstDesignShift : 0;
    return {(p.x() + shift) * scale, p.y() * scale};
}

QRectF L::toWidget(Style style, const QRectF &r) {
    // Converting the corners applies the shift to both sides, so it moves the rectangle without
    // widening it: the first body, 0 to 114, becomes 11 to 136.4, which is 114 x 1.1 wide.
    return QRectF(toWidget(style, r.topLeft()), toWidget(style, r.bottomRight()));
}

QRectF L::keyExtent(const KeyPlace &place, const KeyLook &look) {
    // A 42 point key gets 42 + 28 = 70 points with the glow and 42 + 6 = 48 without. A wider ring
    // or glow needs a larger margin here.
    const double margin = look.glow ? 14 : 3;
    return centred(place.centre, place.diameter + 2 * margin, place.diameter + 2 * margin);
}

// Uses the unscaled frame, which also encloses the smaller capsule of the first design.
QRectF L::volumeExtent(const Layout &layout) { return layout.volumeCapsule.adjusted(-2, -2, 2, 2); }

QRectF L::touchExtent(Style style) { return of(style).touchSurface.adjusted(-6, -6, 6, 6); }

QRectF L::touchDotExtent(Style style, platform::Point position) {
    return centred(touchDotCentre(style, position), 14, 14);
}

QPointF L::touchDotCentre(Style style, platform::Point position) {
    const QRectF &area = of(style).touchArea;
    // Turns y over, since touches count upwards and the canvas downwards. In the modern design
    // (0.25, 0.75) gives x = 13 + 25 = 38 and y = 50 + 25 = 75. Values outside 0 to 1 are not
    // clamped and land outside the area.
    return {area.x() + area.width() * position.x, area.y() + area.height() * (1 - position.y)};
}

L::Palette L::palette(Style style) {
    return style == Style::modern ? Palette{grey(0.08), grey(0.30), grey(0.97)}
                                  : Palette{grey(0.07), grey(0.38), grey(0.96)};
}

L::KeyLook L::key(RemoteButton button, double diameter, const RemoteDrawingState &state, const Colors &colors) {
    const Style style = state.appearance.style();
    const Palette p = palette(style);
    const bool down = isDown(state, button);
    const bool selected = isSelected(state, button);
    const bool hinted = state.verificationHint == button;
    const bool centre = button == RemoteButton::center;

    std::optional<QColor> tint;
    if (state.onConnectionStep) {
        if (button == RemoteButton::tv || button == RemoteButton::volumeDown) tint = colors.orange;   // reset
        if (button == RemoteButton::back || button == RemoteButton::volumeUp) tint = colors.accent;   // pairing
    }

    KeyLook look;
    // Being held comes first, so even the centre key, otherwise unfilled, lights up in the accent
    // colour.
    look.face = down ? colors.accent : centre ? QColor(Qt::transparent) : p.fill;
    look.rim = centre ? QColor(Qt::transparent) : p.stroke;
    // Selection and hint outrank the setup colours: on the connection step the TV key has an
    // orange ring 2.2 wide, and once selected an accent ring 2.6 wide. A key both selected and
    // hinted gets the wider ring with the glow.
    look.ring = (selected || hinted) ? std::optional<QColor>(colors.accent) : tint;
    if (look.ring) {
        look.ringWidth = selected ? 2.6 : 2.2;
        look.glow = hinted;
    }
    look.glyph = p.glyph;
    // Gives 16 for the modern 42 point keys and 14 for the 38 point keys of the first design; the
    // back and centre cases below override it.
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
    // At most one of these two applies, as a state holds a single selected target.
    if (isSelected(state, RemoteButton::volumeUp)) look.selectedHalf = RemoteButton::volumeUp;
    if (isSelected(state, RemoteButton::volumeDown)) look.selectedHalf = RemoteButton::volumeDown;
    look.divider = look.selectedHalf ? colors.accent : QColor::fromRgbF(1, 1, 1, 0.12f);
    look.setupRim = state.onConnectionStep;
    return look;
}

L::SideSiriLook L::sideSiri(const RemoteDrawingState &state) {
    return {isDown(state, RemoteButton::siri), isSelected(state, RemoteButton::siri)};
}

// A trace or gauge takes the place of the dot, and each design ignores the other's flag. Callers
// rely on `dot` implying that `touchPosition` is set.
L::TouchPicture L::touchPicture(const RemoteDrawingState &state) {
    if (state.appearance.style() == Style::first) {
        if (state.isTouchMonitoring) return TouchPicture::trace;
    } else if (state.showsTouchGauge) {
        return TouchPicture::gauge;
    }
    return state.touchPosition ? TouchPicture::dot : TouchPicture::none;
}

bool L::touchSurfaceRinged(const RemoteDrawingState &state) {
    // An empty selection differs from the touch surface, which is a present target without a
    // button.
    return state.selectedTarget == RemoteTarget::touchSurface();
}

QColor L::grey(double g, double opacity) {
    QColor c = QColor::fromRgbF(float(g), float(g), float(g));
    c.setAlphaF(float(opacity));
    return c;
}

QRectF L::centred(QPointF centre, double width, double height) {
    return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

} // namespace kestrovane
