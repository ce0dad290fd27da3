#pragma once

#include <cstdint>

#include <linux/input.h>

namespace kestrovane::platform {

// An evdev record with a zero timestamp: the kernel stamps what we write, and decoding ignores it.
inline input_event makeInputEvent(uint16_t type, uint16_t code, int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

} // namespace kestrovane::platform
