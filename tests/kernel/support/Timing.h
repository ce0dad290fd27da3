#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

#include <linux/input.h>

namespace kestrovane::kerneltest {

// CLOCK_MONOTONIC, the clock the readers ask the kernel to stamp events with.
inline double nowMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// The kernel's stamp of when the event became readable.
inline double stampMicroseconds(const input_event &event) {
    return event.input_event_sec * 1e6 + static_cast<double>(event.input_event_usec);
}

struct Summary {
    double median = 0;
    double p90 = 0;
};

inline Summary summarize(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::ranges::sort(samples);
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

} // namespace kestrovane::kerneltest
