#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kestrovane::platform {

// Tells observers, on the main thread, that the system is about to sleep or has woken.
// Backends hold the system's sleep back until every will-sleep observer has returned.
class SleepNotifier {
public:
    enum class Event : uint8_t { willSleep, didWake };
    using Observer = std::function<void(Event)>;

    // Removes the observer when destroyed. Move-only; may outlive the notifier.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&) noexcept = default;
        Subscription &operator=(Subscription &&other) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { reset(); }

        void reset();
        bool isActive() const { return !registry_.expired(); }

    private:
        friend class SleepNotifier;
        struct Registry;
        Subscription(std::weak_ptr<Registry> registry, uint64_t id)
            : registry_(std::move(registry)), id_(id) {}
        std::weak_ptr<Registry> registry_;
        uint64_t id_ = 0;
    };

    SleepNotifier();
    virtual ~SleepNotifier();
    SleepNotifier(const SleepNotifier &) = delete;
    SleepNotifier &operator=(const SleepNotifier &) = delete;

    [[nodiscard]] Subscription subscribe(Observer observer);

protected:
    // Calls every observer subscribed when the call starts and still subscribed when its turn
    // comes, in subscription order. Observers may subscribe or unsubscribe meanwhile.
    void notify(Event event);

private:
    std::shared_ptr<Subscription::Registry> registry_;
};

struct SleepNotifier::Subscription::Registry {
    uint64_t nextId = 1;
    std::map<uint64_t, std::shared_ptr<Observer>> observers;
};

} // namespace kestrovane::platform
