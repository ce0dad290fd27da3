#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/services/remote/RemoteService.h"
#include "platform/linux/input/EvdevDecoder.h"
#include "platform/linux/input/HidrawHidDevice.h"
#include "touch_support/KRSiriRemoteReports.h"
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

namespace {

// One button edge of a remote read as raw reports: the report's bitmap decoded, its change turned
// into the element's value, through the device's callback and the capture's folding to `onInput`.
// Presses and releases alternate, so every iteration is one edge.
void BM_RawReportEdgeToOnInput(benchmark::State &state) {
    testing::FakeClock clock;
    testing::FakeScheduler scheduler(clock);
    testing::FakeSleepNotifier sleep;
    testing::FakeHidSystem hid;
    auto device = hid.makeDevice(5, "AA:BB:CC:DD:EE:FF");
    device->elementList = platform::HidrawHidDevice::elements(KRRemoteLayoutLaterGeneration);
    hid.connect(device);
    RemoteService service(hid.factory(), scheduler, sleep, [] { return PermissionSnapshot{true, true}; });
    int64_t edges = 0;
    service.onInput = [&](RemoteButton, ButtonTransition, bool) { ++edges; };
    service.setMode(RemoteCaptureMode::mapping);

    const uint8_t pressed[] = {0xFB, 0x02, 0x00}, released[] = {0xFB, 0x00, 0x00};
    uint32_t delivered = 0;
    bool down = false;
    const std::function<bool(const platform::HidValue &)> sink = [&](const platform::HidValue &value) {
        device->sendValue(value.element, value.integerValue);
        return true;
    };
    for (auto _ : state) {
        down = !down;
        const uint8_t *report = down ? pressed : released;
        uint32_t buttons = 0;
        if (!KRRemoteReportButtons(KRRemoteLayoutLaterGeneration, report, 3, &buttons)) continue;
        platform::HidrawHidDevice::deliverChanges(delivered, buttons, sink);
    }
    if (edges != static_cast<int64_t>(state.iterations())) state.SkipWithError("an edge was lost");
}
BENCHMARK(BM_RawReportEdgeToOnInput)->Repetitions(5)->ReportAggregatesOnly(true);

// One touch report of a remote read as raw reports to the contact records of its frame.
void BM_RawTouchReportToFrame(benchmark::State &state) {
    KRRemoteTouchTracker tracker;
    KRRemoteTouchTrackerInit(&tracker, KRRemoteLayoutLaterGeneration);
    uint8_t report[] = {0xFC, 0x32, 0x50, 0x38, 0x01, 0x5B, 0x6F, 0x0E, 0x5F, 0x50, 0x0A, 0xAC};
    KRMTContact records[2 * KRRemoteMaxFingers];
    int64_t frames = 0;
    for (auto _ : state) {
        report[5] = static_cast<uint8_t>(report[5] + 1);   // the finger moves
        if (KRRemoteTouchTrackerFeed(&tracker, report, sizeof report, records) > 0) ++frames;
        benchmark::DoNotOptimize(records);
    }
    if (frames != static_cast<int64_t>(state.iterations())) state.SkipWithError("a frame was lost");
}
BENCHMARK(BM_RawTouchReportToFrame)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
