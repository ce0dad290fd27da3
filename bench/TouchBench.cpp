#include <benchmark/benchmark.h>

#include "app/services/touch/TouchPointerState.h"

using namespace kestrovane;

namespace {

// One frame of a one-finger ring scroll through the state machine: centroid, contact set, axis,
// scaled step and smoothed velocity. The finger sweeps back and forth so every frame moves.
void BM_TouchFrameToPointerActions(benchmark::State &state) {
    TouchPointerState pointer;
    const RemoteMouseSettings settings;
    RemoteTouchFrame frame;
    frame.deviceID = 1;
    frame.generation = SiriRemoteIdentity::Generation::third;
    frame.identity = RemoteTouchDeviceIdentity{1, 76, 789, SiriRemoteIdentity::Generation::third};
    frame.contacts = {{1, 0.9, 0.5}};
    double timestamp = 100;
    int step = 0;
    for (auto _ : state) {
        timestamp += 0.008;
        step = (step + 1) % 40;
        frame.timestamp = timestamp;
        frame.contacts[0].y = 0.3 + 0.01 * (step < 20 ? step : 40 - step);
        auto actions = pointer.process(frame, settings);
        benchmark::DoNotOptimize(actions);
    }
}
BENCHMARK(BM_TouchFrameToPointerActions)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
