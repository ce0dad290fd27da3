// The Siri Remote's raw reports and report maps: the button and finger decoders, the frames made of
// a stream of reports, and the report-map reader. The first byte picks the layout; the rest is a run
// of reports, each led by its length.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/linux/input/HidReportDescriptor.h"
#include "touch_support/KRSiriRemoteReports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kestrovane::platform::readReportDeclarations(std::span(data, size));
    if (size == 0) return 0;
    const auto layout = static_cast<KRRemoteLayout>(data[0] % 3);
    KRRemoteTouchTracker tracker;
    KRRemoteTouchTrackerInit(&tracker, layout);
    KRMTContact records[2 * KRRemoteMaxFingers];
    size_t at = 1;
    while (at < size) {
        const size_t length = data[at] < size - at - 1 ? data[at] : size - at - 1;
        const uint8_t *report = data + at + 1;
        uint32_t buttons = 0;
        if (KRRemoteReportButtons(layout, report, length, &buttons) && (buttons & ~KRRemoteLayoutButtons(layout)) != 0) {
            __builtin_trap();   // a bit no button of this layout stands for
        }
        KRRemoteFinger fingers[KRRemoteMaxFingers];
        KRRemoteReportFingers(layout, report, length, fingers);
        const int32_t count = KRRemoteTouchTrackerFeed(&tracker, report, length, records);
        for (int32_t i = 0; i < count; i++) {
            if (!(records[i].x >= 0.0f && records[i].x <= 1.0f && records[i].y >= 0.0f && records[i].y <= 1.0f)) {
                __builtin_trap();
            }
        }
        at += 1 + length;
    }
    KRRemoteTouchTrackerLiftAll(&tracker, records);
    return 0;
}
