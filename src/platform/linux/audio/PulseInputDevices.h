#pragma once

#include <string>

#include "platform/InputDeviceList.h"

namespace kestrovane::platform {

// The pulse server's sources (PulseAudio, or PipeWire's pulse server), monitors of outputs left
// out: a source's name is its UID, its description its name, its index its id. Every call asks
// the server afresh over a private connection, waiting at most `timeout` seconds; without a
// server there are no devices and no names.
class PulseInputDevices final : public InputDeviceList {
public:
    // An empty `server` means the user's default server; the server is never spawned.
    explicit PulseInputDevices(double timeout = 1.0, std::string server = {})
        : timeout_(timeout), server_(std::move(server)) {}

    std::optional<std::string> defaultInputName() const override;
    std::optional<std::string> nameForUID(std::string_view uid) const override;
    std::vector<DeviceID> devices() const override;
    std::optional<std::string> deviceUID(DeviceID device) const override;
    std::optional<std::string> deviceName(DeviceID device) const override;

    struct Source {
        DeviceID index;
        std::string name;
        std::string description;
    };
    struct Snapshot {
        std::string defaultSource;
        std::vector<Source> sources;
    };

private:
    std::optional<Snapshot> query() const;

    double timeout_;
    std::string server_;
};

} // namespace kestrovane::platform
