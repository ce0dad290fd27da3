// Loading and saving the configuration: what the model pays at start-up and on every edit.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/ConfigurationJSON.h"
#include "core/ConfigurationStore.h"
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
    for (RemoteButton button : RemoteButton::allCases) {
        for (ButtonGesture gesture : ButtonGesture::allCases) {
            if (gesture == ButtonGesture::click) {
                c.globalMappings[button] = next();
            } else {
                if (!c.gestureMappings) c.gestureMappings.emplace();
                (*c.gestureMappings)[button][gesture] = next();
            }
        }
    }
    for (const char *id : {"com.example.editor", "com.example.browser", "com.example.player"}) {
        AppProfile profile{id, id, {}};
        for (RemoteButton button : RemoteButton::allCases) {
            if (button.canCustomize(true)) profile.mappings[button] = next();
        }
        c.profiles.push_back(std::move(profile));
    }
    c.mouseSettings = RemoteMouseSettings{0.65, true, false, 0.35, true, false};
    c.selectedVoicePresetID = "com.superduper.superwhisper";
    c.visibleVoicePresetIDs = std::vector<std::string>{"com.openai.codex", "com.electron.wispr-flow"};
    return c;
}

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
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ConfigurationEncodeAndDecode);

} // namespace
