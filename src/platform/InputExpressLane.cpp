#include "platform/InputExpressLane.h"

namespace kestrovane::platform {

void InputExpressLane::publish(std::shared_ptr<const Plan> plan) {
    if (plan && plan->empty()) plan = nullptr;
    std::lock_guard lock(mutex_);
    plan_ = std::move(plan);
}

void InputExpressLane::detach() {
    std::lock_guard lock(mutex_);
    plan_ = nullptr;
    sink_ = nullptr;
}

void InputExpressLane::settle(size_t batches) {
    std::lock_guard lock(mutex_);
    pending_ = batches >= pending_ ? 0 : pending_ - batches;
}

InputExpressLane::Arrival InputExpressLane::arrive(std::optional<Edge> edge) {
    std::lock_guard lock(mutex_);
    const bool caughtUp = pending_ == 0;
    ++pending_;
    if (!edge) return {};
    if (!edge->pressed) {
        // The release of an expressed press changes nothing the press did not.
        if (!lastExpressed_ || !(lastExpressed_->usage == edge->usage)) return {};
        const bool later = lastExpressed_->handInLater;
        lastExpressed_.reset();
        return {false, later};
    }
    lastExpressed_.reset();
    if (!caughtUp || !plan_ || !sink_) return {};
    for (const Entry &entry : *plan_) {
        if (entry.usagePage != edge->usage.page || entry.usage != edge->usage.usage) continue;
        // Under the lock: the main loop's withdraw waits until this output is out.
        if (!sink_(entry.output)) return {};
        lastExpressed_ = Expressed{edge->usage, entry.handInLater};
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
