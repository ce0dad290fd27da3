#pragma once

namespace kestrovane::platform {

// What a backend returns for a registered handler: destroying it removes the handler.
class ObserverHandle {
public:
    virtual ~ObserverHandle() = default;
};

} // namespace kestrovane::platform
