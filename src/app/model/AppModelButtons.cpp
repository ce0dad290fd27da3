// The button pipeline: remote edges through the runtime policy, the gesture recogniser and the
// mapping rules to the action executor; the Siri push-to-talk hold; the TV resume hold.
#include <algorithm>

#include "app/model/AppModel.h"
#include "app/model/AppModelInternal.h"

namespace kestrovane {

namespace {

// Takes button edges from the remote and turns them into actions. receiveInput updates what is
// held, then leaves the press to the system, feeds the resume hold, or passes the edge through the
// gesture recogniser to executeGesture, which asks runtimeAction what the gesture means now. The
// Siri button skips the recogniser so that its hold starts at the press. A timer collects gestures
// that ripen without another edge. publishExpressPlan offers outputs worked out in advance, and
// expressedPress_ keeps such a press from being posted a second time.
LocalizedMessage executionFailed(const std::string &description) { return msg("执行失败：", description); }

} // namespace

// Builds a fresh snapshot on each call, so it must be taken again after a state change. The caller
// supplies exclusive, because an edge carries its own value, which receiveInput uses instead of
// the one in remoteStatus_.
RuntimePolicy AppModel::runtimePolicy(bool exclusive) const {
    RuntimePolicy policy;
    policy.setupCompleted = runningConfiguration_.completedSetup;
    policy.isPaused = isPaused_;
    policy.isTesting = isTesting_;
    policy.isEditingShortcut = isRecording_ || shortcutConflict_.has_value();
    policy.isAsleep = asleep_;
    policy.isConnectionPageBlocking = step_ != SetupStep::mapping && !keepsMappingOnConnectionPage();
    policy.hasPermissions = permissions_.allGranted();
    policy.hasRemote = connected() && remoteStatus_.interfaceCount >= 1;
    policy.isExclusive = exclusive;
    policy.generation = remoteStatus_.generation;
    return policy;
}

void AppModel::receiveInput(RemoteButton button, ButtonTransition transition, bool exclusive, double now,
                            bool expressed) {
    const bool press = transition == ButtonTransition::pressed;
    // An expressed press and its release leave the model as they found it: the plan holds through
    // them, so the reader may put out the next press while this one is still being taken in.
    const bool keepsPlan = changeDepth_ == 0 && (press ? expressed : expressedHeld_ == button);
    // Must follow keepsPlan, which compares against the old value. An expressed press of back
    // stores back and its release clears it; the release of another button leaves it alone, while
    // a press that was not expressed clears it.
    if (press || expressedHeld_ == button) expressedHeld_ = press && expressed ? std::optional(button) : std::nullopt;
    ChangeScope changeScope_(*this, !keepsPlan);
    // The press's output is out already: everything else happens for it, but nothing is posted.
    struct ExpressedPress {
        // The destructor clears the mark on every return path. A mark left behind would swallow a
        // later click of the same button that was never expressed.
        std::optional<RemoteButton> &slot;
        ~ExpressedPress() { slot.reset(); }
    } expressedScope{expressedPress_};
    if (expressed && press) expressedPress_ = button;
    // Whether the system got this edge itself, before anything below changes how the remote is held.
    const bool systemSaw = remoteService_->systemSeesButtons();
    // Releases are settled before the early returns below, so a button let go while asleep, paused
    // or recording does not stay in pressedButtons_, and a push-to-talk shortcut does not stay
    // down.
    if (!press) {
        if (pressedButtons_.contains(button)) {
            pressedButtons_.erase(button);
            announce();
        }
        if (button == RemoteButton::siri) {
            releasePushToTalk();
            voiceTrial_.setTriggerHeld(false, clock_.uptime());
        }
    } else if (auto device = activeInputDeviceID()) {
        rememberDeviceUse(*device);
    }

    if (asleep_) return;
    // While a shortcut is being recorded, or a trial runs and the button is not Siri, the mapping
    // is bypassed and a press gets at most its default media action.
    if (isRecording_ || (voiceTrial_.isActive() && button != RemoteButton::siri)) {
        if (press) leaveToSystem(button, systemSaw);
        return;
    }
    // A second Siri press without a release between would start the hold again, so it is dropped.
    // Presses taken while paused never reach the insert below and do not count here.
    if (press && button == RemoteButton::siri && pressedButtons_.contains(RemoteButton::siri)) return;

    if (isPaused_) {
        handleMappingResumeInput(button, transition, now);
        if (press) leaveToSystem(button, systemSaw);
        return;
    }

    if (press) {
        pressedButtons_.insert(button);
        inputSequence_ += 1;
        lastInput_ = button;
        lastInputEventCount_ += 1;
        lastInputEvent_ = InputDescription::press(
            button, runningConfiguration_.resolvedAction(button, foregroundApp_.bundleID,
                                                         foregroundApp_.inputMethodBundleID, ButtonGesture::click));
        announce();

        // During first set-up a volume press is itself the proof that the keys arrive. syncCapture
        // has to follow, because desiredCaptureMode keeps the connection page listening for this
        // check only while the verification is pending.
        if (step_ == SetupStep::connection && !runningConfiguration_.completedSetup && connected() &&
            volumeVerification_ == VolumeVerification::pending &&
            (button == RemoteButton::volumeUp || button == RemoteButton::volumeDown)) {
            assign(volumeVerification_, VolumeVerification::confirmed);
            syncCapture();
            post(msg("已检测到实体音量按键响应，验证通过"));
        }
        if (step_ == SetupStep::mapping && button == RemoteButton::back && permissions_.inputMonitoring &&
            connected()) {
            assign(inputVerified_, true);
            post(backKeyConfirmation(permissions_));
        }
    }

    const RuntimePolicy policy = runtimePolicy(exclusive);
    if (!policy.isActive()) {
        // With the policy inactive a press falls back to the system, while a release drops
        // half-recognised gestures so that none fires later from the timer.
        if (press) leaveToSystem(button, systemSaw);
        else cancelPendingGestures();
        return;
    }

    if (button != RemoteButton::siri) {
        // Set before the touch frames of the same press are processed, so the tap does not click
        // in addition to the button.
        if (press && button == RemoteButton::center) pointerState_.suppressTap = true;
        // The recogniser is told which gestures are in use, since a click has to wait only when a
        // double click or a hold could still follow.
        const bool recognizesDouble =
            runningConfiguration_.configuredAction(button, ButtonGesture::doubleClick).kind() !=
            MappingAction::Kind::none;
        const bool recognizesHold =
            runningConfiguration_.configuredAction(button, ButtonGesture::hold).kind() != MappingAction::Kind::none;
        for (const ButtonGestureEvent &event :
             gestureRecognizer_.handle(button, press, now, recognizesDouble, recognizesHold)) {
            executeGesture(event);
        }
        // Every edge can move or remove the deadline, so the timer is set anew even when no
        // gesture came out.
        scheduleGestureDeadline();
        return;
    }
    if (!press) return;

    if (showsCodexTrialReminder()) return;
    // If the trial's editor cannot take focus, the trial ends and the press sends nothing, so the
    // shortcut does not land somewhere else.
    if (voiceTrial_.isActive() && started_ && !voiceTrial_.focusEditor()) {
        voiceTrial_.finish();
        return;
    }
    // With the settings window in front, the press may open a trial first. If a trial could start
    // but did not, the press stops here; if none can start, it goes on as an ordinary press.
    if (!voiceTrial_.isActive() && settingsWindowIsFocused && settingsWindowIsFocused()) {
        auto selected = draft_.selectedVoicePresetID
                            ? VoiceShortcutPreset::fromRawValue(*draft_.selectedVoicePresetID)
                            : std::nullopt;
        if (selected && selected->supportsTextTrial()) refreshVoiceInstallations();
        if (canStartVoiceTrial() && !beginVoiceTrial()) return;
    }
    voiceTrial_.setTriggerHeld(true, clock_.uptime());
    executeGesture(ButtonGestureEvent{RemoteButton::siri, ButtonGesture::click});
}

// An empty result means the model does not act, and executeGesture may then leave a click to the
// system. MappingAction::none() is a real decision and stops that fallback. The touch pipeline
// also calls this for the centre button, to learn whether the pointer may move.
std::optional<MappingAction> AppModel::runtimeAction(RemoteButton button, ButtonTransition transition, bool exclusive,
                                                     ButtonGesture gesture) {
    const RuntimePolicy policy = runtimePolicy(exclusive);
    const bool press = transition == ButtonTransition::pressed;
    if (voiceTrial_.isActive() && button != RemoteButton::siri) return std::nullopt;

    if (button == RemoteButton::siri && press) {
        refreshVoiceInstallations();
        if (!voicePresetCanReceiveInput(runningConfiguration_)) {
            return policy.isActive() ? std::optional(MappingAction::none()) : std::nullopt;
        }
        if (const auto &id = runningConfiguration_.selectedVoicePresetID) {
            auto preset = VoiceShortcutPreset::fromRawValue(*id);
            // A selected preset that is unknown or has no shortcut cannot go through the ordinary
            // mapping. A click takes voiceAction, and the other gestures do nothing.
            if (!preset || !preset->shortcut()) {
                if (!policy.isActive()) return std::nullopt;
                return gesture == ButtonGesture::click ? voiceAction(runningConfiguration_) : MappingAction::none();
            }
        }
    }

    if (!policy.isActive() || !press) return std::nullopt;
    MappingAction action = runningConfiguration_.resolvedAction(button, foregroundApp_.bundleID,
                                                                foregroundApp_.inputMethodBundleID, gesture);
    if (gesture != ButtonGesture::click) return action;

    // Keys the system handles itself are left to it while they keep their default action. Volume
    // up at its default gives an empty result on a remote that is not second generation, but
    // returns the action on a second-generation one; play/pause at its default gives an empty
    // result on both.
    const bool systemKey = button == RemoteButton::playPause ||
                           ((button == RemoteButton::volumeUp || button == RemoteButton::volumeDown) &&
                            policy.generation != SiriRemoteIdentity::Generation::second);
    if (systemKey && action == button.defaultAction()) return std::nullopt;
    return action;
}

void AppModel::executeGesture(const ButtonGestureEvent &event) {
    KR_CHANGE;
    auto action = runtimeAction(event.button, ButtonTransition::pressed, remoteStatus_.isExclusive, event.gesture);
    if (!action) {
        // Asked now and not at the edge, because the gesture may come from the timer after its
        // press.
        if (event.gesture == ButtonGesture::click) leaveToSystem(event.button, remoteService_->systemSeesButtons());
        return;
    }
    // The input display is updated before the checks below, so a gesture shows there even when the
    // model has not started or the output is already out.
    lastRecognizedGesture_ = event;
    lastInputEventCount_ += 1;
    lastInputEvent_ = InputDescription::gesture(event, *action, foregroundApp_.name);
    announce();
    if (!started_) return;
    // The output went out with the expressed press, so only the record above was still needed.
    // Clearing the mark lets it cover one click at most.
    if (expressedPress_ == event.button && event.gesture == ButtonGesture::click) {
        expressedPress_.reset();
        return;
    }

    // Only the Siri button holds the shortcut until its release; the same action from another
    // button goes through the executor like any other.
    if (action->isPushToTalk() && event.button == RemoteButton::siri) {
        auto held = holdPushToTalk(*action->keyboardShortcut());
        if (!held) post(executionFailed(held.error().localizedDescription()));
        return;
    }
    auto done = executor().execute(*action);
    if (!done) post(executionFailed(done.error().localizedDescription()));
}

// Stands in for the system when it did not get the press: the button's default action is posted,
// but only if it is a media action. Nothing is sent if the system saw the press or its output is
// already out, which would make it act twice.
void AppModel::leaveToSystem(RemoteButton button, bool systemSaw) {
    if (!started_ || systemSaw || expressedPress_ == button) return;
    const MappingAction action = button.defaultAction();
    if (action.kind() != MappingAction::Kind::media) return;
    auto done = executor().execute(action);
    if (!done) post(executionFailed(done.error().localizedDescription()));
}

// With no expressed press held, expressedHeld_ is empty and equals no button, so a single held
// button is enough to make this false.
bool AppModel::expressQuiet() const {
    // Only while the next press decides nothing but its own click: nothing held, no gesture
    // waiting for a second press or a hold, no push-to-talk, no resume hold, no trial. An expressed
    // press still held counts as released: its release changes nothing the plan depends on, and
    // the lane expresses nothing more until that release.
    const bool nothingElseHeld =
        std::ranges::all_of(pressedButtons_, [&](RemoteButton held) { return held == expressedHeld_; });
    return started_ && nothingElseHeld && !gestureRecognizer_.nextDeadline() && !mappingResumePressAt_ &&
           !activePushToTalk_ && !voiceTrial_.isActive();
}

// Asks runtimeAction the same question as a real press would, so the plan and the main road agree.
// Returns null and not an empty plan when nothing can be expressed.
std::shared_ptr<const platform::InputExpressLane::Plan> AppModel::computeExpressPlan() {
    if (!expressQuiet()) return nullptr;
    const bool exclusive = remoteStatus_.isExclusive;
    if (!runtimePolicy(exclusive).isActive()) return nullptr;
    auto plan = std::make_shared<platform::InputExpressLane::Plan>();
    for (RemoteButton button : RemoteButton::allCases) {
        // The Siri button's press starts trials and holds; it always takes the main road.
        if (button == RemoteButton::siri) continue;
        // A click that waits for a second press or a hold is not known at the press.
        if (runningConfiguration_.configuredAction(button, ButtonGesture::doubleClick).kind() != MappingAction::Kind::none ||
            runningConfiguration_.configuredAction(button, ButtonGesture::hold).kind() != MappingAction::Kind::none) {
            continue;
        }
        std::optional<MappingAction> action = runtimeAction(button, ButtonTransition::pressed, exclusive, ButtonGesture::click);
        if (!action) continue;
        std::optional<std::vector<platform::InputEvent>> output = executor().expressOutput(*action);
        if (!output) continue;
        // The centre press keeps the touch surface's tap from clicking: the model must know of it
        // before the touch frames that follow.
        const bool handInLater = button != RemoteButton::center;
        for (const auto &[page, usage] : HIDButtonDecoder::usages(button)) {
            plan->push_back({page, usage, *output, handInLater});
        }
    }
    if (plan->empty()) return nullptr;
    return plan;
}

// The plan is worked out again only when ExpressInputs differs. Whatever computeExpressPlan comes
// to depend on must therefore be part of those inputs, or raise the configuration revision, or a
// stale plan stays out.
void AppModel::publishExpressPlan() {
    if (!expressLane_) return;
    ExpressInputs inputs{expressQuiet(),
                         runtimePolicy(remoteStatus_.isExclusive), runningConfigurationRevision_,
                         foregroundApp_.bundleID, foregroundApp_.inputMethodBundleID};
    // While an expressed press is held, the plan is what holds after its release.
    std::vector<platform::InputExpressLane::Usage> validAfterReleaseOf;
    if (expressedHeld_ && pressedButtons_.contains(*expressedHeld_)) {
        for (const auto &[page, usage] : HIDButtonDecoder::usages(*expressedHeld_)) {
            validAfterReleaseOf.push_back({page, usage});
        }
    }
    if (expressInputs_ != inputs) {
        expressInputs_ = std::move(inputs);
        std::shared_ptr<const platform::InputExpressLane::Plan> plan = computeExpressPlan();
        // The same plan keeps its allocation: most changes don't touch it.
        if (!plan || !expressPlan_ || *plan != *expressPlan_) expressPlan_ = std::move(plan);
    }
    // Published even when the plan is unchanged, because the usages whose release it waits for may
    // differ.
    expressLane_->publish(expressPlan_, std::move(validAfterReleaseOf));
}

void AppModel::scheduleGestureDeadline() {
    gestureTimer_.cancel();
    auto deadline = gestureRecognizer_.nextDeadline();
    if (!deadline) return;
    // An overdue deadline still goes through the timer: with a deadline of 10.0 and a clock at
    // 10.2 the delay is 0.001 and not -0.2.
    const double delay = std::max(*deadline - clock_.uptime(), 0.001);
    gestureTimer_ = scheduler_.scheduleOnce(
        delay,
        weakly([](AppModel &model) {
            model.gestureTimer_ = {};
            for (const ButtonGestureEvent &event : model.gestureRecognizer_.advance(model.clock_.uptime())) {
                model.executeGesture(event);
            }
            model.scheduleGestureDeadline();
        }),
        platform::Scheduler::Precision::precise);
}

void AppModel::cancelPendingGestures() {
    gestureRecognizer_.reset();
    gestureTimer_.cancel();
}

// Ends an earlier hold first, so that each begin has its own end. The shortcut is remembered only
// after a successful begin; after a failed one releasePushToTalk finds nothing to end.
std::expected<void, ExecutionError> AppModel::holdPushToTalk(const KeyboardShortcut &shortcut) {
    releasePushToTalk();
    PushToTalkOutput &output = pushToTalkOverride_ ? *pushToTalkOverride_ : executor();
    auto begun = output.beginPushToTalk(shortcut);
    if (!begun) return begun;
    activePushToTalk_ = shortcut;
    return {};
}

void AppModel::releasePushToTalk() {
    if (!activePushToTalk_) return;
    // Cleared before the output is told, so a failed end is reported once and not tried again by
    // the next caller.
    activePushToTalk_.reset();
    PushToTalkOutput &output = pushToTalkOverride_ ? *pushToTalkOverride_ : executor();
    auto ended = output.endPushToTalk();
    if (!ended) post(executionFailed(ended.error().localizedDescription()));
}

void AppModel::toggleMappingFromRemote() {
    KR_CHANGE;
    setPaused(!isPaused_);
    post(isPaused_ ? msg("映射已解除；再长按 TV，或在菜单栏点「恢复映射」重新启用") : msg("映射已恢复"));
}

void AppModel::handleMappingResumeInput(RemoteButton button, ButtonTransition transition, double now) {
    if (button != RemoteButton::tv) return;
    if (transition == ButtonTransition::released) {
        clearMappingResumePress();
        return;
    }
    // A repeated press keeps the first start time and its timer, so it cannot lengthen the hold.
    if (mappingResumePressAt_) return;
    mappingResumePressAt_ = now;
    mappingResumeTimer_ = scheduler_.scheduleOnce(
        mappingResumeHold,
        weakly([](AppModel &model) {
            model.mappingResumeTimer_ = {};
            // The mapping may have been resumed another way while TV was held; toggling then would
            // pause it again.
            if (!model.isPaused_ || !model.mappingResumePressAt_) return;
            model.clearMappingResumePress();
            model.toggleMappingFromRemote();
        }),
        platform::Scheduler::Precision::precise);
}

void AppModel::clearMappingResumePress() {
    mappingResumeTimer_.cancel();
    mappingResumePressAt_.reset();
}

} // namespace kestrovane
