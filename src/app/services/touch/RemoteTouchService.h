#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/touch/RemoteTouchFrame.h"
#include "app/services/touch/RemoteTouchInput.h"
#include "core/LocalizedMessage.h"
#include "platform/Scheduler.h"

namespace kestrovane {

// Brings the touch surface of the captured remote to the main thread: starts the input for a
// physical identifier, drops frames of an earlier start or of a device no longer connected, checks
// the connection every 0.75 s and ends with a cancelled frame when it stops. Main thread only,
// except that the input's frames arrive on its own thread.
class RemoteTouchService final {
public:
    static constexpr double connectionCheckInterval = 0.75;

    std::function<void(const RemoteTouchFrame &)> onFrame;
    std::function<void(const LocalizedMessage &)> onError;

    // `input` is required: the model passes the touch-support layer, tests a fake.
    explicit RemoteTouchService(platform::Scheduler &scheduler, std::unique_ptr<RemoteTouchInput> input);
    ~RemoteTouchService();
    RemoteTouchService(const RemoteTouchService &) = delete;
    RemoteTouchService &operator=(const RemoteTouchService &) = delete;

    void start(const std::string &physicalID);
    void stop();

    bool isRunning() const { return isRunning_; }
    // Set for good after a start failure that no retry can mend.
    bool isUnsupported() const { return isUnsupported_; }

private:
    bool connectionCheck(uint64_t generation);
    void receive(uint64_t generation, RemoteTouchFrame frame);

    platform::Scheduler &scheduler_;
    bool isRunning_ = false;
    bool isUnsupported_ = false;
    std::unique_ptr<RemoteTouchInput> input_;
    std::optional<std::string> physicalID_;
    uint64_t generation_ = 0;
    std::optional<RemoteTouchFrame> lastFrame_;
    platform::TimerHandle connectionTimer_;
    // Frames posted from the input's thread and timer ticks reach the service through this.
    std::shared_ptr<RemoteTouchService *> alive_;
};

} // namespace kestrovane
