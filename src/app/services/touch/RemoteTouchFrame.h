#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/services/remote/SiriRemoteIdentity.h"

namespace kestrovane {

// One contact, normalised to 0...1 as the touch layer delivers it.
struct RemoteTouchPoint {
    int32_t id = 0;
    double x = 0;
    double y = 0;
    friend bool operator==(const RemoteTouchPoint &, const RemoteTouchPoint &) = default;
};

// Vendor identifier source, vendor and product of the touch device, with its remote generation.
struct RemoteTouchDeviceIdentity {
    uint32_t source = 0;
    uint32_t vendor = 0;
    uint32_t product = 0;
    std::optional<SiriRemoteIdentity::Generation> generation;
    friend bool operator==(const RemoteTouchDeviceIdentity &, const RemoteTouchDeviceIdentity &) = default;
};

// One contact frame of the touch surface.
struct RemoteTouchFrame {
    uint64_t deviceID = 0;
    SiriRemoteIdentity::Generation generation = SiriRemoteIdentity::Generation::first;
    double timestamp = 0;                      // the layer's timestamp, seconds
    std::vector<RemoteTouchPoint> contacts;    // in the layer's order; empty for a lift
    bool isCancelled = false;                  // only the final frame emitted on stop
    std::optional<RemoteTouchDeviceIdentity> identity;   // set on every live frame
    friend bool operator==(const RemoteTouchFrame &, const RemoteTouchFrame &) = default;
};

} // namespace kestrovane
