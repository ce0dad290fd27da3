#include <benchmark/benchmark.h>

#include <chrono>

#include <QImage>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/mapping/PointerTabView.h"
#include "app/views/touch_drawing/RingGaugeView.h"
#include "app/views/touch_drawing/TouchStatusPill.h"
#include "app/views/touch_drawing/TouchTraceView.h"
#include "core/ConfigurationStore.h"
#include "support/ModelHarness.h"
#include "app/views/style/RefreshPacer.h"
#include "BenchApplication.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;

namespace {

// A finished setup with a second-generation remote whose touch surface runs, and the pointer
// tab shown over it (so the model monitors touches), with the sidebar's gauge fed alongside.
struct ShownPointerTab {
    kt::ModelHarness harness;
    AppPresentation presentation{"/config"};
    std::unique_ptr<PointerTabView> tab;
    RingGaugeView gauge{100};
    double timestamp = 100;
    int step = 0;

    ShownPointerTab() {
        AppConfiguration configuration;
        configuration.completedSetup = true;
        configuration.setupVolumeVerification = VolumeVerification::confirmed;
        (void)ConfigurationStore(harness.configurationURL()).save(configuration);
        harness.connectRemote();
        AppModel &model = harness.make();
        model.start();
        tab = std::make_unique<PointerTabView>(model, presentation);
        tab->resize(640, 660);
        tab->show();
        gauge.show();
        QCoreApplication::processEvents();
    }
    bool ready() const { return !harness.touch->starts.empty() && harness.model->isTouchMonitoring(); }

    // One frame of a finger sweeping across the surface, through the model to a published
    // snapshot; then the event loop's turn that refreshes and repaints what changed.
    void frame() {
        step = (step + 1) % 40;
        RemoteTouchFrame frame;
        frame.deviceID = 1;
        frame.generation = SiriRemoteIdentity::Generation::second;
        frame.identity = RemoteTouchDeviceIdentity{1, 0x4C, 0x314, SiriRemoteIdentity::Generation::second};
        frame.contacts = {{1, 0.3 + 0.01 * (step < 20 ? step : 40 - step), 0.5}};
        frame.timestamp = timestamp += 1.0 / 30;
        harness.clock.advance(1.0 / 30);
        harness.touch->emit(frame);
        harness.scheduler.runPosted();
        const AppModel &model = *harness.model;
        gauge.setTouch(model.touchSnapshot(), model.touchMonitorState().history);
        QCoreApplication::processEvents();
        if (step == 0) harness.poster.clearRecord();
    }
};

// One touch snapshot until the gauge, the pointer tab's pills and trace are repainted
// offscreen: the frame through the model, the tab's refresh, and the paint of each drawing.
void BM_TouchSnapshotToRepaintedPointerTab(benchmark::State &state) {
    bench::ensureApplication();
    RefreshPacer::shared().setPaced(false);   // a refresh per change: its cost is what is timed
    ShownPointerTab shown;
    if (!shown.ready()) state.SkipWithError("touch monitoring did not start");
    QImage gaugeImage(shown.gauge.size(), QImage::Format_ARGB32_Premultiplied);
    QImage traceImage(shown.tab->trace()->size(), QImage::Format_ARGB32_Premultiplied);
    QImage pillImage(shown.tab->statusPill()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        shown.frame();
        shown.gauge.render(&gaugeImage);
        shown.tab->trace()->render(&traceImage);
        shown.tab->statusPill()->render(&pillImage);
        benchmark::DoNotOptimize(pillImage.constBits());
    }
}
BENCHMARK(BM_TouchSnapshotToRepaintedPointerTab)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The main thread's share of one second in which the shown tab takes 30 snapshots: each
// iteration is one second's 30 frames, with the refreshes and window repaints they cause.
void BM_PointerTabAt30SnapshotsPerSecond(benchmark::State &state) {
    bench::ensureApplication();
    RefreshPacer::shared().setPaced(false);   // a refresh per change: its cost is what is timed
    ShownPointerTab shown;
    if (!shown.ready()) state.SkipWithError("touch monitoring did not start");
    double busy = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (int n = 0; n < 30; ++n) shown.frame();
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["main_thread_busy_percent"] = 100.0 * busy / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PointerTabAt30SnapshotsPerSecond)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace
