#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include "platform/ObserverHandle.h"

namespace kestrovane::platform {

// The desktop's active keyboard input method. Main thread only.
class InputSources {
public:
    // Removes its handler when destroyed.
    using Subscription = ObserverHandle;

    virtual ~InputSources() = default;

    // The identifier of the active input method, or none when no input-method framework
    // answers.
    virtual std::optional<std::string> currentInputMethod() const = 0;
    // Called on the main thread after the active input method changed.
    [[nodiscard]] virtual std::unique_ptr<Subscription> observeChanges(std::function<void()> handler) = 0;
};

} // namespace kestrovane::platform
