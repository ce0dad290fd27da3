#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "app/views/style/DrawingColors.h"
#include "app/views/touch_drawing/TouchHistory.h"

namespace kestrovane {

// The look of the ring gauge; the window uses `touchpad` throughout.
enum class RingGaugePresentation : uint8_t { touchpad };

struct RingGaugeLook {
    double lineWidth;      // base ring, arcs and flow ring
    double hubOpacity;     // of the primary colour
    double litTick;        // diameters
    double unlitTick;
    double trailDot;
    double contactDot;
    static RingGaugeLook of(RingGaugePresentation presentation);
    friend bool operator==(const RingGaugeLook &, const RingGaugeLook &) = default;
};

// One ring arc: centred on `degree` (0° right, growing clockwise on screen) for one scroll axis.
struct RingGaugeSegment {
    double degree;
    TouchScrollAxis axis;
};

// Everything the gauge draws, in its square design space, decided from one snapshot and the
// history. Colours are tints; the painter resolves them.
struct RingGaugeFigure {
    struct Arc {
        double fromDegree;   // clockwise on screen
        double toDegree;
        bool highlighted;    // axis tint at 0.9, else secondary at 0.13
        friend bool operator==(const Arc &, const Arc &) = default;
    };
    struct Tick {
        QPointF centre;
        double diameter;
        bool lit;   // axis tint, else secondary at 0.3
        friend bool operator==(const Tick &, const Tick &) = default;
    };
    struct TrailDot {
        QPointF centre;
        double opacity;   // of the accent colour
        friend bool operator==(const TrailDot &, const TrailDot &) = default;
    };

    double padSize = 200;
    RingGaugeLook look{};
    TouchTint axisTint = TouchTint::accent;
    bool engaged = false;
    std::vector<Arc> arcs;
    bool flowRingShown = false;
    double flowDashPhase = 0;   // in design points, as the dash phase of a 2 on / 16 off pattern
    std::vector<Tick> ticks;
    std::vector<TrailDot> trail;
    std::vector<QPointF> contacts;   // filled with the axis tint while engaged, else secondary

    friend bool operator==(const RingGaugeFigure &, const RingGaugeFigure &) = default;
};

namespace RingGaugeCanvas {
inline constexpr double padSize = 200;
inline constexpr int tickCount = 28;
inline constexpr size_t trailLength = 40;
// Top, right, bottom, left.
inline constexpr RingGaugeSegment segments[] = {{-90, TouchScrollAxis::vertical},
                                                {0, TouchScrollAxis::horizontal},
                                                {90, TouchScrollAxis::vertical},
                                                {180, TouchScrollAxis::horizontal}};

RingGaugeFigure figure(const TouchMonitorSnapshot &snapshot, const TouchHistory &history, double padSize,
                       std::span<const RingGaugeSegment> segments, RingGaugePresentation presentation);
// Paints `figure` in its own design space (0, 0, padSize, padSize); the caller sets the scale.
// Given an `area` (in the painter's coordinates before the caller's scale, as CachedLayer::reaches
// takes it), only what reaches into it is painted: the caller clips to it.
void paint(QPainter &painter, const RingGaugeFigure &figure, const QPalette &palette, const QRegion *area = nullptr);
// Where in the design space the picture of `after` differs from that of `before`: the moved
// trail and contacts and the ticks that changed, or the whole pad (a little beyond it, where the
// outer ticks and the contacts reach) when the ring itself changed.
std::vector<QRectF> changedAreas(const RingGaugeFigure &before, const RingGaugeFigure &after);
} // namespace RingGaugeCanvas

// The ring gauge as a widget of `size` x `size` points. Keeps only the figure of the last
// snapshot and repaints when that figure changes.
class RingGaugeView : public QWidget {
    Q_OBJECT
public:
    explicit RingGaugeView(double size = 100, RingGaugePresentation presentation = RingGaugePresentation::touchpad,
                           QWidget *parent = nullptr);

    void setTouch(const TouchMonitorSnapshot &snapshot, const TouchHistory &history);
    const RingGaugeFigure &figure() const { return figure_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double size_;
    RingGaugePresentation presentation_;
    RingGaugeFigure figure_;
};

} // namespace kestrovane
