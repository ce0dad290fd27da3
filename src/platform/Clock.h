#pragma once

namespace kestrovane::platform {

// Time as the program reads it. Logic never asks the system clock directly, so tests can
// move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary fixed point; monotonic, never jumps.
    virtual double uptime() const = 0;
    // Seconds since the Unix epoch; may jump when the user changes the time.
    virtual double wallTime() const = 0;
};

} // namespace kestrovane::platform
