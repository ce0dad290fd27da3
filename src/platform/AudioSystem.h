#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include "platform/ObserverHandle.h"

namespace kestrovane::platform {

// The audio devices' output volume, addressed as a device and its volume elements (element 0
// is a device-wide control where the device has one, 1... are its channels). Main thread
// only; reads answer at once and handlers run on the main thread.
class AudioSystem {
public:
    using DeviceID = uint32_t;
    static constexpr DeviceID noDevice = 0;

    // Removes its handler when destroyed.
    using Subscription = ObserverHandle;

    virtual ~AudioSystem() = default;

    // Whether the devices can be read now: false while the audio system is still being reached
    // and while it is away, when no default device is known although there may well be one.
    // Default-device observers hear of a default device that becomes known.
    virtual bool isAvailable() const = 0;
    // The default output device; none when it cannot be read or there is none.
    virtual std::optional<DeviceID> defaultOutputDevice() const = 0;
    // Whether `element` of `device` carries an output volume.
    virtual bool hasVolume(DeviceID device, uint32_t element) const = 0;
    // The element's volume, 0...1; none when it cannot be read.
    virtual std::optional<float> volume(DeviceID device, uint32_t element) const = 0;
    // Called after the element's volume changed; null when the listener cannot be registered.
    [[nodiscard]] virtual std::unique_ptr<Subscription> observeVolume(DeviceID device, uint32_t element,
                                                                      std::function<void()> handler) = 0;
    // Called after the default output device changed; null when it cannot be registered.
    [[nodiscard]] virtual std::unique_ptr<Subscription> observeDefaultOutputDevice(std::function<void()> handler) = 0;
};

} // namespace kestrovane::platform
