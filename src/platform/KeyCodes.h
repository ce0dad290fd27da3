#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kestrovane::platform {

// Virtual key codes (the ones the configuration stores) against Linux evdev key codes.
struct KeyCodePair {
    uint16_t virtualKey;
    uint16_t evdev;
};

namespace KeyCodes {
// X11 keycodes are evdev + 8 and end at 255, so a virtual keyboard declares nothing above this.
inline constexpr uint16_t highestDeliverableEvdev = 247;

std::span<const KeyCodePair> table();
std::optional<uint16_t> evdevFromVirtual(uint16_t virtualKey);
std::optional<uint16_t> virtualFromEvdev(uint16_t evdev);
} // namespace KeyCodes

} // namespace kestrovane::platform
