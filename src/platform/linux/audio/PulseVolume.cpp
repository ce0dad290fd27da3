/*
 * Converts sink indexes and volumes to device ids and scalars, and keeps the table of known sinks.
 * Each change to the table returns what became different, for the caller to announce. The default
 * is held as a name and as an index, because the name can arrive before its sink.
 */
#include "platform/linux/audio/PulseVolume.h"

#include <algorithm>
#include <limits>

#include <pulse/volume.h>

namespace kestrovane::platform::pulse {

// PA_VOLUME_NORM is full volume: half of it gives 0.5, and amplified values above it are cut to 1.
float scalarFromVolume(uint32_t volume) {
    const double scalar = static_cast<double>(volume) / static_cast<double>(PA_VOLUME_NORM);
    return static_cast<float>(std::clamp(scalar, 0.0, 1.0));
}

std::optional<AudioSystem::DeviceID> deviceOfSink(uint32_t sinkIndex) {
    if (sinkIndex >= std::numeric_limits<uint32_t>::max() - 1) return std::nullopt;   // PA_INVALID_INDEX
    return sinkIndex + 1;
}

std::optional<uint32_t> sinkOfDevice(AudioSystem::DeviceID device) {
    if (device == AudioSystem::noDevice) return std::nullopt;
    return device - 1;
}

// A channel present on one side only counts as changed: {100, 200} against {100, 250, 300} gives
// elements 2 and 3.
std::vector<uint32_t> changedElements(const std::vector<uint32_t> &before, const std::vector<uint32_t> &after) {
    std::vector<uint32_t> changed;
    const size_t channels = std::max(before.size(), after.size());
    for (size_t channel = 0; channel < channels; ++channel) {
        const bool inBefore = channel < before.size();
        const bool inAfter = channel < after.size();
        if (inBefore != inAfter || (inBefore && before[channel] != after[channel])) {
            changed.push_back(static_cast<uint32_t>(channel + 1));
        }
    }
    return changed;
}

bool SinkTable::setDefaultIndex(std::optional<uint32_t> index) {
    if (index == defaultIndex_) return false;
    defaultIndex_ = index;
    return true;
}

// A sink not stored yet reports no element changes. The comparison must come before the
// assignment, which overwrites the old volumes.
SinkTable::Changes SinkTable::applySink(uint32_t index, Sink sink) {
    Changes changes;
    auto found = sinks_.find(index);
    if (found != sinks_.end()) {
        if (auto device = deviceOfSink(index)) {
            for (uint32_t element : changedElements(found->second.volumes, sink.volumes)) {
                changes.elements.emplace_back(*device, element);
            }
        }
    }
    const bool isDefault = defaultName_ && sink.name == *defaultName_;
    sinks_[index] = std::move(sink);
    // A default sink named before its description arrived becomes known now.
    if (isDefault) changes.defaultDevice = setDefaultIndex(index);
    return changes;
}

// The default name stays, so a sink of that name becomes the default again when it returns.
SinkTable::Changes SinkTable::removeSink(uint32_t index) {
    Changes changes;
    sinks_.erase(index);
    if (defaultIndex_ == index) changes.defaultDevice = setDefaultIndex(std::nullopt);
    return changes;
}

// If no sink has the name yet, the default is unknown until applySink brings one.
SinkTable::Changes SinkTable::applyDefaultName(std::optional<std::string> name) {
    defaultName_ = std::move(name);
    std::optional<uint32_t> index;
    if (defaultName_) {
        for (const auto &[candidate, sink] : sinks_) {
            if (sink.name == *defaultName_) index = candidate;
        }
    }
    Changes changes;
    changes.defaultDevice = setDefaultIndex(index);
    return changes;
}

// Reports at most a change of the default; the volumes that went away are not listed.
SinkTable::Changes SinkTable::clear() {
    sinks_.clear();
    defaultName_.reset();
    Changes changes;
    changes.defaultDevice = setDefaultIndex(std::nullopt);
    return changes;
}

std::optional<AudioSystem::DeviceID> SinkTable::defaultDevice() const {
    if (!defaultIndex_) return std::nullopt;
    return deviceOfSink(*defaultIndex_);
}

const SinkTable::Sink *SinkTable::sink(AudioSystem::DeviceID device) const {
    const auto index = sinkOfDevice(device);
    if (!index) return nullptr;
    auto found = sinks_.find(*index);
    return found == sinks_.end() ? nullptr : &found->second;
}

} // namespace kestrovane::platform::pulse
