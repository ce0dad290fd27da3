/*
 * Turns a snapshot of the model into the text and flags of the voice tab. VoiceTabInputs::from
 * does the reading of the model; the functions after it work on that snapshot alone, and
 * deriveVoiceTab combines them into rows, menu items and card lines. Each text is picked by the
 * first test that holds, so the order of the tests is their priority.
 */
#include "app/views/dictation/VoiceTabState.h"

#include "app/model/AppModel.h"

namespace kestrovane {

VoiceTabInputs VoiceTabInputs::from(const AppModel &model, VoiceMicrophones microphones) {
    VoiceTabInputs inputs;
    inputs.draftSelection = model.draft().selectedVoicePresetID;
    inputs.runningSelection = model.runningConfiguration().selectedVoicePresetID;
    inputs.installed = model.installedVoicePresets();
    inputs.codexShortcut = model.codexVoiceShortcut();
    inputs.wisprFlowShortcutRead = model.wisprFlowVoiceShortcut().has_value();
    inputs.hasStorageError = model.storageErrorText().has_value();
    inputs.launchReminder = model.voiceAppLaunchReminder();
    inputs.primary = model.primaryVoicePresets();
    inputs.more = model.moreVoicePresets();
    inputs.draftVoiceActionIsNone = model.voiceAction(model.draft()).kind() == MappingAction::Kind::none;
    // Covers every case, installed or not, so rows and menu items both find their label here.
    for (VoiceShortcutPreset preset : VoiceShortcutPreset::allCases) {
        inputs.shortcutLabels.emplace(preset, model.voiceShortcutLabel(preset));
    }
    inputs.microphones = std::move(microphones);
    return inputs;
}

namespace {

bool isSelected(const VoiceTabInputs &inputs, VoiceShortcutPreset preset) {
    // A draft without a selection is an empty optional, unequal to any string, so no preset counts
    // as selected.
    return inputs.draftSelection == std::string(preset.rawValue());
}

std::string labelOf(const VoiceTabInputs &inputs, VoiceShortcutPreset preset) {
    auto found = inputs.shortcutLabels.find(preset);
    return found != inputs.shortcutLabels.end() ? found->second : std::string();
}

} // namespace

// Empty for three reasons: no saved ID, an ID that names no known preset, or a known preset that
// is not installed. voiceSummary looks at the ID again to tell the second from the others.
std::optional<VoiceShortcutPreset> installedVoiceSelection(const VoiceTabInputs &inputs) {
    if (!inputs.draftSelection) return std::nullopt;
    auto preset = VoiceShortcutPreset::fromRawValue(*inputs.draftSelection);
    if (!preset || !inputs.installed.contains(*preset)) return std::nullopt;
    return preset;
}

// Problems come before the selection state. A selected and saved Codex whose shortcut is not
// available therefore shows 待设置, not 当前使用.
LocalizedMessage voicePresetStatus(const VoiceTabInputs &inputs, VoiceShortcutPreset preset) {
    const bool selected = isSelected(inputs, preset);
    if (selected && inputs.launchReminder) return msg("未启动");
    if (preset == VoiceShortcutPreset::wisprFlow && !inputs.wisprFlowShortcutRead) return msg("未读取");
    if (preset == VoiceShortcutPreset::codex && inputs.codexShortcut.kind() != CodexVoiceShortcut::Kind::available) {
        return msg("待设置");
    }
    // Equal draft and running IDs mean the choice is already in force. With B in the draft and A
    // running, B falls through to 待保存.
    if (selected && inputs.runningSelection == inputs.draftSelection) return msg("当前使用");
    if (selected) return msg("待保存");
    if (preset == VoiceShortcutPreset::wisprFlow || preset == VoiceShortcutPreset::codex) {
        return msg("已读取 · 按住触发");
    }
    return msg("预设键位 · 按住触发");
}

LocalizedMessage voiceMicrophoneLabel(const VoiceMicrophones &microphones, VoiceShortcutPreset preset) {
    auto found = microphones.find(preset);
    // A missing entry means no read has covered this preset yet, which is distinct from a read
    // that found the device unavailable.
    if (found == microphones.end()) return msg("麦克风：未读取");
    const VoiceMicrophone &microphone = found->second;
    switch (microphone.kind()) {
    case VoiceMicrophone::Kind::device: return msg("麦克风：", microphone.name().value_or(std::string()));
    case VoiceMicrophone::Kind::systemDefault:
        if (microphone.name()) return msg("麦克风：系统默认（", *microphone.name(), "）");
        return msg("麦克风：系统默认");
    case VoiceMicrophone::Kind::automatic: return msg("麦克风：由应用自动选择");
    case VoiceMicrophone::Kind::unavailable: return msg("麦克风：所选设备不可用");
    }
    return msg("麦克风：未读取");
}

LocalizedMessage voiceSummary(const VoiceTabInputs &inputs) {
    // Comes first because after a failed save the draft's selection is not what is in force, so
    // text about it would mislead.
    if (inputs.hasStorageError) return msg("修改尚未保存，仍使用上次成功保存的快捷键配置。");
    if (inputs.installed.empty()) return msg("未检测到支持的语音应用或输入法");
    const auto selection = installedVoiceSelection(inputs);
    if (selection == VoiceShortcutPreset::wisprFlow && !inputs.wisprFlowShortcutRead) {
        return msg("请检查 Wispr Flow 快捷键，然后返回 Kestrovane。");
    }
    if (!selection) {
        // Only an ID that cannot be recognised gets this text; no ID, or a known preset that is
        // not installed, gets the plain request to choose.
        if (inputs.draftSelection && !VoiceShortcutPreset::fromRawValue(*inputs.draftSelection)) {
            return msg("无法识别已保存的应用，请重新选择；当前已暂停触发。");
        }
        return msg("请选择语音应用");
    }
    // Codex's summary is its own text, rendered in the active language by its owner.
    if (*selection == VoiceShortcutPreset::codex) return LocalizedMessage::verbatim(inputs.codexShortcut.summary());
    if (inputs.draftVoiceActionIsNone) return msg("尚未设置语音快捷键");
    return msg("按住 Siri 说话 → 松开 → 在下方查看文字");
}

VoiceTabState deriveVoiceTab(const VoiceTabInputs &inputs) {
    VoiceTabState state;
    for (VoiceShortcutPreset preset : inputs.primary) {
        state.rows.push_back({preset, isSelected(inputs, preset), preset.title(), voicePresetStatus(inputs, preset),
                              voiceMicrophoneLabel(inputs.microphones, preset), labelOf(inputs, preset)});
    }
    for (VoiceShortcutPreset preset : inputs.more) {
        state.moreItems.emplace_back(preset, preset.title() + " · " + labelOf(inputs, preset));
    }
    const auto selection = installedVoiceSelection(inputs);
    // Both fields are set together, and the view relies on this when it reads the button title
    // after testing only the reminder.
    if (inputs.launchReminder && selection) {
        state.launchReminder = inputs.launchReminder;
        state.launchButtonTitle = msg("启动 ", selection->title());
    }
    // A launch reminder takes the summary's place, except after a storage error, when the summary
    // is kept so that the error text appears as well.
    if (!inputs.launchReminder || inputs.hasStorageError) state.summary = voiceSummary(inputs);
    if (selection == VoiceShortcutPreset::codex) {
        state.codexHint = msg("测试语音时，先点击 Codex 的输入框。按住遥控器 Siri 键说话，松开后查看文字。");
    }
    if (selection) {
        auto microphone = inputs.microphones.find(*selection);
        // Only an unavailable device earns a warning on the card; a microphone not yet read shows
        // in its row alone.
        if (microphone != inputs.microphones.end() &&
            microphone->second.kind() == VoiceMicrophone::Kind::unavailable) {
            state.microphoneWarning = voiceMicrophoneLabel(inputs.microphones, *selection);
        }
    }
    return state;
}

} // namespace kestrovane
