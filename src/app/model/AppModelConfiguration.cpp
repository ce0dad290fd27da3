// The configuration draft: loading with its one-time clean-ups, saving, the mapping edits and
// shortcut recording with its conflict checks, and the start of the input test.
#include <cerrno>
#include <cmath>
#include <system_error>

#include <unistd.h>

#include "app/model/AppModel.h"
#include "app/model/AppModelInternal.h"

namespace kestrovane {

namespace {

// Moves the configuration between the file, the draft being edited and the copy the remote runs
// on. Edits change draft_; saveDraft makes it the running configuration at once and queues the
// write, and receiveSaveResult later confirms it or returns the remote to savedConfiguration_.
// Recording a shortcut stops capture, checks the result against the other mappings and the
// conflict detector, and saves it or holds it for the user's decision. After a failed load no save
// is accepted until a load succeeds.
constexpr RemoteButton conflictOrder[] = {RemoteButton::tv,        RemoteButton::siri,       RemoteButton::back,
                                          RemoteButton::playPause, RemoteButton::center,     RemoteButton::volumeUp,
                                          RemoteButton::volumeDown, RemoteButton::mute};

} // namespace

// The flag lives in migrationDefaults_ when there is one and otherwise in memory; a missing entry
// counts as not migrated.
bool AppModel::migrationFlag() const {
    if (migrationDefaults_) return migrationDefaults_->boolValue(migrationFlagKey).value_or(false);
    auto found = memoryDefaults_.find(migrationFlagKey);
    return found != memoryDefaults_.end() && found->second;
}

void AppModel::setMigrationFlag() {
    if (migrationDefaults_) {
        migrationDefaults_->setBool(migrationFlagKey, true);
    } else {
        memoryDefaults_[std::string(migrationFlagKey)] = true;
    }
}

void AppModel::loadConfiguration() {
    KR_CHANGE;
    // A write still queued would land after this read and undo it.
    ignoredWritesUpTo_ = configurationWriter_->lastQueued();
    // Results of these writes can still be delivered after the load. receiveSaveResult drops them
    // by comparing their generation with ignoredWritesUpTo_.
    if (ignoredWritesUpTo_ > 0) configurationWriter_->flush();
    // Leaves the draft and the running configuration as they were. loadFailed_ makes saveDraft
    // refuse, so the unreadable file is not overwritten.
    auto fail = [this](const ConfigurationStoreError &error) {
        loadFailed_ = true;
        writeLog("Kestrovane: configuration not loaded: " + error.description() +
                 " The file is kept as it is; no change is saved until it loads.");
        const LocalizedMessage message = msg("配置读取失败，原文件已保留：", error.localizedDescription());
        assign(storageErrorText_, std::optional(message));
        post(message);
    };

    auto loaded = store_.load();
    if (!loaded) return fail(loaded.error());
    AppConfiguration config = std::move(*loaded);
    logUnwritableConfigurationFolder();

    // The flag is set only once the changed file is saved. Setting it earlier would lose the
    // migration if the save failed.
    if (applyLegacyTVClickMigration(config)) {
        if (store_.save(config)) {
            setMigrationFlag();
        } else {
            // Undone by reading the file again; the next load tries once more.
            auto again = store_.load();
            if (!again) return fail(again.error());
            config = std::move(*again);
        }
    }
    AppConfiguration cleaned = config.removingLegacyVoice();
    if (cleaned != config) {
        config = std::move(cleaned);
        (void)store_.save(config);
    }

    // Waiting gestures and a held shortcut belong to the old configuration and must end before it
    // is replaced.
    cancelPendingGestures();
    releasePushToTalk();
    // Has to come before loadFailed_ is cleared below, as the message is meant only for a load
    // that follows a failed one.
    if (loadFailed_) post(msg("配置已重新读取"));
    savedConfiguration_ = config;
    setupCompletionWrite_.reset();
    assign(draft_, config);
    assign(runningConfiguration_, config);
    // The express plan compares this revision, so each replacement of the running configuration
    // has to raise it.
    ++runningConfigurationRevision_;
    assign(isPaused_, config.isPaused);
    assign(volumeVerification_, config.setupVolumeVerification.value_or(VolumeVerification::pending));
    assign(inputVerified_, false);
    // A volume check already settled skips the connection page even if set-up is unfinished; only
    // unfinished set-up with a pending check starts there.
    assign(step_, config.completedSetup || volumeVerification_ != VolumeVerification::pending ? SetupStep::mapping
                                                                                             : SetupStep::connection);
    loadFailed_ = false;
    assign(storageErrorText_, std::nullopt);
}

void AppModel::logUnwritableConfigurationFolder() const {
    const std::filesystem::path folder = store_.url.parent_path();
    // A folder still to be made is made by the first write; one that exists must take new files.
    if (::access(folder.c_str(), F_OK) != 0) return;
    if (::access(folder.c_str(), W_OK) == 0) return;
    writeLog("Kestrovane: the configuration folder \"" + folder.string() + "\" is not writable (" +
             std::error_code(errno, std::system_category()).message() + "); changes cannot be saved");
}

// Returns true only if it changed the configuration; the caller then saves it and sets the flag.
// With nothing to change the flag is set here, so a TV click that is later set to no action stays
// that way.
bool AppModel::applyLegacyTVClickMigration(AppConfiguration &configuration) {
    if (migrationFlag()) return false;
    auto found = configuration.globalMappings.find(RemoteButton::tv);
    if (found != configuration.globalMappings.end() && found->second.kind() == MappingAction::Kind::none) {
        found->second = MappingAction::mouseClick(MouseButton::left);
        return true;
    }
    setMigrationFlag();
    return false;
}

// True means the save was queued, not that it reached the disk. The new configuration already runs
// by then, and a failed write is undone in receiveSaveResult.
bool AppModel::saveDraft(bool completingSetup) {
    KR_CHANGE;
    if (loadFailed_) {
        post(msg("原配置读取失败，已保留原文件；请修复文件后重新读取"));
        return false;
    }
    AppConfiguration config = draft_;
    if (completingSetup) config.completedSetup = true;
    // An unchanged draft leaves waiting gestures and a held shortcut alone; a changed one must not
    // let them finish under new mappings.
    if (config != runningConfiguration_) {
        cancelPendingGestures();
        releasePushToTalk();
    }
    // The disk is the writer's: a drag of a slider queues dozens of saves, of which the writer
    // writes the last. Its verdict comes back through receiveSaveResult.
    configurationWriter_->save(config);
    assign(draft_, config);
    assign(runningConfiguration_, std::move(config));
    ++runningConfigurationRevision_;
    syncCapture();
    return true;
}

void AppModel::receiveSaveResult(uint64_t generation, const AppConfiguration &configuration,
                                 const ConfigurationWriter::Result &result) {
    KR_CHANGE;
    if (generation <= ignoredWritesUpTo_) return;   // queued before the file was read again
    // Only the last queued write speaks for the configuration now running.
    const bool latest = generation == configurationWriter_->lastQueued();
    if (result) {
        // Kept for older writes too, so a rollback goes to the last configuration that was
        // written: if write 5 succeeds and write 6 fails, the remote returns to the one from 5.
        savedConfiguration_ = configuration;
        lastConfigurationFailure_.reset();
        if (!latest) return;
        if (storageErrorText_ && !loadFailed_) {
            post(msg("配置已保存"));
            assign(storageErrorText_, std::nullopt);
        }
        // Set-up completes only when its configuration is on disk. The comparison is not for
        // equality because the writer may skip queued saves: a completion queued as 7 is also
        // settled by the success of 8.
        if (setupCompletionWrite_ && generation >= *setupCompletionWrite_) {
            setupCompletionWrite_.reset();
            completeSetup();
        }
        return;
    }
    const std::string failure = result.error().description();
    // The same failure is logged once until a write succeeds, while the user's message below
    // appears for each failed latest write.
    if (lastConfigurationFailure_ != failure) {
        lastConfigurationFailure_ = failure;
        writeLog("Kestrovane: configuration not saved: " + failure);
    }
    if (!latest) return;
    setupCompletionWrite_.reset();
    const LocalizedMessage message = msg("配置保存失败：", result.error().localizedDescription());
    assign(storageErrorText_, std::optional(message));
    post(message);
    // The draft keeps the edit; the remote goes back to what the file holds.
    if (runningConfiguration_ != savedConfiguration_) {
        cancelPendingGestures();
        releasePushToTalk();
        assign(runningConfiguration_, savedConfiguration_);
        ++runningConfigurationRevision_;
        syncCapture();
    }
}

// Changes only the draft; the caller has to save it. Without a profile ID the global mapping is
// edited.
void AppModel::setDraftMapping(const MappingAction &action, RemoteButton button,
                               const std::optional<std::string> &profileID, ButtonGesture gesture) {
    KR_CHANGE;
    if (!profileID) {
        draft_.setAction(action, button, gesture);
        announce();
        return;
    }
    for (AppProfile &profile : draft_.profiles) {
        if (profile.bundleID == *profileID) {
            profile.mappings[button] = action;
            announce();
            return;
        }
    }
    // A voice preset's profile enters the draft with its first edit, holding just that mapping. An
    // ID found neither in the draft nor among the presets changes nothing.
    for (const AppProfile &preset : AppProfile::voicePresets()) {
        if (preset.bundleID == *profileID) {
            draft_.profiles.push_back(AppProfile{preset.bundleID, preset.name, {{button, action}}});
            announce();
            return;
        }
    }
}

void AppModel::updateMouseSettings(const RemoteMouseSettings &settings) {
    KR_CHANGE;
    // Both ends of the range are allowed, and NaN or infinity is refused. One bad value rejects
    // the whole update: a tracking speed of 1.2 also discards a valid scroll speed.
    auto valid = [](double value) { return std::isfinite(value) && value >= 0 && value <= 1; };
    if (!valid(settings.trackingSpeed) || !valid(settings.scrollSpeed)) return;
    draft_.mouseSettings = settings;
    announce();
    (void)saveDraft(false);
}

void AppModel::setSecondaryClick(std::optional<ButtonGesture> gesture) {
    KR_CHANGE;
    cancelRecording();
    cancelPendingGestures();
    const MappingAction rightClick = MappingAction::mouseClick(MouseButton::right);
    // The right click is first taken off every gesture of the back button, so that it ends up on
    // one at most. A click returns to the button's default and the other gestures to no action; an
    // empty gesture leaves it switched off.
    for (ButtonGesture each : ButtonGesture::allCases) {
        if (draft_.configuredAction(RemoteButton::back, each) == rightClick) {
            draft_.setAction(each == ButtonGesture::click ? RemoteButton(RemoteButton::back).defaultAction()
                                                          : MappingAction::none(),
                             RemoteButton::back, each);
        }
    }
    if (gesture) draft_.setAction(rightClick, RemoteButton::back, *gesture);
    announce();
    (void)saveDraft(false);
}

std::optional<ButtonGesture> AppModel::secondaryClickGesture() const {
    const MappingAction rightClick = MappingAction::mouseClick(MouseButton::right);
    for (ButtonGesture each : ButtonGesture::allCases) {
        if (draft_.configuredAction(RemoteButton::back, each) == rightClick) return each;
    }
    return std::nullopt;
}

void AppModel::restoreSelectedMapping() {
    KR_CHANGE;
    if (selectedButton_ == RemoteButton::siri) return;
    cancelRecording();
    cancelPendingGestures();
    // The TV button's double click and hold are fixed, so there is nothing to restore for them.
    if (selectedButton_ == RemoteButton::tv && selectedGesture_ != ButtonGesture::click) return;
    // The default for a double click on back is the right click. setSecondaryClick also removes it
    // from whichever gesture had it before.
    if (selectedButton_ == RemoteButton::back && selectedGesture_ == ButtonGesture::doubleClick) {
        setSecondaryClick(ButtonGesture::doubleClick);
        return;
    }
    const MappingAction action =
        selectedGesture_ == ButtonGesture::click ? selectedButton_.defaultAction() : MappingAction::none();
    setDraftMapping(action, selectedButton_, selectedProfileID_, selectedGesture_);
    (void)saveDraft(false);
}

void AppModel::selectGesture(ButtonGesture gesture) {
    KR_CHANGE;
    // Recording stops even if the gesture is then refused, since its target was the earlier
    // selection.
    cancelRecording();
    if (selectedButton_ == RemoteButton::tv && gesture != ButtonGesture::click) return;
    assign(selectedGesture_, gesture);
}

// Returns false after posting the reason. The Siri button and the fixed TV gestures are tested
// first to give their own messages; canCustomize decides the rest, and a refusal that is not for
// the centre button gets the TV per-app message.
bool AppModel::allowMappingEdit(RemoteButton button, const std::optional<std::string> &profileID,
                                ButtonGesture gesture) {
    KR_CHANGE;
    auto refuse = [this](LocalizedMessage message) {
        post(std::move(message));
        return false;
    };
    if (button == RemoteButton::siri) return refuse(msg("侧边 Siri 仅使用固定预设，不支持自定义快捷键"));
    if (button == RemoteButton::tv && gesture == ButtonGesture::doubleClick) {
        return refuse(msg("TV 键双击固定为显示 / 隐藏 Kestrovane，不能修改"));
    }
    if (button == RemoteButton::tv && gesture == ButtonGesture::hold) {
        return refuse(msg("TV 键长按固定为解除 / 恢复映射，不能修改"));
    }
    if (button.canCustomize(profileID.has_value())) return true;
    if (button == RemoteButton::center) return refuse(msg("中央确认保留默认响应，不在此配置"));
    return refuse(msg("TV 键只支持全局映射，不能按应用单独设置"));
}

bool AppModel::canEditSelectedMapping() const { return selectedButton_.canCustomize(selectedProfileID_.has_value()); }

MappingAction AppModel::selectedAction() const {
    // The selected profile takes the place of the foreground app, so this gives the action that
    // would apply there.
    return draft_.resolvedAction(selectedButton_, selectedProfileID_, std::nullopt, selectedGesture_);
}

void AppModel::beginRecording() {
    KR_CHANGE;
    voiceTrial_.finish();
    if (!allowMappingEdit(selectedButton_, selectedProfileID_, selectedGesture_)) return;
    if (step_ != SetupStep::mapping || asleep_) return;
    if (isRecording_) return;
    assign(isTesting_, false);
    recordingTarget_ = RecordingTarget{selectedButton_, selectedProfileID_, selectedGesture_};
    // Must be set before syncCapture, which stops capture because of it. The recorder starts only
    // after that.
    assign(isRecording_, true);
    syncCapture();
    if (started_) recorder_->start();
    conflictDetector_->prepare();
}

void AppModel::cancelRecording() {
    KR_CHANGE;
    // Lets other edits call this freely: with no recording, conflict or pending shortcut it does
    // nothing, not even a capture sync.
    if (!isRecording_ && !shortcutConflict_ && !pendingShortcut_) return;
    assign(isRecording_, false);
    recordingTarget_.reset();
    pendingShortcut_.reset();
    assign(shortcutConflict_, std::nullopt);
    // Stopping reports nothing; a late report would find no recording anyway.
    recorder_->stop();
    syncCapture();
}

void AppModel::receiveRecordedShortcut(const std::optional<KeyboardShortcut> &shortcut) {
    KR_CHANGE;
    // A report that arrives after the recording was cancelled finds no target and is dropped.
    if (!isRecording_ || !recordingTarget_) return;
    assign(isRecording_, false);
    const RecordingTarget target = *recordingTarget_;
    recordingTarget_.reset();

    if (shortcut && target.button.canCustomize(target.profileID.has_value())) {
        std::optional<ShortcutConflict> conflict;
        // The first match in conflictOrder is the one reported, so the order matters when several
        // buttons send the same keys. The slot being recorded is skipped, as saving the same
        // shortcut again is no conflict.
        for (RemoteButton button : conflictOrder) {
            for (ButtonGesture gesture : ButtonGesture::allCases) {
                if (button == target.button && gesture == target.gesture) continue;
                auto existing = draft_.configuredAction(button, gesture).keyboardShortcut();
                if (existing && existing->keyCode == shortcut->keyCode && existing->modifiers == shortcut->modifiers) {
                    conflict = ShortcutConflict{*shortcut, "Kestrovane",
                                                tr(msg("已用于", button.title(), "的", gesture.title(),
                                                       "。保存后两处都会发送此按键。")),
                                                std::pair(button, gesture)};
                    break;
                }
            }
            if (conflict) break;
        }
        if (!conflict) conflict = conflictDetector_->conflict(*shortcut);
        // If the detector could not find out whether the shortcut is taken, this is treated like a
        // conflict, so the user decides and nothing is saved unasked.
        if (!conflict && conflictDetector_->errorMessage()) {
            conflict = ShortcutConflict{*shortcut, tr(msg("占用状态未确认")),
                                        *conflictDetector_->errorMessage() + tr(msg("。可以重新录入，或确认仍然保存。")),
                                        std::nullopt};
        }
        if (conflict) {
            // Nothing reaches the draft yet. The shortcut waits for savePendingShortcut or is
            // dropped by cancelRecording.
            pendingShortcut_ = PendingShortcut{*shortcut, target.button, target.profileID, target.gesture};
            assign(shortcutConflict_, conflict);
        } else {
            setDraftMapping(MappingAction::shortcut(*shortcut), target.button, target.profileID, target.gesture);
            (void)saveDraft(false);
        }
    }
    // An open conflict keeps capture stopped; otherwise this brings back the mode from before the
    // recording. An empty shortcut also ends here, with the mapping unchanged.
    syncCapture();
}

void AppModel::savePendingShortcut() {
    KR_CHANGE;
    assign(shortcutConflict_, std::nullopt);
    // Taken before the save so that a failed save leaves no conflict half-resolved.
    std::optional<PendingShortcut> pending = std::move(pendingShortcut_);
    // A moved-from optional still counts as holding a value, so it has to be reset explicitly, or
    // cancelRecording would go on seeing a pending shortcut.
    pendingShortcut_.reset();
    if (pending) {
        setDraftMapping(MappingAction::shortcut(pending->shortcut), pending->button, pending->profileID,
                        pending->gesture);
        (void)saveDraft(false);
    }
    syncCapture();
}

void AppModel::recordAgain() {
    KR_CHANGE;
    cancelRecording();
    beginRecording();
}

void AppModel::beginTesting() {
    KR_CHANGE;
    voiceTrial_.finish();
    if (isPaused_) {
        post(msg("映射已暂停，请恢复后再测试"));
        return;
    }
    if (step_ == SetupStep::mapping && permissions_.inputMonitoring && connected() && !asleep_) {
        // Set before cancelRecording, whose own sync then already sees the test and chooses
        // monitoring over mapping. The sync after it is still needed, because cancelRecording
        // returns early when nothing was being recorded.
        assign(isTesting_, true);
        cancelRecording();
        syncCapture();
        return;
    }
    post(msg("测试需要已连接的遥控器和输入监控权限"));
}

} // namespace kestrovane
