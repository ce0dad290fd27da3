#pragma once

#include <functional>
#include <memory>

#include "platform/ObserverHandle.h"

namespace kestrovane::platform {

// The desktop's accessibility setting that asks programs to keep motion to a minimum. Main
// thread only.
class MotionPreference {
public:
    // Removes its handler when destroyed.
    using Subscription = ObserverHandle;

    virtual ~MotionPreference() = default;

    virtual bool reducesMotion() const = 0;
    // Called on the main thread after the setting changed.
    [[nodiscard]] virtual std::unique_ptr<Subscription> observeChanges(std::function<void()> handler) = 0;
};

} // namespace kestrovane::platform
