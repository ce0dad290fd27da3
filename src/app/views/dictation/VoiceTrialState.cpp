/*
 * Turns the test's state and the reminder flag into the strip's contents; a running test wins, so
 * with both set the header shows, not the hint.
 */
#include "app/views/dictation/VoiceTrialState.h"

namespace kestrovane {

VoiceTrialState deriveVoiceTrial(bool isActive, std::optional<int> remaining, const std::string &title,
                                 bool showsCodexReminder) {
    VoiceTrialState state;
    state.shown = isActive || showsCodexReminder;
    if (isActive) {
        state.top = VoiceTrialState::Top::header;
        state.textAreaHeight = VoiceTrialState::activeTextAreaHeight;
        state.header = msg(title, " · 试说一句");
        // Without a remaining time the header stands alone.
        if (remaining) state.countdown = std::to_string(*remaining) + "s";
    } else if (showsCodexReminder) {
        state.top = VoiceTrialState::Top::codexHint;
    }
    return state;
}

} // namespace kestrovane
