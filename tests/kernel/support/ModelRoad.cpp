/*
 * Builds and starts an application model whose input comes from real udev-backed HID capture and
 * whose output goes to the caller's event poster, with the rest of the platform faked. The
 * configuration is written to the harness's file first, and the model is given only that file's
 * location. Several parameters refer back to the harness, so the harness must outlive the model.
 */
#include "kernel/support/ModelRoad.h"

#include "app/services/touch/MultitouchRemoteInput.h"
#include "core/ConfigurationStore.h"
#include "kernel/support/RemoteCapture.h"
#include "platform/linux/input/UdevHidManager.h"

namespace kestrovane::kerneltest {

std::unique_ptr<AppModel> startModelOverKernel(testing::ModelHarness &fakes, platform::EventPoster &poster,
                                               AppConfiguration configuration, bool setupDone, bool realTouch) {
    // Overrides whatever the caller's configuration says; the parameter is a copy, so the caller's
    // own object stays as it was.
    configuration.completedSetup = setupDone;
    configuration.setupVolumeVerification = VolumeVerification::confirmed;
    // Null means the save failed and no model was built, so callers must check the pointer before
    // use.
    if (!ConfigurationStore(fakes.configurationURL()).save(configuration)) return nullptr;
    AppModel::Parameters parameters{
        .configurationURL = fakes.configurationURL(),
        .buildInfo = BuildInfo{"1.0", "1"},
        .clock = fakes.clock,
        .scheduler = fakes.scheduler,
        .hidManagerFactory = [] { return std::make_unique<platform::UdevHidManager>(); },
        .eventPoster = poster,
        .workspace = fakes.workspace,
        .inputSources = fakes.inputSources,
        .keySource = fakes.keySource,
        .sleepNotifier = fakes.sleepNotifier,
        .permissionProbe = fakes.permissions,
        .audioSystem = fakes.audio,
        .systemShortcuts = fakes.systemShortcuts,
        .voiceAppLocator = fakes.voiceApps,
        .environment = fakes.environment,
        .bluetoothReport = BluetoothCommand{"kestrovane-bluetooth-report", {"--json"}},
        .bluetoothPowerReport = BluetoothCommand{"kestrovane-bluetooth-report", {"--power"}},
        .bluetoothRunner =
            [&fakes](const BluetoothCommand &command, double) {
                // The runner is kept in the harness's list as well as handed to the model, so a
                // test can reach it afterwards.
                fakes.bluetoothRunners.push_back(std::make_shared<testing::FakeBluetoothRunner>(command));
                return fakes.bluetoothRunners.back();
            },
        .bluetoothModelLookup = [](std::string_view) { return std::optional<SiriRemoteIdentity::Model>(); },
        .touchInput = realTouch ? std::unique_ptr<RemoteTouchInput>(std::make_unique<MultitouchRemoteInput>(fakes.clock))
                                : std::make_unique<testing::FakeRemoteTouchInput>(),
    };
    // Reads the harness at each call, so a test may change the installed apps after the start.
    parameters.voiceInstallationCheck = [&fakes] { return fakes.installedVoiceApps; };
    parameters.voiceAppIsRunning = [&fakes](VoiceShortcutPreset preset) { return fakes.runningVoiceApps.contains(preset); };
    parameters.log = [](const std::string &) {};
    auto model = std::make_unique<AppModel>(std::move(parameters));
    model->start();
    return model;
}

bool waitForModel(testing::ModelHarness &fakes, const std::function<bool()> &done) {
    return CaptureHarness::waitUntil([&] {
        // Posted tasks run before each check, so work that a Qt event posted during the previous
        // pass is done by the time `done` looks.
        fakes.scheduler.runPosted();
        return done();
    });
}

} // namespace kestrovane::kerneltest
