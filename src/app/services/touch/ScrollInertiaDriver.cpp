/*
 * Keeps a scroll going after a lift by posting shrinking steps from a repeating timer. Start sets
 * the velocity, each tick posts and decays it, and stop ends the coast from outside, below the
 * threshold or after a failed post.
 */
#include "app/services/touch/ScrollInertiaDriver.h"

#include <algorithm>
#include <cmath>

namespace kestrovane {

ScrollInertiaDriver::ScrollInertiaDriver(MouseOutput &output, platform::Scheduler &scheduler)
    : output_(output), scheduler_(scheduler) {}

// Cancels the timer directly instead of calling stop, so no progress is reported during
// destruction.
ScrollInertiaDriver::~ScrollInertiaDriver() { timer_.cancel(); }

double ScrollInertiaDriver::speedLevel(TouchVelocity velocity) {
    double level = velocity.length() / 1000 * 6 + 0.2;
    // NaN would pass through both the max and the min below. Otherwise a speed of 300 gives 300 /
    // 1000 * 6 + 0.2 = 2.0.
    if (std::isnan(level)) return 0;
    return std::min(std::max(level, 0.0), 4.0);
}

void ScrollInertiaDriver::stop() {
    timer_.cancel();
    velocity_ = {};
    if (onProgress) onProgress(0);
}

void ScrollInertiaDriver::start(TouchVelocity velocity) {
    stop();
    // An infinite velocity would never decay below the threshold and would post infinite steps.
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y)) return;
    double speed = velocity.length();
    if (!(speed >= minimumSpeed)) return;
    velocity_ = velocity;
    std::weak_ptr<int> token = alive_;
    if (onProgress) {
        onProgress(std::min(speed / 1000 * 6 + 0.2, 4.0));
        // The progress handler may have destroyed the driver, so no member is touched once the
        // token has expired.
        if (token.expired()) return;
    }
    timer_ = scheduler_.scheduleRepeating(
        tickInterval,
        [this, token] {
            if (!token.expired()) tick();
        },
        platform::Scheduler::Precision::precise);
}

void ScrollInertiaDriver::tick() {
    if (velocity_.length() < minimumSpeed) {
        stop();
        return;
    }
    std::weak_ptr<int> token = alive_;
    // Velocity is per second and a tick is a sixtieth of one: 600 posts a step of 10, then decays
    // to 555.
    auto posted = output_.perform({PointerAction::scroll(velocity_.x / ticksPerSecond, velocity_.y / ticksPerSecond)});
    if (!posted) {
        if (onError) onError(posted.error().localizedDescription());
        if (!token.expired()) stop();
        return;
    }
    velocity_ = {velocity_.x * decay, velocity_.y * decay};
    if (onProgress) onProgress(speedLevel(velocity_));
}

} // namespace kestrovane
