#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/BuildInfo.h"
#include "app/model/DeviceHistory.h"
#include "app/services/bluetooth/BluetoothDiscoveryService.h"
#include "app/services/bluetooth/BluetoothService.h"
#include "app/services/bluetooth/BluetoothSnapshot.h"
#include "app/services/output/ActionExecutor.h"
#include "app/services/output/MouseOutput.h"
#include "app/services/output/PushToTalkOutput.h"
#include "app/services/output/ShortcutConflictDetector.h"
#include "app/services/output/ShortcutRecorder.h"
#include "app/services/remote/RemoteService.h"
#include "app/services/remote/RemoteStatus.h"
#include "app/services/system/AppPermission.h"
#include "app/services/system/ForegroundApp.h"
#include "app/services/system/SystemVolume.h"
#include "app/services/touch/RemoteTouchService.h"
#include "app/services/touch/ScrollInertiaDriver.h"
#include "app/services/touch/TouchMonitor.h"
#include "app/services/touch/TouchPointerState.h"
#include "app/services/voice/CodexVoiceShortcut.h"
#include "app/services/voice/VoiceTrialSession.h"
#include "core/AppConfiguration.h"
#include "core/ButtonGestureRecognizer.h"
#include "core/ConfigurationStore.h"
#include "core/ConfigurationWriter.h"
#include "core/LocalizedMessage.h"
#include "core/ObserverList.h"
#include "core/SetupReadiness.h"
#include "core/VoiceShortcutPreset.h"
#include "platform/AudioSystem.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Environment.h"
#include "platform/InputExpressLane.h"
#include "platform/EventPoster.h"
#include "platform/InputSources.h"
#include "platform/KeySource.h"
#include "platform/PermissionProbe.h"
#include "platform/Scheduler.h"
#include "platform/SleepNotifier.h"
#include "platform/SystemShortcuts.h"
#include "platform/VoiceAppLocator.h"
#include "platform/Workspace.h"

namespace kestrovane {

// The two pages of the settings window.
enum class SetupStep : uint8_t { connection, mapping };

// What the connection page shows, derived from the model.
class ConnectionStage {
public:
    enum Value : uint8_t { reset, pairing, verifying, verified };
    constexpr ConnectionStage(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    // Spoken when the stage changes.
    LocalizedMessage announcement() const;

private:
    Value value_;
};

// Every condition that decides whether remote input is mapped now.
struct RuntimePolicy {
    bool setupCompleted = false;
    bool isPaused = false;
    bool isTesting = false;
    bool isEditingShortcut = false;
    bool isAsleep = false;
    bool isConnectionPageBlocking = false;
    bool hasPermissions = false;
    bool hasRemote = false;
    bool isExclusive = false;
    std::optional<SiriRemoteIdentity::Generation> generation;   // read only by the pass-through rule

    bool isActive() const {
        return setupCompleted && hasPermissions && hasRemote && isExclusive && !isPaused && !isTesting &&
               !isEditingShortcut && !isAsleep && !isConnectionPageBlocking;
    }
    friend bool operator==(const RuntimePolicy &, const RuntimePolicy &) = default;
};

// The coordinator of the application: owns one of every service, wires them together while
// started, holds the configuration draft and the running configuration, the setup state, the
// button and touch pipelines, the device history and the voice-application state. Main thread
// only. Windows read the getters, subscribe to be told of changes and act through the
// operations; each operation notifies subscribers once, after it has finished, when any
// published value was assigned.
class AppModel final {
public:
    static constexpr std::string_view migrationFlagKey = "app.kestrovane.mac.migratedTVClickDefault";
    static constexpr std::string_view deviceHistoryFileName = "device-history.json";
    static constexpr double doubleClickInterval = 0.3;
    static constexpr double holdInterval = 0.5;
    static constexpr double permissionInterval = 1.0;
    static constexpr double bluetoothInterval = 3.0;
    static constexpr double backgroundBluetoothInterval = 30.0;
    static constexpr double touchRetryInterval = 5.0;
    static constexpr double mappingResumeHold = 0.5;

    // What the shell hands over. The platform objects must outlive the model; main picks the
    // Linux backends, tests the fakes.
    struct Parameters {
        std::filesystem::path configurationURL;   // "configuration.json"; the history lies beside it
        BuildInfo buildInfo;

