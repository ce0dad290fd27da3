/*
 * Turns touch data into a drawable figure and paints it: guide lanes with moving dashes, an
 * optional example, the recent centroid trail and the current contacts. Building the figure
 * reduces a snapshot and the history to unit-space points, and painting scales these to the given
 * size, so a resize needs no new figure. The widget holds one figure; its setters build a changed
 * one and schedule a repaint only if it differs from the last.
 */
#include "app/views/touch_drawing/TouchTraceView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "app/views/style/CachedLayer.h"
#include "app/views/style/SymbolPainter.h"

namespace kestrovane {

namespace {

constexpr double laneDash = 3;
constexpr double laneGap = 7;

// Flips y, since touch y grows upward while Qt's grows downward: a touch at (0.2, 0.9) becomes
// (0.2, 0.1), near the top.
QPointF unitPoint(double x, double y) { return {x, 1 - y}; }

QPointF scaled(QPointF unit, QSizeF size) { return {unit.x() * size.width(), unit.y() * size.height()}; }

// A dash pattern given in points, for a pen of `width` (Qt counts dashes in line widths).
void setDashes(QPen &pen, double dash, double gap, double phase) {
    const double width = pen.widthF();
    pen.setDashPattern({dash / width, gap / width});
    // fmod keeps the sign of its first argument, so the period is added and the remainder taken
    // again; a phase of -3 with a period of 8 becomes 5.
    const double period = dash + gap;
    pen.setDashOffset(std::fmod(std::fmod(phase, period) + period, period) / width);
}

} // namespace

// The minus sign makes the dashes travel towards the lane's end as the offset grows: an offset of
// 23 gives -3, which paint wraps to 7, so dashes start at 3, 13 and so on.
double TouchTrace::laneDashPhase(double flowOffset, bool reduceMotion) {
    return reduceMotion ? 0 : -std::fmod(flowOffset, laneDash + laneGap);
}

TouchTraceFigure TouchTrace::figure(const TouchMonitorSnapshot &snapshot, const TouchHistory &history,
                                    bool showsExample, bool reduceMotion) {
    TouchTraceFigure f;
    const bool scrolling = snapshot.channel == TouchChannel::scroll;
    f.traceTint = scrolling ? touchAxisTint(snapshot) : TouchTint::secondary;
    // Lanes need a known axis and either fingers down or coasting, so they stay during inertia and
    // vanish once both have ended.
    if (scrolling && snapshot.scrollAxis && (snapshot.centroid || snapshot.inertiaSpeed > 0)) {
        f.laneAxis = snapshot.scrollAxis;
    }
    f.laneDashPhase = laneDashPhase(snapshot.flowOffset, reduceMotion);
    f.showsExample = showsExample;

    // The trail breaks at every lift, cancelled or empty frame and wherever the fingers change.
    const size_t first = history.size() > trailLength ? history.size() - trailLength : 0;
    std::optional<std::vector<int32_t>> previousIDs;
    std::vector<int32_t> ids;
    for (size_t i = first; i < history.size(); ++i) {
        const auto &s = history[i];
        if (s.isLift || s.isCancelled || !s.centroid) {
            previousIDs.reset();
            continue;
        }
        ids.clear();
        for (const auto &contact : s.contacts) ids.push_back(contact.id);
        // Sorted, so the same fingers reported in another order do not break the trail: {2, 1}
        // after {1, 2} continues it, {1} starts anew.
        std::sort(ids.begin(), ids.end());
        const QPointF point = unitPoint(s.centroid->x, s.centroid->y);
        if (!previousIDs || *previousIDs != ids || f.trail.empty()) {
            f.trail.push_back({point});
        } else {
            f.trail.back().push_back(point);
        }
        previousIDs = ids;
    }

    for (const auto &contact : snapshot.contacts) f.contacts.push_back(unitPoint(contact.x, contact.y));
    return f;
}

// Lanes sit 4 points in from the edges and stop 10 short of the corners: a 100 by 60 view gives
// horizontal lanes from x 10 to 90 at y 4 and 56.
std::array<QLineF, 2> TouchTrace::lanes(TouchScrollAxis axis, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    if (axis == TouchScrollAxis::horizontal) return {QLineF(10, 4, w - 10, 4), QLineF(10, h - 4, w - 10, h - 4)};
    return {QLineF(4, 10, 4, h - 10), QLineF(w - 4, 10, w - 4, h - 10)};
}

// Later layers cover earlier ones: lanes, example lines, trail, contacts, then the example's
// arrows. The painter's state is saved first and restored at the end, so the caller's pen, brush
// and clip survive.
void TouchTrace::paint(QPainter &painter, const TouchTraceFigure &f, QSizeF size, const QPalette &palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    const QColor trace = DrawingColors::of(f.traceTint, palette);
    const QColor secondary = DrawingColors::secondary(palette);
    const double w = size.width();
    const double h = size.height();

    if (f.laneAxis) {
        // Dash by dash, so that no single stroke becomes a large parallel fill.
        painter.setPen(QPen(DrawingColors::faded(trace, 0.7), 3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        const double period = laneDash + laneGap;
        const double phase = std::fmod(std::fmod(f.laneDashPhase, period) + period, period);
        for (const auto &lane : lanes(*f.laneAxis, size)) {
            const double length = lane.length();
            // A zero-length lane, as in a view 20 wide, would make the divisions below divide by
            // zero.
            if (length <= 0) continue;
            // Starts at or before the lane's beginning, so a dash that is partly inside is not
            // lost: phase 2 yields a dash from -2 to 1, cut to 0 to 1, while phase 7 puts the
            // first one wholly outside and it is skipped.
            for (double start = -phase; start < length; start += period) {
                const double from = std::max(start, 0.0);
                const double to = std::min(start + laneDash, length);
                if (to > from) painter.drawLine(QLineF(lane.pointAt(from / length), lane.pointAt(to / length)));
            }
        }
    }

    if (f.showsExample) {
        const std::string key = "trace example|" + std::to_string(w) + 'x' + std::to_string(h) + '|' +
                                std::to_string(secondary.rgba());
        CachedLayer::draw(painter, QRectF(0, 0, w, h), key, [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            QPen pen(DrawingColors::faded(secondary, 0.5), 2, Qt::CustomDashLine, Qt::RoundCap);
            setDashes(pen, 4, 4, 0);
            p.setPen(pen);
            p.drawLine(QPointF(0.2 * w, 0.15 * h), QPointF(0.8 * w, 0.15 * h));
            p.drawLine(QPointF(0.15 * w, 0.3 * h), QPointF(0.15 * w, 0.85 * h));
        });
    }

    if (!f.trail.empty()) {
        // In short pieces: one stroke of a long trail would be a large parallel fill.
        constexpr size_t piece = 8;
        painter.setPen(QPen(DrawingColors::faded(trace, 0.85), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const auto &segment : f.trail) {
            // Pieces share their end points, so the line has no gaps: 20 points give 0 to 8, 8 to
            // 16 and 16 to 19. A sub-path of one point draws nothing.
            for (size_t first = 0; first + 1 < segment.size(); first += piece) {
                const size_t last = std::min(first + piece, segment.size() - 1);
                QPainterPath path(scaled(segment[first], size));
                for (size_t i = first + 1; i <= last; ++i) path.lineTo(scaled(segment[i], size));
                painter.drawPath(path);
            }
        }
    }

    painter.setBrush(trace);
    painter.setPen(QPen(Qt::white, 1));
    for (const auto &contact : f.contacts) painter.drawEllipse(scaled(contact, size), 3.5, 3.5);

    if (f.showsExample) {
        const QColor orange = DrawingColors::orange(palette);
        const QColor accent = DrawingColors::accent(palette);
        const std::string key = "trace arrows|" + std::to_string(w) + 'x' + std::to_string(h) + '|' +
                                std::to_string(orange.rgba()) + '|' + std::to_string(accent.rgba());
        CachedLayer::draw(painter, QRectF(0, 0, w, h), key, [&](QPainter &p) {
            const double side = SymbolPainter::sideForPointSize(13);
            SymbolPainter::paint(p, "arrow.left.and.right", QRectF(0.8 * w - side, 0.15 * h - side, 2 * side, 2 * side),
                                 side, orange);
            SymbolPainter::paint(p, "arrow.up.and.down", QRectF(0.15 * w - side, 0.85 * h - side, 2 * side, 2 * side),
                                 side, accent);
        });
    }
    painter.restore();
}

TouchTraceView::TouchTraceView(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    figure_ = TouchTrace::figure(TouchMonitorSnapshot::empty(), {}, showsExample_, reduceMotion_);
}

void TouchTraceView::setTouch(const TouchMonitorSnapshot &snapshot, const TouchHistory &history) {
    // Kept apart from the figure, whose phase is 0 under reduce motion, so that setReduceMotion
    // can work out the running phase again without a new snapshot.
    flowOffset_ = snapshot.flowOffset;
    replaceFigure(TouchTrace::figure(snapshot, history, showsExample_, reduceMotion_));
}

void TouchTraceView::setShowsExample(bool showsExample) {
    showsExample_ = showsExample;
    TouchTraceFigure next = figure_;
    next.showsExample = showsExample;
    replaceFigure(std::move(next));
}

void TouchTraceView::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    TouchTraceFigure next = figure_;
    next.laneDashPhase = TouchTrace::laneDashPhase(flowOffset_, reduceMotion);
    replaceFigure(std::move(next));
}

void TouchTraceView::replaceFigure(TouchTraceFigure next) {
    if (next == figure_) return;
    figure_ = std::move(next);
    update();
}

void TouchTraceView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    TouchTrace::paint(painter, figure_, size(), palette());
}

} // namespace kestrovane
