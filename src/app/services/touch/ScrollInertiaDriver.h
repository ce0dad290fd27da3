#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/services/output/MouseOutput.h"
#include "app/services/touch/TouchPointerState.h"
#include "platform/Scheduler.h"

namespace kestrovane {

// Continues a scroll after the finger lifts: one scroll step through the mouse output every
// 1/60 s, decaying by a fixed factor, until the speed drops below the threshold. Main thread only.
class ScrollInertiaDriver final {
public:
    static constexpr double tickInterval = 1.0 / 60;
    static constexpr double ticksPerSecond = 60;
    static constexpr double decay = 0.925;
    static constexpr double minimumSpeed = 20;   // scroll units per second

    ScrollInertiaDriver(MouseOutput &output, platform::Scheduler &scheduler);
    ~ScrollInertiaDriver();
    ScrollInertiaDriver(const ScrollInertiaDriver &) = delete;
    ScrollInertiaDriver &operator=(const ScrollInertiaDriver &) = delete;

    // Coasts from a lift velocity; a velocity below the threshold (or not finite) only stops.
    void start(TouchVelocity velocity);
    // Ends the coast and reports progress 0.
    void stop();

    bool isRunning() const { return timer_.isActive(); }
    TouchVelocity velocity() const { return velocity_; }

    // The level the scroll display shows for a velocity: 0.2 at rest, 4 at most.
    static double speedLevel(TouchVelocity velocity);

    std::function<void(const std::string &)> onError;   // a posting failure, localised
    std::function<void(double)> onProgress;              // the speed level after each change

private:
    void tick();

    platform::TimerHandle timer_;
    TouchVelocity velocity_;
    MouseOutput &output_;
    platform::Scheduler &scheduler_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);   // the timer's weak token
};

} // namespace kestrovane
