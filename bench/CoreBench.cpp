#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/ButtonGestureRecognizer.h"
#include "core/ButtonState.h"
#include "core/LocalizedMessage.h"

using namespace kestrovane;

namespace {

// One HID value on its way to gestures: usage decoding, folding of interfaces into one edge, and
// the recogniser. The button recognises double clicks and holds, the slowest path, and the edges
// alternate with 0.1 s between them, so presses pair up into double clicks.
void BM_ButtonEdgeToGesture(benchmark::State &state) {
    ButtonState buttons;
    ButtonGestureRecognizer recognizer(0.3, 0.5);
    constexpr uint64_t source = 0x1234;
    double now = 1000.0;
    bool pressed = false;
    size_t events = 0;
    for (auto _ : state) {
        pressed = !pressed;
        now += 0.1;
        std::optional<RemoteButton> button = HIDButtonDecoder::button(0x0C, 0xE9);
        benchmark::DoNotOptimize(button);
        if (!button) continue;
        std::optional<ButtonTransition> edge = buttons.update(source, *button, pressed);
        if (!edge) continue;
        auto gestures = recognizer.handle(*button, *edge == ButtonTransition::pressed, now, true, true);
        events += gestures.size();
        benchmark::DoNotOptimize(gestures.data());
    }
    state.counters["gestures"] = benchmark::Counter(static_cast<double>(events),
                                                    benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ButtonEdgeToGesture);

// A two-argument message as an error line shows it. The key is not in the catalogs, so the
// lookup misses and falls back to the key, as an untranslated message does.
void BM_RenderTwoArguments(benchmark::State &state) {
    const auto language = static_cast<AppLanguage>(state.range(0));
    const LocalizedMessage message = msg("无法", std::string("独占"), "按键接口（",
                                         std::string("Permission denied"), "），已暂停映射");
    for (auto _ : state) {
        std::string text = AppLocalization::render(message, language);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_RenderTwoArguments)
    ->ArgName("language")
    ->Arg(static_cast<int>(AppLanguage::english))
    ->Arg(static_cast<int>(AppLanguage::simplifiedChinese));

} // namespace
