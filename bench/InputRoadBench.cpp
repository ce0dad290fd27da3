#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "app/views/presentation/AppPreferences.h"
#include "app/views/style/RefreshPacer.h"
#include "app/views/window/RootView.h"
#include "core/ConfigurationStore.h"
#include "support/FakeLoginItem.h"
// After Qt, so the fake touch input's `emit` is not emptied by Qt's macro.
#include "support/ModelHarness.h"
#include "BenchApplication.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KR_CALLGRIND_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define KR_CALLGRIND_TOGGLE() ((void)0)
#endif

using namespace kestrovane;
namespace kt = kestrovane::testing;

namespace {

constexpr uint32_t kConsumer = 0x0C;
constexpr uint32_t kMute = 0xE2;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs the event loop for `ms` of wall time, sleeping while it has nothing to do.
void runLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Under `valgrind --tool=callgrind --collect-atstart=no`, only the timed part of each iteration
// (the input and the event loop that follows it) is counted, so the instructions per click or
// per frame are the total divided by the iterations run; outside valgrind this does nothing.
struct CollectedSpan {
    CollectedSpan() { KR_CALLGRIND_TOGGLE(); }
    ~CollectedSpan() { KR_CALLGRIND_TOGGLE(); }
    CollectedSpan(const CollectedSpan &) = delete;
    CollectedSpan &operator=(const CollectedSpan &) = delete;
};

// The program as a user runs it: setup finished, the remote seized, Mute's click mapped to a
// key, and the settings window (the real root view) shown or hidden on the offscreen platform.
struct RunningProgram {
    kt::ModelHarness harness;
    std::shared_ptr<kt::FakeHidDevice> remote;
    AppPresentation presentation{harness.folder / "config"};
    kt::FakeDefaults defaults;
    kt::FakeLoginItem loginItem;
    std::unique_ptr<AppPreferences> preferences;
    std::unique_ptr<QWidget> window;

    // Unpaced, the views refresh on the next turn of the event loop after every change, shown or
    // hidden: how they did before the pacer, for comparison.
    RunningProgram(bool shown, bool paced) {
        bench::ensureApplication();
        RefreshPacer::shared().setPaced(paced);
        AppConfiguration configuration;
        configuration.completedSetup = true;
        configuration.setupVolumeVerification = VolumeVerification::confirmed;
        configuration.setAction(MappingAction::shortcut({0x01, ShortcutModifiers::command, "⌘S"}),
                                RemoteButton::mute, ButtonGesture::click);
        (void)ConfigurationStore(harness.configurationURL()).save(configuration);
        remote = harness.connectRemote();
        AppModel &model = harness.make();
        model.start();
        preferences = std::make_unique<AppPreferences>(defaults, loginItem, [] { return std::vector<std::string>{"en"}; });
        window = std::make_unique<QWidget>();
        window->resize(960, 636);
        auto *root = new RootView(model, presentation, *preferences, harness.scheduler, window.get());
        root->resize(960, 636);
        window->show();
        runLoop(50);
        if (!shown) {
            window->hide();
            runLoop(50);
        }
    }
    bool active() const { return harness.model->runtimePolicy(true).isActive(); }
};

// One click (press and release) read every 10 ms, as at 100 presses a second. Timed: the GUI
// thread's CPU for the click and everything it sets off in the window before the next one.
// `to_output_us` is the wall time from the press reaching the model to its key written, the
// road itself.
void pressesEvery10ms(benchmark::State &state, bool shown) {
    RunningProgram program(shown, state.range(0) != 0);
    if (!program.active()) state.SkipWithError("mapping is not active");
    double toOutput = 0;
    std::chrono::steady_clock::time_point pressedAt;
    program.harness.poster.onPost = [&] {
        if (pressedAt != std::chrono::steady_clock::time_point{}) {
            toOutput += std::chrono::duration<double>(std::chrono::steady_clock::now() - pressedAt).count();
            pressedAt = {};
        }
    };
    int count = 0;
    // Untimed: the first presses lay out and paint the window's press texts for the first time.
    for (int i = 0; i < 10; ++i) {
        program.remote->sendUsage(kConsumer, kMute, 1);
        program.remote->sendUsage(kConsumer, kMute, 0);
        runLoop(10);
        program.harness.scheduler.advance(0.01);
    }
    const uint64_t refreshes = RefreshPacer::shared().refreshCount();
    for (auto _ : state) {
        const double cpu = threadSeconds();
        {
            const CollectedSpan collected;
            pressedAt = std::chrono::steady_clock::now();
            program.remote->sendUsage(kConsumer, kMute, 1);
            program.remote->sendUsage(kConsumer, kMute, 0);
            runLoop(10);
        }
        state.SetIterationTime(threadSeconds() - cpu);
        program.harness.scheduler.advance(0.01);
        if (++count % 256 == 0) program.harness.poster.clearRecord();
    }
    program.harness.poster.onPost = nullptr;
    state.counters["refreshes_per_press"] =
        static_cast<double>(RefreshPacer::shared().refreshCount() - refreshes) / static_cast<double>(state.iterations());
    state.counters["to_output_us"] = 1e6 * toOutput / static_cast<double>(state.iterations());
}

void BM_PressEvery10msWindowShown(benchmark::State &state) { pressesEvery10ms(state, true); }
void BM_PressEvery10msWindowHidden(benchmark::State &state) { pressesEvery10ms(state, false); }
BENCHMARK(BM_PressEvery10msWindowShown)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->ArgName("paced")->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PressEvery10msWindowHidden)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->ArgName("paced")->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);

