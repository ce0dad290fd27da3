#pragma once

#include <memory>
#include <string>

#include "platform/AudioSystem.h"
#include "platform/Scheduler.h"
#include "platform/linux/audio/PulseConnection.h"

namespace kestrovane::platform {

// Output volume from the pulse server (PulseAudio, or PipeWire's pulse server) over one connection
// on libpulse's threaded main loop, made again when the server restarts. Devices are sinks,
// elements 1... their channels; there is no device-wide element. The loop thread only fetches:
// every result is posted to the main thread, which keeps the sinks and answers reads from them at
// once. A change is reported only when a channel's volume really changed. Until the server has
// answered, and while it is away, the audio system is unavailable and has no default device.
class PulseAudioSystem final : public AudioSystem {
public:
    // Returns at once. An empty `server` means the user's default server.
    explicit PulseAudioSystem(Scheduler &scheduler, std::string server = {},
                              pulse::Backoff backoff = pulse::Backoff());
    ~PulseAudioSystem() override;
    PulseAudioSystem(const PulseAudioSystem &) = delete;
    PulseAudioSystem &operator=(const PulseAudioSystem &) = delete;

    bool isAvailable() const override;
    std::optional<DeviceID> defaultOutputDevice() const override;
    bool hasVolume(DeviceID device, uint32_t element) const override;
    std::optional<float> volume(DeviceID device, uint32_t element) const override;
    std::unique_ptr<Subscription> observeVolume(DeviceID device, uint32_t element,
                                                std::function<void()> handler) override;
    std::unique_ptr<Subscription> observeDefaultOutputDevice(std::function<void()> handler) override;

    struct MainState;
    struct LoopState;

private:
    std::shared_ptr<MainState> main_;
    std::unique_ptr<LoopState> loop_;
    std::unique_ptr<pulse::Connection> connection_;
};

} // namespace kestrovane::platform
