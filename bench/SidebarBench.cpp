#include <benchmark/benchmark.h>

// Before Qt, whose `emit` macro would empty the fake touch input's member of that name.
#include "support/ModelHarness.h"

#include <chrono>

#include <QImage>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/window/RemoteSidebar.h"
#include "app/views/style/RefreshPacer.h"
#include "BenchApplication.h"

using namespace kestrovane;

namespace {

// One press of a remote key as the window sees it: the model takes the press and tells its
// subscribers, the sidebar starts the key's flash, its coalesced refresh runs on the next turn
// of the event loop (derives the caption and the drawing's state) and the drawing is repainted.
// The release that follows each press is not timed.
void BM_KeyPressToRepaintedSidebar(benchmark::State &state) {
    bench::ensureApplication();
    RefreshPacer::shared().setPaced(false);   // a refresh per change: its cost is what is timed
    kestrovane::testing::ModelHarness harness;
    AppModel &model = harness.make();
    RemoteStatus status;
    status.name = "Siri Remote";
    status.interfaceCount = 1;
    status.generation = SiriRemoteIdentity::Generation::second;
    model.receiveRemoteStatus(status);
    AppPresentation presentation(harness.folder / "config");
    RemoteSidebar sidebar(model, presentation, harness.scheduler);
    sidebar.resize(290, 636);
    sidebar.show();
    QCoreApplication::processEvents();
    RemoteDrawing &drawing = *sidebar.drawing();
    QImage image(drawing.size(), QImage::Format_ARGB32_Premultiplied);
    const RemoteButton keys[] = {RemoteButton::back, RemoteButton::playPause, RemoteButton::volumeUp, RemoteButton::mute};
    int n = 0;
    for (auto _ : state) {
        const RemoteButton key = keys[n++ % 4];
        const auto start = std::chrono::steady_clock::now();
        model.receiveInput(key, ButtonTransition::pressed, false, harness.clock.uptime());
        QCoreApplication::processEvents();
        image.fill(Qt::white);
        drawing.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        model.receiveInput(key, ButtonTransition::released, false, harness.clock.uptime());
        harness.scheduler.advance(RemoteSidebar::flashDuration);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_KeyPressToRepaintedSidebar)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace
