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

bool InputExpressLane::arrive(std::optional<Usage> press) {
    std::lock_guard lock(mutex_);
    const bool caughtUp = pending_ == 0;
    ++pending_;
    if (!press || !caughtUp || !plan_ || !sink_) return false;
    for (const Entry &entry : *plan_) {
        if (entry.usagePage != press->page || entry.usage != press->usage) continue;
        // Under the lock: the main loop's withdraw waits until this output is out.
        return sink_(entry.output);
    }
    return false;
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
