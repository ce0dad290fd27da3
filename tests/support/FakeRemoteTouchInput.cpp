/*
 * Records starts and stops and passes frames to the handler of the running start, which a
 * successful start sets and stop clears.
 */
#include "support/FakeRemoteTouchInput.h"

namespace kestrovane::testing {

std::expected<void, RemoteTouchInput::StartError> FakeRemoteTouchInput::start(const std::string &physicalID,
                                                                             FrameHandler onFrame) {
    starts.push_back(physicalID);
    // The scripted error is used up here, and a failed start leaves both handlers as they were.
    if (nextError) {
        StartError error = *nextError;
        nextError.reset();
        return std::unexpected(error);
    }
    handler_ = onFrame;
    lastHandler = std::move(onFrame);
    return {};
}

void FakeRemoteTouchInput::stop() {
    stops++;
    handler_ = nullptr;
}

bool FakeRemoteTouchInput::emit(const RemoteTouchFrame &frame) {
    if (!handler_) return false;
    handler_(frame);
    return true;
}

} // namespace kestrovane::testing
