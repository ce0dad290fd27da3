#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include "platform/ObserverHandle.h"

namespace kestrovane::platform {

// A key press addressed to this application, in the key codes and flags of EventPoster.h.
struct LocalKeyEvent {
    enum class Type : uint8_t { keyDown, flagsChanged };
    Type type = Type::keyDown;
    uint16_t keyCode = 0;
    uint64_t flags = 0;
    // What the key types ignoring modifiers; none for flags-changed events.
    std::optional<std::string> characters;
    friend bool operator==(const LocalKeyEvent &, const LocalKeyEvent &) = default;
};

// The application's own key events and its loss of focus. Main thread only; handlers run
// synchronously and may remove their own subscription while they run.
class KeySource {
public:
    // Removes its handler when destroyed.
    using Subscription = ObserverHandle;

    virtual ~KeySource() = default;

    // Watches key-down and flags-changed events before any window or shortcut sees them.
    // The handler returns true to consume the event.
    [[nodiscard]] virtual std::unique_ptr<Subscription>
    addLocalKeyMonitor(std::function<bool(const LocalKeyEvent &)> handler) = 0;
    // Called when the application stops being the active one.
    [[nodiscard]] virtual std::unique_ptr<Subscription>
    addResignActiveObserver(std::function<void()> handler) = 0;
};

} // namespace kestrovane::platform
