#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/RemoteButton.h"

namespace kestrovane {

// Turns press and release edges into clicks, double clicks and holds. A plain value with no
// clock of its own: every call takes `now` (seconds on one monotonic clock), and the owner calls
// `advance` at `nextDeadline` to deliver what became due in between.
class ButtonGestureRecognizer {
public:
    ButtonGestureRecognizer(double doubleClickInterval, double holdInterval);

    // How long after a release a second press still makes a double click.
    double doubleClickInterval() const { return doubleClickInterval_; }
    // How long a press must last to become a hold.
    double holdInterval() const { return holdInterval_; }

    // One edge of one button. The flags are read only on a press; a release uses the flags of
    // the press it ends. Whatever `advance(now)` would deliver comes first.
    std::vector<ButtonGestureEvent> handle(RemoteButton button, bool pressed, double now,
                                           bool recognizesDouble, bool recognizesHold);
    // Delivers every pending click and hold due at or before `now`, in event-time order;
    // ties go by `RemoteButton::allCases` order.
    std::vector<ButtonGestureEvent> advance(double now);
    // The earliest time at which `advance` would deliver something.
    std::optional<double> nextDeadline() const;
    // Forgets every press and pending click without delivering anything.
    void reset();

private:
    struct Press {
        double beganAt;
        bool recognizesDouble;
        bool recognizesHold;
        bool followsClick;   // second press of a possible double click
        bool didEmit;        // already delivered; its release delivers nothing
    };
    // A button is idle, pressed or waiting for a second press; never pressed and waiting at once.
    struct State {
        std::optional<Press> press;
        std::optional<double> pendingClickAt;
    };

    double doubleClickInterval_;
    double holdInterval_;
    // Indexed by the button's position in `RemoteButton::allCases`; a default State is idle.
    std::array<State, RemoteButton::allCases.size()> states_{};
};

} // namespace kestrovane
