#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/AudioSystem.h"

namespace kestrovane::platform::pulse {

// A channel volume as the volume sliders show it: the linear position between muted and 100 %,
// clipped at 100 % (the server allows amplification beyond).
float scalarFromVolume(uint32_t volume);

// Sink index 0 is a real sink, while device 0 means none: devices are the index plus one.
std::optional<AudioSystem::DeviceID> deviceOfSink(uint32_t sinkIndex);
std::optional<uint32_t> sinkOfDevice(AudioSystem::DeviceID device);

// The volume elements (channel number plus one) whose volume differs between two readings of
// one sink, channels that appeared or vanished included. The server announces a sink change for
// anything (port, mute, latency): only these are volume changes.
std::vector<uint32_t> changedElements(const std::vector<uint32_t> &before, const std::vector<uint32_t> &after);

// What the main thread knows of the server's sinks. Each update returns what changed for
// observers: volume elements whose value moved, and whether the default device changed.
class SinkTable {
public:
    struct Sink {
        std::string name;
        std::vector<uint32_t> volumes;   // raw channel volumes
    };
    struct Changes {
        std::vector<std::pair<AudioSystem::DeviceID, uint32_t>> elements;
        bool defaultDevice = false;
    };

    Changes applySink(uint32_t index, Sink sink);
    Changes removeSink(uint32_t index);
    Changes applyDefaultName(std::optional<std::string> name);
    // The server went away: no sinks, no default.
    Changes clear();

    std::optional<AudioSystem::DeviceID> defaultDevice() const;
    const Sink *sink(AudioSystem::DeviceID device) const;

private:
    bool setDefaultIndex(std::optional<uint32_t> index);

    std::map<uint32_t, Sink> sinks_;
    std::optional<std::string> defaultName_;
    std::optional<uint32_t> defaultIndex_;
};

} // namespace kestrovane::platform::pulse
