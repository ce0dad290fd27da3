#pragma once

#include <memory>
#include <string>

#include "platform/InputDeviceList.h"
#include "platform/Scheduler.h"
#include "platform/linux/audio/PulseConnection.h"

namespace kestrovane::platform {

// The pulse server's sources (PulseAudio, or PipeWire's pulse server), monitors of outputs left
// out: a source's name is its UID, its description its name, its index its id. They are kept
// over one connection on libpulse's threaded main loop, made again when the server restarts, and
// every result is posted to the main thread, which answers reads from its copy at once. Until
// the server has answered, and while it is away, the list is unavailable: no devices, no names.
class PulseInputDevices final : public InputDeviceList {
public:
    // Returns at once. An empty `server` means the user's default server.
    explicit PulseInputDevices(Scheduler &scheduler, std::string server = {},
                               pulse::Backoff backoff = pulse::Backoff());
    ~PulseInputDevices() override;
    PulseInputDevices(const PulseInputDevices &) = delete;
    PulseInputDevices &operator=(const PulseInputDevices &) = delete;

    bool isAvailable() const override;
    std::optional<std::string> defaultInputName() const override;
    std::optional<std::string> nameForUID(std::string_view uid) const override;
    std::vector<DeviceID> devices() const override;
    std::optional<std::string> deviceUID(DeviceID device) const override;
    std::optional<std::string> deviceName(DeviceID device) const override;

    struct MainState;
    struct LoopState;

private:
    std::shared_ptr<MainState> main_;
    std::unique_ptr<LoopState> loop_;
    std::unique_ptr<pulse::Connection> connection_;
};

} // namespace kestrovane::platform
