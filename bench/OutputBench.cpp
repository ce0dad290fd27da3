#include <benchmark/benchmark.h>

#include <array>

#include "app/services/output/ActionExecutor.h"
#include "app/services/output/MouseOutput.h"
#include "support/FakeEventPoster.h"
#include "support/FakeScheduler.h"

using namespace kestrovane;

namespace {

// One Shift-Command-A action: permission checks, reading the keyboard state, planning six
// key events, creating them and posting them to the recording fake.
void BM_ShortcutActionPlannedAndPosted(benchmark::State &state) {
    testing::FakeEventPoster poster;
    testing::FakeClock clock;
    MouseOutput mouse(poster, clock);
    ActionExecutor executor(poster, mouse);
    const MappingAction action =
        MappingAction::shortcut({0, ShortcutModifiers::command | ShortcutModifiers::shift, "⇧⌘A"});
    for (auto _ : state) {
        auto result = executor.execute(action);
        benchmark::DoNotOptimize(result);
        poster.clearRecord();
    }
}
BENCHMARK(BM_ShortcutActionPlannedAndPosted);

// What one touch frame produces at most: two moves, a scroll step and a tap, on two displays.
void BM_TouchBatchThroughMouseOutput(benchmark::State &state) {
    testing::FakeEventPoster poster;
    poster.displays = {{0, 0, 2560, 1440}, {2560, 0, 1920, 1080}};
    testing::FakeClock clock;
    MouseOutput output(poster, clock);
    const std::array<PointerAction, 4> batch{PointerAction::move(3.4, -1.2), PointerAction::move(2.9, -0.8),
                                             PointerAction::scroll(0.3, 2.6), PointerAction::click(MouseButton::left)};
    for (auto _ : state) {
        auto result = output.perform(batch);
        benchmark::DoNotOptimize(result);
        poster.clearRecord();
        clock.advance(1.0);   // no click series builds up
    }
}
BENCHMARK(BM_TouchBatchThroughMouseOutput);

} // namespace
