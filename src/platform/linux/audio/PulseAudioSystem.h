#pragma once

#include <memory>
#include <string>

#include "platform/AudioSystem.h"
#include "platform/Scheduler.h"

namespace kestrovane::platform {

// Output volume from the pulse server (PulseAudio, or PipeWire's pulse server) through libpulse's
// threaded main loop. Devices are sinks, elements 1... their channels; there is no device-wide
// element. The loop thread only fetches: every result is posted to the main thread, which keeps
// the sinks and answers reads from them at once. A change is reported only when a channel's
// volume really changed. Without a server (or when it goes away) there is no default device and
// nothing can be observed.
class PulseAudioSystem final : public AudioSystem {
public:
    // Connects and reads the sinks before returning, waiting at most `connectTimeout` seconds.
    // An empty `server` means the user's default server; the server is never spawned.
    explicit PulseAudioSystem(Scheduler &scheduler, double connectTimeout = 2.0, std::string server = {});
    ~PulseAudioSystem() override;
    PulseAudioSystem(const PulseAudioSystem &) = delete;
    PulseAudioSystem &operator=(const PulseAudioSystem &) = delete;

    bool isConnected() const;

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
};

} // namespace kestrovane::platform
