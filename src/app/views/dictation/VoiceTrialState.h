#pragma once

#include <optional>
#include <string>

#include "core/LocalizedMessage.h"

namespace kestrovane {

// What the voice test strip shows, from the test state and its two inputs.
struct VoiceTrialState {
    enum class Top { none, header, codexHint };

    Top top = Top::none;
    // Shown: the decorated box takes room; otherwise the strip is zero high.
    bool shown = false;
    int textAreaHeight = 0;
    std::optional<LocalizedMessage> header;   // "<title> · 试说一句"
    std::optional<std::string> countdown;     // "5s"

    static constexpr int activeTextAreaHeight = 54;

    friend bool operator==(const VoiceTrialState &, const VoiceTrialState &) = default;
};

VoiceTrialState deriveVoiceTrial(bool isActive, std::optional<int> remaining, const std::string &title,
                                 bool showsCodexReminder);

} // namespace kestrovane
