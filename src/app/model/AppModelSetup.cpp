// The setup flow: the two pages, the checks that gate them, the status line, and the reactions
// to permissions, the capture status, the volume and the loss of the remote.
#include "app/model/AppModel.h"
#include "app/model/AppModelInternal.h"

namespace kestrovane {

namespace {

// The wording doubles as state: isAwaitingReconnect recognises the waiting condition by comparing
// messageText_ with this text, so post and compare it only through this function.
LocalizedMessage reconnectNotice() { return msg("遥控器连接已断开，等待自动重连"); }
LocalizedMessage setupDisconnectNotice() { return msg("遥控器连接已断开，请在连接页重新连接"); }

} // namespace

// systemConnectionConfirmed_ is only the user's word, so a true result does not prove that a
// remote is visible. Code that needs a real one tests bluetooth_ or interfaceCount itself.
bool AppModel::connected() const {
    return bluetooth_.has_value() || systemConnectionConfirmed_ || remoteStatus_.interfaceCount > 0;
}

SetupReadiness AppModel::readiness() const {
    return SetupReadiness{connected(), volumeVerification_, permissions_, inputVerified_};
}

// Bluetooth being off overrides everything else. A Bluetooth error alone does not block: with
// bluetoothError_ set and one interface present, the third test still returns true.
bool AppModel::canContinueToPermissions() const {
    if (bluetoothPoweredOff_) return false;
    if (bluetooth_ && !bluetoothError_) return true;
    if (remoteStatus_.interfaceCount > 0) return true;
    return readiness().canContinueToPermissions();
}

// The order ranks the stages: an open reset guide hides even a working connection, and a volume
// state other than pending, deferred included, counts as verified.
ConnectionStage AppModel::connectionStage() const {
    if (resetGuideExpanded_) return ConnectionStage::reset;
    if (!connected()) return ConnectionStage::pairing;
    if (volumeVerification_ == VolumeVerification::pending) return ConnectionStage::verifying;
    return ConnectionStage::verified;
}

std::string AppModel::connectionMenuTitle() const {
    if (!bluetooth_ && remoteStatus_.interfaceCount < 1) {
        return tr(connected() ? msg("连接已手动确认 · 待验证") : msg("未连接遥控器"));
    }
    std::string name;
    if (bluetooth_) {
        name = bluetooth_->name;
    } else if (remoteStatus_.name) {
        name = *remoteStatus_.name;
    } else {
        name = tr(msg("遥控器"));
    }
    return tr(msg("已连接 · ", name));
}

bool AppModel::isAwaitingReconnect() const { return messageText_ == reconnectNotice(); }

bool AppModel::keepsMappingOnConnectionPage() const {
    return step_ == SetupStep::connection && runningConfiguration_.completedSetup && connected() &&
           permissions_.allGranted() && !bluetoothPoweredOff_ && !asleep_ && !isPaused_ && !isRecording_ &&
           !shortcutConflict_ && !isTesting_;
}

// A storage error outranks the rest, then a message posted for the page now showing, then a hint
// for the next step. A message whose messageStep_ is another page stays hidden.
std::string AppModel::footerMessage() const {
    if (storageErrorText_) {
        return tr(step_ == SetupStep::mapping ? msg("有未保存的更改") : msg("请先处理上方的配置问题"));
    }
    if (messageStep_ == step_ && messageText_) return tr(*messageText_);
    if (step_ == SetupStep::mapping) {
        const std::string suffix = permissions_.accessibility ? std::string() : tr(msg("；键盘输出还需辅助功能权限"));
        if (!permissions_.inputMonitoring) return tr(msg("请授予输入监控权限，再按返回键验证")) + suffix;
        if (!inputVerified_) return tr(msg("请按返回键验证输入")) + suffix;
        return tr(permissions_.accessibility ? msg("修改会自动保存；可测试实体按键后完成设置")
                                             : msg("输入验证通过；启用键盘映射还需辅助功能权限"));
    }
    return tr(msg("连接遥控器后，继续验证实体按键"));
}

std::string AppModel::lastInputDescription() const {
    return lastInputEvent_ ? lastInputEvent_->text() : tr(msg("尚未收到按键"));
}

LocalizedMessage AppModel::backKeyConfirmation(const PermissionSnapshot &permissions) const {
    return permissions.accessibility ? msg("已收到返回键，可以继续配置") : msg("已收到返回键；启用键盘映射还需辅助功能权限");
}

void AppModel::receiveSystemVolume(double volume, SystemVolumeSource source) {
    KR_CHANGE;
    assign(systemVolume_, std::optional(volume));
    assign(volumePreviewLevel_, volume);
    switch (source) {
    case SystemVolumeSource::initial: hasReceivedVolumeSample_ = true; return;
    case SystemVolumeSource::outputDeviceChanged:
    case SystemVolumeSource::appInitiated: return;
    case SystemVolumeSource::external: break;
    }
    // Without an initial sample, the first external value only sets the baseline, since nothing
    // shows that it is a change. If 0.4 arrives first and 0.5 next, only the second can confirm
    // the check.
    if (!hasReceivedVolumeSample_) {
        hasReceivedVolumeSample_ = true;
        return;
    }
    // Narrower than connected(): the user's own confirmation does not count, so a volume change
    // without a detected remote cannot pass the check.
    const bool remotePresent = bluetooth_.has_value() || remoteStatus_.interfaceCount > 0;
    if (step_ == SetupStep::connection && volumeVerification_ == VolumeVerification::pending && remotePresent) {
        assign(volumeVerification_, VolumeVerification::confirmed);
        syncCapture();
        post(msg("已检测到音量变化，验证通过"));
    }
}

void AppModel::navigate(SetupStep to, bool whileOffline) {
    KR_CHANGE;
    voiceTrial_.finish();
    const bool canContinue = canContinueToPermissions();
    // Once setup has been completed, the mapping page opens even without a remote. A refusal
    // returns before the step, held keys or capture are touched.
    if (to == SetupStep::mapping && !canContinue && !runningConfiguration_.completedSetup) {
        post(msg("请先连接遥控器"));
        return;
    }
    if (to == SetupStep::mapping && step_ == SetupStep::connection && canContinue) {
        // Moving on with the volume unchecked turns pending into deferred, while confirmed stays.
        // The save result is ignored below, so a failed save does not stop the page change.
        if (volumeVerification_ == VolumeVerification::pending) assign(volumeVerification_, VolumeVerification::deferred);
        draft_.setupVolumeVerification = volumeVerification_;
        announce();
        (void)saveDraft(false);
    }
    showingConnectionWhileOffline_ = whileOffline;
    assign(step_, to);
    // Held output, pending gestures, a key test and a recording all end with the page change.
    // syncCapture comes last so that it runs with the new step and the cleared states.
    releasePushToTalk();
    cancelPendingGestures();
    if (to == SetupStep::mapping) bluetoothDiscoveryService_->stop();
    assign(isTesting_, false);
    cancelRecording();
    syncCapture();
}

void AppModel::finishSetup() {
    KR_CHANGE;
    // A deferred volume check is enough here, but connected() may rest on the user's word, so a
    // live interface is required separately.
    const bool allowed = connected() && volumeVerification_ != VolumeVerification::pending &&
                         permissions_.allGranted() && inputVerified_ && remoteStatus_.interfaceCount >= 1 &&
                         !asleep_ && !isRecording_ && !isTesting_;
    if (!allowed) {
        post(msg("请连接遥控器、授予两项权限并按返回键验证后再完成设置"));
        return;
    }
    if (!saveDraft(true)) return;
    // Read straight after saveDraft succeeds, so that the remembered write is the one just queued
    // and not a later one.
    setupCompletionWrite_ = configurationWriter_->lastQueued();
}

void AppModel::completeSetup() {
    assign(step_, SetupStep::mapping);
    syncCapture();
    post(msg("设置已完成"));
}

void AppModel::reconnect() {
    KR_CHANGE;
    if (!started_ || asleep_) return;
    const RemoteCaptureMode before = captureMode_;
    receivePermissions(permissionProbe_.snapshot());
    if (started_ && !asleep_) requestBluetoothReport();
    syncCapture();
    // Retry only if capture is not stopped and the calls above left the mode alone. Going from
    // stopped to another mode, for example, sends no retry on top.
    if (captureMode_ != RemoteCaptureMode::stopped && captureMode_ == before) remoteService_->retry();
}

bool AppModel::openPermissionSettings(AppPermission permission, const std::function<bool(AppPermission)> &opener) {
    KR_CHANGE;
    const std::string url(permission.settingsURL());
    const bool opened = opener ? opener(permission) : workspace_.openURL(url);
    if (opened) return true;
    // No desktop setting grants these permissions: the help page does, so say where it is.
    if (const auto help = workspace_.helpFile(url)) {
        post(msg("无法打开设备权限说明，请用浏览器打开 ", *help));
    } else {
        post(msg("无法打开系统隐私设置，请手动打开系统设置"));
    }
    return false;
}

void AppModel::openBluetoothSettings(const std::optional<std::string> &name) {
    KR_CHANGE;
    bluetoothDiscoveryService_->stop();
    if (name) {
        post(msg("请在系统蓝牙设置中选择“", *name, "”并点连接；完成后返回此处确认连接状态"));
    } else {
        post(msg("请在系统蓝牙设置的“附近设备”中找到遥控器（可能显示为“Bluetooth Device”）并点连接；返回后确认状态"));
    }
    if (!workspace_.openURL(std::string(platform::settings::bluetoothURL))) {
        post(msg("无法打开蓝牙设置，请手动打开系统设置"));
    }
}

void AppModel::receivePermissions(const PermissionSnapshot &snapshot) {
    KR_CHANGE;
    if (!snapshot.allGranted()) voiceTrial_.finish();
    const PermissionSnapshot old = permissions_;
    // Must be worked out before permissions_ changes, because the message on screen was built from
    // the old snapshot.
    const bool showsConfirmation = step_ == SetupStep::mapping && messageStep_ == step_ && inputVerified_ &&
                                   messageText_ == backKeyConfirmation(old);
    // One loss is enough, even if the other permission was gained in the same snapshot. The input
    // check is then void and the back key has to be pressed again.
    const bool lost = (old.inputMonitoring && !snapshot.inputMonitoring) || (old.accessibility && !snapshot.accessibility);
    assign(permissions_, snapshot);
    if (lost) {
        assign(inputVerified_, false);
        cancelRecording();
        assign(isTesting_, false);
        post(msg("权限已变更，请重新授权并验证返回键"));
    } else if (showsConfirmation) {
        LocalizedMessage confirmation = backKeyConfirmation(snapshot);
        if (messageText_ != confirmation) post(std::move(confirmation));
    }
    syncCapture();
}

void AppModel::confirmSystemConnection() {
    KR_CHANGE;
    assign(systemConnectionConfirmed_, true);
    post(msg("已记录你在系统蓝牙设置中的连接确认，下一步仍需真实按键验证"));
    syncCapture();
}

void AppModel::receiveRemoteStatus(const RemoteStatus &status) {
    KR_CHANGE;
    // Taken before the new status is stored. Without a known Bluetooth device, going from 0
    // interfaces to 1 counts as an arrival; going from 1 to 2 does not.
    const bool wasAbsent = remoteStatus_.interfaceCount == 0 && !bluetooth_;
    if (status.interfaceCount == 0 || !status.isExclusive) voiceTrial_.finish();
    assign(remoteStatus_, status);
    if (wasAbsent && status.interfaceCount > 0) showMappingOnConnection();
    if (status.interfaceCount > 0) {
        if (isAwaitingReconnect()) setMessageText(std::nullopt);
        if (!status.isExclusive || status.errorMessage) {
            releasePushToTalk();
            cancelPendingGestures();
        }
    } else {
        releasePushToTalk();
        cancelPendingGestures();
        assign(pressedButtons_, std::set<RemoteButton>{});
    }
    if (status.errorMessage) post(*status.errorMessage);
    // Losing the last sign of a connection voids the input check, except during a recording.
    if (!connected() && !isRecording_) assign(inputVerified_, false);
    syncTouchCapture();
}

void AppModel::receiveRemoteDisconnect() {
    KR_CHANGE;
    voiceTrial_.finish();
    if (asleep_) return;
    showConnectionIfOffline();
    if (permissions_.inputMonitoring) {
        if (messageText_ != reconnectNotice()) post(reconnectNotice());
        return;
    }
    if (step_ == SetupStep::mapping) navigate(SetupStep::connection, false);
    if (messageText_ != setupDisconnectNotice()) post(setupDisconnectNotice());
}

void AppModel::showConnectionIfOffline() {
    KR_CHANGE;
    if (connected()) return;
    // A listed device that is still connected keeps the mapping page open even though connected()
    // is false.
    for (const BluetoothDevice &device : bluetoothDevices_) {
        if (device.connected) return;
    }
    if (step_ == SetupStep::mapping) navigate(SetupStep::connection, true);
}

void AppModel::showMappingOnConnection() {
    if (step_ == SetupStep::mapping || bluetoothPoweredOff_ || asleep_) return;
    // Before setup is complete, an arriving remote opens the mapping page only if the connection
    // page was shown because the remote went offline. A first-time user therefore stays on the
    // connection page.
    if (!runningConfiguration_.completedSetup && !showingConnectionWhileOffline_) return;
    navigate(SetupStep::mapping, false);
}

} // namespace kestrovane
