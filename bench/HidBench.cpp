#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/services/remote/RemoteService.h"
#include "platform/linux/input/EvdevDecoder.h"
#include "support/FakeHid.h"
#include "support/FakeScheduler.h"
#include "support/FakeSleepNotifier.h"
#include "platform/linux/input/InputEvent.h"

using namespace kestrovane;
using kestrovane::platform::makeInputEvent;

namespace {

// One button edge from the evdev records of a key (scan code, key, report) through the decoder,
// the device's value filter and callback, and the capture's permission check and folding of
// interfaces, to `onInput`. Presses and releases alternate, so every iteration is one edge.
void BM_EvdevEdgeToOnInput(benchmark::State &state) {
    testing::FakeClock clock;
    testing::FakeScheduler scheduler(clock);
    testing::FakeSleepNotifier sleep;
    testing::FakeHidSystem hid;
    auto device = hid.makeDevice(5, "AA:BB:CC:DD:EE:FF");
    device->elementList = {platform::EvdevDecoder::element({0x0C, 0xE9})};
    hid.connect(device);
    RemoteService service(hid.factory(), scheduler, sleep, [] { return PermissionSnapshot{true, true}; });
    int64_t edges = 0;
    service.onInput = [&](RemoteButton, ButtonTransition, bool) { ++edges; };
    service.setMode(RemoteCaptureMode::mapping);

    platform::EvdevDecoder decoder;
    std::vector<platform::HidValue> values;
    values.reserve(4);
    const input_event scan = makeInputEvent(EV_MSC, MSC_SCAN, 0xC00E9);
    const input_event report = makeInputEvent(EV_SYN, SYN_REPORT, 0);
    int32_t pressed = 0;
    for (auto _ : state) {
        pressed ^= 1;
        decoder.feed(scan, values);
        decoder.feed(makeInputEvent(EV_KEY, KEY_VOLUMEUP, pressed), values);
        decoder.feed(report, values);
        for (const platform::HidValue &value : values) device->sendValue(value.element, value.integerValue);
        values.clear();
    }
    if (edges != static_cast<int64_t>(state.iterations())) state.SkipWithError("an edge was lost");
}
BENCHMARK(BM_EvdevEdgeToOnInput)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
