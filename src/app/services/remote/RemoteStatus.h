#pragma once

#include <optional>
#include <string>

#include "app/services/remote/SiriRemoteIdentity.h"
#include "core/LocalizedMessage.h"

namespace kestrovane {

// How the remote's button interfaces are opened: not at all, shared (the system still gets the
// buttons) or seized (only this program gets them).
enum class RemoteCaptureMode : uint8_t { stopped, monitoring, mapping };

// The published state of the button capture.
struct RemoteStatus {
    std::optional<std::string> name;
    // Interfaces of the captured remote that the capture accepted, opened or not.
    int interfaceCount = 0;
    // No open or read failed, at least one interface is seized, and every opened one is.
    bool isExclusive = false;
    std::optional<LocalizedMessage> errorMessage;
    // Generation of `detectedModel`; none while no interface is held.
    std::optional<SiriRemoteIdentity::Generation> generation;
    std::optional<std::string> bluetoothAddress;
    std::optional<SiriRemoteIdentity::Model> detectedModel;

    friend bool operator==(const RemoteStatus &, const RemoteStatus &) = default;
};

} // namespace kestrovane
