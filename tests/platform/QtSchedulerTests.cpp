#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/qt/QtScheduler.h"

using namespace kestrovane::platform;

namespace {

// Turns the event loop until `done` or a second has gone by.
template <typename Done>
bool spinUntil(Done done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Timers of the real event loop, kept to a few milliseconds: what runs, in which order, how
// often, and that cancelling (also from inside a task, also a task cancelling itself) holds.
TEST(QtSchedulerTest, TimersRunOnceRepeatOrStayCancelled) {
    QtScheduler scheduler;
    std::vector<std::string> ran;
    TimerHandle later = scheduler.scheduleOnce(0.05, [&] { ran.push_back("later"); });
    TimerHandle sooner = scheduler.scheduleOnce(0.0, [&] { ran.push_back("sooner"); }, Scheduler::Precision::precise);
    TimerHandle cancelled = scheduler.scheduleOnce(0.001, [&] { ran.push_back("cancelled"); });
    cancelled.cancel();
    // A task cancelling another that is due as well, and scheduling a new one.
    TimerHandle victim;
    TimerHandle follower;
    TimerHandle killer = scheduler.scheduleOnce(0.002, [&] {
        ran.push_back("killer");
        victim.cancel();
        follower = scheduler.scheduleOnce(0.0, [&] { ran.push_back("follower"); });
    });
    victim = scheduler.scheduleOnce(0.003, [&] { ran.push_back("victim"); });
    ASSERT_TRUE(spinUntil([&] { return ran.size() >= 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"sooner", "killer", "follower", "later"}));

    // A repeating task runs until its handle goes, here from inside its own run.
    int ticks = 0;
    TimerHandle repeating;
    repeating = scheduler.scheduleRepeating(0.001, [&] {
        if (++ticks == 3) repeating.cancel();
    });
    ASSERT_TRUE(spinUntil([&] { return !repeating.isActive(); }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 3);
    EXPECT_EQ(ticks, 3);

    // The handle of a one-shot that ran cancels nothing else, even once Qt reuses its timer's ID.
    int firstRuns = 0, secondRuns = 0;
    TimerHandle first = scheduler.scheduleOnce(0.0, [&] { ++firstRuns; });
    ASSERT_TRUE(spinUntil([&] { return firstRuns == 1; }));
    TimerHandle second = scheduler.scheduleOnce(0.002, [&] { ++secondRuns; });
    first.cancel();
    ASSERT_TRUE(spinUntil([&] { return secondRuns == 1; }));
}

} // namespace
