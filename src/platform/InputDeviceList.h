#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovane::platform {

// The audio input devices as the voice applications name them: by a stable unique identifier
// (UID) and a display name.
class InputDeviceList {
public:
    using DeviceID = uint32_t;

    virtual ~InputDeviceList() = default;
    // Whether the devices can be read now: false while the audio system is still being reached
    // and while it is away, when no device is known and none counts as disconnected.
    virtual bool isAvailable() const = 0;
    // The name of the default input device; none when there is none or it cannot be read.
    virtual std::optional<std::string> defaultInputName() const = 0;
    // The name of the device with this UID; none when no such device is connected.
    virtual std::optional<std::string> nameForUID(std::string_view uid) const = 0;
    // Every device, in the system's order.
    virtual std::vector<DeviceID> devices() const = 0;
    virtual std::optional<std::string> deviceUID(DeviceID device) const = 0;
    virtual std::optional<std::string> deviceName(DeviceID device) const = 0;
};

} // namespace kestrovane::platform
