/*
 * Turns a touch snapshot and its history into a figure of plain values, and paints such a figure.
 * The widget builds a new figure for each snapshot, compares it with the one it holds, and asks
 * for a repaint when they differ; painting then reads the figure and the palette, not the
 * snapshot. The ring, arcs and hub go through a cached layer, while the flow dashes, ticks, trail
 * and contacts are drawn over it each time. Geometry stays in design points throughout, and the
 * widget's paint event sets the scale.
 */
#include "app/views/touch_drawing/RingGaugeView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

#include "app/views/style/CachedLayer.h"

namespace kestrovane {

namespace {

constexpr double ringRadius = 80;   // to the middle of the line
// Half a pad is 100, so a lit tick of diameter 9 reaches 96 + 4.5 = 100.5, just past the pad's
// edge.
constexpr double tickDistance = 96;
// Each arc spans 76°; at 90° steps that leaves 14° between neighbours before their round caps.
constexpr double arcHalfSpan = 38;
constexpr double flowDash = 2;
constexpr double flowGap = 16;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// A touch-surface point (y measured upwards) in the design space (y downwards).
QPointF designPoint(double x, double y, double padSize) { return {x * padSize, (1 - y) * padSize}; }

} // namespace

RingGaugeLook RingGaugeLook::of(RingGaugePresentation) { return {22, 0.035, 9, 7, 8, 20}; }

// A pure function of its arguments: equal input gives an equal figure, which is what lets callers
// compare figures to decide on a repaint. What is lit, shown or tinted is settled here, so the
// painter needs no touch state.
RingGaugeFigure RingGaugeCanvas::figure(const TouchMonitorSnapshot &snapshot, const TouchHistory &history,
                                        double padSize, std::span<const RingGaugeSegment> segments,
                                        RingGaugePresentation presentation) {
    RingGaugeFigure f;
    f.padSize = padSize;
    f.look = RingGaugeLook::of(presentation);
    f.axisTint = touchAxisTint(snapshot);

    const bool touching = snapshot.centroid.has_value();
    const bool coasting = snapshot.inertiaSpeed > 0;
    // Coasting counts without a finger on the surface. A touch counts when it brakes, or when it
    // scrolls with an axis already locked; a scroll still without an axis does not.
    f.engaged = coasting || (touching && (snapshot.braked ||
                                          (snapshot.channel == TouchChannel::scroll && snapshot.scrollAxis)));
    // Looser than `engaged`, as it does not ask for a locked axis. With no axis the comparison
    // below fails for each segment, so nothing is highlighted until one is locked.
    const bool arcsLive = coasting || (touching && (snapshot.braked || snapshot.channel == TouchChannel::scroll));
    for (const auto &segment : segments) {
        f.arcs.push_back({segment.degree - arcHalfSpan, segment.degree + arcHalfSpan,
                          arcsLive && snapshot.scrollAxis == segment.axis});
    }

    f.flowRingShown = snapshot.litTicks > 0 && f.engaged;
    // Kept within one period of 18 so the phase stays small however far the flow has run: an
    // offset of 20 gives -2. The minus sign makes a growing offset move the dashes clockwise.
    f.flowDashPhase = -std::fmod(snapshot.flowOffset, flowDash + flowGap);

    const QPointF centre(padSize / 2, padSize / 2);
    f.ticks.reserve(tickCount);
    for (int n = 0; n < tickCount; ++n) {
        // The -90 puts tick 0 at the top, and y grows downwards, so ticks light clockwise. With 28
        // ticks, 7 lit ones fill the quarter from the top up to, but not including, the rightmost
        // tick.
        const double a = radians(n * 360.0 / tickCount - 90);
        const bool lit = n < snapshot.litTicks;
        f.ticks.push_back({centre + QPointF(tickDistance * std::cos(a), tickDistance * std::sin(a)),
                           lit ? f.look.litTick : f.look.unlitTick, lit});
    }

    // Only the last snapshots count, however long the history is.
    const size_t first = history.size() > trailLength ? history.size() - trailLength : 0;
    // Snapshots without a centroid add no dot but still use up a place among the last 40, so the
    // trail runs out after the finger lifts as new snapshots arrive.
    std::vector<QPointF> points;
    for (size_t i = first; i < history.size(); ++i) {
        if (const auto &c = history[i].centroid) points.push_back(designPoint(c->x, c->y, padSize));
    }
    // Opacity rises from the oldest dot to the newest and stays below 0.85: four points get 0.3,
    // 0.4375, 0.575 and 0.7125.
    const double n = double(std::max<size_t>(points.size(), 1));
    for (size_t i = 0; i < points.size(); ++i) f.trail.push_back({points[i], 0.3 + 0.55 * double(i) / n});

    for (const auto &contact : snapshot.contacts) f.contacts.push_back(designPoint(contact.x, contact.y, padSize));
    return f;
}

namespace {

std::string rgba(const QColor &color) { return std::to_string(color.rgba()); }

// The base ring, the four arcs and the hub: they change only with the locked axis.
void paintBase(QPainter &painter, const RingGaugeFigure &f, const QColor &secondary, const QColor &axis,
               const QColor &primary) {
    const QPointF centre(f.padSize / 2, f.padSize / 2);
    const QRectF ring(centre.x() - ringRadius, centre.y() - ringRadius, 2 * ringRadius, 2 * ringRadius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(DrawingColors::faded(secondary, 0.1), f.look.lineWidth));
    painter.drawEllipse(ring);
    for (const auto &arc : f.arcs) {
        painter.setPen(QPen(arc.highlighted ? DrawingColors::faded(axis, 0.9) : DrawingColors::faded(secondary, 0.13),
                            f.look.lineWidth, Qt::SolidLine, Qt::RoundCap));
        // Qt measures angles counter-clockwise in 1/16 degree.
        painter.drawArc(ring, int(std::lround(-arc.fromDegree * 16)),
                        int(std::lround(-(arc.toDegree - arc.fromDegree) * 16)));
    }
    // For a pad of 200 the hub is 124 across. The radius gives up half a point so that the outer
    // half of the 1-point border ends at 62.
    const double hub = 0.62 * f.padSize;
    painter.setBrush(DrawingColors::faded(primary, f.look.hubOpacity));
    painter.setPen(QPen(DrawingColors::faded(secondary, 0.3), 1));
    painter.drawEllipse(centre, hub / 2 - 0.5, hub / 2 - 0.5);
}

// Round parts of the picture: what each paints, with a point of room for the antialiased rim.
QRectF disc(QPointF centre, double diameter) {
    const double r = diameter / 2 + 1;
    return {centre.x() - r, centre.y() - r, 2 * r, 2 * r};
}

} // namespace

// Works from the two figures alone. A change to the ring is tested first and answers with the
// whole pad; otherwise ticks, trail and contacts add their own areas, which may overlap.
std::vector<QRectF> RingGaugeCanvas::changedAreas(const RingGaugeFigure &before, const RingGaugeFigure &after) {
    if (before == after) return {};
    // The dash phase counts only while the flow ring shows. The tick count is part of this test
    // because the loop below reads both tick lists by the same index.
    const bool ringChanged = before.padSize != after.padSize || before.look != after.look ||
                             before.axisTint != after.axisTint || before.arcs != after.arcs ||
                             before.flowRingShown != after.flowRingShown ||
                             (after.flowRingShown && before.flowDashPhase != after.flowDashPhase) ||
                             before.ticks.size() != after.ticks.size();
    if (ringChanged) {
        // A contact centred on the pad's edge reaches half its diameter outside: 20 / 2 + 2 = 12
        // points of margin.
        const double beyond = std::max(after.look.contactDot, before.look.contactDot) / 2 + 2;
        return {QRectF(0, 0, after.padSize, after.padSize).adjusted(-beyond, -beyond, beyond, beyond)};
    }
    std::vector<QRectF> areas;
    for (size_t i = 0; i < after.ticks.size(); ++i) {
        if (before.ticks[i] == after.ticks[i]) continue;
        // The union of old and new, so a tick shrinking from 9 to 7 has its former rim repainted
        // too.
        areas.push_back(disc(before.ticks[i].centre, before.ticks[i].diameter) |
                        disc(after.ticks[i].centre, after.ticks[i].diameter));
    }
    // The trail moves as a whole: every dot takes its neighbour's place and opacity.
    if (before.trail != after.trail) {
        // Uniting with the initial null rectangle yields the other one, so an empty trail on
        // either side adds nothing.
        QRectF trail;
        for (const auto *figure : {&before, &after}) {
            for (const auto &dot : figure->trail) trail |= disc(dot.centre, figure->look.trailDot);
        }
        areas.push_back(trail);
    }
    // `engaged` picks the contacts' fill, so they need repainting when it flips even if none
    // moved. The old places are included to erase the dots there.
    if (before.contacts != after.contacts || before.engaged != after.engaged) {
        for (const auto *figure : {&before, &after}) {
            for (const QPointF &contact : figure->contacts) areas.push_back(disc(contact, figure->look.contactDot));
        }
    }
    return areas;
}

void RingGaugeCanvas::paint(QPainter &painter, const RingGaugeFigure &f, const QPalette &palette, const QRegion *area) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = DrawingColors::secondary(palette);
    const QColor axis = DrawingColors::of(f.axisTint, palette);
    const QColor primary = DrawingColors::primary(palette);
    const QPointF centre(f.padSize / 2, f.padSize / 2);

