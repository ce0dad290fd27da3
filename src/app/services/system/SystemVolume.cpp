/*
 * Follows the default output device and reports its volume as the mean over the elements that have
 * one. Binding picks the device, lists those elements and listens to each; a device change drops
 * all of that and binds again. Readings reach the callback through report, tagged with their
 * cause. The element listeners and the element list belong to one binding and are cleared
 * together.
 */
#include "app/services/system/SystemVolume.h"

#include <utility>

namespace kestrovane {

using platform::AudioSystem;

void SystemVolumeService::start(std::function<void(double, SystemVolumeSource)> onChange) {
    if (isObserving_) return;
    onChange_ = std::move(onChange);
    const bool bound = bindDevice();
    // An audio system still being reached has not said there is no device: wait for its default.
    if (!bound && audio_.isAvailable()) {
        onChange_ = nullptr;
        return;
    }
    std::weak_ptr<char> alive = alive_;
    deviceListener_ = audio_.observeDefaultOutputDevice([this, alive] {
        if (!alive.expired()) defaultDeviceChanged();
    });
    // Unbound and without a device listener, nothing could ever bring a first reading, so the
    // service stays stopped.
    if (!bound && !deviceListener_) {
        onChange_ = nullptr;
        return;
    }
    isObserving_ = true;
    awaitingFirstReading_ = !bound;
    if (!bound) return;
    if (auto volume = readVolume(deviceID_)) report(*volume, SystemVolumeSource::initial);
}

void SystemVolumeService::stop() {
    if (!isObserving_) return;
    removeElementListeners();
    deviceListener_.reset();
    onChange_ = nullptr;
    isObserving_ = false;
    awaitingFirstReading_ = false;
}

std::vector<uint32_t> SystemVolumeService::volumeElements(AudioSystem::DeviceID device) const {
    std::vector<uint32_t> elements;
    for (uint32_t element = 0; element < elementCandidates; ++element) {
        if (audio_.hasVolume(device, element)) elements.push_back(element);
    }
    return elements;
}

std::optional<double> SystemVolumeService::readVolume(AudioSystem::DeviceID device) const {
    // While bound, the list made at binding is reused, which spares asking the device about every
    // candidate on each change.
    const std::vector<uint32_t> elements = observedElements_.empty() ? volumeElements(device) : observedElements_;
    double sum = 0;
    int count = 0;
    for (uint32_t element : elements) {
        // An element that cannot be read is left out of both sum and count: readings of 0.4 and
        // 0.6 beside one failure give 0.5, not a third of the sum.
        if (auto value = audio_.volume(device, element)) {
            sum += static_cast<double>(*value);
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return sum / count;
}

// Expects the previous binding to be removed already, since listeners are appended. On false no
// listener has been added, though deviceID_ may name a device without volume elements.
bool SystemVolumeService::bindDevice() {
    const std::optional<AudioSystem::DeviceID> device = audio_.defaultOutputDevice();
    if (!device || *device == AudioSystem::noDevice) return false;
    deviceID_ = *device;
    observedElements_ = volumeElements(deviceID_);
    if (observedElements_.empty()) return false;
    std::weak_ptr<char> alive = alive_;
    const AudioSystem::DeviceID boundDevice = deviceID_;
    for (uint32_t element : observedElements_) {
        auto listener = audio_.observeVolume(boundDevice, element, [this, alive, boundDevice] {
            if (alive.expired()) return;
            if (auto volume = readVolume(boundDevice)) report(*volume, SystemVolumeSource::external);
        });
        if (listener) elementListeners_.emplace_back(element, std::move(listener));
    }
    return true;
}

void SystemVolumeService::removeElementListeners() {
    elementListeners_.clear();
    observedElements_.clear();
}

void SystemVolumeService::defaultDeviceChanged() {
    removeElementListeners();
    // A device that cannot be bound is passed over in silence; the device listener stays, so the
    // next change tries again.
    if (!bindDevice()) return;
    const SystemVolumeSource source =
        std::exchange(awaitingFirstReading_, false) ? SystemVolumeSource::initial : SystemVolumeSource::outputDeviceChanged;
    if (auto volume = readVolume(deviceID_)) report(*volume, source);
}

void SystemVolumeService::report(double volume, SystemVolumeSource source) {
    if (onChange_) {
        auto onChange = onChange_;   // the callback may stop the service
        onChange(volume, source);
    }
}

} // namespace kestrovane
