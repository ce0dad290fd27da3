// The voice applications: which are installed and running, their push-to-talk shortcuts, the
// presets the voice page shows, the user's choice, and the dictation test.
#include <algorithm>

#include "app/model/AppModel.h"
#include "app/model/AppModelInternal.h"

namespace kestrovane {

namespace {

// Order matters: primaryVoicePresets takes installed presets from the front until its two places
// are full, so later entries appear only when earlier ones are missing or the user chose them.
constexpr VoiceShortcutPreset defaultPresetOrder[] = {VoiceShortcutPreset::wisprFlow, VoiceShortcutPreset::doubao,
                                                      VoiceShortcutPreset::superwhisper, VoiceShortcutPreset::codex};
constexpr std::string_view doubaoSettingsID = "com.bytedance.inputmethod.doubaoime.settings";
constexpr std::string_view doubaoSettingsInBundle = "Contents/Applications/DoubaoImeSettings.app";
constexpr std::string_view doubaoSettingsInHome =
    "Library/Input Methods/DoubaoIme.app/Contents/Applications/DoubaoImeSettings.app";
constexpr std::string_view doubaoSettingsSystemWide =
    "/Library/Input Methods/DoubaoIme.app/Contents/Applications/DoubaoImeSettings.app";

// Gives no preset both for a missing id and for an id that matches no known preset, so callers
// that must tell the two apart have to test the id first, as voicePresetCanReceiveInput does.
std::optional<VoiceShortcutPreset> presetOf(const std::optional<std::string> &id) {
    return id ? VoiceShortcutPreset::fromRawValue(*id) : std::nullopt;
}

LocalizedMessage codexShortcutGuide() {
    return msg("打开「Codex 设置 → 听写 → 在其他应用中使用语音输入 → 语音输入快捷键」，录入组合键后返回 Kestrovane。");
}

} // namespace

void AppModel::refreshVoiceInstallations() {
    KR_CHANGE;
    assign(installedVoicePresets_, voiceInstallationCheck_());
    // Shortcuts are read only for installed applications. An uninstalled one is reset, so that a
    // shortcut read earlier does not stay in use.
    assign(codexVoiceShortcut_, installedVoicePresets_.contains(VoiceShortcutPreset::codex)
                                    ? codexShortcutRead_()
                                    : CodexVoiceShortcut::unreadable());
    assign(wisprFlowVoiceShortcut_, installedVoicePresets_.contains(VoiceShortcutPreset::wisprFlow)
                                        ? wisprFlowShortcutRead_()
                                        : std::nullopt);
    // Has to follow the update of installedVoicePresets_, because the stopped set is built by
    // walking it.
    refreshVoiceRunningState();
}

void AppModel::refreshVoiceRunningState() {
    KR_CHANGE;
    std::set<VoiceShortcutPreset> stopped;
    for (VoiceShortcutPreset preset : installedVoicePresets_) {
        // Doubao is never put in the stopped set, so being installed is enough for it to receive
        // input and it never triggers the launch reminder.
        if (preset != VoiceShortcutPreset::doubao && !voiceAppIsRunning_(preset)) stopped.insert(preset);
    }
    assign(stoppedVoicePresets_, std::move(stopped));
    // Judged by the running configuration, not the draft, since that is the one in effect. If its
    // application has gone, a held push-to-talk key must not stay down.
    if (!voicePresetCanReceiveInput(runningConfiguration_)) {
        releasePushToTalk();
        voiceTrial_.finish();
    }
}

bool AppModel::voicePresetCanReceiveInput(const AppConfiguration &configuration) const {
    // No selection counts as able to receive input, whereas an id that is unknown or not installed
    // does not.
    if (!configuration.selectedVoicePresetID) return true;
    auto preset = presetOf(configuration.selectedVoicePresetID);
    if (!preset || !installedVoicePresets_.contains(*preset)) return false;
    return !stoppedVoicePresets_.contains(*preset);
}

std::vector<VoiceShortcutPreset> AppModel::primaryVoicePresets() const {
    std::vector<VoiceShortcutPreset> candidates;
    for (const std::string &id : draft_.visibleVoicePresetIDs.value_or(std::vector<std::string>{})) {
        if (auto preset = VoiceShortcutPreset::fromRawValue(id)) candidates.push_back(*preset);
    }
    // The user's visible presets come first and the defaults fill what is left; the loop below
    // drops duplicates and uninstalled ones. With only Codex visible and all four installed, the
    // result is Codex and Wispr Flow.
    candidates.insert(candidates.end(), std::begin(defaultPresetOrder), std::end(defaultPresetOrder));
    std::vector<VoiceShortcutPreset> result;
    for (VoiceShortcutPreset preset : candidates) {
        if (result.size() == 2) break;
        if (installedVoicePresets_.contains(preset) && std::find(result.begin(), result.end(), preset) == result.end()) {
            result.push_back(preset);
        }
    }
    auto selected = presetOf(draft_.selectedVoicePresetID);
    // The selected preset must be among those shown, so it replaces the first entry if absent.
    // With Codex and Wispr Flow listed and Superwhisper selected, the result is Superwhisper and
    // Wispr Flow.
    if (selected && installedVoicePresets_.contains(*selected) && !result.empty() &&
        std::find(result.begin(), result.end(), *selected) == result.end()) {
        result.front() = *selected;
    }
    return result;
}

std::vector<VoiceShortcutPreset> AppModel::moreVoicePresets() const {
    const auto primary = primaryVoicePresets();
    std::vector<VoiceShortcutPreset> more;
    for (VoiceShortcutPreset preset : VoiceShortcutPreset::allCases) {
        if (installedVoicePresets_.contains(preset) && std::find(primary.begin(), primary.end(), preset) == primary.end()) {
            more.push_back(preset);
        }
    }
    return more;
}

void AppModel::selectVoicePreset(VoiceShortcutPreset preset) {
    KR_CHANGE;
    refreshVoiceInstallations();
    if (!installedVoicePresets_.contains(preset)) return;
    // Choosing the current preset again changes nothing, so an action the user has since given to
    // the Siri button is kept.
    if (draft_.selectedVoicePresetID == std::string(preset.rawValue())) return;
    // The trial, the recording and any held key belong to the old choice, so they end before the
    // draft changes.
    voiceTrial_.finish();
    cancelRecording();
    releasePushToTalk();
    setSelectedProfileID(std::nullopt);

    // Built while the draft still names the old selection, which is needed to find the place that
    // the new preset takes over.
    std::vector<VoiceShortcutPreset> list = primaryVoicePresets();
    if (std::find(list.begin(), list.end(), preset) == list.end()) {
        auto current = presetOf(draft_.selectedVoicePresetID);
        // The new preset takes the old one's place so the other stays put. With Wispr Flow and
        // Doubao shown and Doubao selected, picking Codex gives Wispr Flow and Codex. If the old
        // one is not listed, the first place is used.
        auto slot = current ? std::find(list.begin(), list.end(), *current) : list.end();
        if (slot != list.end()) {
            *slot = preset;
        } else if (!list.empty()) {
            list.front() = preset;
        } else {
            list.push_back(preset);
        }
    }
    std::vector<std::string> ids;
    for (VoiceShortcutPreset each : list) ids.emplace_back(each.rawValue());
    draft_.visibleVoicePresetIDs = std::move(ids);
    draft_.selectedVoicePresetID = std::string(preset.rawValue());
    auto shortcut = preset.shortcut();
    // Overwrites the click action of the Siri button. A preset without a shortcut of its own
    // clears it, leaving voiceAction to supply the shortcut read from the application for Codex or
    // Wispr Flow.
    draft_.setAction(shortcut ? MappingAction::pushToTalk(*shortcut) : MappingAction::none(), RemoteButton::siri,
                     ButtonGesture::click);
    announce();
    (void)saveDraft(false);
}

// For Codex and Wispr Flow the shortcut read from the application wins over the stored action, and
// an unread one gives no action instead of falling back to it. Other selections, or none, use the
// configured Siri click.
MappingAction AppModel::voiceAction(const AppConfiguration &configuration) const {
    const auto &id = configuration.selectedVoicePresetID;
    if (id == std::string(VoiceShortcutPreset(VoiceShortcutPreset::codex).rawValue())) {
        const auto &shortcut = codexVoiceShortcut_.shortcut();
        return codexVoiceShortcut_.kind() == CodexVoiceShortcut::Kind::available && shortcut
                   ? MappingAction::pushToTalk(*shortcut)
                   : MappingAction::none();
    }
    if (id == std::string(VoiceShortcutPreset(VoiceShortcutPreset::wisprFlow).rawValue())) {
        return wisprFlowVoiceShortcut_ ? MappingAction::pushToTalk(*wisprFlowVoiceShortcut_) : MappingAction::none();
    }
    return configuration.configuredAction(RemoteButton::siri, ButtonGesture::click);
}

std::string AppModel::voiceShortcutLabel(VoiceShortcutPreset preset) const {
    switch (preset) {
    case VoiceShortcutPreset::wisprFlow:
        return wisprFlowVoiceShortcut_ ? wisprFlowVoiceShortcut_->displayLabel() : tr(msg("未读取"));
    case VoiceShortcutPreset::codex:
        return codexVoiceShortcut_.kind() == CodexVoiceShortcut::Kind::available && codexVoiceShortcut_.shortcut()
                   ? codexVoiceShortcut_.shortcut()->displayLabel()
                   : tr(msg("待设置"));
    case VoiceShortcutPreset::doubao:
    case VoiceShortcutPreset::superwhisper: {
        auto shortcut = preset.shortcut();
        return shortcut ? KeyboardShortcut::displayShortcutLabel(tr(LocalizedMessage(shortcut->label))) : tr(msg("未设置"));
    }
    }
    return {};
}

std::optional<LocalizedMessage> AppModel::voiceAppLaunchReminder() const {
    auto selected = presetOf(draft_.selectedVoicePresetID);
    // The stopped set holds only installed presets, so an application that is not installed gives
    // no reminder.
    if (!selected || !stoppedVoicePresets_.contains(*selected)) return std::nullopt;
    return msg("请先启动 ", selected->title(), "，再按住遥控器 Siri 键说话。");
}

void AppModel::launchSelectedVoiceApp() {
    KR_CHANGE;
    refreshVoiceInstallations();
    auto selected = presetOf(draft_.selectedVoicePresetID);
    if (!selected || !stoppedVoicePresets_.contains(*selected)) return;
    const LocalizedMessage failure = msg("无法启动 ", selected->title(), "，请手动打开。");
    // Clears the failure left by an earlier attempt, so that it does not stay on screen during the
    // new one. Other messages are left alone.
    if (messageText_ == failure) setMessageText(std::nullopt);
    const VoiceShortcutPreset preset = *selected;
    // The launch runs later from the scheduler. weakly skips it if the model is gone by then and
    // otherwise opens a change scope, so the lambda captures values and takes the model as its
    // argument.
    scheduler_.post(weakly([preset, failure](AppModel &model) {
        auto location = model.voiceAppLocator_.applicationLocation(preset.rawValue());
        // A missing application, an unset opener and a failed launch all end in the same message.
        // The refresh after it runs either way and updates the stopped set.
        if (!location || !model.openApplication_ || !model.openApplication_(*location)) model.post(failure);
        model.refreshVoiceInstallations();
    }));
}

void AppModel::openVoiceSettings(VoiceShortcutPreset preset) {
    KR_CHANGE;
    voiceTrial_.finish();
    if (preset == VoiceShortcutPreset::codex) {
        openCodexSettings();
        return;
    }
    scheduler_.post(weakly([preset](AppModel &model) {
        const platform::VoiceAppLocator &locator = model.voiceAppLocator_;
        bool opened = false;
        if (preset == VoiceShortcutPreset::doubao) {
            // Candidates go from the most specific lookup to fixed paths: the settings application
            // itself, the copy inside the located input method, then the home and system-wide
            // locations.
            std::vector<std::filesystem::path> candidates;
            if (auto settings = locator.applicationLocation(doubaoSettingsID)) candidates.push_back(*settings);
            if (auto ime = locator.applicationLocation(DoubaoInputMethod::bundleID)) {
                candidates.push_back(*ime / doubaoSettingsInBundle);
            }
            candidates.push_back(model.environment_.homeDirectory() / doubaoSettingsInHome);
            candidates.emplace_back(doubaoSettingsSystemWide);
            for (const auto &candidate : candidates) {
                // A path counts only if the bundle there has the expected identifier. The first
                // match ends the search even if opening it fails, so a second copy is not tried.
                if (locator.bundleIdentifier(candidate) != std::string(doubaoSettingsID)) continue;
                opened = model.openApplication_ && model.openApplication_(candidate);
                break;
            }
        } else if (locator.applicationLocation(preset.rawValue())) {
            const std::string url = preset == VoiceShortcutPreset::wisprFlow ? "wispr-flow://open/settings"
                                                                             : "superwhisper://settings";
            opened = model.workspace_.openURL(url);
        }
        if (!opened) model.post(msg("无法打开语音应用设置，请从该应用的菜单打开设置。"));
    }));
}

void AppModel::openCodexSettings() {
    KR_CHANGE;
    voiceTrial_.finish();
    if (!voiceAppLocator_.applicationLocation(VoiceShortcutPreset(VoiceShortcutPreset::codex).rawValue())) {
        post(msg("未找到 Codex，请先安装。"));
        return;
    }
    post(codexShortcutGuide());
    if (!workspace_.openURL("codex://settings")) {
        // Posted through the scheduler, so the manual instructions arrive after the guide already
        // shown above.
        scheduler_.post(weakly([](AppModel &model) {
            model.post(msg("请手动打开「Codex 设置 → 听写 → 在其他应用中使用语音输入 → 语音输入快捷键」，录入组合键后返回 Kestrovane。"));
        }));
    }
}

bool AppModel::showsCodexTrialReminder() const {
    // Asked on every model change: the cheapest test, a held Siri button, goes first.
    if (!pressedButtons_.contains(RemoteButton::siri)) return false;
    if (step_ != SetupStep::mapping) return false;
    // Reads the running configuration, because a held button acts on that and not on unsaved
    // edits.
    const auto &selected = runningConfiguration_.selectedVoicePresetID;
    if (!selected || *selected != VoiceShortcutPreset(VoiceShortcutPreset::codex).rawValue()) return false;
    if (!installedVoicePresets_.contains(VoiceShortcutPreset::codex)) return false;
    if (!settingsWindowIsFocused || !settingsWindowIsFocused()) return false;
    return runtimePolicy(remoteStatus_.isExclusive).isActive();
}

bool AppModel::canStartVoiceTrial() const {
    if (step_ != SetupStep::mapping) return false;
    auto selected = presetOf(draft_.selectedVoicePresetID);
    if (!selected || !selected->supportsTextTrial()) return false;
    if (storageErrorText_) return false;
    // While the draft and the running configuration name different presets, a trial would exercise
    // an application other than the one shown as selected.
    if (draft_.selectedVoicePresetID != runningConfiguration_.selectedVoicePresetID) return false;
    if (!voicePresetCanReceiveInput(runningConfiguration_)) return false;
    // Catches Codex or Wispr Flow when no shortcut could be read, since voiceAction then returns
    // no action.
    if (voiceAction(draft_).kind() == MappingAction::Kind::none) return false;
    return runtimePolicy(remoteStatus_.isExclusive).isActive();
}

bool AppModel::beginVoiceTrial() {
    KR_CHANGE;
    refreshVoiceInstallations();
    // The refresh comes first so that the check uses current installations and running states. A
    // trial already under way is left as it is and the call returns false.
    if (!canStartVoiceTrial() || voiceTrial_.isActive()) return false;
    // Gestures, held keys, pointer movement and inertia are cleared before the trial begins, so
    // that leftover input does not run into it.
    cancelPendingGestures();
    releasePushToTalk();
    pointerState_.cancel();
    inertiaDriver().stop();
    mouseOutput_->reset();
    voiceTrial_.begin();
    syncTouchCapture();
    // Before the model has started, the trial counts as begun without the editor taking focus.
    // After that, failing to focus the editor ends the trial again, so a false result leaves none
    // running from this call.
    if (!started_) return true;
    if (voiceTrial_.focusEditor()) return true;
    voiceTrial_.finish();
    return false;
}

} // namespace kestrovane
