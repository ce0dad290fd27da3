/*
 * Decides on the reader thread, batch by batch, whether a press's output goes out at once. The
 * main loop publishes a plan; arrive counts each batch and sends the planned output through sink_
 * if nothing unsettled could have changed that plan; settle takes the counted batches off again.
 * One mutex covers all of it, including the sink call, so the sink must not call back into this
 * lane.
 */
#include "platform/InputExpressLane.h"

#include <algorithm>

namespace kestrovane::platform {

void InputExpressLane::publish(std::shared_ptr<const Plan> plan, std::vector<Usage> validAfterReleaseOf) {
    if (plan && plan->empty()) plan = nullptr;
    std::lock_guard lock(mutex_);
    plan_ = std::move(plan);
    validAfterReleaseOf_ = std::move(validAfterReleaseOf);
}

void InputExpressLane::detach() {
    std::lock_guard lock(mutex_);
    plan_ = nullptr;
    sink_ = nullptr;
}

void InputExpressLane::settle(size_t batches, size_t handedInLater) {
    std::lock_guard lock(mutex_);
    // Clamped at zero, as the unsigned counters would wrap otherwise. With pending_ 3 and
    // pendingLater_ 2, settle(2, 1) leaves 1 and 1.
    pending_ = batches >= pending_ ? 0 : pending_ - batches;
    pendingLater_ = handedInLater >= pendingLater_ ? 0 : pendingLater_ - handedInLater;
    pendingLater_ = std::min(pendingLater_, pending_);
}

InputExpressLane::Arrival InputExpressLane::arrive(std::optional<Edge> edge) {
    std::lock_guard lock(mutex_);
    // Only whole pairs of an expressed press and its release wait: the plan still holds.
    const bool caughtUp = pending_ == pendingLater_ && !lastExpressed_;
    const bool planHolds = validAfterReleaseOf_.empty() ||
                           (releasedLast_ && std::ranges::find(validAfterReleaseOf_, *releasedLast_) != validAfterReleaseOf_.end());
    // Good for one arrival only: anything between the release and the next press voids a plan
    // bound to that release.
    releasedLast_.reset();
    ++pending_;
    if (!edge) {
        lastExpressed_.reset();
        return {};
    }
    if (!edge->pressed) {
        // The release of an expressed press changes nothing the press did not.
        if (!lastExpressed_ || !(lastExpressed_->usage == edge->usage)) {
            lastExpressed_.reset();
            return {};
        }
        const bool later = lastExpressed_->handInLater;
        lastExpressed_.reset();
        if (later) {
            ++pendingLater_;
            releasedLast_ = edge->usage;
        }
        return {false, later};
    }
    lastExpressed_.reset();
    if (!caughtUp || !planHolds || !plan_ || !sink_) return {};
    for (const Entry &entry : *plan_) {
        if (entry.usagePage != edge->usage.page || entry.usage != edge->usage.usage) continue;
        // Under the lock: the main loop's withdraw waits until this output is out.
        if (!sink_(entry.output)) return {};
        lastExpressed_ = Expressed{edge->usage, entry.handInLater};
        // From zero, a tap that can wait raises both counters to 1, then to 2 on release; they
        // stay equal, so the next press can be expressed too.
        if (entry.handInLater) ++pendingLater_;
        return {true, entry.handInLater};
    }
    return {};
}

std::shared_ptr<const InputExpressLane::Plan> InputExpressLane::plan() const {
    std::lock_guard lock(mutex_);
    return plan_;
}

size_t InputExpressLane::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

} // namespace kestrovane::platform
