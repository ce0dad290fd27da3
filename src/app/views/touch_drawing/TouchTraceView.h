#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QLineF>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include "app/views/style/DrawingColors.h"
#include "app/views/touch_drawing/TouchHistory.h"

namespace kestrovane {

// What the touch trace draws, in unit space: a touch point (x, y) is at (x, 1 − y), so the
// painter only multiplies by the view's size.
struct TouchTraceFigure {
    TouchTint traceTint = TouchTint::secondary;   // the axis tint while scrolling
    std::optional<TouchScrollAxis> laneAxis;      // guide lanes along this axis, when shown
    double laneDashPhase = 0;                     // in points, of a 3 on / 7 off pattern
    bool showsExample = false;
    std::vector<std::vector<QPointF>> trail;      // sub-paths; a change of fingers starts a new one
    std::vector<QPointF> contacts;

    friend bool operator==(const TouchTraceFigure &, const TouchTraceFigure &) = default;
};

namespace TouchTrace {
inline constexpr size_t trailLength = 80;

TouchTraceFigure figure(const TouchMonitorSnapshot &snapshot, const TouchHistory &history, bool showsExample,
                        bool reduceMotion);
// The guide lanes' dash phase: still under reduce motion, else running with the scroll.
double laneDashPhase(double flowOffset, bool reduceMotion);
// The two guide lanes along the edges parallel to `axis` in a view of `size`.
std::array<QLineF, 2> lanes(TouchScrollAxis axis, QSizeF size);
// Paints `figure` into (0, 0, size), clipped to it.
void paint(QPainter &painter, const TouchTraceFigure &figure, QSizeF size, const QPalette &palette);
} // namespace TouchTrace

// The trace as a widget that fills the space it is given. Keeps only the figure of the last
// snapshot and repaints when that figure changes.
class TouchTraceView : public QWidget {
    Q_OBJECT
public:
    explicit TouchTraceView(QWidget *parent = nullptr);

    void setTouch(const TouchMonitorSnapshot &snapshot, const TouchHistory &history);
    void setShowsExample(bool showsExample);
    // Freezes the guide dashes.
    void setReduceMotion(bool reduceMotion);
    bool reducesMotion() const { return reduceMotion_; }
    const TouchTraceFigure &figure() const { return figure_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void replaceFigure(TouchTraceFigure next);

    bool showsExample_ = false;
    bool reduceMotion_ = false;
    double flowOffset_ = 0;
    TouchTraceFigure figure_;
};

} // namespace kestrovane
