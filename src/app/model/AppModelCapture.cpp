// Capture mode and the touch pipeline: how the remote is captured, whether its touch surface
// drives the pointer, and each frame's way to the mouse output and the touch monitor.
#include <algorithm>
#include <cmath>

#include "app/model/AppModel.h"
#include "app/model/AppModelInternal.h"

namespace kestrovane {

// Decides how the remote is captured and carries touch frames to the mouse. desiredCaptureMode
// derives the mode from current state, and syncCapture applies it, so it has to be called after a
// change to that state. syncTouchCapture starts or stops the touch service under the same rule
// that pointerActions applies to each frame. receiveTouchFrame performs the resulting actions,
// feeds the touch monitor and hands a finished swipe to the inertia driver.
RemoteCaptureMode AppModel::desiredCaptureMode() const {
    if (asleep_ || isRecording_ || shortcutConflict_ || !permissions_.inputMonitoring) return RemoteCaptureMode::stopped;
    // A pause still listens, because the TV hold that lifts it arrives as button input. It comes
    // before the page check, so the connection page cannot stop it.
    if (isPaused_) return RemoteCaptureMode::monitoring;
    if (step_ == SetupStep::connection) {
        const bool volumeCheckRuns = connected() && permissions_.inputMonitoring &&
                                     !runningConfiguration_.completedSetup &&
                                     volumeVerification_ == VolumeVerification::pending;
        // The connection page captures only for a running volume check, when shown while offline,
        // or when the mapping is to go on behind it.
        if (!volumeCheckRuns && !showingConnectionWhileOffline_ && !keepsMappingOnConnectionPage()) {
            return RemoteCaptureMode::stopped;
        }
    }
    if (permissions_.accessibility && !isTesting_ && runningConfiguration_.completedSetup) {
        return RemoteCaptureMode::mapping;
    }
    return RemoteCaptureMode::monitoring;
}

void AppModel::syncCapture() {
    KR_CHANGE;
    // Without exclusive mapping of a connected remote a release may never arrive, so held keys and
    // waiting gestures are dropped at once, even before the model has started.
    if (desiredCaptureMode() != RemoteCaptureMode::mapping || remoteStatus_.interfaceCount == 0 ||
        !remoteStatus_.isExclusive || !connected()) {
        releasePushToTalk();
        cancelPendingGestures();
    }
    if (!started_) return;
    // Runs before the comparison below, since the touch surface can need a start or a retry while
    // the capture mode stays the same.
    syncTouchCapture();
    const RemoteCaptureMode desired = desiredCaptureMode();
    if (desired == captureMode_) return;
    captureMode_ = desired;
    remoteService_->setMode(desired);
}

RemoteMouseSettings AppModel::mouseSettings() const {
    return runningConfiguration_.mouseSettings.value_or(RemoteMouseSettings{});
}

void AppModel::stopTouchPipeline() {
    pointerState_.cancel();
    inertiaDriver().stop();
    mouseOutput_->reset();
}

void AppModel::syncTouchCapture() {
    KR_CHANGE;
    const bool pointerAllowed =
        runtimeAction(RemoteButton::center, ButtonTransition::pressed, remoteStatus_.isExclusive, ButtonGesture::click)
            .has_value();
    const auto &physicalID = remoteService_->selectedPhysicalID();
    if (started_ && pointerAllowed && physicalID) {
        if (touchService_->isUnsupported()) return;
        const double now = clock_.uptime();
        const bool retryDue = now - lastTouchAttempt_ >= touchRetryInterval;
        // For the same remote, a running service or a recent attempt is left alone. A different
        // remote is started at once, whatever the retry interval.
        if (touchPhysicalID_ == physicalID) {
            if (touchService_->isRunning() || !retryDue) return;
        }
        touchPhysicalID_ = *physicalID;
        lastTouchAttempt_ = now;
        assign(mouseInputError_, std::nullopt);
        touchService_->start(*physicalID);
        return;
    }
    if (touchPhysicalID_) {
        touchService_->stop();
        touchPhysicalID_.reset();
    }
    stopTouchPipeline();
    assign(touchPosition_, std::nullopt);
    // The monitor is reset only if it shows something, so repeated calls while stopped cause no
    // further changes.
    if (touchSnapshot_ != TouchMonitorSnapshot::empty()) {
        touchMonitorState_.reset();
        assign(touchSnapshot_, TouchMonitorSnapshot::empty());
    }
}

// The permission is checked again for each frame, as it can be lost between two frames; motion and
// inertia then stop. The shown position follows the first contact, while the whole frame goes to
// pointerState_.
std::vector<PointerAction> AppModel::pointerActions(const RemoteTouchFrame &frame) {
    KR_CHANGE;
    const bool pointerAllowed =
        runtimeAction(RemoteButton::center, ButtonTransition::pressed, remoteStatus_.isExclusive, ButtonGesture::click)
            .has_value();
    if (!pointerAllowed) {
        pointerState_.cancel();
        inertiaDriver().stop();
        assign(touchPosition_, std::nullopt);
        return {};
    }
    if (frame.contacts.empty()) {
        assign(touchPosition_, std::nullopt);
    } else {
        assign(touchPosition_, std::optional(platform::Point{frame.contacts.front().x, frame.contacts.front().y}));
    }
    return pointerState_.process(frame, mouseSettings());
}

void AppModel::receiveTouchFrame(const RemoteTouchFrame &frame) {
    KR_CHANGE;
    // Read before pointerActions, which can change the tracked device. A new touch is recognised
    // by contacts arriving while nothing was tracked, and it stops a running glide.
    const bool wasTracking = pointerState_.deviceID.has_value();
    if (frame.isCancelled || (!frame.contacts.empty() && !wasTracking)) {
        if (inertiaDriver_) inertiaDriver_->stop();
    }
    const std::vector<PointerAction> actions = pointerActions(frame);
    if (!started_) return;

    if (!actions.empty()) {
        auto performed = mouseOutput_->perform(actions);
        if (!performed) assign(mouseInputError_, std::optional(performed.error().localizedDescription()));
    }
    const TouchStateDiagnostics after = pointerState_.diagnostics();
    if (isTouchMonitoring_) {
        if (touchMonitorState_.ingest(frame, actions, after, mouseOutput_->planner().lastWheel, clock_.uptime(),
                                      mouseSettings().naturalScrolling)) {
            assign(touchSnapshot_, touchMonitorState_.snapshot);
        }
    }
    // Only a real lift with speed left starts the glide; a cancelled frame does not.
    if (frame.contacts.empty() && !frame.isCancelled && after.inertiaVelocity) {
        inertiaDriver().start(*after.inertiaVelocity);
    }
}

void AppModel::receiveInertiaProgress(double speed) {
    if (!isTouchMonitoring_) return;
    // Eight ticks per unit of speed, kept between 2 and 28 while moving: speed 1 lights 8, speed
    // 0.1 rounds to 1 and is raised to 2, speed 5 would give 40 and is cut to 28. Speed 0 lights
    // none.
    const int lit = speed > 0 ? std::clamp(static_cast<int>(std::round(8 * speed)), 2, 28) : 0;
    assign(touchSnapshot_.inertiaSpeed, speed);
    assign(touchSnapshot_.litTicks, lit);
    touchSnapshot_.flowOffset += 0.6 * speed;
    announce();
}

} // namespace kestrovane
