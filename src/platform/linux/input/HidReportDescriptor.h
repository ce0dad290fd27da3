#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

namespace kestrovane::platform {

// What a HID report map declares about its reports, read without the kernel: enough to tell whether
// the kernel will pass a device's reports on to hidraw, which it does only for report IDs the map
// declares and, on current kernels, only at no less than their declared length.
struct HidReportDeclarations {
    // Declared data bytes (after the ID) of each input report, by report ID (0 without IDs).
    std::map<uint8_t, size_t> inputBytes;
    std::map<uint8_t, size_t> featureBytes;
    bool malformed = false;   // cut inside an item, or a stack misuse: what was read so far stands

    // Whether input report `id` is declared and a report of `dataBytes` after its ID is long enough.
    bool passesInput(uint8_t id, size_t dataBytes) const;
};

// Reads the items of `map` (short and long items; the global state with its push and pop). Bounded by
// the map's size: a kernel hands out at most 4096 bytes.
HidReportDeclarations readReportDeclarations(std::span<const uint8_t> map);

} // namespace kestrovane::platform
