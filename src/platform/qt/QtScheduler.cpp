/*
 * Runs tasks from Qt timers owned by one object, converting seconds to whole milliseconds. Each
 * timer is recorded under Qt's id and under a handle id, and both entries go together when it is
 * cancelled or a one-shot fires. Handle ids only count up while Qt reuses its own, so an old
 * handle cannot cancel a newer timer.
 */
#include "platform/qt/QtScheduler.h"

#include <cmath>
#include <ctime>

#include <QMetaObject>
#include <QTimerEvent>

namespace kestrovane::platform {

namespace {
double readClock(clockid_t id) {
    timespec now{};
    clock_gettime(id, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Rounds up, so 0.0101 s becomes 11 ms. Zero, negative, NaN and infinite times become 0, which
// fires on the next turn of the event loop; longer times than an int holds are capped at about
// 24.8 days.
int milliseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    double ms = std::ceil(seconds * 1000.0);   // never fire before the deadline
    return ms >= 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}
} // namespace

double SystemClock::uptime() const { return readClock(CLOCK_MONOTONIC); }
double SystemClock::wallTime() const { return readClock(CLOCK_REALTIME); }

QtScheduler::QtScheduler(QObject *parent) : QObject(parent) {}

QtScheduler::~QtScheduler() = default;   // QObject stops its timers

TimerHandle QtScheduler::scheduleOnce(double delay, std::function<void()> task, Precision precision) {
    return start(delay, false, std::move(task), precision);
}

TimerHandle QtScheduler::scheduleRepeating(double interval, std::function<void()> task,
                                           Precision precision) {
    return start(interval, true, std::move(task), precision);
}

TimerHandle QtScheduler::start(double seconds, bool repeating, std::function<void()> task,
                               Precision precision) {
    const int qtId = startTimer(milliseconds(seconds), precision == Precision::precise ? Qt::PreciseTimer : Qt::CoarseTimer);
    if (qtId == 0) return {};   // no timer to be had: nothing will run, as a cancelled one
    const uint64_t id = nextId_++;
    timers_.insert_or_assign(qtId, Timer{id, repeating, std::make_shared<std::function<void()>>(std::move(task))});
    qtIds_.emplace(id, qtId);
    return TimerHandle(this, id);
}

void QtScheduler::timerEvent(QTimerEvent *event) {
    const auto found = timers_.find(event->timerId());
    if (found == timers_.end()) return;
    // Held here: the task may schedule or cancel timers, itself among them.
    const std::shared_ptr<std::function<void()>> task = found->second.task;
    if (!found->second.repeating) {
        // Forgotten before it runs; Qt's timers repeat until killed.
        killTimer(found->first);
        // Must come before the erase below, which invalidates `found`.
        qtIds_.erase(found->second.id);
        timers_.erase(found);
    }
    (*task)();
}

void QtScheduler::cancel(uint64_t id) {
    const auto found = qtIds_.find(id);
    // A one-shot that has fired, or a timer already cancelled, is no longer listed, so cancelling
    // it does nothing.
    if (found == qtIds_.end()) return;
    killTimer(found->second);
    timers_.erase(found->second);
    qtIds_.erase(found);
}

void QtScheduler::post(std::function<void()> task) {
    // Queued even when called on the owning thread, so the task never runs inside the caller's own
    // call.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

} // namespace kestrovane::platform