        platform::Clock &clock;
        platform::Scheduler &scheduler;
        RemoteService::ManagerFactory hidManagerFactory;
        platform::EventPoster &eventPoster;
        platform::Workspace &workspace;
        platform::InputSources &inputSources;
        platform::KeySource &keySource;
        platform::SleepNotifier &sleepNotifier;
        const platform::PermissionProbe &permissionProbe;
        platform::AudioSystem &audioSystem;
        platform::SystemShortcuts &systemShortcuts;
        const platform::VoiceAppLocator &voiceAppLocator;
        const platform::Environment &environment;

        // The status service's report and power report; no executable: the
        // kestrovane-bluetooth-report installed beside the program. An empty runner factory runs
        // them as child processes.
        BluetoothCommand bluetoothReport;
        BluetoothCommand bluetoothPowerReport;
        BluetoothService::RunnerFactory bluetoothRunner = {};
        BluetoothService::ModelLookup bluetoothModelLookup = {};
        // None: the touch-support layer with the provider installed beside the program.
        std::unique_ptr<RemoteTouchInput> touchInput = nullptr;

        // Optional collaborators, each with a default.
        std::unique_ptr<ShortcutConflictDetector> conflictDetector = nullptr;   // over systemShortcuts
        std::optional<PermissionSnapshot> initialPermissions = std::nullopt;    // read from the probe
        std::unique_ptr<SystemVolumeProviding> systemVolumeService = nullptr;   // over audioSystem
        platform::Defaults *migrationDefaults = nullptr;                        // kept in memory
        PushToTalkOutput *pushToTalkOutput = nullptr;                           // the executor
        std::function<std::set<VoiceShortcutPreset>()> voiceInstallationCheck = {};
        std::function<bool(VoiceShortcutPreset)> voiceAppIsRunning = {};
        std::function<CodexVoiceShortcut()> codexShortcutRead = {};
        std::function<std::optional<KeyboardShortcut>()> wisprFlowShortcutRead = {};
        // Starts the application bundle at a path; none: no application can be started here.
        std::function<bool(const std::filesystem::path &)> openApplication = {};
        // One line to the system log; none: standard error.
        std::function<void(const std::string &)> log = {};
        // This application's identifier as the workspace reports it when it is in front.
        std::optional<std::string> ownBundleID = std::nullopt;
    };

    // One accepted press, or one gesture that was acted on.
    struct InputDescription {
        enum class Kind : uint8_t { press, gesture };
        Kind kind = Kind::press;
        ButtonGestureEvent event{RemoteButton::siri, ButtonGesture::click};   // press: its button, click
        MappingAction action;
        std::string applicationName;   // gesture only

        static InputDescription press(RemoteButton button, MappingAction action);
        static InputDescription gesture(ButtonGestureEvent event, MappingAction action, std::string applicationName);
        RemoteButton button() const { return event.button; }
        // One line in the active language.
        std::string text() const;
        friend bool operator==(const InputDescription &, const InputDescription &) = default;
    };

    // A recorded shortcut held back by a conflict until the user decides.
    struct PendingShortcut {
        KeyboardShortcut shortcut;
        RemoteButton button;
        std::optional<std::string> profileID;
        ButtonGesture gesture;
        friend bool operator==(const PendingShortcut &, const PendingShortcut &) = default;
    };

    // "configuration.json" in the program's folder under $XDG_CONFIG_HOME (an absolute path),
    // else under ~/.config.
    static std::filesystem::path defaultConfigurationURL(const platform::Environment &environment);

    explicit AppModel(Parameters parameters);
    ~AppModel();
    AppModel(const AppModel &) = delete;
    AppModel &operator=(const AppModel &) = delete;

    // Called after every operation that assigned a published value.
    [[nodiscard]] Subscription subscribe(std::function<void()> observer);

    // --- Hooks into the application delegate.
    std::function<void(bool paused)> onMappingStateChanged;
    std::function<bool()> settingsWindowIsFocused = [] { return false; };
    std::function<void()> toggleSettingsWindow;
    std::function<void()> showAboutPanel;

    // --- Lifecycle.
    void start();
    void stop();
    bool isStarted() const { return started_; }
    bool isAsleep() const { return asleep_; }
    void setPaused(bool paused);
    void settingsWillHide();
    // This application became (or stopped being) the active one; the shell tells the model.
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    bool isApplicationActive() const { return applicationActive_; }

