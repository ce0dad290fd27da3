#pragma once

#include <memory>
#include <unordered_map>

#include <QObject>

#include "platform/Clock.h"
#include "platform/Scheduler.h"

class QTimer;

namespace kestrovane::platform {

// CLOCK_MONOTONIC and CLOCK_REALTIME.
class SystemClock final : public Clock {
public:
    double uptime() const override;
    double wallTime() const override;
};

// Timers on the thread that owns this object (the main thread).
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

private:
    TimerHandle start(double seconds, bool repeating, std::function<void()> task, Precision precision);

    uint64_t nextId_ = 1;
    std::unordered_map<uint64_t, QTimer *> timers_;
};

} // namespace kestrovane::platform
