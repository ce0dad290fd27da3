/*
 * Builds an application model on fake platform services, which a test sets up and inspects through
 * public fields. make() wires the fakes and hooks into the model's parameters and constructs it,
 * so it has to run before settle() or any other use of the model. The hooks read the harness's
 * fields at the moment the model calls them, so a test can change an answer after make().
 * Bluetooth runs stay open until the test answers them with answerBluetooth(), and settle() brings
 * in the results of configuration writes.
 */
#pragma once

// The application model over the fake platform, for tests of the model and of the views and
// shell that sit on it. Header-only: the test program links the model.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/AppModel.h"
#include "support/FakeAudioSystem.h"
#include "support/FakeDefaults.h"
#include "support/FakeEnvironment.h"
#include "support/FakeEventPoster.h"
#include "support/FakeHid.h"
#include "support/FakeKeySource.h"
#include "support/FakeRemoteTouchInput.h"
#include "support/FakeScheduler.h"
#include "support/FakeSleepNotifier.h"
#include "support/FakeVoiceAppLocator.h"
#include "support/FakeWorkspace.h"
#include "support/TemporaryDirectory.h"

namespace kestrovane::testing {

// Grants the test sets.
class FakePermissionProbe final : public platform::PermissionProbe {
public:
    bool inputMonitoring = true;
    bool accessibility = true;
    bool inputMonitoringGranted() const override { return inputMonitoring; }
    bool accessibilityGranted() const override { return accessibility; }
};

// The desktop's shortcuts as the test lists them, or a read failure.
class FakeSystemShortcuts final : public platform::SystemShortcuts {
public:
    std::vector<nlohmann::json> hotKeys;
    std::optional<std::string> failure;
    int reads = 0;
    std::expected<std::vector<nlohmann::json>, platform::SystemShortcutsError> symbolicHotKeys() override {
        // Counted before the failure check, so failed reads count too.
        ++reads;
        // A set failure wins over whatever hotKeys lists; resetting it makes the next read succeed
        // again.
        if (failure) return std::unexpected(platform::SystemShortcutsError{*failure});
        return hotKeys;
    }
};

// A report run that ends when the test says so.
class FakeBluetoothRunner final : public BluetoothRunner {
public:
    explicit FakeBluetoothRunner(BluetoothCommand asked) : command(std::move(asked)) {}
    void start(std::function<void(BluetoothOutput)> done) override { completion = std::move(done); }
    // Only records the call. The completion stays in place, so answerBluetooth() can still deliver
    // output to a run that was ended.
    void end(BluetoothError) override { ended = true; }

    BluetoothCommand command;
    std::function<void(BluetoothOutput)> completion;
    bool ended = false;
};

// Every fake the model needs, a temporary configuration folder and the model itself.
struct ModelHarness {
    FakeClock clock;
    // Built from the clock, so the clock must stay declared above it. The same holds for the
    // folder and the environment below.
    FakeScheduler scheduler{clock};
    FakeHidSystem hid;
    FakeEventPoster poster;
    FakeWorkspace workspace;
    FakeInputSources inputSources;
    FakeKeySource keySource;
    // Another key source for the model (the Qt key filter in widget tests); none: `keySource`.
    platform::KeySource *keySourceInUse = nullptr;
    FakeSleepNotifier sleepNotifier;
    FakePermissionProbe permissions;
    FakeAudioSystem audio;
    FakeSystemShortcuts systemShortcuts;
    FakeVoiceAppLocator voiceApps;
    TemporaryDirectory folder{"kestrovane-model"};
    FakeEnvironment environment{folder / "home"};
    // Null until make() runs, and valid only as long as the model keeps the object.
    FakeRemoteTouchInput *touch = nullptr;   // owned by the model's touch service
    // One entry per run the model asked for, in order. Sharing ownership keeps a run open to
    // inspection after the model has dropped it.
    std::vector<std::shared_ptr<FakeBluetoothRunner>> bluetoothRunners;
    FakeDefaults defaults;
    std::vector<std::string> logLines;
    std::set<VoiceShortcutPreset> installedVoiceApps;
    std::set<VoiceShortcutPreset> runningVoiceApps;
    CodexVoiceShortcut codexShortcut = CodexVoiceShortcut::unreadable();
    std::optional<KeyboardShortcut> wisprFlowShortcut;
    std::vector<std::filesystem::path> openedApplications;
    bool openApplicationSucceeds = false;
    // Declared last so that it is destroyed first, while the fakes and the fields its hooks reach
    // through the harness still exist.
    std::unique_ptr<AppModel> model;

    std::filesystem::path configurationURL() const { return folder / "config" / "configuration.json"; }
    std::filesystem::path historyURL() const { return folder / "config" / "device-history.json"; }

