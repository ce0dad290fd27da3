#pragma once

#include <memory>
#include <unordered_map>

#include <QObject>

#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace kestrovane::platform {

// CLOCK_MONOTONIC and CLOCK_REALTIME.
class SystemClock final : public Clock {
public:
    double uptime() const override;
    double wallTime() const override;
};

// Timers on the thread that owns this object (the main thread). Each is a timer of this one object,
// not a QTimer of its own: the capture and the views set and cancel timers at every press, and a
// timer object costs an allocation, a connection and a deferred deletion each time.
class QtScheduler final : public QObject, public Scheduler {
public:
    explicit QtScheduler(QObject *parent = nullptr);
    ~QtScheduler() override;

    TimerHandle scheduleOnce(double delay, std::function<void()> task,
                             Precision precision = Precision::coarse) override;
    TimerHandle scheduleRepeating(double interval, std::function<void()> task,
                                  Precision precision = Precision::coarse) override;
    void post(std::function<void()> task) override;

protected:
    void cancel(uint64_t id) override;
    void timerEvent(QTimerEvent *event) override;

private:
    TimerHandle start(double seconds, bool repeating, std::function<void()> task, Precision precision);

    struct Timer {
        uint64_t id;
        bool repeating;
        // Shared so a repeating task may cancel itself while it runs.
        std::shared_ptr<std::function<void()>> task;
    };
    uint64_t nextId_ = 1;
    std::unordered_map<int, Timer> timers_;       // by Qt's timer ID
    std::unordered_map<uint64_t, int> qtIds_;     // by handle ID
};

} // namespace kestrovane::platform
