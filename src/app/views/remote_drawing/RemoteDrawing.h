#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "app/views/remote_drawing/RemoteAppearance.h"
#include "app/views/touch_drawing/RingGaugeView.h"
#include "app/views/touch_drawing/TouchTraceView.h"
#include "platform/EventPoster.h"

class QVariantAnimation;

namespace kestrovane {

class RemoteHotspot;

// The element of the remote the mapping editor is editing: a button, or (no button) the touch
// surface.
struct RemoteTarget {
    std::optional<RemoteButton> button;

    static RemoteTarget touchSurface() { return {}; }
    static RemoteTarget of(RemoteButton b) { return {b}; }
    bool isTouchSurface() const { return !button; }
    friend bool operator==(const RemoteTarget &, const RemoteTarget &) = default;
};

// Everything the drawing shows besides the touch frames; the sidebar derives it from the model.
struct RemoteDrawingState {
    RemoteAppearance appearance;                  // the design, and the keys' names
    bool onConnectionStep = false;                // rings the reset and pairing combinations
    std::optional<RemoteTarget> selectedTarget;   // ringed as the element being edited
    std::optional<RemoteButton> verificationHint; // ringed with a glow: press this key
    std::set<RemoteButton> down;                  // held, or flashed after a press
    bool showsTouchGauge = false;                 // modern design: the ring gauge on the touchpad
    bool isTouchMonitoring = false;               // first design: the trace on the touch surface
    std::optional<platform::Point> touchPosition; // first contact, 0…1, y upwards
    bool canEditMapping = false;                  // clicks select elements only then
    bool reduceMotion = false;                    // a change of design is not animated

    friend bool operator==(const RemoteDrawingState &, const RemoteDrawingState &) = default;
};

// What the drawing decides, as pure functions of its state, in the canvas's own coordinates
// (134 x 372 points, origin top-left, before the first design's shift and the 1.1 scale).
namespace RemoteDrawingLayout {
inline constexpr QSizeF canvas{134, 372};
inline constexpr double scale = 1.1;
inline constexpr double firstDesignShift = 10;   // centres the 114 pt body on the canvas
// What the drawing paints beyond the canvas, which only frames it in the layout: the modern
// body's shadow (4 pt down, blurred 6 pt either way of its 126 x 372 body) and the side Siri
// key, which straddles the body's right edge up to x = 137.
inline constexpr QSizeF paintedExtent{126 + 2 * 6, 372 + 4 + 2 * 6};

struct KeyPlace {
    RemoteButton button;
    QPointF centre;
    double diameter;
};

struct Layout {
    RemoteAppearance::Style style;
    QRectF body;
    std::vector<KeyPlace> keys;       // round keys, in drawing order (the centre key included)
    QRectF touchSurface;              // clickable
    QRectF touchArea;                 // the finger dot's, the trace's or the gauge's square
    QRectF volumeCapsule;             // unscaled 42 x 98 frame
    double volumeScale;               // about the capsule's centre
    std::optional<QRectF> sideSiri;   // modern only: its 26 x 56 frame
    std::optional<QRectF> powerKey;   // modern only
};

const Layout &of(RemoteAppearance::Style style);
// The rectangle of `width` x `height` centred on `centre`.
QRectF centred(QPointF centre, double width, double height);
// Grey g: an sRGB colour whose red, green and blue are all g.
QColor grey(double g, double opacity = 1);
// Canvas point to widget point, for the given design.
QPointF toWidget(RemoteAppearance::Style style, QPointF canvasPoint);
QRectF toWidget(RemoteAppearance::Style style, const QRectF &canvasRect);
// Where the finger dot sits for a touch position (y measured upwards).
QPointF touchDotCentre(RemoteAppearance::Style style, platform::Point position);

struct Palette {
    QColor fill;    // key face, volume capsule
    QColor stroke;  // key rim, capsule rim
    QColor glyph;
    friend bool operator==(const Palette &, const Palette &) = default;
};
Palette palette(RemoteAppearance::Style style);

struct Colors {
    QColor accent;
    QColor orange;
};

struct KeyLook {
    QColor face;                 // transparent: not filled
    QColor rim;                  // 1 pt inner border; transparent: none
    std::optional<QColor> ring;  // a circle of diameter + 2
    double ringWidth = 0;
    bool glow = false;
    std::string symbol;          // empty: no symbol
    bool menuLabel = false;      // the first design's back key reads "MENU"
    double glyphPointSize = 0;
    QColor glyph;
    friend bool operator==(const KeyLook &, const KeyLook &) = default;
};
KeyLook key(RemoteButton button, double diameter, const RemoteDrawingState &state, const Colors &colors);

// Everything a part paints stays inside its extent (canvas coordinates), so a change of that
// part repaints only there.
QRectF keyExtent(const KeyPlace &place, const KeyLook &look);   // the glow reaches furthest
QRectF volumeExtent(const Layout &layout);
QRectF touchExtent(RemoteAppearance::Style style);              // surface, its ring, gauge or trace
QRectF touchDotExtent(RemoteAppearance::Style style, platform::Point position);

struct VolumeLook {
    QColor upFace;                // accent while down, else transparent
    QColor downFace;
    QColor divider;
    std::optional<RemoteButton> selectedHalf;
    bool setupRim = false;        // 2.2 pt, accent above and orange below; else 1 pt palette stroke
    friend bool operator==(const VolumeLook &, const VolumeLook &) = default;
};
VolumeLook volume(const RemoteDrawingState &state, const Colors &colors);

struct SideSiriLook {
    bool down = false;
    bool selected = false;
    friend bool operator==(const SideSiriLook &, const SideSiriLook &) = default;
};
SideSiriLook sideSiri(const RemoteDrawingState &state);

// Which touch picture the surface shows.
enum class TouchPicture { none, dot, trace, gauge };
TouchPicture touchPicture(const RemoteDrawingState &state);
bool touchSurfaceRinged(const RemoteDrawingState &state);
} // namespace RemoteDrawingLayout

// The picture of the Siri Remote in the sidebar, in the first or the modern design, with live
// key highlights, the edited element's ring, the setup hints and the touch drawings. Clicks on
// its keys, touch surface and side Siri key are reported while the mapping can be edited; every
// clickable element is a child with its own accessibility name and tooltip.
class RemoteDrawing : public QWidget {
    Q_OBJECT
public:
    explicit RemoteDrawing(QWidget *parent = nullptr);
    ~RemoteDrawing() override;

