#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "core/ObserverList.h"

namespace kestrovane {

// The test panel's text view as the session drives it. The panel owns it; the session only
// holds it weakly.
class VoiceTrialEditor {
public:
    virtual ~VoiceTrialEditor() = default;
    virtual bool hasWindow() const = 0;
    virtual bool windowIsKey() const = 0;
    virtual bool isFirstResponder() const = 0;
    // Clears the window's first responder.
    virtual void resignFirstResponder() = 0;
    // Asks the window to focus the editor; false when the window refused.
    virtual bool makeFirstResponder() = 0;
    virtual void setText(const std::string &text) = 0;
    virtual void setEditable(bool editable) = 0;
    virtual void setSelectable(bool selectable) = 0;
};

// One dictation test: the text typed into the panel by the voice application, whether the
// push-to-talk trigger is held, and when the test ends by itself (5 s after settled text while
// the trigger is up). Times are uptimes passed in by the callers.
class VoiceTrialSession final {
public:
    static constexpr double autoFinishDelay = 5.0;

    using Subscription = kestrovane::Subscription;

    VoiceTrialSession() = default;
    VoiceTrialSession(const VoiceTrialSession &) = delete;
    VoiceTrialSession &operator=(const VoiceTrialSession &) = delete;

    // Called after each operation that changed a published field.
    [[nodiscard]] Subscription subscribe(std::function<void()> observer);

    bool isActive() const { return isActive_; }
    const std::string &text() const { return text_; }
    bool isComposing() const { return isComposing_; }
    std::optional<int> remaining() const { return remaining_; }
    std::optional<double> deadline() const { return deadline_; }
    bool triggerHeld() const { return triggerHeld_; }
    bool outputDuringHold() const { return outputDuringHold_; }

    // The countdown lowers this as time passes.
    void setRemaining(std::optional<int> remaining);
    void setEditor(std::weak_ptr<VoiceTrialEditor> editor) { editor_ = std::move(editor); }

    std::function<void()> onFinish;

    void begin();
    // Ends a running test; does nothing when none runs.
    void finish();
    // Focuses the editor when its window is key; true when it became first responder.
    bool focusEditor();
    void setTriggerHeld(bool held, double now);
    // The editor's whole text and whether it still holds marked (composing) text.
    void receive(const std::string &text, bool composing, double now);

private:
    void notify();

    bool isActive_ = false;
    std::string text_;
    bool isComposing_ = false;
    std::optional<int> remaining_;
    std::optional<double> deadline_;
    bool triggerHeld_ = false;
    bool outputDuringHold_ = false;
    std::weak_ptr<VoiceTrialEditor> editor_;
    ObserverList<> observers_;
};

// The panel's countdown: while a test runs, every 250 ms it ends the test at its deadline or
// lowers `remaining` to the whole seconds left, rounded up.
class VoiceTrialCountdown final {
public:
    static constexpr double tickInterval = 0.25;

    VoiceTrialCountdown(VoiceTrialSession &session, platform::Scheduler &scheduler,
                        const platform::Clock &clock);

    // Starts ticking (again); stops by itself once the test is over.
    void start();
    void stop() { timer_.cancel(); }
    bool isRunning() const { return timer_.isActive(); }
    void tick();

private:
    VoiceTrialSession &session_;
    platform::Scheduler &scheduler_;
    const platform::Clock &clock_;
    platform::TimerHandle timer_;
};

} // namespace kestrovane