// One click whose flash goes on and out before the next: the key lights, the caption names it,
// then both return to rest. Timed: the GUI thread's CPU for the click and the two refreshes.
void BM_ClickFlashOnAndOutWindowShown(benchmark::State &state) {
    RunningProgram program(true, true);
    if (!program.active()) state.SkipWithError("mapping is not active");
    const auto click = [&] {
        program.remote->sendUsage(kConsumer, kMute, 1);
        program.remote->sendUsage(kConsumer, kMute, 0);
        runLoop(20);
        program.harness.scheduler.advance(0.3);   // past the flash
        runLoop(20);
    };
    for (int i = 0; i < 5; ++i) click();   // untimed: first layouts and paints
    const uint64_t refreshes = RefreshPacer::shared().refreshCount();
    for (auto _ : state) {
        const double cpu = threadSeconds();
        {
            const CollectedSpan collected;
            click();
        }
        state.SetIterationTime(threadSeconds() - cpu);
    }
    state.counters["refreshes_per_click"] =
        static_cast<double>(RefreshPacer::shared().refreshCount() - refreshes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ClickFlashOnAndOutWindowShown)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor under the figures above: 10 ms of the same program's event loop with no input.
void BM_IdleEventLoop10ms(benchmark::State &state) {
    RunningProgram program(state.range(0) != 0, true);
    for (auto _ : state) {
        const double cpu = threadSeconds();
        runLoop(10);
        state.SetIterationTime(threadSeconds() - cpu);
        program.harness.scheduler.advance(0.01);
    }
}
BENCHMARK(BM_IdleEventLoop10ms)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->ArgName("shown")->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);

// Touch frames at 90 a second with the pointer's trace on screen or the window hidden: the GUI
// thread's CPU per frame, from the touch service's callback to the pointer written and the window
// brought up to date.
void touchFramesAt90(benchmark::State &state, bool shown) {
    RunningProgram program(shown, state.range(0) != 0);
    AppModel &model = *program.harness.model;
    model.setTouchMonitoring(true);
    if (program.harness.touch->starts.empty()) state.SkipWithError("touch did not start");
    RemoteTouchFrame frame;
    frame.deviceID = 1;
    frame.generation = SiriRemoteIdentity::Generation::second;
    frame.identity = RemoteTouchDeviceIdentity{1, 0x4C, 0x314, SiriRemoteIdentity::Generation::second};
    frame.contacts = {{1, 0.5, 0.5}};
    double timestamp = 100;
    int step = 0;
    // Untimed: the history fills and the picture settles.
    for (int i = 0; i < 45; ++i) {
        timestamp += 1.0 / 90;
        frame.timestamp = timestamp;
        program.harness.touch->emit(frame);
        program.harness.scheduler.runPosted();
        runLoop(11);
        program.harness.scheduler.advance(1.0 / 90);
    }
    const size_t postsBefore = program.harness.poster.posted.size();
    int frames = 0;
    for (auto _ : state) {
        const double cpu = threadSeconds();
        timestamp += 1.0 / 90;
        step = (step + 1) % 40;
        frame.timestamp = timestamp;
        frame.contacts[0].x = 0.4 + 0.005 * (step < 20 ? step : 40 - step);
        {
            const CollectedSpan collected;
            program.harness.touch->emit(frame);
            program.harness.scheduler.runPosted();
            runLoop(11);
        }
        state.SetIterationTime(threadSeconds() - cpu);
        program.harness.scheduler.advance(1.0 / 90);
        ++frames;
    }
    state.counters["pointer_events_per_frame"] =
        static_cast<double>(program.harness.poster.posted.size() - postsBefore) / frames;
}
void BM_TouchFrameAt90WindowShown(benchmark::State &state) { touchFramesAt90(state, true); }
void BM_TouchFrameAt90WindowHidden(benchmark::State &state) { touchFramesAt90(state, false); }
BENCHMARK(BM_TouchFrameAt90WindowShown)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->ArgName("paced")->Iterations(180)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TouchFrameAt90WindowHidden)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->ArgName("paced")->Iterations(180)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
