/*
 * Keeps observers in a registry keyed by a rising id, which each subscription refers to only
 * weakly. Subscribing adds an entry and resetting the subscription erases it. Notifying walks a
 * snapshot of the ids, so observers can come and go during the walk.
 */
#include "platform/SleepNotifier.h"

#include <vector>

namespace kestrovane::platform {

SleepNotifier::Subscription &SleepNotifier::Subscription::operator=(Subscription &&other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        id_ = other.id_;
        other.registry_.reset();
    }
    return *this;
}

void SleepNotifier::Subscription::reset() {
    if (auto registry = registry_.lock()) registry->observers.erase(id_);
    registry_.reset();
}

SleepNotifier::SleepNotifier() : registry_(std::make_shared<Subscription::Registry>()) {}

SleepNotifier::~SleepNotifier() = default;

SleepNotifier::Subscription SleepNotifier::subscribe(Observer observer) {
    uint64_t id = registry_->nextId++;
    registry_->observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
    return Subscription(registry_, id);
}

void SleepNotifier::notify(Event event) {
    std::vector<uint64_t> ids;
    for (const auto &[id, observer] : registry_->observers) ids.push_back(id);
    // The registry may die with the notifier inside an observer; keep it for the loop.
    std::shared_ptr<Subscription::Registry> registry = registry_;
    for (uint64_t id : ids) {
        // Looked up afresh because an earlier observer may have erased it: of ids 4, 5 and 6, if 4
        // drops 6, only 4 and 5 run.
        auto found = registry->observers.find(id);
        if (found == registry->observers.end()) continue;
        // A second owner keeps the function alive if it drops its own subscription while running.
        std::shared_ptr<Observer> observer = found->second;
        if (*observer) (*observer)(event);
    }
}

} // namespace kestrovane::platform