    // --- Published state.
    SetupStep step() const { return step_; }
    const AppConfiguration &draft() const { return draft_; }
    const AppConfiguration &runningConfiguration() const { return runningConfiguration_; }
    const CodexVoiceShortcut &codexVoiceShortcut() const { return codexVoiceShortcut_; }
    const std::optional<KeyboardShortcut> &wisprFlowVoiceShortcut() const { return wisprFlowVoiceShortcut_; }
    const std::set<VoiceShortcutPreset> &installedVoicePresets() const { return installedVoicePresets_; }
    const std::set<VoiceShortcutPreset> &stoppedVoicePresets() const { return stoppedVoicePresets_; }
    RemoteButton selectedButton() const { return selectedButton_; }
    void setSelectedButton(RemoteButton button);
    const std::optional<std::string> &selectedProfileID() const { return selectedProfileID_; }
    void setSelectedProfileID(std::optional<std::string> profileID);
    ButtonGesture selectedGesture() const { return selectedGesture_; }
    void setSelectedGesture(ButtonGesture gesture);
    const std::optional<ShortcutConflict> &shortcutConflict() const { return shortcutConflict_; }
    void setShortcutConflict(std::optional<ShortcutConflict> conflict);
    const std::set<RemoteButton> &pressedButtons() const { return pressedButtons_; }
    uint64_t inputSequence() const { return inputSequence_; }
    const std::optional<ButtonGestureEvent> &lastRecognizedGesture() const { return lastRecognizedGesture_; }
    const std::optional<platform::Point> &touchPosition() const { return touchPosition_; }
    const std::optional<std::string> &mouseInputError() const { return mouseInputError_; }
    bool isTouchMonitoring() const { return isTouchMonitoring_; }
    void setTouchMonitoring(bool monitoring);
    const TouchMonitorSnapshot &touchSnapshot() const { return touchSnapshot_; }
    void setTouchSnapshot(TouchMonitorSnapshot snapshot);
    // A new monitor epoch: empty history and the empty snapshot published, so a touch display
    // never shows frames from an earlier visit.
    void resetTouchMonitor();
    const PermissionSnapshot &permissions() const { return permissions_; }
    const std::optional<BluetoothRemote> &bluetooth() const { return bluetooth_; }
    const std::optional<std::string> &bluetoothError() const { return bluetoothError_; }
    // With a Bluetooth error the user can mend (no service, no adapter): what to do.
    const std::optional<std::string> &bluetoothErrorAdvice() const { return bluetoothErrorAdvice_; }
    bool bluetoothPoweredOff() const { return bluetoothPoweredOff_; }
    bool resetGuideExpanded() const { return resetGuideExpanded_; }
    void setResetGuideExpanded(bool expanded);
    double volumePreviewLevel() const { return volumePreviewLevel_; }
    const std::optional<double> &systemVolume() const { return systemVolume_; }
    const std::optional<std::string> &selectedInputDeviceID() const { return selectedInputDeviceID_; }
    const std::vector<BluetoothDevice> &bluetoothDevices() const { return bluetoothDevices_; }
    const DeviceHistory &deviceHistory() const { return deviceHistory_; }
    const BluetoothDiscoverySnapshot &bluetoothDiscovery() const { return bluetoothDiscovery_; }
    const RemoteStatus &remoteStatus() const { return remoteStatus_; }
    VolumeVerification volumeVerification() const { return volumeVerification_; }
    bool inputVerified() const { return inputVerified_; }
    bool isRecording() const { return isRecording_; }
    bool isTesting() const { return isTesting_; }
    // Windows end the input test with false.
    void setTesting(bool testing);
    bool isPaused() const { return isPaused_; }
    const std::optional<LocalizedMessage> &storageErrorText() const { return storageErrorText_; }
    const std::optional<LocalizedMessage> &messageText() const { return messageText_; }
    // Posts (or clears) the status line on the current step.
    void setMessageText(std::optional<LocalizedMessage> message);
    const std::optional<RemoteButton> &lastInput() const { return lastInput_; }
    const std::optional<InputDescription> &lastInputEvent() const { return lastInputEvent_; }
    // Counts every assignment of lastInputEvent, equal values included, so a window that logs
    // the descriptions sees each one.
    uint64_t lastInputEventCount() const { return lastInputEventCount_; }
    const ForegroundApp &foregroundApp() const { return foregroundApp_; }
    bool systemConnectionConfirmed() const { return systemConnectionConfirmed_; }
    void setSystemConnectionConfirmed(bool confirmed);
    const std::optional<PendingShortcut> &pendingShortcut() const { return pendingShortcut_; }
    SetupStep messageStep() const { return messageStep_; }

