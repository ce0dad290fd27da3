#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/AudioSystem.h"

namespace kestrovane {

// Why a volume was reported.
enum class SystemVolumeSource : uint8_t { initial, outputDeviceChanged, appInitiated, external };

// The output volume as the model sees it.
class SystemVolumeProviding {
public:
    virtual ~SystemVolumeProviding() = default;
    virtual void start(std::function<void(double, SystemVolumeSource)> onChange) = 0;
    virtual void stop() = 0;
};

// Reports the default output device's volume (the mean of its volume elements) and every
// change of it, following the default device when the user switches outputs. Reads only; never
// sets the volume. Failures of the audio system are silent: a start that cannot bind stays
// stopped, except while the audio system is unavailable (its server not reached yet), when it
// observes and binds the default device once one is known, reporting it as `initial`. Main
// thread only.
class SystemVolumeService final : public SystemVolumeProviding {
public:
    // Elements 0...8 are the candidates for a volume.
    static constexpr uint32_t elementCandidates = 9;

    explicit SystemVolumeService(platform::AudioSystem &audio) : audio_(audio) {}
    ~SystemVolumeService() override { stop(); }
    SystemVolumeService(const SystemVolumeService &) = delete;
    SystemVolumeService &operator=(const SystemVolumeService &) = delete;

    void start(std::function<void(double, SystemVolumeSource)> onChange) override;
    void stop() override;

    bool isObserving() const { return isObserving_; }
    platform::AudioSystem::DeviceID deviceID() const { return deviceID_; }
    const std::vector<uint32_t> &observedElements() const { return observedElements_; }

private:
    bool bindDevice();
    void removeElementListeners();
    std::vector<uint32_t> volumeElements(platform::AudioSystem::DeviceID device) const;
    std::optional<double> readVolume(platform::AudioSystem::DeviceID device) const;
    void defaultDeviceChanged();
    void report(double volume, SystemVolumeSource source);

    platform::AudioSystem &audio_;
    platform::AudioSystem::DeviceID deviceID_ = platform::AudioSystem::noDevice;
    std::vector<uint32_t> observedElements_;
    std::vector<std::pair<uint32_t, std::unique_ptr<platform::AudioSystem::Subscription>>> elementListeners_;
    std::unique_ptr<platform::AudioSystem::Subscription> deviceListener_;
    std::function<void(double, SystemVolumeSource)> onChange_;
    bool isObserving_ = false;
    bool awaitingFirstReading_ = false;   // started unbound: the first binding reports `initial`
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace kestrovane
