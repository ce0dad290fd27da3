#pragma once

#include <expected>
#include <span>
#include <string>

#include "app/services/output/MouseEventPlanner.h"
#include "app/services/output/PointerAction.h"
#include "core/LocalizedMessage.h"
#include "platform/Clock.h"
#include "platform/EventPoster.h"

namespace kestrovane {

// Posts pointer moves, scrolls and clicks. Shared by the touch pointer, the scroll inertia and
// the action executor's mouse clicks. Main thread only.
class MouseOutput final {
public:
    class OutputError {
    public:
        // postingFailed: the events were built but could not be delivered.
        enum Value : uint8_t { permissionRequired, eventCreationFailed, postingFailed };
        constexpr OutputError(Value value) : value_(value) {}
        constexpr operator Value() const { return value_; }
        LocalizedMessage message() const;
        std::string localizedDescription() const { return tr(message()); }

    private:
        Value value_;
    };

    MouseOutput(platform::EventPoster &poster, const platform::Clock &clock)
        : poster_(poster), clock_(clock) {}

    std::expected<void, OutputError> perform(std::span<const PointerAction> actions);
    std::expected<void, OutputError> perform(std::initializer_list<PointerAction> actions) {
        return perform(std::span<const PointerAction>(actions.begin(), actions.size()));
    }
    void reset() { planner_.reset(); }
    const MouseEventPlanner &planner() const { return planner_; }

private:
    platform::EventPoster &poster_;
    const platform::Clock &clock_;
    MouseEventPlanner planner_;
    std::vector<platform::InputEvent> events_;   // reused between calls
};

} // namespace kestrovane
