/*
 * Runs a planner that turns pointer actions into move, scroll and button steps and compares them
 * with expected ones; nothing is posted. The plan() helper passes each batch with a cursor, a
 * display list, a timestamp and a 0.5 second click interval, and clickCount() builds on it. The
 * planner carries scroll remainders and the last click from call to call, so the order of calls
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/services/output/MouseEventPlanner.h"

using namespace kestrovane;
using platform::Point;
using platform::Rect;

namespace {

using Step = MouseEventStep;

const std::vector<Rect> kOneDisplay{{0, 0, 1920, 1080}};

class MouseEventPlannerTest : public ::testing::Test {
protected:
    MouseEventPlanner planner;

    std::vector<Step> plan(std::vector<PointerAction> actions, Point cursor = {100, 100}, double timestamp = 10,
                           const std::vector<Rect> &displays = kOneDisplay) {
        return planner.plan(actions, cursor, displays, timestamp, 0.5);
    }
    int64_t clickCount(MouseButton button, Point at, double timestamp) {
        auto steps = plan({PointerAction::click(button)}, at, timestamp);
        // A lone click has no move in front of it, so step 0 is the button press.
        return steps.at(0).as<Step::Button>()->clickCount;
    }
};

TEST_F(MouseEventPlannerTest, AccumulatesScrollFractionsTowardsZero) {
    struct Case {
        const char *name;
        std::vector<std::pair<double, double>> deltas;   // (x, y) per call
        std::vector<std::pair<int32_t, int32_t>> sent;   // per call; (0, 0) = nothing sent
        double remainderY;
    };
    // The sums are cut towards zero and the rest is kept with its sign: -0.4, -0.8, -1.2 sends 0,
    // 0, -1 and leaves -0.2. Opposite deltas share one remainder, so 0.7 and then -1.4 give -0.7
    // and send nothing.
    const std::vector<Case> cases{
        {"0.4 three times", {{0, 0.4}, {0, 0.4}, {0, 0.4}}, {{0, 0}, {0, 0}, {0, 1}}, 0.2},
        {"-0.6 twice", {{0, -0.6}, {0, -0.6}}, {{0, 0}, {0, -1}}, -0.2},
        {"-0.4 three times", {{0, -0.4}, {0, -0.4}, {0, -0.4}}, {{0, 0}, {0, 0}, {0, -1}}, -0.2},
        {"direction change cancels", {{0, 0.7}, {0, -1.4}}, {{0, 0}, {0, 0}}, -0.7},
        {"horizontal truncates to 0, vertical to 3", {{0.9, 3.2}}, {{0, 3}}, 0.2},
    };
    for (const Case &c : cases) {
        planner.reset();
        for (size_t i = 0; i < c.deltas.size(); ++i) {
            auto steps = plan({PointerAction::scroll(c.deltas[i].first, c.deltas[i].second)});
            auto [x, y] = c.sent[i];
            if (x == 0 && y == 0) {
                EXPECT_TRUE(steps.empty()) << c.name << " call " << i;
            } else {
                EXPECT_EQ(steps, (std::vector<Step>{Step::Scroll{x, y}})) << c.name << " call " << i;
            }
            // The diagnostics are filled in even for a call that sends nothing, with 0 planned on
            // both axes.
            EXPECT_EQ(planner.lastWheel.plannedX, x) << c.name;
            EXPECT_EQ(planner.lastWheel.plannedY, y) << c.name;
        }
        EXPECT_NEAR(planner.scrollY, c.remainderY, 1e-9) << c.name;
        EXPECT_NEAR(planner.lastWheel.remainderY, c.remainderY, 1e-9) << c.name;
    }
}

TEST_F(MouseEventPlannerTest, LastWheelDescribesOnlyTheLatestPlan) {
    plan({PointerAction::scroll(0, 2.5)});
    EXPECT_EQ(planner.lastWheel, (MouseWheelDiagnostics{0, 2, 0, 0.5}));
    plan({PointerAction::move(1, 1)});
    EXPECT_EQ(planner.lastWheel, MouseWheelDiagnostics{});
    EXPECT_DOUBLE_EQ(planner.scrollY, 0.5);   // the remainder itself is kept
}

TEST_F(MouseEventPlannerTest, SaturatesAndDropsDeltasThatAreNotNumbers) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t max = std::numeric_limits<int32_t>::max();
    const int32_t min = std::numeric_limits<int32_t>::min();

    // Both values lie outside int32 and stop at its limits. The excess is dropped, so the
    // remainders are 0 and later scrolls don't keep paying it out.
    EXPECT_EQ(plan({PointerAction::scroll(1e300, -1e12)}), (std::vector<Step>{Step::Scroll{max, min}}));
    EXPECT_EQ(planner.scrollX, 0.0);
    EXPECT_EQ(planner.scrollY, 0.0);
    EXPECT_TRUE(plan({PointerAction::scroll(nan, inf)}).empty());
    EXPECT_TRUE(plan({PointerAction::scroll(-inf, 0.5)}).empty());
    // The 0.5 that came with -inf was kept although its partner was dropped, so another 0.5 makes
    // 1.
    EXPECT_EQ(plan({PointerAction::scroll(0, 0.5)}), (std::vector<Step>{Step::Scroll{0, 1}}));
    EXPECT_EQ(plan({PointerAction::scroll(0, 2147483647.5)}), (std::vector<Step>{Step::Scroll{0, max}}));

    // A delta that is NaN or infinite counts as 0, yet the move step is still made, at the cursor.
    EXPECT_EQ(plan({PointerAction::move(nan, inf)}), (std::vector<Step>{Step::Move{{100, 100}, 0, 0}}));
    // Beyond every display the move stops at the edge, however far it asked to go.
    EXPECT_EQ(plan({PointerAction::move(1e308, -1e308)}), (std::vector<Step>{Step::Move{{1919, 0}, 1819, -100}}));
    // Without displays a huge move stays finite.
    auto far = plan({PointerAction::move(1e308, 0), PointerAction::move(1e308, 0)}, {100, 100}, 10, {});
    // Two steps of 1e308 would add up to 2e308, above the largest double, so the position has to
    // be limited.
    ASSERT_EQ(far.size(), 2u);
    EXPECT_TRUE(std::isfinite(far[1].as<Step::Move>()->to.x));
}

TEST_F(MouseEventPlannerTest, CountsClicksAtOneSpotWithinTheInterval) {
    // Three left clicks 0.2 seconds apart count up. The right click takes the place of the
    // remembered left one, so the left click at 10.6 starts again at 1.
    EXPECT_EQ(clickCount(MouseButton::left, {100, 100}, 10.0), 1);
    EXPECT_EQ(clickCount(MouseButton::left, {100, 100}, 10.2), 2);
    EXPECT_EQ(clickCount(MouseButton::left, {100, 100}, 10.4), 3);
    EXPECT_EQ(clickCount(MouseButton::right, {100, 100}, 10.5), 1);
    EXPECT_EQ(clickCount(MouseButton::left, {100, 100}, 10.6), 1);

    struct Case {
        const char *name;
        Point second;
        double secondAt;
        int64_t expected;
    };
    // The distance is measured in a straight line and exactly 4 points still count: (2.83, 2.83)
    // is about 4.002 away and fails. The interval is inclusive too, so 0.5 seconds passes. A time
    // before the last click starts a new series.
    const std::vector<Case> cases{
        {"3 points apart", {103, 100}, 10.1, 2},
        {"exactly 4 points apart", {100, 104}, 10.1, 2},
        {"just over 4 points apart", {102.83, 102.83}, 10.1, 1},
        {"5 points apart", {103, 104}, 10.1, 1},
        {"exactly at the interval", {100, 100}, 10.5, 2},
        {"past the interval", {100, 100}, 10.5001, 1},
        {"clock went backwards", {100, 100}, 9.9, 1},
    };
    for (const Case &c : cases) {
        planner.reset();
        clickCount(MouseButton::left, {100, 100}, 10.0);
        EXPECT_EQ(clickCount(MouseButton::left, c.second, c.secondAt), c.expected) << c.name;
    }
}

TEST_F(MouseEventPlannerTest, MovingAwayEndsAClickSeriesEvenAfterComingBack) {
    clickCount(MouseButton::left, {100, 100}, 10.0);
    // 4.5 is over the 4 point limit, so the first move ends the series, and the return to (100,
    // 100) doesn't restore it.
    plan({PointerAction::move(4.5, 0), PointerAction::move(-4.5, 0)}, {100, 100}, 10.1);
    EXPECT_EQ(clickCount(MouseButton::left, {100, 100}, 10.2), 1);

    // A detour of 3 points stays within the limit, so the click at 10.4 is the second after the
    // one at 10.2.
    plan({PointerAction::move(3, 0), PointerAction::move(-3, 0)}, {100, 100}, 10.3);
    EXPECT_EQ(clickCount(MouseButton::left, {100, 100}, 10.4), 2);
}

TEST_F(MouseEventPlannerTest, AClickAfterAMoveHappensAtTheMovedPosition) {
    auto steps = plan({PointerAction::move(10, -5), PointerAction::click(MouseButton::left)});
    // The planner carries the position through the batch: (100, 100) plus (10, -5) is where both
    // the press and the release happen.
    EXPECT_EQ(steps, (std::vector<Step>{Step::Move{{110, 95}, 10, -5}, Step::Button{MouseButton::left, true, {110, 95}, 1},
                                        Step::Button{MouseButton::left, false, {110, 95}, 1}}));
}

TEST_F(MouseEventPlannerTest, ClampsMovesToTheNearestDisplay) {
    // A wide main display and a shorter one to its right.
    const std::vector<Rect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 720}};
    struct Case {
        const char *name;
        Point from;
        double dx, dy;
        const std::vector<Rect> *displays;
        Point expected;
    };
    const std::vector<Rect> none;
    // Right and bottom edges are outside a display, so a width of 1920 ends at 1919. The point
    // (1925, 900) is 6 from the first display and 181 from the second, so it lands at x 1919;
    // (1950, 730) is 11 from the second and 31 from the first, so it lands at y 719.
    const std::vector<Case> cases{
        {"inside stays", {100, 100}, 50, 50, &kOneDisplay, {150, 150}},
        {"past the right edge", {1900, 500}, 100, 0, &kOneDisplay, {1919, 500}},
        {"past the bottom-right corner", {1900, 1000}, 100, 100, &kOneDisplay, {1919, 1079}},
        {"left and top edges are inside", {10, 10}, -10, -10, &kOneDisplay, {0, 0}},
        {"no displays: unchanged", {10, 10}, -50, -50, &none, {-40, -40}},
        {"across the shared edge onto the second", {1900, 100}, 100, 0, &two, {2000, 100}},
        {"below the second, nearer the first", {1900, 900}, 25, 0, &two, {1919, 900}},
        {"below the second, nearer the second", {1900, 700}, 50, 30, &two, {1950, 719}},
        {"past everything to the right", {3000, 100}, 500, 0, &two, {3199, 100}},
    };
    for (const Case &c : cases) {
        auto steps = planner.plan(std::vector{PointerAction::move(c.dx, c.dy)}, c.from, *c.displays, 10, 0.5);
        ASSERT_EQ(steps.size(), 1u) << c.name;
        const auto *move = steps[0].as<Step::Move>();
        EXPECT_EQ(move->to, c.expected) << c.name;
        // The step reports the distance covered after clamping, not the one requested: from 1900,
        // a request of 100 gives 19.
        EXPECT_DOUBLE_EQ(move->deltaX, c.expected.x - c.from.x) << c.name;
        EXPECT_DOUBLE_EQ(move->deltaY, c.expected.y - c.from.y) << c.name;
    }

    // Equal distances: the earlier display wins.
    const std::vector<Rect> apart{{0, 0, 100, 100}, {200, 0, 100, 100}};
    // x becomes 149.5, which is 50.5 from both 99 and 200.
    auto tie = planner.plan(std::vector{PointerAction::move(49, 0)}, {100.5, 50}, apart, 10, 0.5);
    EXPECT_EQ(tie[0].as<Step::Move>()->to, (Point{99, 50}));
    // A move of zero is clamped as well: 150 is 51 from 99 but 50 from 200.
    auto nearer = planner.plan(std::vector{PointerAction::move(0, 0)}, {150, 50}, apart, 10, 0.5);
    EXPECT_EQ(nearer[0].as<Step::Move>()->to, (Point{200, 50}));
}

} // namespace
