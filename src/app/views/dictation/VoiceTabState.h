#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/services/voice/CodexVoiceShortcut.h"
#include "app/services/voice/VoiceMicrophone.h"
#include "app/views/dictation/VoiceMicrophoneReader.h"
#include "core/LocalizedMessage.h"
#include "core/VoiceShortcutPreset.h"

namespace kestrovane {

class AppModel;

// What the voice tab reads of the model, gathered once per refresh so the decisions below are
// plain functions of it.
struct VoiceTabInputs {
    std::optional<std::string> draftSelection;     // the draft's selectedVoicePresetID
    std::optional<std::string> runningSelection;   // the running configuration's
    std::set<VoiceShortcutPreset> installed;
    CodexVoiceShortcut codexShortcut = CodexVoiceShortcut::unreadable();
    bool wisprFlowShortcutRead = false;
    bool hasStorageError = false;
    std::optional<LocalizedMessage> launchReminder;
    std::vector<VoiceShortcutPreset> primary;
    std::vector<VoiceShortcutPreset> more;
    bool draftVoiceActionIsNone = false;
    // The model's shortcut label of each installed preset, in the active language.
    std::map<VoiceShortcutPreset, std::string> shortcutLabels;
    VoiceMicrophones microphones;

    static VoiceTabInputs from(const AppModel &model, VoiceMicrophones microphones);
};

// One row of the preset list.
struct VoicePresetRow {
    VoiceShortcutPreset preset;
    bool selected = false;
    std::string title;           // the preset's own title, active language
    LocalizedMessage status;
    LocalizedMessage microphone;
    std::string shortcutLabel;   // the model's, active language
};

// Everything the voice tab shows, in the order it shows it.
struct VoiceTabState {
    std::vector<VoicePresetRow> rows;
    // The "more apps" menu items (preset, "title · shortcut"); none: the refresh button instead.
    std::vector<std::pair<VoiceShortcutPreset, std::string>> moreItems;
    // The card's lines, each absent when it is not shown.
    std::optional<LocalizedMessage> launchReminder;
    std::optional<LocalizedMessage> launchButtonTitle;
    std::optional<LocalizedMessage> summary;
    std::optional<LocalizedMessage> codexHint;
    std::optional<LocalizedMessage> microphoneWarning;
};

// The draft's preset when it names one that is installed.
std::optional<VoiceShortcutPreset> installedVoiceSelection(const VoiceTabInputs &inputs);
LocalizedMessage voicePresetStatus(const VoiceTabInputs &inputs, VoiceShortcutPreset preset);
LocalizedMessage voiceMicrophoneLabel(const VoiceMicrophones &microphones, VoiceShortcutPreset preset);
LocalizedMessage voiceSummary(const VoiceTabInputs &inputs);
VoiceTabState deriveVoiceTab(const VoiceTabInputs &inputs);

} // namespace kestrovane
