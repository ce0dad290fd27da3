/*
 * Checks what the touch gauge, trace and status pill show for a given touch snapshot, mostly by
 * comparing computed figures and readouts rather than pixels. A chained builder makes the
 * snapshots, which go into case tables or histories ordered oldest first, and from there into
 * static functions that return arcs, ticks, trails, tints or text. Live widgets serve where a
 * figure cannot answer: scaling is measured from image differences, the pill is asked for its size
 * hint and accessible text, and paint events are counted to catch needless repaints. One test just
 * saves screenshots of the combined strip in eight states and two languages.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/views/touch_drawing/RingGaugeView.h"
#include "app/views/touch_drawing/TouchStatusPill.h"
#include "app/views/touch_drawing/TouchTraceView.h"
#include "app/views/style/ViewTranslation.h"
#include "support/WidgetTesting.h"

using namespace kestrovane;

namespace {

using Axis = TouchScrollAxis;
using Channel = TouchChannel;

// A snapshot built field by field; unset fields stay as in the empty snapshot.
struct Touch {
    TouchMonitorSnapshot s = TouchMonitorSnapshot::empty();
    // Puts every contact on the centroid itself, so two ids give two fingers at one point. Old
    // contacts are cleared first, so a second call replaces the fingers instead of adding to them.
    Touch &at(double x, double y, std::vector<int32_t> ids = {1}) {
        s.centroid = platform::Point{x, y};
        s.contacts.clear();
        for (auto id : ids) s.contacts.push_back({id, x, y});
        return *this;
    }
    // Passing std::nullopt gives a scroll whose axis is not locked yet, which the tables treat as
    // a state of its own.
    Touch &scroll(std::optional<Axis> axis) {
        s.channel = Channel::scroll;
        s.scrollAxis = axis;
        return *this;
    }
    Touch &pointer() {
        s.channel = Channel::pointer;
        return *this;
    }
    // Writes the same scrollAxis field as scroll(), so the later call in a chain wins. The channel
    // is left alone: coasting on the scroll channel needs scroll() in the chain as well.
    Touch &coasting(double speed, std::optional<Axis> axis) {
        s.inertiaSpeed = speed;
        s.scrollAxis = axis;
        return *this;
    }
    Touch &braked() {
        s.braked = true;
        return *this;
    }
    Touch &ticks(int lit) {
        s.litTicks = lit;
        return *this;
    }
    Touch &lift() {
        s.isLift = true;
        return *this;
    }
    Touch &flow(double offset) {
        s.flowOffset = offset;
        return *this;
    }
    // Lets a finished chain stand directly in a case table or a push_back. The snapshot is copied
    // out, so it outlives the temporary builder that the chained references point to.
    operator TouchMonitorSnapshot() const { return s; }
};

// Calls the static figure function with the canvas's own pad size and segment count, so most gauge
// tests need no widget.
RingGaugeFigure gauge(const TouchMonitorSnapshot &s, const TouchHistory &history = {}) {
    return RingGaugeCanvas::figure(s, history, RingGaugeCanvas::padSize, RingGaugeCanvas::segments,
                                   RingGaugePresentation::touchpad);
}

std::vector<bool> litArcs(const RingGaugeFigure &f) {
    std::vector<bool> lit;
    for (const auto &arc : f.arcs) lit.push_back(arc.highlighted);
    return lit;
}

int litTicks(const RingGaugeFigure &f) {
    int n = 0;
    for (const auto &tick : f.ticks) n += tick.lit;
    return n;
}

// --- Ring gauge -----------------------------------------------------------------------------

struct GaugeCase {
    const char *name;
    TouchMonitorSnapshot snapshot;
    std::vector<bool> arcs;   // top, right, bottom, left
    bool flow;
    bool engaged;
    TouchTint tint;
    int lit;
};

TEST(RingGaugeTest, ArcsFlowRingTicksAndEngagementFollowTheSnapshot) {
    const std::vector<bool> none{false, false, false, false};
    const std::vector<bool> vertical{true, false, true, false};
    const std::vector<bool> horizontal{false, true, false, true};
    // Arcs light up for a locked axis while a finger scrolls or inertia runs; an axis left over
    // with neither lights nothing. The flow ring and engagement agree in every row, and coasting
    // without an axis shows that both can be on with no arc lit. A brake during a scroll switches
    // none of this off.
    const GaugeCase cases[] = {
        {"empty", Touch(), none, false, false, TouchTint::accent, 0},
        {"coasting vertically after the lift", Touch().coasting(1.2, Axis::vertical).ticks(6), vertical, true, true,
         TouchTint::accent, 6},
        {"coasting without an axis", Touch().coasting(0.8, std::nullopt).ticks(4), none, true, true, TouchTint::accent,
         4},
        {"pointer, not braked", Touch().at(0.5, 0.5).pointer().ticks(5), none, false, false, TouchTint::accent, 5},
        {"braked on a vertical scroll", Touch().at(0.5, 0.5).scroll(Axis::vertical).braked().ticks(3), vertical, true,
         true, TouchTint::accent, 3},
        {"scrolling horizontally", Touch().at(0.5, 0.5).scroll(Axis::horizontal).ticks(28), horizontal, true, true,
         TouchTint::orange, 28},
        {"scroll before the axis locks", Touch().at(0.5, 0.5).scroll(std::nullopt).ticks(2), none, false, false,
         TouchTint::accent, 2},
        {"axis left over without a finger", Touch().scroll(Axis::vertical).ticks(2), none, false, false,
         TouchTint::accent, 2},
    };
    for (const auto &c : cases) {
        // Adds the row's name to any failure message, since the expectations below are shared by
        // all rows.
        SCOPED_TRACE(c.name);
        auto f = gauge(c.snapshot);
        EXPECT_EQ(litArcs(f), c.arcs);
        EXPECT_EQ(f.flowRingShown, c.flow);
        EXPECT_EQ(f.engaged, c.engaged);
        EXPECT_EQ(f.axisTint, c.tint);
        EXPECT_EQ(litTicks(f), c.lit);
    }
}

TEST(RingGaugeTest, GeometryInTheDesignSpace) {
    auto f = gauge(Touch().at(0.25, 0.75, {1, 2}).flow(20).ticks(1));
    ASSERT_EQ(f.arcs.size(), 4u);
    EXPECT_DOUBLE_EQ(f.arcs[0].fromDegree, -128);   // the top arc spans -90° ± 38°
    EXPECT_DOUBLE_EQ(f.arcs[0].toDegree, -52);
    ASSERT_EQ(f.ticks.size(), 28u);
    EXPECT_NEAR(f.ticks[0].centre.x(), 100, 1e-9);   // first tick at the top, then clockwise
    EXPECT_NEAR(f.ticks[0].centre.y(), 4, 1e-9);
    // With 28 ticks the step is 360 / 28 degrees, so tick 7 lies exactly 90° clockwise from the
    // top. On a circle of radius 96 around (100, 100) that is (196, 100).
    EXPECT_NEAR(f.ticks[7].centre.x(), 196, 1e-9);
    EXPECT_NEAR(f.ticks[7].centre.y(), 100, 1e-9);
    // ticks(1) lights just the first tick, so this pair compares a lit diameter with an unlit one.
    EXPECT_EQ(f.ticks[0].diameter, 9);
    EXPECT_EQ(f.ticks[1].diameter, 7);
    // The vertical axis is flipped: y grows upwards on the surface.
    ASSERT_EQ(f.contacts.size(), 2u);
    // On the 200-unit pad, x is 0.25 · 200 = 50 and y is (1 − 0.75) · 200 = 50.
    EXPECT_EQ(f.contacts[0], QPointF(50, 50));
    EXPECT_DOUBLE_EQ(f.flowDashPhase, -2);   // −(20 mod 18)
}

TEST(RingGaugeTest, TrailTakesTheCentredSnapshotsOfTheLastForty) {
    TouchHistory three{Touch().at(0, 0), Touch(), Touch().at(1, 1)};
    auto f = gauge(Touch(), three);
    // The empty snapshot in the middle has no centroid and adds no point, so three entries give
    // two. The older point is the fainter one.
    ASSERT_EQ(f.trail.size(), 2u);
    EXPECT_DOUBLE_EQ(f.trail[0].opacity, 0.3);
    EXPECT_DOUBLE_EQ(f.trail[1].opacity, 0.575);
    EXPECT_EQ(f.trail[0].centre, QPointF(0, 200));
    EXPECT_EQ(f.trail[1].centre, QPointF(200, 0));

    TouchHistory long_;
    for (int i = 0; i < 240; ++i) long_.push_back(Touch().at(i / 240.0, 0.5));
    f = gauge(Touch(), long_);
    ASSERT_EQ(f.trail.size(), 40u);
    // Of 240 entries the last 40 stay, so the first one kept is i = 200. Its x is 200 / 240 of the
    // 200-unit pad, about 166.7.
    EXPECT_DOUBLE_EQ(f.trail.front().centre.x(), 200 * 200 / 240.0);
}

// Bounding box of the pixels that differ between two images.
QRect difference(const QImage &a, const QImage &b) {
    // Starts as a null rectangle, which a union ignores, so the first differing pixel sets the
    // box. Equal images return it still null. Both images must have the same size, because the
    // loops run over the bounds of the first.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

QImage rendered(QWidget &widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels. The fixed background keeps areas the widget leaves
    // unpainted equal between two renders, which difference() relies on.
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

TEST(RingGaugeTest, ViewScalesTheDesignToItsSize) {
    RingGaugeView view(100);
    EXPECT_EQ(view.size(), QSize(100, 100));
    // The baseline has to be taken before setTouch. The touch below has no scroll channel, inertia
    // or history, so the contact dot is what differs between the images.
    auto without = rendered(view);
    view.setTouch(Touch().at(0.5, 0.5), {});
    auto with = rendered(view);
    QRect dot = difference(without, with);   // the 20 pt contact dot, drawn 10 pt wide
    // A 100-pixel view shows the 200-unit design at half scale, so 20 becomes 10. The tolerance of
    // one pixel leaves room for antialiased edges.
    EXPECT_NEAR(dot.width(), 10, 1);
    EXPECT_NEAR(dot.center().x(), 50, 1);
}

// --- Trace ----------------------------------------------------------------------------------

struct TraceCase {
    const char *name;
    TouchMonitorSnapshot snapshot;
    TouchTint tint;
    std::optional<Axis> lanes;
};

TEST(TouchTraceTest, ColourAndGuideLanesFollowTheScroll) {
    // Lanes need the scroll channel, a locked axis, and either a finger or inertia. The trace is
    // stricter than the gauge here: coasting after the channel ended still lights the gauge's arcs
    // but gives no lanes and the secondary tint.
    const TraceCase cases[] = {
        {"vertical scroll", Touch().at(0.5, 0.5).scroll(Axis::vertical), TouchTint::accent, Axis::vertical},
        {"coasting horizontally, still on the scroll channel", Touch().scroll(Axis::horizontal).coasting(1.5, Axis::horizontal),
         TouchTint::orange, Axis::horizontal},
        {"coasting after the channel ended", Touch().coasting(1.5, Axis::horizontal), TouchTint::secondary,
         std::nullopt},
        {"scroll before the axis locks", Touch().at(0.5, 0.5).scroll(std::nullopt), TouchTint::accent, std::nullopt},
        {"scroll axis with no finger and no inertia", Touch().scroll(Axis::vertical), TouchTint::accent, std::nullopt},
        {"pointer", Touch().at(0.5, 0.5).pointer(), TouchTint::secondary, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto f = TouchTrace::figure(c.snapshot, {}, false, false);
        EXPECT_EQ(f.traceTint, c.tint);
        EXPECT_EQ(f.laneAxis, c.lanes);
    }
    // Lanes run 4 in from the two sides parallel to the scroll and stop 10 short of the ends. For
    // 96 by 82 the horizontal pair spans x from 10 to 86 at y = 4 and 82 − 4 = 78.
    auto h = TouchTrace::lanes(Axis::horizontal, QSizeF(96, 82));
    EXPECT_EQ(h[0], QLineF(10, 4, 86, 4));
    EXPECT_EQ(h[1], QLineF(10, 78, 86, 78));
    auto v = TouchTrace::lanes(Axis::vertical, QSizeF(96, 82));
    EXPECT_EQ(v[0], QLineF(4, 10, 4, 72));
    EXPECT_EQ(v[1], QLineF(92, 10, 92, 72));
}

TEST(TouchTraceTest, DashesRunWithTheFlowUnlessMotionIsReduced) {
    // The type deduced here is Touch, not the snapshot, so the builder is copied and can still be
    // changed by the flow(31) call further down.
    auto s = Touch().at(0.5, 0.5).scroll(Axis::vertical).flow(23);
    // The offset is negated and wrapped: 23 gives −3, not −23.
    EXPECT_DOUBLE_EQ(TouchTrace::figure(s, {}, false, false).laneDashPhase, -3);
    EXPECT_DOUBLE_EQ(TouchTrace::figure(s, {}, false, true).laneDashPhase, 0);
    // A second offset under reduced motion shows that the phase stays at 0 as the flow moves on.
    EXPECT_DOUBLE_EQ(TouchTrace::figure(s.flow(31), {}, false, true).laneDashPhase, 0);
}

TEST(TouchTraceTest, TrailBreaksWhereTheFingersChangeOrLift) {
    TouchHistory history{
        Touch().at(0.1, 0.1),            // one finger
        Touch().at(0.2, 0.2),
        Touch().at(0.3, 0.3, {1, 2}),   // a second finger lands: new segment
        Touch().at(0.4, 0.4, {2, 1}),   // same set in another order: joins
        Touch().at(0.4, 0.4).lift(),    // lift: breaks, draws nothing
        Touch().at(0.5, 0.5, {3}),
        Touch(),                        // no centre: breaks
        Touch().at(0.6, 0.6, {3}),
    };
    auto f = TouchTrace::figure(Touch(), history, false, false);
    // The segments hold the points 0.1 and 0.2, then 0.3 and 0.4, then 0.5, then 0.6. The last two
    // have the same finger id, so it is the entry without a centre that parts them. A lift that
    // drew its point would make a fifth segment.
    ASSERT_EQ(f.trail.size(), 4u);
    EXPECT_EQ(f.trail[0].size(), 2u);
    EXPECT_EQ(f.trail[1].size(), 2u);
    EXPECT_EQ(f.trail[2].size(), 1u);
    EXPECT_EQ(f.trail[3].size(), 1u);
    // Trail points stay in the unit square here, unlike the gauge's, which are already scaled to
    // its pad: 1 − 0.1 = 0.9.
    EXPECT_NEAR(f.trail[0][0].y(), 0.9, 1e-12);   // flipped

    EXPECT_TRUE(TouchTrace::figure(Touch(), {}, false, false).trail.empty());
    TouchHistory long_;
    for (int i = 0; i < 200; ++i) long_.push_back(Touch().at(i / 200.0, 0.5));
    f = TouchTrace::figure(Touch(), long_, false, false);
    ASSERT_EQ(f.trail.size(), 1u);
    ASSERT_EQ(f.trail[0].size(), 80u);
    // Of 200 entries the last 80 stay, so the first point comes from i = 120.
    EXPECT_DOUBLE_EQ(f.trail[0][0].x(), 120 / 200.0);
}

// --- Status pill ----------------------------------------------------------------------------

struct PillCase {
    const char *name;
    TouchMonitorSnapshot snapshot;
    bool active;
    bool scrollDisabled;
    const char *text;
    TouchTint tint;
};

TEST(TouchStatusPillTest, ReadoutFirstMatchWins) {
    // Several rows meet more than one condition on purpose, to pin the order of the checks: the
    // inactive and braked rows both carry a vertical scroll that must not be reported. Coasting
    // prints inertiaSpeed, while a scroll prints displaySpeed to one decimal, so 2.46 reads 2.5.
    // The builder has no setter for displaySpeed, hence the lambdas that fill it in directly.
    const PillCase cases[] = {
        {"scrolling off wins over coasting", Touch().coasting(1.5, Axis::horizontal), true, true, "Scrolling off",
         TouchTint::secondary},
        {"inactive", Touch().at(0.5, 0.5).scroll(Axis::vertical), false, false, "Waiting for a finger · live state",
         TouchTint::secondary},
        {"coasting after the lift", Touch().coasting(1.5, Axis::horizontal), true, false, "Coasting · 1.5×",
         TouchTint::orange},
        {"no finger", Touch().scroll(Axis::vertical), true, false, "Waiting for a finger · live state",
         TouchTint::secondary},
        {"braked", Touch().at(0.5, 0.5).scroll(Axis::vertical).braked(), true, false, "Braked · can reverse",
         TouchTint::secondary},
        {"vertical scroll", [] { Touch t; t.at(0.5, 0.5).scroll(Axis::vertical); t.s.displaySpeed = 1.0; return t; }(),
         true, false, "Vertical scroll · 1.0×", TouchTint::accent},
        {"horizontal scroll", [] { Touch t; t.at(0.5, 0.5).scroll(Axis::horizontal); t.s.displaySpeed = 2.46; return t; }(),
         true, false, "Horizontal scroll · 2.5×", TouchTint::orange},
        {"ready to scroll", Touch().at(0.5, 0.5).scroll(std::nullopt), true, false, "Ready to scroll · swipe to start",
         TouchTint::secondary},
        {"finger, no channel yet", Touch().at(0.5, 0.5), true, false, "Waiting for a finger · live state",
         TouchTint::secondary},
        {"pointer", Touch().at(0.5, 0.5).pointer(), true, false, "Pointer mode · page stays still",
         TouchTint::secondary},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = TouchStatus::readout(c.snapshot, c.active, c.scrollDisabled, AppLanguage::english);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.tint, c.tint);
    }
    Touch vertical;
    vertical.at(0.5, 0.5).scroll(Axis::vertical);
    vertical.s.displaySpeed = 1.0;
    EXPECT_EQ(TouchStatus::readout(vertical, true, false, AppLanguage::simplifiedChinese).text, "垂直滚动 · 1.0×");
    // Coasting is reported even without an axis. The speed 0.25 is exact in binary, so it is a
    // true tie, and the expected text rounds it to the even digit, 0.2 rather than 0.3.
    EXPECT_EQ(TouchStatus::readout(Touch().coasting(0.25, std::nullopt), true, false, AppLanguage::simplifiedChinese).text,
              "惯性中 · 0.2×");
}

TEST(TouchStatusPillTest, PillKeepsItsIdealSizeAndNamesItself) {
    TouchStatusPill pill;
    // Fixes the language before any text is read, since the expected strings below are English.
    ViewTranslation::setLocale(&pill, "en");
    pill.setState(Touch().at(0.5, 0.5).pointer(), true, false);
    EXPECT_EQ(pill.accessibleName(), "Scroll state");
    EXPECT_EQ(pill.accessibleDescription(), "Pointer mode · page stays still");
    // Kept before the state changes, because the hint is expected to follow the text.
    QSize pointer = pill.sizeHint();
    pill.setState(Touch(), true, true);
    EXPECT_LT(pill.sizeHint().width(), pointer.width());   // "Scrolling off" is shorter
    // With a fixed policy a layout may neither stretch nor squeeze the pill horizontally, so it
    // keeps the width of its hint.
    EXPECT_EQ(pill.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

} // namespace

namespace {

// The pointer tab's live strip (gauge, trace with its example, legend and status pills) in one
// state, in one language.
void shootTouchStrip(const TouchMonitorSnapshot &snapshot, const TouchHistory &history, bool active,
                     bool scrollDisabled, AppLanguage language, const std::string &name) {
    // Lives on the stack and becomes the parent of the widgets once their layouts are attached to
    // it, so the plain new calls below need no matching delete.
    QWidget strip;
    strip.setPalette(kestrovane::testing::appearancePalette(false));
    strip.setAutoFillBackground(true);
    auto *row = new QHBoxLayout(&strip);
    auto *gauge = new RingGaugeView(100);
    gauge->setTouch(snapshot, history);
    auto *trace = new TouchTraceView;
    trace->setFixedSize(96, 82);
    trace->setShowsExample(true);
    trace->setTouch(snapshot, history);
    auto *pills = new QVBoxLayout;
    // The message keys are the Chinese texts themselves. Legend pills take finished text and so
    // are translated here, whereas the status pill is given just its state.
    auto render = [language](const char *key) {
        return QString::fromStdString(AppLocalization::render(LocalizedMessage(key), language));
    };
    pills->addWidget(new TouchLegendPill(DrawingColors::accent(QApplication::palette()), "arrow.up.arrow.down", render("垂直")));
    pills->addWidget(new TouchLegendPill(DrawingColors::orange(QApplication::palette()), "arrow.left.arrow.right", render("水平")));
    auto *status = new TouchStatusPill;
    status->setState(snapshot, active, scrollDisabled);
    pills->addWidget(status);
    row->addWidget(gauge);
    row->addWidget(trace);
    row->addLayout(pills);
    ViewTranslation::setLocale(&strip, QString::fromUtf8(AppLanguages::rawValue(language).data()));
    kestrovane::testing::saveScreenshot(&strip, name);
}

TEST(TouchDrawingScreenshots, LiveStripInEachState) {
    TouchHistory vertical;
    // 21 samples move y from 0.2 to 0.8, which is where the finger rests in the vertical and
    // braked cases. The horizontal and pointer paths likewise end at their snapshot's finger, so
    // trail and contact dot meet in the picture.
    for (int i = 0; i <= 20; ++i) vertical.push_back(Touch().at(0.8, 0.2 + 0.03 * i).scroll(Axis::vertical));
    TouchHistory horizontal;
    for (int i = 0; i <= 20; ++i) horizontal.push_back(Touch().at(0.2 + 0.03 * i, 0.85).scroll(Axis::horizontal));
    TouchHistory pointer;
    for (int i = 0; i <= 20; ++i) pointer.push_back(Touch().at(0.3 + 0.02 * i, 0.4 + 0.01 * i).pointer());
    // Takes the builder by value, so the displaySpeed set here lands in a copy that is then
    // converted to a snapshot.
    auto speed = [](Touch t, double displaySpeed) {
        t.s.displaySpeed = displaySpeed;
        return TouchMonitorSnapshot(t);
    };
    struct Case {
        const char *name;
        TouchMonitorSnapshot snapshot;
        // Points at one of the local histories, which must therefore outlive the table.
        const TouchHistory *history;
        bool active;
        bool scrollDisabled;
    };
    const TouchHistory none;
    const Case cases[] = {
        {"idle", Touch(), &none, true, false},
        {"pointer", Touch().at(0.7, 0.6).pointer(), &pointer, true, false},
        {"ready", Touch().at(0.8, 0.5).scroll(std::nullopt), &none, true, false},
        {"vertical", speed(Touch().at(0.8, 0.8).scroll(Axis::vertical).ticks(12).flow(5), 1.5), &vertical, true, false},
        {"horizontal", speed(Touch().at(0.8, 0.85).scroll(Axis::horizontal).ticks(20).flow(9), 2.5), &horizontal, true,
         false},
        {"braked", Touch().at(0.8, 0.8).scroll(Axis::vertical).braked().ticks(4), &vertical, true, false},
        {"coasting", Touch().scroll(Axis::vertical).coasting(1.2, Axis::vertical).ticks(10), &vertical, true, false},
        {"scrolling-off", Touch().at(0.7, 0.6).pointer(), &pointer, true, true},
    };
    for (const auto &c : cases) {
        // Eight states in two languages give sixteen images, with names such as
        // touch-strip-idle-en.
        for (auto [language, tag] : {std::pair{AppLanguage::english, "en"}, std::pair{AppLanguage::simplifiedChinese, "zh"}}) {
            shootTouchStrip(c.snapshot, *c.history, c.active, c.scrollDisabled, language,
                            std::string("touch-strip-") + c.name + "-" + tag);
        }
    }
}

} // namespace

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false passes the event on, so the widget still paints as usual while being
    // counted.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(TouchDrawingRepaintTest, ViewsRepaintOnlyWhenWhatTheyShowChanges) {
    QWidget window;
    auto *gauge = new RingGaugeView(100, RingGaugePresentation::touchpad, &window);
    auto *trace = new TouchTraceView(&window);
    // Side by side, with the pill below, the views do not overlap. Overlapping siblings could be
    // repainted along with each other and spoil the counts.
    trace->setGeometry(100, 0, 96, 82);
    auto *pill = new TouchStatusPill(&window);
    pill->move(0, 100);
    window.resize(200, 140);
    window.show();
    // Lets the paints caused by showing the window happen before the counters are installed, so
    // they are not counted.
    QCoreApplication::processEvents();
    PaintCounter gaugePaints(gauge), tracePaints(trace), pillPaints(pill);

    TouchMonitorSnapshot pointer = Touch().at(0.5, 0.5).pointer();
    TouchMonitorSnapshot later = pointer;
    later.frameCount += 5;   // a field none of the views shows
    later.timestamp += 1;
    // The first round changes what the views show and should cost one paint each; the second
    // differs just in the two unshown fields and should cost none.
    for (const auto &s : {pointer, later}) {
        gauge->setTouch(s, {});
        trace->setTouch(s, {});
        pill->setState(s, true, false);
        // Qt merges pending updates and delivers them from the event loop. Processing events in
        // each round keeps a needless second repaint from being folded into the first and going
        // unnoticed.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(gaugePaints.paints, 1);
    EXPECT_EQ(tracePaints.paints, 1);
    EXPECT_EQ(pillPaints.paints, 1);
}

} // namespace