    void setState(const RemoteDrawingState &state);
    const RemoteDrawingState &state() const { return state_; }
    // A new touch snapshot and the monitor's history; repaints the touch surface only, and only
    // when what it shows there changed.
    void setTouch(const TouchMonitorSnapshot &snapshot, const TouchHistory &history);

    // As large as everything painted (the shadow below and the side key on the right reach past
    // the frame); the layout places the drawing by its frame.
    QSize sizeHint() const override;
    // The 147.4 x 409.2 frame of the canvas scaled by 1.1, rounded up; the top-left corners agree.
    static QSize frameSize();
    // The element's hotspot (for tests and accessibility): keys, the touch surface, the side Siri key.
    QWidget *hotspot(const RemoteTarget &target, bool sideSiriKey = false) const;
    // How often the picture of the remote at rest was rendered (for tests): once per size, pixel
    // ratio, design, selection and hints, colours and language.
    int restingPictureRenders() const { return restingRenders_; }

signals:
    // A key (Siri included, also from the side key) or the touch surface was clicked.
    void clicked(kestrovane::RemoteTarget target);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // What the picture at rest depends on besides the state at rest.
    struct RestingKey {
        RemoteDrawingState state;
        QSize size;
        double devicePixelRatio;
        QRgb accent;
        QRgb orange;
        uint64_t language;
        friend bool operator==(const RestingKey &, const RestingKey &) = default;
    };

    void paintCanvas(QPainter &painter, const RemoteDrawingState &state) const;
    const QImage &restingPicture();
    // Where the shown state differs from the picture at rest: held keys, the touch picture.
    QRegion liveRegion() const;
    // Where the picture of `after` differs from that of `before`, in widget coordinates.
    QRegion changedRegion(const RemoteDrawingState &before, const RemoteDrawingState &after) const;
    QRect widgetRect(const QRectF &canvasRect) const;
    void rebuildHotspots();
    void retitleHotspots();
    void updateTouchFigures(const TouchMonitorSnapshot &snapshot, const TouchHistory &history);
    QRect touchRect() const;

    RemoteDrawingState state_;
    std::optional<RingGaugeFigure> gauge_;
    std::optional<TouchTraceFigure> trace_;
    std::vector<RemoteHotspot *> hotspots_;
    // The remote with nothing held and no touch picture, drawn once: a repaint copies it and
    // paints on top only the parts that differ from it.
    QImage resting_;
    std::optional<RestingKey> restingKey_;
    int restingRenders_ = 0;
    uint64_t languageGeneration_ = 0;
    // A change of design cross-fades from a picture of the old one.
    QImage fadingFrom_;
    double fade_ = 1;
    QVariantAnimation *fadeAnimation_ = nullptr;
};

} // namespace kestrovane

Q_DECLARE_METATYPE(kestrovane::RemoteTarget)
