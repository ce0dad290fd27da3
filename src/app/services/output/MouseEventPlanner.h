#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "app/services/output/PointerAction.h"
#include "platform/EventPoster.h"

namespace kestrovane {

// The last scroll planned, for the touch monitor.
struct MouseWheelDiagnostics {
    int32_t plannedX = 0;
    int32_t plannedY = 0;
    double remainderX = 0;
    double remainderY = 0;
    friend bool operator==(const MouseWheelDiagnostics &, const MouseWheelDiagnostics &) = default;
};

// One planned mouse event.
class MouseEventStep {
public:
    struct Move {
        platform::Point to;
        double deltaX = 0;   // the movement actually made
        double deltaY = 0;
        friend bool operator==(const Move &, const Move &) = default;
    };
    struct Scroll {
        int32_t deltaX = 0;   // pixels
        int32_t deltaY = 0;
        friend bool operator==(const Scroll &, const Scroll &) = default;
    };
    struct Button {
        MouseButton button = MouseButton::left;
        bool isDown = false;
        platform::Point at;
        int64_t clickCount = 1;
        friend bool operator==(const Button &, const Button &) = default;
    };
    using Variant = std::variant<Move, Scroll, Button>;

    MouseEventStep(Variant value) : value_(value) {}
    MouseEventStep(Move move) : value_(move) {}
    MouseEventStep(Scroll scroll) : value_(scroll) {}
    MouseEventStep(Button button) : value_(button) {}
    const Variant &value() const { return value_; }
    template <typename Case>
    const Case *as() const { return std::get_if<Case>(&value_); }
    friend bool operator==(const MouseEventStep &, const MouseEventStep &) = default;

private:
    Variant value_;
};

// Turns pointer actions into mouse events. Keeps fractional scroll amounts between calls and
// counts quick clicks at one spot into double and triple clicks. A plain value: no platform calls.
struct MouseEventPlanner {
    struct LastClick {
        MouseButton button = MouseButton::left;
        platform::Point location;
        double timestamp = 0;   // seconds of uptime
        int64_t count = 1;
        friend bool operator==(const LastClick &, const LastClick &) = default;
    };

    double scrollX = 0;
    double scrollY = 0;
    std::optional<LastClick> lastClick;
    MouseWheelDiagnostics lastWheel;

    std::vector<MouseEventStep> plan(std::span<const PointerAction> actions, platform::Point cursor,
                                     std::span<const platform::Rect> displays, double timestamp,
                                     double doubleClickInterval);
    // Back to the initial state: no remainders, no last click, `lastWheel` zero.
    void reset() { *this = MouseEventPlanner(); }

private:
    static platform::Point clamp(platform::Point point, std::span<const platform::Rect> displays);
};

} // namespace kestrovane
