// Loading and saving the configuration: what the model pays at start-up and on every edit.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/ConfigurationJSON.h"
#include "core/ConfigurationStore.h"
#include "support/ModelHarness.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane;

namespace {

// Three profiles, and every button and gesture mapped.
AppConfiguration largeConfiguration() {
    AppConfiguration c;
    c.completedSetup = true;
    c.setupVolumeVerification = VolumeVerification::confirmed;
    uint16_t key = 0;
    auto next = [&key] {
        ++key;
        return MappingAction::shortcut(
            {key, ShortcutModifiers::command | ShortcutModifiers::shift, "⇧⌘" + std::to_string(key)});
    };
    // The counter is raised before use and never reset, so the first mapping gets key 1 with the
    // text "⇧⌘1", the next key 2, and so on through the profiles below. No two mappings hold the
    // same shortcut.
    for (RemoteButton button : RemoteButton::allCases) {
        for (ButtonGesture gesture : ButtonGesture::allCases) {
            if (gesture == ButtonGesture::click) {
                c.globalMappings[button] = next();
            } else {
                // The map is optional and is created once, at the first gesture that is not a
                // click. Calling emplace again would throw away the gestures already stored.
                if (!c.gestureMappings) c.gestureMappings.emplace();
                (*c.gestureMappings)[button][gesture] = next();
            }
        }
    }
    for (const char *id : {"com.example.editor", "com.example.browser", "com.example.player"}) {
        AppProfile profile{id, id, {}};
        for (RemoteButton button : RemoteButton::allCases) {
            // Profiles map just the buttons that accept customization, so a profile can hold fewer
            // entries than the global mappings.
            if (button.canCustomize(true)) profile.mappings[button] = next();
        }
        c.profiles.push_back(std::move(profile));
    }
    c.mouseSettings = RemoteMouseSettings{0.65, true, false, 0.35, true, false};
    c.selectedVoicePresetID = "com.superduper.superwhisper";
    c.visibleVoicePresetIDs = std::vector<std::string>{"com.openai.codex", "com.electron.wispr-flow"};
    return c;
}

// Times the full round trip through the file: each iteration writes the same configuration and
// reads it back. A failure aborts the whole program, so a failed save or load never ends up in the
// figures.
void BM_ConfigurationStoreSaveAndLoad(benchmark::State &state) {
    kestrovane::testing::TemporaryDirectory folder("kestrovane-bench");
    ConfigurationStore store(folder / "configuration.json");
    const AppConfiguration configuration = largeConfiguration();
    for (auto _ : state) {
        if (!store.save(configuration)) std::abort();
        auto loaded = store.load();
        if (!loaded) std::abort();
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_ConfigurationStoreSaveAndLoad);

// Times reading alone. The file is written once before the loop, so the difference from the round
// trip above is roughly the cost of a save.
void BM_ConfigurationStoreLoad(benchmark::State &state) {
    kestrovane::testing::TemporaryDirectory folder("kestrovane-bench");
    ConfigurationStore store(folder / "configuration.json");
    if (!store.save(largeConfiguration())) std::abort();
    for (auto _ : state) {
        auto loaded = store.load();
        if (!loaded) std::abort();
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_ConfigurationStoreLoad);

// Leaves the disk out: the configuration becomes text and is parsed back in memory, which
// separates the JSON cost from the file cost.
void BM_ConfigurationEncodeAndDecode(benchmark::State &state) {
    const AppConfiguration configuration = largeConfiguration();
    size_t bytes = 0;
    for (auto _ : state) {
        auto text = ConfigurationJSON::encode(configuration);
        auto decoded = ConfigurationJSON::decode(*text);
        if (!decoded) std::abort();
        bytes = text->size();
        benchmark::DoNotOptimize(decoded);
    }
    // The input never changes, so the size from the last iteration stands for them all. It is a
    // plain counter, reported as a size and not as a rate.
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ConfigurationEncodeAndDecode);

// What the main thread pays for a 60-step drag of the scroll-speed slider on the large
// configuration: 60 edits, each saved. The writes happen on the writer's thread and are waited
// for outside the timing; the time per iteration (one drag) is to stay at or below 1 ms.
void BM_SliderDragOnTheMainThread(benchmark::State &state) {
    kestrovane::testing::ModelHarness harness;
    // The file must be in place before the model is made and started, or the drag would edit a
    // configuration without the large set of mappings.
    if (!ConfigurationStore(harness.configurationURL()).save(largeConfiguration())) std::abort();
    AppModel &model = harness.make();
    model.start();
    RemoteMouseSettings settings = *largeConfiguration().mouseSettings;
    for (auto _ : state) {
        for (int step = 0; step < 60; ++step) {
            // The division is in floating point; with integers every step would give 0. The values
            // run from 0 to 59/60, about 0.983, and the next drag starts again at 0, so no edit
            // repeats the value before it.
            settings.scrollSpeed = step / 60.0;
            model.updateMouseSettings(settings);
        }
        state.PauseTiming();
        // Waiting here also means that the error text is read after the writes have finished, and
        // that the next drag starts with none left over from this one.
        harness.settle();
        if (model.storageErrorText()) state.SkipWithError("the save failed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SliderDragOnTheMainThread)->Unit(benchmark::kMicrosecond);

} // namespace