    // The key has to name whatever paintBase reads, or a stale layer could be shown after a
    // change. An arc's start and highlight suffice because figure() gives all arcs the same span.
    std::string key = "gauge|" + std::to_string(f.padSize) + '|' + std::to_string(f.look.lineWidth) + '|';
    for (const auto &arc : f.arcs) {
        key += std::to_string(arc.fromDegree);
        key += arc.highlighted ? '+' : '-';
    }
    key += rgba(secondary) + '|' + rgba(axis) + '|' + rgba(primary) + '|' + std::to_string(f.look.hubOpacity);
    CachedLayer::draw(painter, QRectF(0, 0, f.padSize, f.padSize), key,
                      [&](QPainter &p) { paintBase(p, f, secondary, axis, primary); });

    if (f.flowRingShown) {
        // Dash by dash: one stroke of the whole dashed circle would be a large parallel fill.
        QPen pen(DrawingColors::faded(axis, 0.7 * 0.9), f.look.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double period = flowDash + flowGap;
        const double circumference = 2 * std::numbers::pi * ringRadius;
        // fmod keeps the sign of its argument, so a period is added to bring the phase into 0 up
        // to 18: -2 becomes 16. The dashes then start at -16, 2, 20 and so on.
        const double phase = std::fmod(std::fmod(f.flowDashPhase, period) + period, period);
        // The circle's outline starts at its rightmost point and runs clockwise on screen.
        for (double start = -phase; start < circumference; start += period) {
            // Dashes are cut at the outline's start and end. A start of -1 leaves 0 to 1; one of
            // 501 ends at the circumference, about 502.65; one of -16 lies wholly before the
            // outline and is skipped.
            const double from = std::max(start, 0.0);
            const double to = std::min(start + flowDash, circumference);
            if (to <= from) continue;
            // Length along the ring divided by the radius is the angle in radians. Over 2 points
            // the chord is practically the arc.
            const double a0 = from / ringRadius;
            const double a1 = to / ringRadius;
            const QPointF p0 = centre + QPointF(ringRadius * std::cos(a0), ringRadius * std::sin(a0));
            const QPointF p1 = centre + QPointF(ringRadius * std::cos(a1), ringRadius * std::sin(a1));
            // The stroke reaches 11 points to either side of its line, and one more allows for
            // antialiasing; the bare box of the two end points would miss dashes that reach into
            // the area.
            const double half = f.look.lineWidth / 2 + 1;
            if (!CachedLayer::reaches(painter, area, QRectF(p0, p1).normalized().adjusted(-half, -half, half, half))) continue;
            painter.drawLine(p0, p1);
        }
    }

    const QColor unlit = DrawingColors::faded(secondary, 0.3);
    const QColor accent = DrawingColors::accent(palette);
    const QPen trailBorder(DrawingColors::faded(Qt::white, 0.75), 0.6);
    const QPen contactRing(Qt::white, 2);
    {
        // The block ends the DiscPainter's life before the painter's state is restored.
        DiscPainter discs(painter);
        for (const auto &tick : f.ticks) {
            if (!discs.reaches(area, disc(tick.centre, tick.diameter))) continue;
            discs.draw(tick.centre, tick.diameter / 2, tick.lit ? axis : unlit, Qt::NoPen);
        }
        for (const auto &dot : f.trail) {
            if (!discs.reaches(area, disc(dot.centre, f.look.trailDot))) continue;
            // The border straddles the outline, so the radius is reduced by half its width: 3.7 +
            // 0.3 fills the 8-point dot, as 9 + 1 does for a contact of 20. That keeps both within
            // the disc used for the area test.
            discs.draw(dot.centre, f.look.trailDot / 2 - 0.3, DrawingColors::faded(accent, dot.opacity), trailBorder);
        }
        for (const auto &contact : f.contacts) {
            if (!discs.reaches(area, disc(contact, f.look.contactDot))) continue;
            discs.draw(contact, f.look.contactDot / 2 - 1, f.engaged ? axis : secondary, contactRing);
        }
    }
    painter.restore();
}

RingGaugeView::RingGaugeView(double size, RingGaugePresentation presentation, QWidget *parent)
    : QWidget(parent), size_(size), presentation_(presentation) {
    // A fractional size is rounded up so the picture fits: 99.5 gives a widget of 100.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty snapshot gives the idle gauge, so there is something to paint and to compare with
    // before the first setTouch.
    figure_ = RingGaugeCanvas::figure(TouchMonitorSnapshot::empty(), {}, RingGaugeCanvas::padSize,
                                      RingGaugeCanvas::segments, presentation_);
}

// Comparing figures rather than snapshots spares a repaint when what changed in the snapshot does
// not show in the gauge.
void RingGaugeView::setTouch(const TouchMonitorSnapshot &snapshot, const TouchHistory &history) {
    auto next = RingGaugeCanvas::figure(snapshot, history, RingGaugeCanvas::padSize, RingGaugeCanvas::segments,
                                        presentation_);
    if (next == figure_) return;
    figure_ = std::move(next);
    update();
}

void RingGaugeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // At the default size of 100 the 200-point design is halved. No area is passed on, so the
    // whole figure is painted.
    const double scale = size_ / RingGaugeCanvas::padSize;
    painter.scale(scale, scale);
    RingGaugeCanvas::paint(painter, figure_, palette());
}

} // namespace kestrovane