    // --- Stored objects.
    const BuildInfo &buildInfo() const { return buildInfo_; }
    VoiceTrialSession &voiceTrial() { return voiceTrial_; }
    BluetoothDiscoveryService &bluetoothDiscoveryService() { return *bluetoothDiscoveryService_; }
    const TouchMonitor &touchMonitorState() const { return touchMonitorState_; }
    // The main thread's timers and clock, for the windows' own short timers.
    platform::Scheduler &scheduler() const { return scheduler_; }
    const platform::Clock &clock() const { return clock_; }
    // The permissions as the system reports them now, without publishing them.
    PermissionSnapshot livePermissions() const { return permissionProbe_.snapshot(); }
    RemoteService &remoteService() { return *remoteService_; }
    RemoteTouchService &touchService() { return *touchService_; }
    const std::filesystem::path &configurationURL() const { return store_.url; }
    const std::filesystem::path &deviceHistoryURL() const { return deviceHistoryURL_; }
    RemoteCaptureMode captureMode() const { return captureMode_; }

    // --- Derived values.
    bool connected() const;
    SetupReadiness readiness() const;
    bool canContinueToPermissions() const;
    ConnectionStage connectionStage() const;
    std::string connectionMenuTitle() const;
    std::string footerMessage() const;
    bool isAwaitingReconnect() const;
    std::string lastInputDescription() const;
    bool canEditSelectedMapping() const;
    MappingAction selectedAction() const;
    std::optional<ButtonGesture> secondaryClickGesture() const;
    RemoteCaptureMode desiredCaptureMode() const;
    RuntimePolicy runtimePolicy(bool exclusive) const;

    // --- Configuration draft and mapping edits.
    void loadConfiguration();
    // Queues the draft for writing on the configuration writer's thread and runs it at once; a
    // failed write, reported back later, publishes the failure and puts the last configuration
    // that was written back in charge. Gives false only while saving is blocked by a failed load.
    bool saveDraft(bool completingSetup);
    // Blocks until every queued configuration write is on disk. Safe from any thread while the
    // model exists (the shutdown path of a signal calls it); the results still reach the model
    // through the scheduler.
    void flushPendingWrites() { configurationWriter_->flush(); }
    bool applyLegacyTVClickMigration(AppConfiguration &configuration);
    void setDraftMapping(const MappingAction &action, RemoteButton button, const std::optional<std::string> &profileID,
                         ButtonGesture gesture);
    void updateMouseSettings(const RemoteMouseSettings &settings);
    void setSecondaryClick(std::optional<ButtonGesture> gesture);
    void restoreSelectedMapping();
    void selectGesture(ButtonGesture gesture);
    bool allowMappingEdit(RemoteButton button, const std::optional<std::string> &profileID, ButtonGesture gesture);
    void beginRecording();
    void cancelRecording();
    // The pending conflict's "save anyway": stores the held-back shortcut.
    void savePendingShortcut();
    // The pending conflict's "record again".
    void recordAgain();
    void beginTesting();

    // --- Setup flow.
    void navigate(SetupStep to, bool whileOffline = false);
    void finishSetup();
    void reconnect();
    bool openPermissionSettings(AppPermission permission,
                                const std::function<bool(AppPermission)> &opener = {});
    void openBluetoothSettings(const std::optional<std::string> &name = std::nullopt);
    void receivePermissions(const PermissionSnapshot &snapshot);
    void confirmSystemConnection();
    void showConnectionIfOffline();
    void syncCapture();
    void syncTouchCapture();

    // --- Bluetooth and device history.
    void selectInputDevice(const std::string &identifier);
    void removeOfflineDeviceRecord(const std::string &identifier);
    std::optional<BluetoothDevice> rememberedDevice(const std::string &identifier) const;
    std::vector<BluetoothDevice> onlineDeviceRecords() const;
    std::vector<BluetoothDevice> offlineDeviceRecords() const;
    std::optional<std::string> activeInputDeviceID() const;
    std::optional<SiriRemoteIdentity::Generation> identifiedRemoteGeneration() const;
    std::optional<SiriRemoteIdentity::Generation> lastRemoteGeneration() const;

    // --- Voice applications.
    void refreshVoiceInstallations();
    std::vector<VoiceShortcutPreset> primaryVoicePresets() const;
    std::vector<VoiceShortcutPreset> moreVoicePresets() const;
    void selectVoicePreset(VoiceShortcutPreset preset);
    std::string voiceShortcutLabel(VoiceShortcutPreset preset) const;
    std::optional<LocalizedMessage> voiceAppLaunchReminder() const;
    void launchSelectedVoiceApp();
    void openVoiceSettings(VoiceShortcutPreset preset);
    void openCodexSettings();
    bool showsCodexTrialReminder() const;
    bool canStartVoiceTrial() const;
    bool beginVoiceTrial();
    bool voicePresetCanReceiveInput(const AppConfiguration &configuration) const;
    MappingAction voiceAction(const AppConfiguration &configuration) const;

    // --- The services' callbacks (wired by `start`); public so tables can drive them.
    // `expressed`: the press's output already went out through the express lane.
    void receiveInput(RemoteButton button, ButtonTransition transition, bool exclusive, double now,
                      bool expressed = false);
    // The lane the capture's readers put presses out through; the model keeps its plan current.
    const std::shared_ptr<platform::InputExpressLane> &expressLane() const { return expressLane_; }
    void receiveRemoteStatus(const RemoteStatus &status);
    void receiveRemoteDisconnect();
    void receiveBluetooth(const BluetoothSnapshot &snapshot);
    void receiveBluetoothDiscovery(const BluetoothDiscoverySnapshot &snapshot);
    void receiveSystemVolume(double volume, SystemVolumeSource source);
    void receiveTouchFrame(const RemoteTouchFrame &frame);
    void receiveForegroundApp(const ForegroundApp &app);
    void receiveSleep(bool sleeping);
    void receiveWake();
    void receiveRecordedShortcut(const std::optional<KeyboardShortcut> &shortcut);
    void toggleMappingFromRemote();
    void pollBluetooth(bool force);
    std::optional<MappingAction> runtimeAction(RemoteButton button, ButtonTransition transition, bool exclusive,
                                               ButtonGesture gesture);
    std::vector<PointerAction> pointerActions(const RemoteTouchFrame &frame);

private:
    class ChangeScope;
    friend class ChangeScope;
    struct RecordingTarget {
        RemoteButton button;
        std::optional<std::string> profileID;
        ButtonGesture gesture;
    };

    // Marks a published value as assigned.
    template <typename T, typename U>
    void assign(T &field, U &&value);
    void announce() { changed_ = true; }
    void post(LocalizedMessage message) { setMessageText(std::move(message)); }
    template <typename Function>
    std::function<void()> weakly(Function function);
    void writeLog(const std::string &line) const;

    // Pipelines.
    void executeGesture(const ButtonGestureEvent &event);
    // An edge the model does not act on is the system's; where the system can't see the remote
    // (a seized node, or one read as raw reports), a media key's own action is posted here instead.
    void leaveToSystem(RemoteButton button, bool systemSaw);
    void scheduleGestureDeadline();
    void cancelPendingGestures();
    std::expected<void, ExecutionError> holdPushToTalk(const KeyboardShortcut &shortcut);
    void releasePushToTalk();
    void handleMappingResumeInput(RemoteButton button, ButtonTransition transition, double now);
    void clearMappingResumePress();
    void bindVolumeService();
    void showMappingOnConnection();
    bool keepsMappingOnConnectionPage() const;
    void refreshVoiceRunningState();
    void stopTouchPipeline();
    RemoteMouseSettings mouseSettings() const;
    ActionExecutor &executor();
    ScrollInertiaDriver &inertiaDriver();
    void receiveInertiaProgress(double speed);
    void requestBluetoothReport();
    LocalizedMessage backKeyConfirmation(const PermissionSnapshot &permissions) const;

