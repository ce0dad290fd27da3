#pragma once

#include "core/SetupReadiness.h"

namespace kestrovane::platform {

// Reads the two privacy permissions without asking the user for anything.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;
    // The program may read the remote's input devices.
    virtual bool inputMonitoringGranted() const = 0;
    // The program may post synthetic events.
    virtual bool accessibilityGranted() const = 0;

    PermissionSnapshot snapshot() const {
        return PermissionSnapshot{accessibilityGranted(), inputMonitoringGranted()};
    }
};

} // namespace kestrovane::platform
