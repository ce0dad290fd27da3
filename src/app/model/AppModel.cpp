/*
 * Builds the application model, connects its services and takes it through start, sleep, wake,
 * pause and stop. The constructor creates the collaborators and loads the stored state. start()
 * then attaches the service callbacks, which turn each report into a receive call on the model.
 * Callbacks hold a weak pointer to alive_ and lock it before touching the model, so one that
 * arrives after destruction does nothing. Operations change state through assign() or announce()
 * inside a change scope, so subscribers hear once per outermost operation. stop() releases held
 * output first and then detaches the callbacks, and the shell's hooks must be set again before
 * another start().
 */
#include "app/model/AppModel.h"
#include "app/model/AppModelInternal.h"

#include <cstdio>
#include <utility>

#include "app/services/bluetooth/BluetoothReportProgram.h"
#include "app/services/touch/MultitouchRemoteInput.h"
#include "core/AtomicFile.h"
#include "app/services/voice/VoiceAppInstallation.h"
#include "app/services/voice/WisprFlowVoiceShortcut.h"

namespace kestrovane {

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// stage. Until such a stage gets a case, it yields the empty message at the end.
LocalizedMessage ConnectionStage::announcement() const {
    switch (value_) {
    case reset: return msg("已展开重置遥控器向导");
    case pairing: return msg("已回到蓝牙配对指引");
    case verifying: return msg("已连接");
    case verified: return msg("已验证音量按键响应");
    }
    return {};
}

// Leaves applicationName empty; text() tests the kind first and uses neither the gesture nor the
// application name of a press.
AppModel::InputDescription AppModel::InputDescription::press(RemoteButton button, MappingAction action) {
    InputDescription description;
    description.kind = Kind::press;
    description.event = ButtonGestureEvent{button, ButtonGesture::click};
    description.action = std::move(action);
    return description;
}

AppModel::InputDescription AppModel::InputDescription::gesture(ButtonGestureEvent event, MappingAction action,
                                                               std::string applicationName) {
    InputDescription description;
    description.kind = Kind::gesture;
    description.event = event;
    description.action = std::move(action);
    description.applicationName = std::move(applicationName);
    return description;
}

// A press reads "button → action", while a gesture reads "button · gesture → action ·
// application".
std::string AppModel::InputDescription::text() const {
    if (kind == Kind::press) return event.button.title() + " → " + action.title();
    return event.button.title() + " · " + event.gesture.title() + " → " + action.title() + " · " + applicationName;
}

// Members are initialized in declaration order, whatever the order written here; alive_ is
// declared last. Values moved out in this list, such as buildInfo or log, must not be read from
// parameters in the body. No service callback is attached yet, as that is start()'s work.
AppModel::AppModel(Parameters parameters)
    : clock_(parameters.clock),
      scheduler_(parameters.scheduler),
      eventPoster_(parameters.eventPoster),
      workspace_(parameters.workspace),
      sleepNotifier_(parameters.sleepNotifier),
      permissionProbe_(parameters.permissionProbe),
      voiceAppLocator_(parameters.voiceAppLocator),
      environment_(parameters.environment),
      buildInfo_(std::move(parameters.buildInfo)),
      migrationDefaults_(parameters.migrationDefaults),
      pushToTalkOverride_(parameters.pushToTalkOutput),
      voiceInstallationCheck_(std::move(parameters.voiceInstallationCheck)),
      voiceAppIsRunning_(std::move(parameters.voiceAppIsRunning)),
      codexShortcutRead_(std::move(parameters.codexShortcutRead)),
      wisprFlowShortcutRead_(std::move(parameters.wisprFlowShortcutRead)),
      openApplication_(std::move(parameters.openApplication)),
      log_(std::move(parameters.log)),
      ownBundleID_(std::move(parameters.ownBundleID)),
      store_(parameters.configurationURL),
      alive_(std::make_shared<AppModel *>(this)) {
    KR_CHANGE;
    foregroundApp_.name = tr(msg("未知应用"));
    foregroundApp_.unnamed = true;

    // The report's executable decides for both commands: when it is empty, a power report supplied
    // by the caller is replaced too, so the two come from the same program.
    if (parameters.bluetoothReport.executable.empty()) {
        // Not found: the query fails and the status says so.
        const std::filesystem::path program =
            locateBluetoothReportProgram().value_or(std::filesystem::path(bluetoothReportProgramName));
        parameters.bluetoothReport = bluetoothReportCommand(program);
        parameters.bluetoothPowerReport = bluetoothPowerReportCommand(program);
    }

    // Collaborators, in the order the pipelines expect them to exist.
    const platform::PermissionProbe &probe = permissionProbe_;
    // The lambda captures the probe object itself, not the local name, because capturing a
    // reference by reference binds to what it refers to. It therefore stays valid after the
    // constructor returns, as long as the probe outlives the model.
    remoteService_ = std::make_unique<RemoteService>(std::move(parameters.hidManagerFactory), scheduler_,
                                                     sleepNotifier_, [&probe] { return probe.snapshot(); });
    // Runs on whichever thread delivers the press, so it captures just the event poster and
    // touches no model state; the alive_ token and change scopes belong to the main thread.
    expressLane_ = std::make_shared<platform::InputExpressLane>(
        [&poster = eventPoster_](std::span<const platform::InputEvent> events) {
            return poster.postTapFromAnyThread(events);
        });
    remoteService_->expressLane = expressLane_;
    bluetoothService_ = std::make_unique<BluetoothService>(
        scheduler_, std::move(parameters.bluetoothReport), std::move(parameters.bluetoothPowerReport),
        BluetoothService::defaultTimeout, std::move(parameters.bluetoothRunner),
        std::move(parameters.bluetoothModelLookup));
    bluetoothDiscoveryService_ = std::make_unique<BluetoothDiscoveryService>(scheduler_, clock_);
    appMonitor_ = std::make_unique<AppMonitor>(workspace_, parameters.inputSources);
    recorder_ = std::make_unique<ShortcutRecorder>(parameters.keySource);
    // An injected input is used as given; the multitouch default is constructed only when there is
    // none.
    touchService_ = std::make_unique<RemoteTouchService>(
        scheduler_, parameters.touchInput ? std::move(parameters.touchInput)
                                          : std::make_unique<MultitouchRemoteInput>(clock_));
    mouseOutput_ = std::make_unique<MouseOutput>(eventPoster_, clock_);

    // The defaults from here on capture this without the weak token. That holds because they are
    // stored in the model's own members and the model can be neither copied nor moved.
    if (!voiceInstallationCheck_) {
        voiceInstallationCheck_ = [this] {
            return VoiceAppInstallation::installedPresets(voiceAppLocator_, environment_);
        };
    }
    if (!voiceAppIsRunning_) {
        voiceAppIsRunning_ = [this](VoiceShortcutPreset preset) {
            return VoiceAppInstallation::isRunning(preset, voiceAppLocator_);
        };
    }
    if (!codexShortcutRead_) codexShortcutRead_ = [this] { return CodexVoiceShortcut::read(environment_); };
    if (!wisprFlowShortcutRead_) wisprFlowShortcutRead_ = [this] { return WisprFlowVoiceShortcut::read(environment_); };

    // The history shares the configuration's folder: /a/b/configuration.json gives
    // /a/b/device-history.json.
    deviceHistoryURL_ = store_.url.parent_path() / deviceHistoryFileName;
    configurationWriter_ = std::make_unique<ConfigurationWriter>(
        store_,
        [&scheduler = scheduler_, weak = std::weak_ptr<AppModel *>(alive_)](
            uint64_t generation, const AppConfiguration &configuration, const ConfigurationWriter::Result &result) {
            // The result arrives off the main thread, so everything is copied into a task for the
            // scheduler. The token is locked inside that task, not before posting: locking keeps
            // the pointer cell alive but not the model, so the check means something only on the
            // thread that also destroys the model.
            scheduler.post([weak, generation, configuration, result] {
                auto alive = weak.lock();
                if (!alive) return;
                AppModel &model = **alive;
                ChangeScope scope(model);
                model.receiveSaveResult(generation, configuration, result);
            });
        },
        // Temporary files of writers killed mid-write; a live process's are left alone.
        [configuration = store_.url, history = deviceHistoryURL_] {
            // Both paths were captured by value, so this cleanup reads no member of the model.
            removeStaleTemporaryFiles(configuration);
            removeStaleTemporaryFiles(history);
        });
    conflictDetector_ = parameters.conflictDetector
                            ? std::move(parameters.conflictDetector)
                            : std::make_unique<ShortcutConflictDetector>(parameters.systemShortcuts);
    systemVolumeService_ = parameters.systemVolumeService
                               ? std::move(parameters.systemVolumeService)
                               : std::make_unique<SystemVolumeService>(parameters.audioSystem);

    // A supplied snapshot wins, but the probe is read in either case because value_or evaluates
    // its argument first.
    permissions_ = parameters.initialPermissions.value_or(permissionProbe_.snapshot());

    // The end of a dictation test must not leave the push-to-talk shortcut held or a
    // half-recognized gesture waiting, and touch capture is worked out again because the test no
    // longer counts.
    voiceTrial_.onFinish = weakly([](AppModel &model) {
        model.releasePushToTalk();
        model.cancelPendingGestures();
        model.syncTouchCapture();
    });

    loadDeviceHistory();
    loadConfiguration();
    refreshVoiceInstallations();
    changed_ = false;   // nobody can have subscribed yet
}

// Resetting the token comes first: from here each lock fails, so timers, posted tasks and
// callbacks that are still pending return without touching the model. Members are then destroyed
// in reverse declaration order, which is why the order in the class matters.
AppModel::~AppModel() {
    alive_.reset();
    // The lane has shared ownership, so dropping the model's pointer need not end it. It is
    // detached explicitly while the event poster it refers to still exists.
    expressLane_->detach();
    voiceTrial_.onFinish = nullptr;
    // Services report into the model while they stop; none may reach it now.
    if (remoteService_) {
        remoteService_->onStatus = nullptr;
        remoteService_->onInput = nullptr;
        remoteService_->onDisconnect = nullptr;
    }
    if (touchService_) {
        touchService_->onFrame = nullptr;
        touchService_->onError = nullptr;
    }
    if (bluetoothService_) bluetoothService_->onChange = nullptr;
    if (bluetoothDiscoveryService_) bluetoothDiscoveryService_->onChange = nullptr;
    if (appMonitor_) appMonitor_->onChange = nullptr;
    if (recorder_) recorder_->onFinish = nullptr;
    // Tests the member rather than calling inertiaDriver(), which would create a driver during
    // destruction.
    if (inertiaDriver_) {
        inertiaDriver_->onError = nullptr;
        inertiaDriver_->onProgress = nullptr;
    }
    if (systemVolumeService_) systemVolumeService_->stop();
}

std::filesystem::path AppModel::defaultConfigurationURL(const platform::Environment &environment) {
    std::filesystem::path base;
    // A relative value is ignored, and so is an empty one, since an empty path is not absolute.
    // With /data/cfg the result is /data/cfg/kestrovane/configuration.json; with cfg it falls back
    // to .config in the home directory.
    if (auto configured = environment.variable("XDG_CONFIG_HOME"); configured && std::filesystem::path(*configured).is_absolute()) {
        base = *configured;
    } else {
        base = environment.homeDirectory() / ".config";
    }
    return base / "kestrovane" / "configuration.json";
}

Subscription AppModel::subscribe(std::function<void()> observer) { return observers_.subscribe(std::move(observer)); }

// The log function receives the line without a newline; the standard error fallback adds one.
void AppModel::writeLog(const std::string &line) const {
    if (log_) {
        log_(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// Created once and kept across stop() and start(). start() attaches the toggle hooks to this
// instance, so replacing it later would lose them. It refers to *mouseOutput_, which is declared
// earlier and therefore destroyed later.
ActionExecutor &AppModel::executor() {
    if (!executor_) executor_ = std::make_unique<ActionExecutor>(eventPoster_, *mouseOutput_);
    return *executor_;
}

// The callbacks are attached here at creation, not in start(), so they survive a stop() and
// restart. Like the executor, the driver refers to *mouseOutput_ and has to be destroyed before
// it.
ScrollInertiaDriver &AppModel::inertiaDriver() {
    if (!inertiaDriver_) {
        inertiaDriver_ = std::make_unique<ScrollInertiaDriver>(*mouseOutput_, scheduler_);
        std::weak_ptr<AppModel *> weak = alive_;
        inertiaDriver_->onError = [weak](const std::string &text) {
            if (auto alive = weak.lock()) {
                AppModel &model = **alive;
                ChangeScope scope(model);
                model.assign(model.mouseInputError_, std::optional<std::string>(text));
            }
        };
        inertiaDriver_->onProgress = [weak](double speed) {
            if (auto alive = weak.lock()) {
                AppModel &model = **alive;
                ChangeScope scope(model);
                model.receiveInertiaProgress(speed);
            }
        };
    }
    return *inertiaDriver_;
}

// --- Lifecycle

void AppModel::start() {
    KR_CHANGE;
    // A second start() would subscribe and schedule everything again, so it returns until stop()
    // clears the flag.
    if (started_) return;
    started_ = true;

    std::weak_ptr<AppModel *> weak = alive_;
    // Wraps a body taking the model and any arguments into a callback that checks the token and
    // opens one change scope, so all the body changes is announced together. weakly() serves the
    // timers, whose callbacks take no arguments.
    auto guarded = [weak](auto body) {
        return [weak, body](auto &&...arguments) {
            auto alive = weak.lock();
            if (!alive) return;
            AppModel &model = **alive;
            ChangeScope scope(model);
            body(model, std::forward<decltype(arguments)>(arguments)...);
        };
    };

    remoteService_->onStatus = guarded([](AppModel &model, const RemoteStatus &status) {
        model.receiveRemoteStatus(status);
    });
    // The time is the monotonic uptime at delivery, not a value from the device. The express flag
    // is asked for within the same callback, so receiveInput can tell a press whose output already
    // went out from one it still has to act on.
    remoteService_->onInput = guarded([](AppModel &model, RemoteButton button, ButtonTransition transition,
                                         bool exclusive) {
        model.receiveInput(button, transition, exclusive, model.clock_.uptime(),
                           model.remoteService_->edgeWasExpressed());
    });
    remoteService_->onDisconnect = guarded([](AppModel &model) { model.receiveRemoteDisconnect(); });
    bluetoothService_->onChange = guarded([](AppModel &model, const BluetoothSnapshot &snapshot) {
        model.receiveBluetooth(snapshot);
    });
    bluetoothDiscoveryService_->onChange = guarded([](AppModel &model, const BluetoothDiscoverySnapshot &snapshot) {
        model.receiveBluetoothDiscovery(snapshot);
    });
    appMonitor_->onChange = guarded([](AppModel &model, const ForegroundApp &app) { model.receiveForegroundApp(app); });
    ActionExecutor &actions = executor();
    // The window hook is tested at each call, not here, because the shell may set it after start()
    // and stop() clears it.
    actions.toggleSettings = guarded([](AppModel &model) {
        if (model.toggleSettingsWindow) model.toggleSettingsWindow();
    });
    actions.toggleMapping = guarded([](AppModel &model) { model.toggleMappingFromRemote(); });
    recorder_->onFinish = guarded([](AppModel &model, std::optional<KeyboardShortcut> shortcut) {
        model.receiveRecordedShortcut(shortcut);
    });
    touchService_->onFrame = guarded([](AppModel &model, const RemoteTouchFrame &frame) {
        model.receiveTouchFrame(frame);
    });
    touchService_->onError = guarded([](AppModel &model, const LocalizedMessage &message) {
        model.assign(model.mouseInputError_, std::optional<std::string>(tr(message)));
    });
    bindVolumeService();

    // Sleep and wake come from the session's sleep notifier.
    sleepObserver_ = sleepNotifier_.subscribe([weak](platform::SleepNotifier::Event event) {
        auto alive = weak.lock();
        if (!alive) return;
        AppModel &model = **alive;
        ChangeScope scope(model);
        if (event == platform::SleepNotifier::Event::willSleep) {
            model.receiveSleep(true);
        } else {
            model.receiveWake();
        }
    });
    // Readings are skipped during sleep; receiveWake() takes a fresh one, so nothing stays out of
    // date afterwards.
    permissionTimer_ = scheduler_.scheduleRepeating(permissionInterval, weakly([](AppModel &model) {
        if (!model.asleep_) model.receivePermissions(model.permissionProbe_.snapshot());
    }));
    bluetoothTimer_ = scheduler_.scheduleRepeating(bluetoothInterval, weakly([](AppModel &model) {
        model.pollBluetooth(false);
    }));

    // The monitor starts after its callback is attached, so its first report is not lost. Capture
    // is synchronized last, when the permissions that the runtime policy depends on have been
    // received.
    appMonitor_->start();
    receivePermissions(permissionProbe_.snapshot());
    // Installed applications cannot report that they run here, so the running state is read
    // when the model starts and whenever the front application changes.
    refreshVoiceRunningState();
    if (!asleep_) requestBluetoothReport();
    syncCapture();
}

void AppModel::stop() {
    // Output comes first: the dictation test, inertia, gestures and push-to-talk end while the
    // services are still there, so no key or scroll is left going. Unlike start(), there is no
    // check of started_, so the whole sequence runs on every call.
    KR_CHANGE;
    voiceTrial_.finish();
    inertiaDriver().stop();
    cancelPendingGestures();
    pointerState_.cancel();
    mouseOutput_->reset();
    touchService_->stop();
    systemVolumeService_->stop();
    // Lets the next start() attach the volume callback again; with the flag still set,
    // bindVolumeService() would return at once.
    volumeObserving_ = false;
    touchPhysicalID_.reset();
    assign(touchPosition_, std::nullopt);
    assign(pressedButtons_, std::set<RemoteButton>{});
    releasePushToTalk();
    bluetoothDiscoveryService_->stop();
    started_ = false;

    permissionTimer_.cancel();
    bluetoothTimer_.cancel();
    sleepObserver_.reset();

    remoteService_->onStatus = nullptr;
    remoteService_->onInput = nullptr;
    remoteService_->onDisconnect = nullptr;
    bluetoothService_->onChange = nullptr;
    bluetoothDiscoveryService_->onChange = nullptr;
    appMonitor_->onChange = nullptr;
    recorder_->onFinish = nullptr;
    touchService_->onFrame = nullptr;
    touchService_->onError = nullptr;
    // The executor may never have been created, and calling executor() here would create one just
    // to clear its hooks.
    if (executor_) {
        executor_->toggleSettings = nullptr;
        executor_->toggleMapping = nullptr;
    }
    clearMappingResumePress();

    // The recorder's onFinish is already cleared, so stopping it cannot deliver a shortcut to the
    // model. The target and the held-back shortcut go with it, so no later decision can save into
    // an old selection.
    recorder_->stop();
    assign(isRecording_, false);
    recordingTarget_.reset();
    pendingShortcut_.reset();
    assign(shortcutConflict_, std::nullopt);
    assign(isTesting_, false);

    captureMode_ = RemoteCaptureMode::stopped;
    // These three stop after their callbacks were cleared. A last status from the remote service
    // therefore cannot overwrite the empty one assigned below.
    remoteService_->stop();
    bluetoothService_->stop();
    appMonitor_->stop();
    assign(remoteStatus_, RemoteStatus{});

    // Gets a function returning false rather than an empty one, because calling an empty
    // std::function throws. This matches the default in the class, so callers need no test.
    settingsWindowIsFocused = [] { return false; };
    toggleSettingsWindow = nullptr;
    showAboutPanel = nullptr;
}

// asleep_ is set before syncCapture(), because the runtime policy counts sleep as a reason not to
// map input. Passing false is the same as calling receiveWake().
void AppModel::receiveSleep(bool sleeping) {
    KR_CHANGE;
    if (!sleeping) {
        receiveWake();
        return;
    }
    voiceTrial_.finish();
    asleep_ = true;
    inertiaDriver().stop();
    // Advances the epoch alone; unlike resetTouchMonitor(), it leaves the published touch snapshot
    // as it is.
    touchMonitorState_.epoch += 1;
    clearMappingResumePress();
    assign(pressedButtons_, std::set<RemoteButton>{});
    bluetoothDiscoveryService_->stop();
    cancelRecording();
    assign(isTesting_, false);
    bluetoothService_->stop();
    syncCapture();
}

// asleep_ is cleared first so that capture is decided for a machine that is awake. The Bluetooth
// report is requested only while started, so a wake handled after stop() begins no query.
void AppModel::receiveWake() {
    KR_CHANGE;
    asleep_ = false;
    syncCapture();
    receivePermissions(permissionProbe_.snapshot());
    if (started_ && !asleep_) requestBluetoothReport();
}

void AppModel::applicationDidBecomeActive() {
    KR_CHANGE;
    applicationActive_ = true;
    if (started_ && !asleep_) requestBluetoothReport();
}

// Has no change scope because applicationActive_ is set directly and announces nothing.
void AppModel::applicationDidResignActive() { applicationActive_ = false; }

void AppModel::receiveForegroundApp(const ForegroundApp &app) {
    KR_CHANGE;
    // Comes before the equality test below, so installed voice applications are looked up again
    // even when the same application is reported twice.
    refreshVoiceInstallations();
    // Ours is the application the dictation test types into; any other one ends it.
    if (voiceTrial_.isActive() && app.bundleID != ownBundleID_) voiceTrial_.finish();
    if (app == foregroundApp_) return;
    // The held shortcut and unfinished gestures began in the previous application, so they end
    // while foregroundApp_ still names it; otherwise a late gesture could act in the new one.
    releasePushToTalk();
    cancelPendingGestures();
    assign(foregroundApp_, app);
}

void AppModel::bindVolumeService() {
    // Makes repeated calls harmless: the service is started once until stop() clears the flag.
    if (volumeObserving_) return;
    volumeObserving_ = true;
    systemVolumeService_->start([weak = std::weak_ptr<AppModel *>(alive_)](double volume, SystemVolumeSource source) {
        auto alive = weak.lock();
        if (!alive) return;
        AppModel &model = **alive;
        ChangeScope scope(model);
        model.receiveSystemVolume(volume, source);
    });
}

// The pause applies in memory before the draft is saved, so it takes effect even when saveDraft()
// returns false because an earlier load failed. That result is dropped on purpose, as write
// failures are reported later through receiveSaveResult().
void AppModel::setPaused(bool paused) {
    KR_CHANGE;
    assign(isPaused_, paused);
    clearMappingResumePress();
    if (paused) {
        releasePushToTalk();
        voiceTrial_.finish();
    }
    // Writes one field of the draft in place, bypassing assign(), so the change has to be
    // announced by hand.
    draft_.isPaused = paused;
    announce();
    cancelRecording();
    syncCapture();
    (void)saveDraft(false);
    // Called last, when the model already reflects the new state, and also when the value did not
    // change.
    if (onMappingStateChanged) onMappingStateChanged(paused);
}

void AppModel::settingsWillHide() {
    KR_CHANGE;
    voiceTrial_.finish();
    bluetoothDiscoveryService_->stop();
    // With setup complete, the window is sent to the mapping page. During setup no page change is
    // requested; recording and testing just end, and capture is worked out again.
    if (runningConfiguration_.completedSetup) {
        navigate(SetupStep::mapping, false);
        return;
    }
    cancelRecording();
    assign(isTesting_, false);
    syncCapture();
}

// --- Published setters

void AppModel::setSelectedButton(RemoteButton button) {
    KR_CHANGE;
    // Selecting the same button again returns before cancelRecording(), so a running recording
    // goes on. A different button ends it, because a recording is tied to the button it began
    // with.
    if (button == selectedButton_) return;
    assign(selectedButton_, button);
    cancelRecording();
}

void AppModel::setSelectedProfileID(std::optional<std::string> profileID) {
    KR_CHANGE;
    // Same rule as for the button: only a real change of profile ends a recording.
    if (profileID == selectedProfileID_) return;
    assign(selectedProfileID_, std::move(profileID));
    cancelRecording();
}

void AppModel::setSelectedGesture(ButtonGesture gesture) {
    KR_CHANGE;
    // Stores the selection without ending a recording, unlike the button and profile setters.
    assign(selectedGesture_, gesture);
}

void AppModel::setShortcutConflict(std::optional<ShortcutConflict> conflict) {
    KR_CHANGE;
    // Changes the published conflict alone; the shortcut held back in pendingShortcut_ stays.
    assign(shortcutConflict_, std::move(conflict));
}

void AppModel::setTouchMonitoring(bool monitoring) {
    KR_CHANGE;
    assign(isTouchMonitoring_, monitoring);
}

void AppModel::setTouchSnapshot(TouchMonitorSnapshot snapshot) {
    KR_CHANGE;
    assign(touchSnapshot_, std::move(snapshot));
}

void AppModel::resetTouchMonitor() {
    KR_CHANGE;
    touchMonitorState_.reset();
    assign(touchSnapshot_, TouchMonitorSnapshot::empty());
}

void AppModel::setResetGuideExpanded(bool expanded) {
    KR_CHANGE;
    assign(resetGuideExpanded_, expanded);
}

void AppModel::setTesting(bool testing) {
    KR_CHANGE;
    assign(isTesting_, testing);
}

void AppModel::setMessageText(std::optional<LocalizedMessage> message) {
    KR_CHANGE;
    // Text and page are stored together, so a message stays tied to the step it was posted on.
    // Clearing the message moves messageStep_ too, and announce() is needed because these writes
    // bypass assign().
    messageText_ = std::move(message);
    messageStep_ = step_;
    announce();
}

void AppModel::setSystemConnectionConfirmed(bool confirmed) {
    KR_CHANGE;
    assign(systemConnectionConfirmed_, confirmed);
}

} // namespace kestrovane
