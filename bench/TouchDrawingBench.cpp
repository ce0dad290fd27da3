#include <benchmark/benchmark.h>

#include <cmath>

#include <QImage>

#include "app/views/remote_drawing/RemoteDrawing.h"
#include "app/views/touch_drawing/RingGaugeView.h"
#include "app/views/touch_drawing/TouchStatusPill.h"
#include "app/views/touch_drawing/TouchTraceView.h"
#include "BenchApplication.h"

using namespace kestrovane;

namespace {

// The n-th frame of a vertical ring scroll: the finger sweeps up and down, the dashes run.
TouchMonitorSnapshot scrollFrame(int n) {
    TouchMonitorSnapshot s = TouchMonitorSnapshot::empty();
    const double y = 0.3 + 0.02 * (n % 20 < 10 ? n % 20 : 20 - n % 20);
    s.centroid = platform::Point{0.85, y};
    s.contacts = {{1, 0.85, y}};
    s.channel = TouchChannel::scroll;
    s.scrollAxis = TouchScrollAxis::vertical;
    s.displaySpeed = 1 + 0.1 * (n % 7);
    s.litTicks = 8 + n % 12;
    s.flowOffset = 3.5 * n;
    return s;
}

void paint(QWidget &widget, QImage &image) {
    image.fill(Qt::white);
    widget.render(&image);
}

// One published touch snapshot until the pointer tab's gauge, status pill and trace are
// repainted: the monitor's history grows as it does (at most 240), every view derives its
// figure and paints it offscreen.
void BM_TouchSnapshotToRepaintedDrawings(benchmark::State &state) {
    bench::ensureApplication();
    RingGaugeView gauge(100);
    TouchTraceView trace;
    trace.resize(96, 82);
    trace.setShowsExample(true);
    TouchStatusPill pill;
    pill.setState(scrollFrame(0), true, false);
    pill.resize(pill.sizeHint() + QSize(40, 0));
    QImage gaugeImage(gauge.size(), QImage::Format_ARGB32_Premultiplied);
    QImage traceImage(trace.size(), QImage::Format_ARGB32_Premultiplied);
    QImage pillImage(pill.size(), QImage::Format_ARGB32_Premultiplied);
    TouchHistory history;
    for (int n = 0; n < 240; ++n) history.push_back(scrollFrame(n));
    int n = 240;
    for (auto _ : state) {
        TouchMonitorSnapshot snapshot = scrollFrame(n++);
        history.push_back(snapshot);
        if (history.size() > 240) history.pop_front();
        gauge.setTouch(snapshot, history);
        trace.setTouch(snapshot, history);
        pill.setState(snapshot, true, false);
        paint(gauge, gaugeImage);
        paint(trace, traceImage);
        paint(pill, pillImage);
        benchmark::DoNotOptimize(pillImage.constBits());
    }
}
BENCHMARK(BM_TouchSnapshotToRepaintedDrawings)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A key press lights a key of the remote drawing and the whole drawing is repainted.
void BM_KeyPressToRepaintedRemoteDrawing(benchmark::State &state) {
    bench::ensureApplication();
    RemoteDrawing drawing;
    RemoteDrawingState s;
    s.appearance.identified = SiriRemoteIdentity::Generation::third;
    s.appearance.isConnected = true;
    s.canEditMapping = true;
    drawing.setState(s);
    QImage image(drawing.size(), QImage::Format_ARGB32_Premultiplied);
    const RemoteButton keys[] = {RemoteButton::back, RemoteButton::playPause, RemoteButton::volumeUp, RemoteButton::mute};
    int n = 0;
    for (auto _ : state) {
        s.down = {keys[n++ % 4]};
        drawing.setState(s);
        paint(drawing, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_KeyPressToRepaintedRemoteDrawing)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