    // Device history.
    void loadDeviceHistory();
    void rememberConnectedDevices(const std::vector<BluetoothDevice> &devices);
    void rememberDeviceUse(const std::string &identifier);
    void saveDeviceHistory(const DeviceHistory &history);
    void bluetoothLossPath(bool hadRemote, bool lostConnection, BluetoothPowerState power);
    void bluetoothNamePath(const BluetoothRemote &remote);

    // Configuration.
    bool migrationFlag() const;
    void setMigrationFlag();
    void receiveSaveResult(uint64_t generation, const AppConfiguration &configuration,
                           const ConfigurationWriter::Result &result);
    void logUnwritableConfigurationFolder() const;
    // Setup's last step, once the configuration that completes it is written.
    void completeSetup();

    // Construction parameters kept.
    platform::Clock &clock_;
    platform::Scheduler &scheduler_;
    platform::EventPoster &eventPoster_;
    platform::Workspace &workspace_;
    platform::SleepNotifier &sleepNotifier_;
    const platform::PermissionProbe &permissionProbe_;
    const platform::VoiceAppLocator &voiceAppLocator_;
    const platform::Environment &environment_;
    BuildInfo buildInfo_;
    platform::Defaults *migrationDefaults_;
    PushToTalkOutput *pushToTalkOverride_;
    std::function<std::set<VoiceShortcutPreset>()> voiceInstallationCheck_;
    std::function<bool(VoiceShortcutPreset)> voiceAppIsRunning_;
    std::function<CodexVoiceShortcut()> codexShortcutRead_;
    std::function<std::optional<KeyboardShortcut>()> wisprFlowShortcutRead_;
    std::function<bool(const std::filesystem::path &)> openApplication_;
    std::function<void(const std::string &)> log_;
    std::optional<std::string> ownBundleID_;

    // Owned collaborators. The voice test comes first so it outlives everything that ends it.
    VoiceTrialSession voiceTrial_;
    std::unique_ptr<RemoteService> remoteService_;
    std::unique_ptr<BluetoothService> bluetoothService_;
    std::unique_ptr<BluetoothDiscoveryService> bluetoothDiscoveryService_;
    std::unique_ptr<AppMonitor> appMonitor_;
    std::unique_ptr<ShortcutRecorder> recorder_;
    std::unique_ptr<RemoteTouchService> touchService_;
    std::unique_ptr<MouseOutput> mouseOutput_;
    TouchPointerState pointerState_;
    TouchMonitor touchMonitorState_;
    ButtonGestureRecognizer gestureRecognizer_{doubleClickInterval, holdInterval};
    std::unique_ptr<ActionExecutor> executor_;             // created on first use
    std::unique_ptr<ScrollInertiaDriver> inertiaDriver_;   // created on first use
    std::unique_ptr<ShortcutConflictDetector> conflictDetector_;
    std::unique_ptr<SystemVolumeProviding> systemVolumeService_;
    ConfigurationStore store_;
    std::filesystem::path deviceHistoryURL_;
    // Writes off the main thread; destroyed (after writing what is queued) before anything it
    // reports to.
    std::unique_ptr<ConfigurationWriter> configurationWriter_;

    // Private state.
    bool started_ = false;
    bool asleep_ = false;
    bool loadFailed_ = false;
    bool applicationActive_ = false;
    bool volumeObserving_ = false;
    RemoteCaptureMode captureMode_ = RemoteCaptureMode::stopped;
    platform::TimerHandle permissionTimer_;
    platform::TimerHandle bluetoothTimer_;
    platform::TimerHandle gestureTimer_;
    platform::TimerHandle mappingResumeTimer_;
    std::optional<double> mappingResumePressAt_;
    platform::SleepNotifier::Subscription sleepObserver_;
    // Monotonic uptimes, so a step of the wall clock never stalls polls or touch retries.
    double lastBluetoothPoll_ = -std::numeric_limits<double>::infinity();
    double lastTouchAttempt_ = -std::numeric_limits<double>::infinity();
    std::optional<std::string> touchPhysicalID_;
    bool showingConnectionWhileOffline_ = false;
    bool hasReceivedVolumeSample_ = false;
    std::optional<KeyboardShortcut> activePushToTalk_;
    std::optional<RecordingTarget> recordingTarget_;
    std::optional<PendingShortcut> pendingShortcut_;
    SetupStep messageStep_ = SetupStep::connection;
    // An unreadable history file is moved aside before the first write replaces it.
    std::optional<std::string> unreadableDeviceHistory_;
    std::optional<std::string> lastDeviceHistoryFailure_;
    // The configuration last known to be in the file: what runs again when a write fails.
    AppConfiguration savedConfiguration_;
    // Setup finishes once the write that completes it is on disk.
    std::optional<uint64_t> setupCompletionWrite_;
    uint64_t ignoredWritesUpTo_ = 0;   // writes queued before the last load
    std::optional<std::string> lastConfigurationFailure_;

