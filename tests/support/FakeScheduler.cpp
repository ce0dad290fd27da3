/*
 * Simulates timers and posted tasks on a clock that the test moves. Timers wait in a map keyed by
 * a rising id, and advance() repeatedly picks the earliest due one, sets the clock to its
 * deadline, runs it and then drains the posted tasks. Only the posted queue is guarded by a lock;
 * timers and clock are not.
 */
#include "support/FakeScheduler.h"

#include <algorithm>
#include <cmath>

namespace kestrovane::testing {

platform::TimerHandle FakeScheduler::scheduleOnce(double delay, std::function<void()> task,
                                                  Precision precision) {
    return add(delay, false, std::move(task), precision);
}

platform::TimerHandle FakeScheduler::scheduleRepeating(double interval, std::function<void()> task,
                                                       Precision precision) {
    return add(interval, true, std::move(task), precision);
}

platform::TimerHandle FakeScheduler::add(double seconds, bool repeating, std::function<void()> task,
                                         Precision precision) {
    requests_.push_back({seconds, repeating, precision});
    // Negative, NaN and infinite delays become 0, so such a timer is due at the current time;
    // requests_ keeps the value as it was given.
    double delay = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    uint64_t id = nextId_++;
    timers_.emplace(id, Timer{clock_.uptime() + delay, delay, repeating, std::move(task)});
    return platform::TimerHandle(this, id);
}

// Erasing an id that is gone does nothing, so cancelling a one-shot timer that already fired has
// no effect.
void FakeScheduler::cancel(uint64_t id) { timers_.erase(id); }

void FakeScheduler::post(std::function<void()> task) {
    std::lock_guard guard(postLock_);
    posted_.push_back(std::move(task));
}

size_t FakeScheduler::pendingPosts() const {
    std::lock_guard guard(postLock_);
    return posted_.size();
}

std::optional<double> FakeScheduler::nextDeadline() const {
    std::optional<double> earliest;
    for (const auto &[id, timer] : timers_) {
        if (!earliest || timer.deadline < *earliest) earliest = timer.deadline;
    }
    return earliest;
}

void FakeScheduler::runPosted() {
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard guard(postLock_);
            // Taking the whole batch and releasing the lock before running it lets a task call
            // post() without deadlock; what it posts runs in the next round.
            batch.swap(posted_);
        }
        if (batch.empty()) return;
        for (auto &task : batch) task();
    }
}

void FakeScheduler::advance(double seconds) {
    const double end = clock_.uptime() + std::max(0.0, seconds);
    runPosted();
    for (;;) {
        // Earliest due timer; ties go to the one scheduled first (lower id).
        auto due = timers_.end();
        // The scan starts over after each task, so a timer added or cancelled by a task counts
        // within the same advance.
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.deadline <= end && (due == timers_.end() || it->second.deadline < due->second.deadline)) {
                due = it;
            }
        }
        if (due == timers_.end()) break;
        clock_.set(std::max(clock_.uptime(), due->second.deadline));
        std::function<void()> task;
        if (due->second.repeating) {
            // A zero interval would never let time move on.
            due->second.deadline += std::max(due->second.interval, 1e-6);
            // Copied because the timer needs its task again, and so that a task cancelling its own
            // timer does not destroy itself. From 1000, advance(1.0) with an interval of 0.4 runs
            // it near 1000.4 and 1000.8 and ends at 1001.
            task = due->second.task;
        } else {
            task = std::move(due->second.task);
            timers_.erase(due);
        }
        task();
        runPosted();
    }
    clock_.set(std::max(clock_.uptime(), end));
}

} // namespace kestrovane::testing
