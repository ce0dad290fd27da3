#include "platform/qt/QtScheduler.h"

#include <cmath>
#include <ctime>

#include <QMetaObject>
#include <QTimer>

namespace kestrovane::platform {

namespace {
double readClock(clockid_t id) {
    timespec now{};
    clock_gettime(id, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int milliseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    double ms = std::ceil(seconds * 1000.0);   // never fire before the deadline
    return ms >= 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}
} // namespace

double SystemClock::uptime() const { return readClock(CLOCK_MONOTONIC); }
double SystemClock::wallTime() const { return readClock(CLOCK_REALTIME); }

QtScheduler::QtScheduler(QObject *parent) : QObject(parent) {}

QtScheduler::~QtScheduler() {
    for (auto &[id, timer] : timers_) delete timer;
}

TimerHandle QtScheduler::scheduleOnce(double delay, std::function<void()> task, Precision precision) {
    return start(delay, false, std::move(task), precision);
}

TimerHandle QtScheduler::scheduleRepeating(double interval, std::function<void()> task,
                                           Precision precision) {
    return start(interval, true, std::move(task), precision);
}

TimerHandle QtScheduler::start(double seconds, bool repeating, std::function<void()> task,
                               Precision precision) {
    uint64_t id = nextId_++;
    auto *timer = new QTimer(this);
    timer->setSingleShot(!repeating);
    timer->setTimerType(precision == Precision::precise ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer->setInterval(milliseconds(seconds));
    connect(timer, &QTimer::timeout, this, [this, id, repeating, task = std::move(task)] {
        if (!repeating) {
            // Forget the timer before running the task, which may schedule or cancel others.
            auto found = timers_.find(id);
            if (found != timers_.end()) {
                found->second->deleteLater();
                timers_.erase(found);
            }
        }
        task();
    });
    timers_.emplace(id, timer);
    timer->start();
    return TimerHandle(this, id);
}

void QtScheduler::cancel(uint64_t id) {
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    found->second->stop();
    found->second->deleteLater();   // may be cancelled from inside its own timeout
    timers_.erase(found);
}

void QtScheduler::post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

} // namespace kestrovane::platform