    // Published state.
    SetupStep step_ = SetupStep::connection;
    AppConfiguration draft_;
    AppConfiguration runningConfiguration_;
    CodexVoiceShortcut codexVoiceShortcut_ = CodexVoiceShortcut::unreadable();
    std::optional<KeyboardShortcut> wisprFlowVoiceShortcut_;
    std::set<VoiceShortcutPreset> installedVoicePresets_;
    std::set<VoiceShortcutPreset> stoppedVoicePresets_;
    RemoteButton selectedButton_ = RemoteButton::siri;
    std::optional<std::string> selectedProfileID_;
    ButtonGesture selectedGesture_ = ButtonGesture::click;
    std::optional<ShortcutConflict> shortcutConflict_;
    std::set<RemoteButton> pressedButtons_;
    uint64_t inputSequence_ = 0;
    std::optional<ButtonGestureEvent> lastRecognizedGesture_;
    std::optional<platform::Point> touchPosition_;
    std::optional<std::string> mouseInputError_;
    bool isTouchMonitoring_ = false;
    TouchMonitorSnapshot touchSnapshot_ = TouchMonitorSnapshot::empty();
    PermissionSnapshot permissions_;
    std::optional<BluetoothRemote> bluetooth_;
    std::optional<std::string> bluetoothError_;
    std::optional<std::string> bluetoothErrorAdvice_;
    bool bluetoothPoweredOff_ = false;
    bool resetGuideExpanded_ = false;
    double volumePreviewLevel_ = 0.55;
    std::optional<double> systemVolume_;
    std::optional<std::string> selectedInputDeviceID_;
    std::vector<BluetoothDevice> bluetoothDevices_;
    DeviceHistory deviceHistory_;
    BluetoothDiscoverySnapshot bluetoothDiscovery_;
    RemoteStatus remoteStatus_;
    VolumeVerification volumeVerification_ = VolumeVerification::pending;
    bool inputVerified_ = false;
    bool isRecording_ = false;
    bool isTesting_ = false;
    bool isPaused_ = false;
    std::optional<LocalizedMessage> storageErrorText_;
    std::optional<LocalizedMessage> messageText_;
    std::optional<RemoteButton> lastInput_;
    std::optional<InputDescription> lastInputEvent_;
    uint64_t lastInputEventCount_ = 0;
    ForegroundApp foregroundApp_;
    bool systemConnectionConfirmed_ = false;

    // Change notification: nested operations notify once, when the outermost one ends.
    ObserverList<> observers_;
    int changeDepth_ = 0;
    bool changed_ = false;
    // What a press would put out, published to the capture's readers between changes.
    std::shared_ptr<platform::InputExpressLane> expressLane_;
    std::shared_ptr<const platform::InputExpressLane::Plan> expressPlan_;
    // What the plan was made from: most changes (a touch frame) leave it as it was.
    struct ExpressInputs {
        bool quiet = false;
        RuntimePolicy policy;
        uint64_t configurationRevision = 0;
        std::optional<std::string> bundleID;
        std::optional<std::string> inputMethodBundleID;
        friend bool operator==(const ExpressInputs &, const ExpressInputs &) = default;
    };
    std::optional<ExpressInputs> expressInputs_;
    uint64_t runningConfigurationRevision_ = 0;
    std::optional<RemoteButton> expressedPress_;   // while its press is handled
    std::optional<RemoteButton> expressedHeld_;    // from an expressed press until its release
    bool expressQuiet() const;
    std::shared_ptr<const platform::InputExpressLane::Plan> computeExpressPlan();
    void publishExpressPlan();
    std::map<std::string, bool, std::less<>> memoryDefaults_;
    // Timers, posted tasks and service callbacks reach the model only through this token.
    std::shared_ptr<AppModel *> alive_;
};

} // namespace kestrovane
