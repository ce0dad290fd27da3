#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/KeySource.h"

namespace kestrovane::testing {

// Delivers key events and focus loss when a test says so, synchronously, like the real source.
class FakeKeySource final : public platform::KeySource {
public:
    FakeKeySource() : state_(std::make_shared<State>()) {}

    std::unique_ptr<Subscription> addLocalKeyMonitor(std::function<bool(const platform::LocalKeyEvent &)> handler) override;
    std::unique_ptr<Subscription> addResignActiveObserver(std::function<void()> handler) override;

    // True when a monitor consumed the event.
    bool send(const platform::LocalKeyEvent &event);
    bool keyDown(uint16_t keyCode, uint64_t flags = 0, std::optional<std::string> characters = std::string());
    bool flagsChanged(uint16_t keyCode, uint64_t flags);
    void resignActive();

    size_t monitorCount() const { return state_->monitors.size(); }
    size_t observerCount() const { return state_->observers.size(); }

private:
    struct State {
        uint64_t nextId = 1;
        std::map<uint64_t, std::shared_ptr<std::function<bool(const platform::LocalKeyEvent &)>>> monitors;
        std::map<uint64_t, std::shared_ptr<std::function<void()>>> observers;
    };
    std::shared_ptr<State> state_;
};

} // namespace kestrovane::testing
