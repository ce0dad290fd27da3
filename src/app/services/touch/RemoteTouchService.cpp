/*
 * Moves touch frames from the input's thread to the main thread and runs the life of one touch
 * connection. Every stop raises generation_, and frames and timer ticks carry the number of their
 * own start, so work still queued from an earlier start is recognised and dropped. Start itself
 * begins with a stop, and a lost connection ends in one too.
 */
#include "app/services/touch/RemoteTouchService.h"

namespace kestrovane {

RemoteTouchService::RemoteTouchService(platform::Scheduler &scheduler, std::unique_ptr<RemoteTouchInput> input)
    : scheduler_(scheduler),
      input_(std::move(input)),
      alive_(std::make_shared<RemoteTouchService *>(this)) {}

RemoteTouchService::~RemoteTouchService() {
    connectionTimer_.cancel();
    // Expires the weak references first, so frames already posted find no service when they run
    // later.
    alive_.reset();
    input_.reset();   // stops the input and waits for its frames under way
}

void RemoteTouchService::start(const std::string &physicalID) {
    if (isUnsupported_) return;
    if (isRunning_ && physicalID_ == physicalID && input_->isConnected()) return;
    stop();
    // Read after the stop, which has just raised it: a first start runs as 1, and the next stop
    // makes it 2, so queued frames marked 1 no longer match.
    const uint64_t generation = generation_;

    std::weak_ptr<RemoteTouchService *> weak = alive_;
    platform::Scheduler &scheduler = scheduler_;
    auto started = input_->start(physicalID, [weak, generation, &scheduler](const RemoteTouchFrame &frame) {
        // The input's thread: only hand a copy to the main thread. The scheduler outlives the
        // input, which the service owns and stops before it goes.
        scheduler.post([weak, generation, frame] {
            if (auto alive = weak.lock()) (*alive)->receive(generation, frame);
        });
    });
    if (!started) {
        input_->stop();
        const RemoteTouchInput::StartError &error = started.error();
        // The error's static type says nothing about retrying; only errors that also implement the
        // second interface can mark the service unsupported.
        auto *failure = dynamic_cast<const RemoteTouchPermanentFailure *>(error.get());
        if (failure != nullptr && failure->isPermanent()) isUnsupported_ = true;
        if (onError) onError(error->message());
        return;
    }
    physicalID_ = physicalID;
    isRunning_ = true;
    connectionTimer_ = scheduler_.scheduleRepeating(connectionCheckInterval, [weak, generation] {
        if (auto alive = weak.lock()) (*alive)->connectionCheck(generation);
    });
}

void RemoteTouchService::receive(uint64_t generation, RemoteTouchFrame frame) {
    if (generation != generation_ || !isRunning_ || !connectionCheck(generation)) return;
    // Kept before the handler runs, so a stop from inside the handler still sends the cancelled
    // frame.
    lastFrame_ = frame;
    if (onFrame) onFrame(frame);
}

bool RemoteTouchService::connectionCheck(uint64_t generation) {
    if (generation != generation_ || !isRunning_) return false;
    if (input_->isConnected()) return true;
    // Stopping first lets the cancelled frame go out before the error is reported.
    stop();
    if (onError) onError(msg("遥控器触控连接已断开"));
    return false;
}

void RemoteTouchService::stop() {
    ++generation_;
    connectionTimer_.cancel();
    isRunning_ = false;
    physicalID_.reset();
    input_->stop();
    std::optional<RemoteTouchFrame> last = std::move(lastFrame_);
    // A moved-from optional still holds a value, so it is reset explicitly; otherwise a second
    // stop would send another cancelled frame.
    lastFrame_.reset();
    if (last && onFrame) {
        RemoteTouchFrame cancelled{last->deviceID, last->generation, last->timestamp, {}, true, last->identity};
        onFrame(cancelled);
    }
}

} // namespace kestrovane
