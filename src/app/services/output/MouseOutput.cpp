/*
 * Turns a batch of pointer actions into platform mouse events and posts them together. The planner
 * converts the actions into steps from the cursor position, the displays, the uptime and the
 * double-click interval, and makeEvent converts each step into one event. The whole batch is built
 * before anything is posted, so a step that cannot be built means nothing goes out. The planner
 * carries scroll remainders and the last click from call to call, so losing permission or failing
 * to post resets it.
 */
#include "app/services/output/MouseOutput.h"

#include <cmath>
#include <limits>

namespace kestrovane {

namespace {

using platform::MouseEventType;

// Nearest integer, halves away from zero, saturated to the 64-bit range (NaN gives 0).
int64_t roundedDelta(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::round(value);
    // A double holds 2^63 exactly but not the largest int64_t, so the upper test uses >=. The
    // lower one is strict because -2^63 itself still fits.
    constexpr double limit = 9223372036854775808.0;   // 2^63
    if (rounded >= limit) return std::numeric_limits<int64_t>::max();
    if (rounded < -limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

std::optional<platform::MouseEvent> makeEvent(platform::EventPoster &poster, const MouseEventStep &step) {
    if (const auto *move = step.as<MouseEventStep::Move>()) {
        auto event = poster.createMouseEvent(MouseEventType::mouseMoved, move->to, 0);
        if (event) {
            event->deltaX = roundedDelta(move->deltaX);
            event->deltaY = roundedDelta(move->deltaY);
        }
        return event;
    }
    if (const auto *scroll = step.as<MouseEventStep::Scroll>()) {
        // The vertical amount goes first here, the reverse of the order in Scroll; swapping them
        // would turn vertical scrolling sideways.
        return poster.createScrollWheelEvent(scroll->deltaY, scroll->deltaX);
    }
    // Move and Scroll are ruled out above, so the pointer is not null.
    const auto &button = *step.as<MouseEventStep::Button>();
    bool left = button.button == MouseButton::left;
    MouseEventType type = left ? (button.isDown ? MouseEventType::leftMouseDown : MouseEventType::leftMouseUp)
                               : (button.isDown ? MouseEventType::rightMouseDown : MouseEventType::rightMouseUp);
    auto event = poster.createMouseEvent(type, button.at, left ? 0 : 1);
    if (event) event->clickState = button.clickCount;
    return event;
}

} // namespace

LocalizedMessage MouseOutput::OutputError::message() const {
    switch (value_) {
    case permissionRequired: return LocalizedMessage(KR_KEY("需要辅助功能权限"));
    case eventCreationFailed: return LocalizedMessage(KR_KEY("无法创建完整鼠标事件"));
    case postingFailed: return LocalizedMessage(KR_KEY("鼠标事件发送失败"));
    }
    return {};
}

std::expected<void, MouseOutput::OutputError> MouseOutput::perform(std::span<const PointerAction> actions) {
    // An empty batch succeeds even without permission and leaves the planner as it was.
    if (actions.empty()) return {};
    if (!poster_.isAccessibilityTrusted()) {
        planner_.reset();
        return std::unexpected(OutputError::permissionRequired);
    }
    std::optional<platform::Point> cursor = poster_.cursorLocation();
    if (!cursor) return std::unexpected(OutputError::eventCreationFailed);
    std::vector<platform::Rect> displays = poster_.displayBounds();
    double timestamp = clock_.uptime();
    double interval = poster_.doubleClickInterval();

    std::vector<MouseEventStep> steps = planner_.plan(actions, *cursor, displays, timestamp, interval);

    // Read once, so all events of the batch carry the same modifier flags.
    uint64_t flags = poster_.flagsState();
    events_.clear();
    events_.reserve(steps.size());
    for (const MouseEventStep &step : steps) {
        std::optional<platform::MouseEvent> event = makeEvent(poster_, step);
        if (!event) return std::unexpected(OutputError::eventCreationFailed);
        event->flags = flags;
        events_.emplace_back(*event);
    }

    // Permission can be withdrawn while the batch is being built, so it is checked again just
    // before posting.
    if (!poster_.isAccessibilityTrusted()) {
        planner_.reset();
        return std::unexpected(OutputError::permissionRequired);
    }
    if (!events_.empty() && !poster_.post(events_)) {
        // Part of the batch may have gone out (a button down without its up): a recreated
        // pointer holds nothing, and the plan's clicks and remainders start over.
        poster_.resetPointer();
        planner_.reset();
        return std::unexpected(OutputError::postingFailed);
    }
    return {};
}

} // namespace kestrovane
