#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/ObserverList.h"

namespace kestrovane::platform {

// Tells observers, on the main thread, that the system is about to sleep or has woken.
// Backends hold the system's sleep back until every will-sleep observer has returned.
class SleepNotifier {
public:
    enum class Event : uint8_t { willSleep, didWake };
    using Observer = std::function<void(Event)>;

    // Removes the observer when destroyed. Move-only; may outlive the notifier.
    using Subscription = kestrovane::Subscription;

    SleepNotifier() = default;
    virtual ~SleepNotifier() = default;
    SleepNotifier(const SleepNotifier &) = delete;
    SleepNotifier &operator=(const SleepNotifier &) = delete;

    [[nodiscard]] Subscription subscribe(Observer observer) { return observers_.subscribe(std::move(observer)); }

protected:
    // Calls every observer subscribed when the call starts and still subscribed when its turn
    // comes, in subscription order. Observers may subscribe or unsubscribe meanwhile.
    void notify(Event event) { observers_.notify(event); }

private:
    ObserverList<Event> observers_;
};

} // namespace kestrovane::platform
