/*
 * Keeps key monitors and focus-loss observers in two maps ordered by id, inside a shared state,
 * and calls them synchronously when an event is sent. Both registrations draw ids from one counter
 * and return a subscription whose destruction erases the entry. Delivery walks a snapshot of the
 * map and checks the live one before each call.
 */
#include "support/FakeKeySource.h"

#include <vector>

namespace kestrovane::testing {

namespace {
class Removal final : public platform::KeySource::Subscription {
public:
    explicit Removal(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~Removal() override { remove_(); }

private:
    std::function<void()> remove_;
};
} // namespace

std::unique_ptr<platform::KeySource::Subscription>
FakeKeySource::addLocalKeyMonitor(std::function<bool(const platform::LocalKeyEvent &)> handler) {
    uint64_t id = state_->nextId++;
    state_->monitors[id] = std::make_shared<std::function<bool(const platform::LocalKeyEvent &)>>(std::move(handler));
    // Held weakly so that a subscription may outlive the source: the lock then gives null and
    // removal does nothing.
    std::weak_ptr<State> weak = state_;
    return std::make_unique<Removal>([weak, id] {
        if (auto state = weak.lock()) state->monitors.erase(id);
    });
}

std::unique_ptr<platform::KeySource::Subscription>
FakeKeySource::addResignActiveObserver(std::function<void()> handler) {
    uint64_t id = state_->nextId++;
    state_->observers[id] = std::make_shared<std::function<void()>>(std::move(handler));
    std::weak_ptr<State> weak = state_;
    return std::make_unique<Removal>([weak, id] {
        if (auto state = weak.lock()) state->observers.erase(id);
    });
}

bool FakeKeySource::send(const platform::LocalKeyEvent &event) {
    // The copy also shares ownership of each handler, so one that erases its own entry is not
    // destroyed while running. A monitor added during the send first hears the next event.
    auto monitors = state_->monitors;   // handlers may remove themselves
    for (auto &[id, handler] : monitors) {
        if (!state_->monitors.contains(id)) continue;
        // Monitors run in registration order, and those after the consuming one are not called.
        if ((*handler)(event)) return true;
    }
    return false;
}

bool FakeKeySource::keyDown(uint16_t keyCode, uint64_t flags, std::optional<std::string> characters) {
    return send({platform::LocalKeyEvent::Type::keyDown, keyCode, flags, std::move(characters)});
}

bool FakeKeySource::flagsChanged(uint16_t keyCode, uint64_t flags) {
    return send({platform::LocalKeyEvent::Type::flagsChanged, keyCode, flags, std::nullopt});
}

void FakeKeySource::resignActive() {
    auto observers = state_->observers;
    for (auto &[id, handler] : observers) {
        if (state_->observers.contains(id)) (*handler)();
    }
}

} // namespace kestrovane::testing
