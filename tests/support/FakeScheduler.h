#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace kestrovane::testing {

// A clock whose time moves only when a test says so.
class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(double uptime = 1000.0, double wallTime = 1.8e9)
        : uptime_(uptime), wallOffset_(wallTime - uptime) {}
    double uptime() const override { return uptime_; }
    double wallTime() const override { return uptime_ + wallOffset_; }
    void set(double uptime) { uptime_ = uptime; }
    void advance(double seconds) { uptime_ += seconds; }
    // Moves only the wall clock, as a user changing the time would.
    void jumpWallClock(double seconds) { wallOffset_ += seconds; }

private:
    double uptime_;
    double wallOffset_;
};

// Timers fire only inside advance()/runUntilIdle(), in deadline order (then scheduling order),
// with the clock set to each timer's deadline while it runs. Posted tasks run in order.
class FakeScheduler final : public platform::Scheduler {
public:
    explicit FakeScheduler(FakeClock &clock) : clock_(clock) {}

    platform::TimerHandle scheduleOnce(double delay, std::function<void()> task,
                                       Precision precision = Precision::coarse) override;
    platform::TimerHandle scheduleRepeating(double interval, std::function<void()> task,
                                            Precision precision = Precision::coarse) override;
    void post(std::function<void()> task) override;

    // Runs posted tasks, then every timer due within `seconds`, then moves the clock to the end.
    void advance(double seconds);
    // Runs posted tasks (and tasks they post) until none is left; time does not move.
    void runPosted();
    size_t pendingTimers() const { return timers_.size(); }
    size_t pendingPosts() const;
    // The deadline of the earliest timer, if any.
    std::optional<double> nextDeadline() const;
    // Delays and intervals as requested, in scheduling order (for tests of timer set-up).
    struct Request {
        double seconds;
        bool repeating;
        Precision precision;
    };
    const std::vector<Request> &requests() const { return requests_; }

protected:
    void cancel(uint64_t id) override;

private:
    struct Timer {
        double deadline;
        double interval;
        bool repeating;
        std::function<void()> task;
    };
    platform::TimerHandle add(double seconds, bool repeating, std::function<void()> task,
                              Precision precision);

    FakeClock &clock_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Timer> timers_;
    std::vector<Request> requests_;
    mutable std::mutex postLock_;
    std::vector<std::function<void()>> posted_;
};

} // namespace kestrovane::testing
