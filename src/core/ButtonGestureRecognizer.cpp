#include "core/ButtonGestureRecognizer.h"

#include <cstddef>

namespace kestrovane {

namespace {

constexpr bool enumOrderIsCaseOrder() {
    for (size_t i = 0; i < RemoteButton::allCases.size(); ++i) {
        if (static_cast<size_t>(RemoteButton::allCases[i]) != i) return false;
    }
    return true;
}
// States are indexed by the enum value, so walking the array walks the tie-break order.
static_assert(enumOrderIsCaseOrder());

struct TimedEvent {
    double at = 0;
    RemoteButton::Value button = RemoteButton::tv;
    ButtonGesture::Value gesture = ButtonGesture::click;
};

} // namespace

ButtonGestureRecognizer::ButtonGestureRecognizer(double doubleClickInterval, double holdInterval)
    : doubleClickInterval_(doubleClickInterval), holdInterval_(holdInterval) {}

std::vector<ButtonGestureEvent> ButtonGestureRecognizer::advance(double now) {
    // A button has a pending click or a press, so two events at most; room for three keeps
    // this safe even if that ever changes.
    std::array<TimedEvent, 3 * RemoteButton::allCases.size()> due{};
    size_t count = 0;
    for (RemoteButton button : RemoteButton::allCases) {
        State &state = states_[button];
        if (state.pendingClickAt && *state.pendingClickAt <= now) {
            due[count++] = {*state.pendingClickAt, button, ButtonGesture::click};
            state.pendingClickAt.reset();
        }
        if (Press *press = state.press ? &*state.press : nullptr;
            press && press->recognizesHold && !press->didEmit) {
            const double holdAt = press->beganAt + holdInterval_;
            if (now >= holdAt) {
                // The first click of an unfinished pair is delivered as a plain click.
                if (press->followsClick) due[count++] = {holdAt, button, ButtonGesture::click};
                due[count++] = {holdAt, button, ButtonGesture::hold};
                press->didEmit = true;
            }
        }
    }
    if (count == 0) return {};

    // Collected in button order, so a stable sort by time alone breaks ties by button and keeps
    // a button's click before its hold. Insertion sort: stable, and the list is tiny.
    for (size_t i = 1; i < count; ++i) {
        TimedEvent moving = due[i];
        size_t j = i;
        for (; j > 0 && moving.at < due[j - 1].at; --j) due[j] = due[j - 1];
        due[j] = moving;
    }
    std::vector<ButtonGestureEvent> events;
    events.reserve(count);
    for (size_t i = 0; i < count; ++i) events.push_back({due[i].button, due[i].gesture});
    return events;
}

std::vector<ButtonGestureEvent> ButtonGestureRecognizer::handle(RemoteButton button, bool pressed,
                                                                double now, bool recognizesDouble,
                                                                bool recognizesHold) {
    std::vector<ButtonGestureEvent> events = advance(now);
    State &state = states_[button];

    if (pressed) {
        if (state.press) return events;   // repeated press edge: the first press stands
        const bool clickPending = state.pendingClickAt.has_value();
        if (clickPending && !recognizesDouble) events.push_back({button, ButtonGesture::click});
        bool didEmit = false;
        if (!recognizesDouble && !recognizesHold) {
            events.push_back({button, ButtonGesture::click});
            didEmit = true;
        }
        state.press = Press{now, recognizesDouble, recognizesHold, clickPending && recognizesDouble,
                            didEmit};
        state.pendingClickAt.reset();   // delivered above or taken over by this press
        return events;
    }

    if (!state.press) return events;
    const Press press = *state.press;
    state.press.reset();
    if (press.didEmit) return events;
    if (press.followsClick) {
        events.push_back({button, ButtonGesture::doubleClick});
    } else if (press.recognizesDouble) {
        state.pendingClickAt = now + doubleClickInterval_;
    } else {
        events.push_back({button, ButtonGesture::click});
    }
    return events;
}

std::optional<double> ButtonGestureRecognizer::nextDeadline() const {
    std::optional<double> earliest;
    auto consider = [&earliest](double at) {
        if (!earliest || at < *earliest) earliest = at;
    };
    for (const State &state : states_) {
        if (state.pendingClickAt) consider(*state.pendingClickAt);
        if (state.press && state.press->recognizesHold && !state.press->didEmit) {
            consider(state.press->beganAt + holdInterval_);
        }
    }
    return earliest;
}

void ButtonGestureRecognizer::reset() {
    states_ = {};
}

} // namespace kestrovane
