#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/services/touch/RemoteTouchFrame.h"
#include "core/LocalizedMessage.h"

namespace kestrovane {

// An error of a touch start, shown to the user.
class RemoteTouchError {
public:
    virtual ~RemoteTouchError() = default;
    virtual LocalizedMessage message() const = 0;
    std::string localizedDescription() const { return tr(message()); }
};

// A touch start error that says whether retrying is pointless.
class RemoteTouchPermanentFailure {
public:
    virtual ~RemoteTouchPermanentFailure() = default;
    virtual bool isPermanent() const = 0;
};

// A source of touch frames for one physical remote. `start` and `stop` run on the main thread;
// `onFrame` is called on the source's own thread.
class RemoteTouchInput {
public:
    using FrameHandler = std::function<void(const RemoteTouchFrame &)>;
    using StartError = std::shared_ptr<const RemoteTouchError>;

    virtual ~RemoteTouchInput() = default;
    virtual bool isConnected() const = 0;
    virtual std::expected<void, StartError> start(const std::string &physicalID, FrameHandler onFrame) = 0;
    // After it returns no frame handler runs or is under way.
    virtual void stop() = 0;
};

} // namespace kestrovane
