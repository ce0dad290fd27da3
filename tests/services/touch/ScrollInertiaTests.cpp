/*
 * Checks a driver that lets a scroll coast to a halt, stepping it with a fake scheduler. start
 * takes a velocity and sets a repeating timer; each tick scrolls the mouse output by velocity /
 * 60, multiplies the velocity by 0.925 and reports a level, until the speed is below 20. The mouse
 * output sends whole wheel pixels to a fake poster and keeps the fraction in its planner, so
 * totals have to add both. When a coast stops, the level reported last is 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/services/touch/ScrollInertiaDriver.h"
#include "core/LocalizedMessage.h"
#include "support/FakeEventPoster.h"
#include "support/FakeScheduler.h"

using namespace kestrovane;

namespace {

constexpr double tick = ScrollInertiaDriver::tickInterval;

class ScrollInertiaTest : public ::testing::Test {
protected:
    ScrollInertiaTest() {
        driver.onProgress = [this](double level) { progress.push_back(level); };
        driver.onError = [this](const std::string &text) { errors.push_back(text); };
    }

    // Pixels posted vertically so far plus the fraction the mouse output still holds.
    double scrolledY() const {
        // Whole pixels alone would come up short: after one step of 33.33 the event carries 33 and
        // the planner keeps 0.33.
        double total = output.planner().scrollY;
        for (const auto &event : poster.mouseEvents()) total += event.wheel1;
        return total;
    }

    kestrovane::testing::FakeEventPoster poster;
    kestrovane::testing::FakeClock clock{100.0};
    kestrovane::testing::FakeScheduler scheduler{clock};
    MouseOutput output{poster, clock};
    ScrollInertiaDriver driver{output, scheduler};
    std::vector<double> progress;
    std::vector<std::string> errors;
};

TEST_F(ScrollInertiaTest, SpeedsBelowTheThresholdOrNotFiniteOnlyStop) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (TouchVelocity velocity : {TouchVelocity{0, 19.99}, TouchVelocity{nan, 500}, TouchVelocity{0, inf},
                                   TouchVelocity{-inf, inf}}) {
        progress.clear();
        driver.start(velocity);
        // start stops first, so a 0 is reported even when nothing was running and nothing begins.
        EXPECT_EQ(progress, std::vector<double>{0});
        EXPECT_FALSE(driver.isRunning());
        EXPECT_EQ(scheduler.pendingTimers(), 0u);
    }
    scheduler.advance(1);
    EXPECT_TRUE(poster.posted.empty());
}

TEST_F(ScrollInertiaTest, AtTheThresholdTicksOnceThenStops) {
    driver.start({0, 20});
    ASSERT_EQ(scheduler.requests().size(), 1u);
    EXPECT_TRUE(scheduler.requests()[0].repeating);
    EXPECT_DOUBLE_EQ(scheduler.requests()[0].seconds, 1.0 / 60);
    EXPECT_EQ(scheduler.requests()[0].precision, platform::Scheduler::Precision::precise);
    ASSERT_EQ(progress.size(), 2u);
    // 20 / 1000 * 6 + 0.2; the entry before it is the 0 from the stop at the beginning of start.
    EXPECT_DOUBLE_EQ(progress[1], 0.32);

    scheduler.advance(tick);
    // 20 / 60 is a fraction: the mouse output keeps it and sends nothing yet.
    EXPECT_NEAR(output.planner().scrollY, 20.0 / 60, 1e-12);
    EXPECT_TRUE(poster.posted.empty());
    // 20 * 0.925, which is already under the threshold, so the next tick stops instead of
    // scrolling.
    EXPECT_DOUBLE_EQ(driver.velocity().y, 18.5);
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_DOUBLE_EQ(progress[2], 18.5 / 1000 * 6 + 0.2);

    scheduler.advance(tick);
    EXPECT_FALSE(driver.isRunning());
    EXPECT_EQ(progress.back(), 0);
    EXPECT_EQ(driver.velocity(), TouchVelocity{});
    EXPECT_NEAR(output.planner().scrollY, 20.0 / 60, 1e-12);   // the stopping tick posts nothing
}

TEST_F(ScrollInertiaTest, DecaysEachTickUntilTheSpeedFallsBelowTwenty) {
    driver.start({-300, 2000});
    EXPECT_EQ(progress[1], 4);   // min(12.2 + ..., 4)

    // Expected: a step of v / 60 per tick while |v| >= 20, v decaying by 0.925.
    double vx = -300, vy = 2000, expectedY = 0;
    int ticks = 0;
    // Same order as the driver: the speed is tested first, then the step is taken, then it decays.
    while (std::hypot(vx, vy) >= 20) {
        expectedY += vy / 60;
        vx *= 0.925;
        vy *= 0.925;
        ++ticks;
    }
    EXPECT_EQ(ticks, 60);   // ln(20 / 2022) / ln(0.925) ≈ 59.2

    scheduler.advance(tick);
    EXPECT_NEAR(driver.velocity().x, -300 * 0.925, 1e-9);
    EXPECT_NEAR(driver.velocity().y, 2000 * 0.925, 1e-9);
    EXPECT_EQ(poster.mouseEvents().at(0).wheel1, 33);   // 2000 / 60 = 33.3
    EXPECT_EQ(poster.mouseEvents().at(0).wheel2, -5);   // -300 / 60

    // The extra half tick lands between two ticks, so rounding in the summed times cannot lose
    // tick 60 or let in tick 61.
    scheduler.advance(tick * (ticks - 1) + tick / 2);
    EXPECT_TRUE(driver.isRunning());   // the stopping tick is one more
    EXPECT_NEAR(scrolledY(), expectedY, 1e-6);
    scheduler.advance(tick);
    EXPECT_FALSE(driver.isRunning());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_EQ(progress.back(), 0);
    for (double level : progress) EXPECT_TRUE(level >= 0 && level <= 4) << level;
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScrollInertiaTest, AnOutputErrorIsReportedOnceAndStops) {
    driver.start({0, 900});
    scheduler.advance(tick);
    // Makes the next post fail; the time of nine more ticks must then pass in silence because the
    // first failure ended the coast.
    poster.trusted = false;
    progress.clear();
    scheduler.advance(tick * 10);
    EXPECT_EQ(errors, std::vector<std::string>{tr(LocalizedMessage("需要辅助功能权限"))});
    EXPECT_EQ(progress, std::vector<double>{0});
    EXPECT_FALSE(driver.isRunning());
}

TEST_F(ScrollInertiaTest, StopEndsTheCoastAtOnce) {
    // The owner stops the coast when a new touch begins.
    driver.start({0, 900});
    scheduler.advance(tick * 3);
    size_t posted = poster.posted.size();
    driver.stop();
    EXPECT_EQ(progress.back(), 0);
    EXPECT_EQ(driver.velocity(), TouchVelocity{});
    // A full second would hold about 60 more ticks if the timer were still alive.
    scheduler.advance(1);
    EXPECT_EQ(poster.posted.size(), posted);
}

TEST_F(ScrollInertiaTest, StartingAgainReplacesTheCoast) {
    driver.start({0, 900});
    scheduler.advance(tick);
    // Progress now ends with 0 and 3.8: the stop of the old coast, then 600 / 1000 * 6 + 0.2.
    driver.start({0, -600});
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
    EXPECT_DOUBLE_EQ(driver.velocity().y, -600);
    EXPECT_EQ(progress[progress.size() - 2], 0);   // the old coast was stopped first
}

TEST_F(ScrollInertiaTest, DestroyingTheDriverCancelsItsTimer) {
    {
        // A second driver is used because the fixture's own lives until the test ends; it has no
        // callbacks set, and start has to cope with that.
        ScrollInertiaDriver other(output, scheduler);
        other.start({0, 900});
        EXPECT_EQ(scheduler.pendingTimers(), 1u);
    }
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    scheduler.advance(1);
    EXPECT_TRUE(poster.posted.empty());
}

TEST_F(ScrollInertiaTest, SpeedLevelIsClampedAndNeverNaN) {
    EXPECT_DOUBLE_EQ(ScrollInertiaDriver::speedLevel({}), 0.2);
    EXPECT_DOUBLE_EQ(ScrollInertiaDriver::speedLevel({0, 500}), 3.2);
    EXPECT_DOUBLE_EQ(ScrollInertiaDriver::speedLevel({0, 2000}), 4);
    EXPECT_DOUBLE_EQ(ScrollInertiaDriver::speedLevel({std::numeric_limits<double>::infinity(), 0}), 4);
    EXPECT_DOUBLE_EQ(ScrollInertiaDriver::speedLevel({std::numeric_limits<double>::quiet_NaN(), 0}), 0);
}

} // namespace
