/*
 * Runs one dictation test and the countdown that ends it. begin() opens the test, receive() and
 * setTriggerHeld() move or clear its deadline, and finish() empties the editor, notifies the
 * observers and calls onFinish. The countdown polls instead of being told: a tick compares its
 * clock with the session's deadline, then finishes the session or lowers the seconds left. The
 * `now` handed to the session must therefore come from the same uptime clock.
 */
#include "app/services/voice/VoiceTrialSession.h"

#include <cmath>
#include <vector>

namespace kestrovane {

VoiceTrialSession::Subscription VoiceTrialSession::subscribe(std::function<void()> observer) {
    return observers_.subscribe(std::move(observer));
}

void VoiceTrialSession::notify() { observers_.notify(); }

void VoiceTrialSession::setRemaining(std::optional<int> remaining) {
    if (remaining_ == remaining) {
        return;
    }
    remaining_ = remaining;
    notify();
}

void VoiceTrialSession::begin() {
    text_.clear();
    deadline_.reset();
    remaining_.reset();
    isComposing_ = false;
    triggerHeld_ = false;
    outputDuringHold_ = false;
    isActive_ = true;
    notify();
}

void VoiceTrialSession::finish() {
    if (!isActive_) {
        return;
    }
    // Lowered before the editor is touched: if clearing the text leads back into receive() or
    // finish(), those return at once.
    isActive_ = false;
    triggerHeld_ = false;
    outputDuringHold_ = false;
    text_.clear();
    deadline_.reset();
    remaining_.reset();
    isComposing_ = false;
    if (auto editor = editor_.lock()) {
        if (editor->isFirstResponder()) {
            editor->resignFirstResponder();
        }
        editor->setText({});
        editor->setEditable(false);
        editor->setSelectable(false);
    }
    notify();
    if (onFinish) {
        // The copy keeps the callable alive while it runs, even if it replaces or clears onFinish.
        auto callback = onFinish;
        callback();
    }
}

bool VoiceTrialSession::focusEditor() {
    auto editor = editor_.lock();
    if (!editor || !editor->hasWindow() || !editor->windowIsKey()) {
        return false;
    }
    // finish() leaves the editor read-only, so editing is switched on again before focus is asked
    // for.
    editor->setEditable(true);
    bool accepted = editor->makeFirstResponder();
    return accepted && editor->isFirstResponder();
}

void VoiceTrialSession::setTriggerHeld(bool held, double now) {
    if (!isActive_) {
        return;
    }
    triggerHeld_ = held;
    if (held) {
        deadline_.reset();
        remaining_.reset();
        outputDuringHold_ = false;
    } else if (outputDuringHold_) {
        // Judge what arrived during the hold as if it had just arrived.
        std::string current = text_;
        // triggerHeld_ is already false here, so receive() takes its released branches: settled
        // text with a release at 100.0 gives a deadline of 105.0 and 5 seconds left.
        receive(current, isComposing_, now);
        outputDuringHold_ = false;
    }
    notify();
}

namespace {
// Empty text counts as blank. Multi-byte spaces are matched as whole UTF-8 sequences, so a
// sequence cut off at the end of the text makes it not blank.
bool isBlank(const std::string &text) {
    // White space and line breaks, including the Unicode ones a text view may hand over.
    static const char *const multiByteSpaces[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
            continue;
        }
        bool matched = false;
        for (const char *space : multiByteSpaces) {
            std::string_view candidate(space);
            if (text.compare(i, candidate.size(), candidate) == 0) {
                i += candidate.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            return false;
        }
    }
    return true;
}
} // namespace

// Each new text restarts the full delay. During a hold, while composing or when the text is blank,
// there is no deadline and the test stays open.
void VoiceTrialSession::receive(const std::string &text, bool composing, double now) {
    if (!isActive_) {
        return;
    }
    text_ = text;
    isComposing_ = composing;
    if (triggerHeld_) {
        outputDuringHold_ = true;
        deadline_.reset();
        remaining_.reset();
    } else if (composing || isBlank(text)) {
        deadline_.reset();
        remaining_.reset();
    } else {
        deadline_ = now + autoFinishDelay;
        remaining_ = static_cast<int>(autoFinishDelay);
    }
    notify();
}

VoiceTrialCountdown::VoiceTrialCountdown(VoiceTrialSession &session,
                                         platform::Scheduler &scheduler,
                                         const platform::Clock &clock)
    : session_(session), scheduler_(scheduler), clock_(clock) {}

void VoiceTrialCountdown::start() {
    timer_ = scheduler_.scheduleRepeating(tickInterval, [this] { tick(); });
}

void VoiceTrialCountdown::tick() {
    if (!session_.isActive()) {
        stop();
        return;
    }
    auto deadline = session_.deadline();
    if (!deadline) {
        return;
    }
    double now = clock_.uptime();
    if (now >= *deadline) {
        // Stopped before finish(), so a countdown that onFinish starts again is not cancelled
        // here.
        stop();
        session_.finish();
        return;
    }
    // With a deadline of 105.0, 100.25 leaves 4.75 and shows 5; at 101.0 it shows 4.
    int left = static_cast<int>(std::ceil(*deadline - now));
    if (session_.remaining() != left) {
        session_.setRemaining(left);
    }
}

} // namespace kestrovane