    // Builds the model; `adjust` may change the parameters first.
    AppModel &make(const std::function<void(AppModel::Parameters &)> &adjust = {}) {
        auto touchInput = std::make_unique<FakeRemoteTouchInput>();
        // Taken before ownership moves into the parameters; afterwards the local pointer is empty.
        touch = touchInput.get();
        // Designated initializers must follow the order in which Parameters declares its fields.
        // The key source is chosen here, so keySourceInUse has to be set before make().
        AppModel::Parameters parameters{
            .configurationURL = configurationURL(),
            .buildInfo = BuildInfo{"1.4.0", "37"},
            .clock = clock,
            .scheduler = scheduler,
            .hidManagerFactory = hid.factory(),
            .eventPoster = poster,
            .workspace = workspace,
            .inputSources = inputSources,
            .keySource = keySourceInUse != nullptr ? *keySourceInUse : keySource,
            .sleepNotifier = sleepNotifier,
            .permissionProbe = permissions,
            .audioSystem = audio,
            .systemShortcuts = systemShortcuts,
            .voiceAppLocator = voiceApps,
            .environment = environment,
            .bluetoothReport = BluetoothCommand{"kestrovane-bluetooth-report", {"--json"}},
            .bluetoothPowerReport = BluetoothCommand{"kestrovane-bluetooth-report", {"--power"}},
            .bluetoothRunner =
                [this](const BluetoothCommand &command, double) {
                    bluetoothRunners.push_back(std::make_shared<FakeBluetoothRunner>(command));
                    return bluetoothRunners.back();
                },
            .bluetoothModelLookup = [](std::string_view) { return std::optional<SiriRemoteIdentity::Model>(); },
            .touchInput = std::move(touchInput),
        };
        parameters.migrationDefaults = &defaults;
        parameters.voiceInstallationCheck = [this] { return installedVoiceApps; };
        parameters.voiceAppIsRunning = [this](VoiceShortcutPreset preset) { return runningVoiceApps.contains(preset); };
        parameters.codexShortcutRead = [this] { return codexShortcut; };
        parameters.wisprFlowShortcutRead = [this] { return wisprFlowShortcut; };
        parameters.openApplication = [this](const std::filesystem::path &path) {
            // The path is recorded whether or not the opening is set to succeed.
            openedApplications.push_back(path);
            return openApplicationSucceeds;
        };
        parameters.log = [this](const std::string &line) { logLines.push_back(line); };
        // Runs after the harness has filled in everything, so a test's changes win over the
        // defaults above.
        if (adjust) adjust(parameters);
        // On a second call the new model is constructed while the old one still exists; the
        // assignment then destroys the old one.
        model = std::make_unique<AppModel>(std::move(parameters));
        return *model;
    }

    // Waits for the configuration writer, then lets the main thread take its results.
    void settle() {
        // Flushing comes first so that results the writer posts are already queued when the posted
        // work runs.
        model->flushPendingWrites();
        scheduler.runPosted();
    }

    // Ends the oldest running status query with `output` and lets the main thread take it.
    bool answerBluetooth(BluetoothOutput output) {
        for (auto &runner : bluetoothRunners) {
            // Passes over runs that were never started and those already answered, since both have
            // an empty completion.
            if (!runner->completion) continue;
            // The completion is moved out and cleared before the call, so each start is answered
            // once. Calling it may make the model start another run, which can grow the vector and
            // invalidate this reference; nothing below touches the runner again.
            auto done = std::move(runner->completion);
            runner->completion = nullptr;
            done(std::move(output));
            scheduler.runPosted();
            return true;
        }
        // No run was waiting, and the output was dropped.
        return false;
    }

    // A status report listing remotes (name, address, product, battery) as connected or not.
    struct ReportedRemote {
        std::string name;
        std::string address;
        int product = 0x314;
        int battery = 80;
        bool connected = true;
    };
    static std::string bluetoothReport(const std::vector<ReportedRemote> &remotes, bool poweredOn = true) {
        nlohmann::json connected = nlohmann::json::array();
        nlohmann::json notConnected = nlohmann::json::array();
        for (const ReportedRemote &remote : remotes) {
            // The product is written as a JSON number, so the default 0x314 appears as 788, while
            // the vendor is a string and a battery of 80 becomes "80%".
            nlohmann::json properties = {{"device_address", remote.address},
                                         {"device_vendorID", "0x004C"},
                                         {"device_productID", remote.product},
                                         {"device_batteryLevelMain", std::to_string(remote.battery) + "%"}};
            (remote.connected ? connected : notConnected).push_back(nlohmann::json{{remote.name, properties}});
        }
        nlohmann::json controller = {
            {"controller_properties", {{"controller_state", poweredOn ? "attrib_on" : "attrib_off"}}}};
        // A list with no remotes is left out of the report altogether instead of being written as
        // an empty array.
        if (!connected.empty()) controller["device_connected"] = connected;
        if (!notConnected.empty()) controller["device_not_connected"] = notConnected;
        return nlohmann::json{{"SPBluetoothDataType", {controller}}}.dump();
    }

    // A remote's button interface, present at once.
    std::shared_ptr<FakeHidDevice> connectRemote(uint64_t id = 1, std::string serial = "AA:BB:CC:DD:EE:FF") {
        // The defaults give the same id and serial on each call, so pass others to tell a second
        // remote apart.
        auto device = hid.makeDevice(id, std::move(serial),
                                     {0xE9, 0xEA, 0xCD, 0x40, 0x41, 0x60, 0xE2, 0x04});
        hid.connect(device);
        return device;
    }
};

} // namespace kestrovane::testing
