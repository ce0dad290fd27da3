#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/services/output/KeyboardEventPlan.h"
#include "app/services/output/MouseOutput.h"
#include "app/services/output/PushToTalkOutput.h"
#include "core/MappingAction.h"
#include "platform/EventPoster.h"

namespace kestrovane {

// The error of `ActionExecutor::execute`: its own, or the mouse output's for a click.
class ActionError {
public:
    ActionError(ExecutionError error) : value_(error) {}
    ActionError(MouseOutput::OutputError error) : value_(error) {}
    ActionError(ExecutionError::Value error) : value_(ExecutionError(error)) {}

    const std::variant<ExecutionError, MouseOutput::OutputError> &value() const { return value_; }
    LocalizedMessage message() const;
    std::string localizedDescription() const { return tr(message()); }
    friend bool operator==(const ActionError &a, const ActionError &b);

private:
    std::variant<ExecutionError, MouseOutput::OutputError> value_;
};

// Performs mapping actions as synthetic input: shortcuts, media keys, mouse clicks, the two
// toggles, and push-to-talk holds. Main thread only.
class ActionExecutor final : public PushToTalkOutput {
public:
    using ExecutionError = kestrovane::ExecutionError;
    using Release = std::function<std::expected<void, ExecutionError>()>;

    ActionExecutor(platform::EventPoster &poster, MouseOutput &mouseOutput)
        : poster_(poster), mouseOutput_(mouseOutput) {}
    // The kept release refers to this executor.
    ActionExecutor(const ActionExecutor &) = delete;
    ActionExecutor &operator=(const ActionExecutor &) = delete;

    std::function<void()> toggleSettings;
    std::function<void()> toggleMapping;

    std::expected<void, ActionError> execute(const MappingAction &action);
    std::expected<void, ExecutionError> beginPushToTalk(const KeyboardShortcut &shortcut) override;
    std::expected<void, ExecutionError> endPushToTalk() override;
    bool hasPendingPushToTalkRelease() const { return static_cast<bool>(pendingPushToTalkRelease_); }

    // What `execute` would post for `action` whatever keys are held, when that is a tap another
    // thread may post (a key without modifiers, a media key); none otherwise.
    std::optional<std::vector<platform::InputEvent>> expressOutput(const MappingAction &action);

    // One keyboard event for a plan, carrying the plan's modifiers plus `extraFlags`.
    std::expected<platform::KeyboardEvent, ExecutionError> event(const KeyboardEventPlan &plan,
                                                                uint64_t extraFlags);

private:
    std::expected<void, ExecutionError> tap(const KeyboardShortcut &shortcut);
    std::expected<void, ExecutionError> media(MediaAction action);
    std::expected<std::vector<platform::InputEvent>, ExecutionError> mediaEvents(MediaAction action);
    std::expected<std::vector<platform::InputEvent>, ExecutionError>
    events(std::span<const KeyboardEventPlan> plans, uint64_t extraFlags);
    // Posts key events; when they cannot be delivered, no key may stay held.
    std::expected<void, ExecutionError> postKeys(std::span<const platform::InputEvent> events,
                                                 bool retry);

    platform::EventPoster &poster_;
    MouseOutput &mouseOutput_;
    Release pendingPushToTalkRelease_;
};

} // namespace kestrovane
