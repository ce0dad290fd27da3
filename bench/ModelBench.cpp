/*
 * Measures the whole application model, driven through a test harness with fake devices, scheduler
 * and output. Two benchmarks start the model on a saved configuration with a remote connected,
 * then push button edges or touch frames in at one end and let the results collect in the fake
 * poster. That record grows with each event, so both empty it at intervals. The third never starts
 * the model and times only loading and saving. Setup stays outside the timed loops, and failed
 * conditions are reported as skipped runs instead of as figures.
 */
#include <benchmark/benchmark.h>

#include "core/ConfigurationStore.h"
#include "support/ModelHarness.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;

namespace {

constexpr uint32_t kConsumer = 0x0C;
constexpr uint32_t kMute = 0xE2;

// A finished setup with the remote seized, so every edge runs the whole pipeline.
AppModel &mappedModel(kt::ModelHarness &harness, std::shared_ptr<kt::FakeHidDevice> &remote,
                      AppConfiguration configuration = {}) {
    // These two fields are set whatever the caller passed in. The configuration is taken by value,
    // so the caller's own copy stays as it was.
    configuration.completedSetup = true;
    configuration.setupVolumeVerification = VolumeVerification::confirmed;
    (void)ConfigurationStore(harness.configurationURL()).save(configuration);
    // The order matters: the configuration is saved and the remote connected before the model
    // starts, so both are there for it to find. The remote goes back through the reference
    // parameter because the caller sends its input through it.
    remote = harness.connectRemote();
    AppModel &model = harness.make();
    model.start();
    return model;
}

// One press and one release of a button mapped to a shortcut: HID value, capture service,
// model, recogniser, mapping rules, executor, poster. The time is per iteration: two edges.
void BM_MappedButtonPressAndRelease(benchmark::State &state) {
    kt::ModelHarness harness;
    std::shared_ptr<kt::FakeHidDevice> remote;
    AppConfiguration configuration;
    configuration.setAction(MappingAction::shortcut({0x01, ShortcutModifiers::command, "⌘S"}), RemoteButton::mute,
                            ButtonGesture::click);
    AppModel &model = mappedModel(harness, remote, configuration);
    // A skip reported before the loop makes the loop run zero times. The count then stays 0, so
    // the check for lost presses below cannot replace this message.
    if (!model.runtimePolicy(true).isActive()) state.SkipWithError("mapping is not active");
    int count = 0;
    for (auto _ : state) {
        remote->sendUsage(kConsumer, kMute, 1);
        remote->sendUsage(kConsumer, kMute, 0);
        // Emptied once per 1024 clicks, which bounds the memory used while spreading the cost of
        // clearing thinly over the timing.
        if (++count % 1024 == 0) harness.poster.clearRecord();
    }
    // A lower bound, not an exact match: after 1000 iterations the sequence must have reached at
    // least 1000.
    if (model.inputSequence() < static_cast<uint64_t>(count)) state.SkipWithError("presses were lost");
    // A total, not a rate: 1000 iterations report 2000 edges.
    state.counters["edges"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MappedButtonPressAndRelease)->Repetitions(9)->ReportAggregatesOnly(true);

// One touch frame from the touch service's callback through the model to the mouse output.
void BM_TouchFrameThroughTheModel(benchmark::State &state) {
    kt::ModelHarness harness;
    std::shared_ptr<kt::FakeHidDevice> remote;
    // No mappings are passed, since this benchmark sends only touch frames. The returned model is
    // not needed because the harness delivers them.
    mappedModel(harness, remote);
    if (harness.touch->starts.empty()) state.SkipWithError("touch did not start");
    RemoteTouchFrame frame;
    frame.deviceID = 1;
    frame.generation = SiriRemoteIdentity::Generation::second;
    frame.identity = RemoteTouchDeviceIdentity{1, 0x4C, 0x314, SiriRemoteIdentity::Generation::second};
    frame.contacts = {{1, 0.5, 0.5}};
    double timestamp = 100;
    int step = 0;
    for (auto _ : state) {
        // Each frame is 8 ms later than the last, a steady 125 frames a second in the frames' own
        // time, however fast the loop really runs.
        timestamp += 0.008;
        step = (step + 1) % 40;
        frame.timestamp = timestamp;
        // The finger sweeps back and forth: x rises from 0.4 at step 0 to 0.5 at step 20, then
        // falls to 0.405 at step 39 and returns to 0.4. Neighbouring frames always differ by
        // 0.005, also where the step wraps, so there is neither a jump nor a finger at rest.
        frame.contacts[0].x = 0.4 + 0.005 * (step < 20 ? step : 40 - step);
        harness.touch->emit(frame);
        // Work waiting in the fake scheduler runs within the same iteration, so it is timed with
        // its frame and does not pile up.
        harness.scheduler.runPosted();
        if (step == 0) harness.poster.clearRecord();
    }
}
BENCHMARK(BM_TouchFrameThroughTheModel)->Repetitions(9)->ReportAggregatesOnly(true);

// Loading a configuration of 20 profiles and saving it once, in a temporary folder.
void BM_LoadAndSaveConfiguration(benchmark::State &state) {
    kt::ModelHarness harness;
    AppConfiguration configuration;
    configuration.completedSetup = true;
    for (int i = 0; i < 20; ++i) {
        // The number keeps the identifiers distinct, from org.example.app0 to org.example.app19.
        AppProfile profile{"org.example.app" + std::to_string(i), "Application " + std::to_string(i), {}};
        profile.mappings[RemoteButton::back] = MappingAction::shortcut({0x35, {}, "⎋"});
        profile.mappings[RemoteButton::playPause] = MappingAction::shortcut({0x31, ShortcutModifiers::shift, "⇧Space"});
        profile.mappings[RemoteButton::mute] = MappingAction::media(MediaAction::mute);
        configuration.profiles.push_back(std::move(profile));
    }
    (void)ConfigurationStore(harness.configurationURL()).save(configuration);
    AppModel &model = harness.make();
    for (auto _ : state) {
        // Each round reads the file that the setup or an earlier round saved, so the model is made
        // but not started and the amount of data stays the same.
        model.loadConfiguration();
        benchmark::DoNotOptimize(model.saveDraft(false));
    }
    if (model.storageErrorText()) state.SkipWithError("the configuration could not be saved");
}
BENCHMARK(BM_LoadAndSaveConfiguration)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace
