#include <csignal>
#include <future>
#include <mutex>

#include <gmock/gmock.h>

#include <poll.h>
#include <unistd.h>

#include "app/shell/TerminationWatchdog.h"

namespace kestrovane {
namespace {

bool readable(int fd, int milliseconds) {
    pollfd wanted{fd, POLLIN, 0};
    return ::poll(&wanted, 1, milliseconds) == 1;
}

// The event loop never quits (this thread does not say `finished`): the watchdog's thread runs
// the last actions in order and ends the process with 128 + the signal.
TEST(TerminationWatchdogTest, ForcesTheEndWithItsLastActionsWhenTheProgramDoesNotQuit) {
    std::promise<int> ended;
    std::mutex mutex;
    std::vector<std::string> ran;
    TerminationWatchdog watchdog({.grace = 0.05, .exit = [&](int status) { ended.set_value(status); }});
    const auto release = watchdog.addLastAction([&] {
        std::lock_guard lock(mutex);
        ran.emplace_back("release keys");
    });
    auto gone = watchdog.addLastAction([&] { ran.emplace_back("of something destroyed"); });
    const auto flush = watchdog.addLastAction([&] {
        std::lock_guard lock(mutex);
        ran.emplace_back("flush");
    });
    gone.reset();   // what it used went first
    ASSERT_GE(watchdog.signalDescriptor(), 0);
    ASSERT_FALSE(readable(watchdog.signalDescriptor(), 0));

    ::kill(::getpid(), SIGTERM);
    EXPECT_TRUE(readable(watchdog.signalDescriptor(), 5000)) << "the event loop is told first";
    std::future<int> status = ended.get_future();
    ASSERT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(status.get(), 128 + SIGTERM);
    std::lock_guard lock(mutex);
    EXPECT_THAT(ran, ::testing::ElementsAre("release keys", "flush"));
}

// A program whose event loop quits in time and whose shutdown ends within its own limit ends
// the ordinary way: nothing is forced.
TEST(TerminationWatchdogTest, AProgramThatEndsInTimeIsNotForced) {
    bool forced = false;
    {
        TerminationWatchdog watchdog({.grace = 30, .shutdown = 30, .exit = [&](int) { forced = true; }});
        const auto action = watchdog.addLastAction([&] { forced = true; });
        ::kill(::getpid(), SIGINT);
        ASSERT_TRUE(readable(watchdog.signalDescriptor(), 5000));
        watchdog.eventLoopEnded();
        watchdog.finished();
    }
    EXPECT_FALSE(forced);
}

// The event loop quit, but the shutdown after it hangs: forced once the shutdown's limit is out.
TEST(TerminationWatchdogTest, AStuckShutdownIsForcedToo) {
    std::promise<int> ended;
    TerminationWatchdog watchdog({.grace = 30, .shutdown = 0.05, .exit = [&](int status) { ended.set_value(status); }});
    ::kill(::getpid(), SIGINT);
    ASSERT_TRUE(readable(watchdog.signalDescriptor(), 5000));
    watchdog.eventLoopEnded();
    std::future<int> status = ended.get_future();
    ASSERT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(status.get(), 128 + SIGINT);
}

} // namespace
} // namespace kestrovane
