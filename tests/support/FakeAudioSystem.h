#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/AudioSystem.h"

namespace kestrovane::testing {

// Devices and volumes set by the test; changes reach observers synchronously.
class FakeAudioSystem final : public platform::AudioSystem {
public:
    using Element = std::pair<DeviceID, uint32_t>;

    // device -> element -> volume
    std::map<DeviceID, std::map<uint32_t, float>> devices;
    std::optional<DeviceID> defaultDevice;
    std::set<Element> unreadable;          // elements whose read fails
    std::set<Element> refusedListeners;    // elements whose listener cannot be registered
    bool refuseDeviceListener = false;
    bool available = true;

    bool isAvailable() const override { return available; }
    std::optional<DeviceID> defaultOutputDevice() const override { return defaultDevice; }
    bool hasVolume(DeviceID device, uint32_t element) const override;
    std::optional<float> volume(DeviceID device, uint32_t element) const override;
    std::unique_ptr<Subscription> observeVolume(DeviceID device, uint32_t element,
                                                std::function<void()> handler) override;
    std::unique_ptr<Subscription> observeDefaultOutputDevice(std::function<void()> handler) override;

    // Changes a volume and tells the element's observers.
    void setVolume(DeviceID device, uint32_t element, float value);
    // Makes `device` the default and tells the default-device observers.
    void setDefault(std::optional<DeviceID> device);

    size_t volumeObserverCount() const;
    size_t volumeObserverCount(DeviceID device) const;
    size_t deviceObserverCount() const;

private:
    struct Observer {
        std::optional<Element> element;   // none: default-device observer
        std::function<void()> handler;
    };
    using Observers = std::map<uint64_t, Observer>;
    void notify(const std::optional<Element> &element);

    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    uint64_t nextId_ = 1;
};

} // namespace kestrovane::testing
