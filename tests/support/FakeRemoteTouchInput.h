#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/services/touch/RemoteTouchInput.h"

// Qt's `emit` keyword is an empty macro; widget tests that drive this fake write Q_EMIT instead.
#ifdef emit
#undef emit
#endif

namespace kestrovane::testing {

// A touch source a test drives: it answers starts as scripted, records them, and emits frames as
// the input's thread would (here synchronously, on the test's thread).
class FakeRemoteTouchInput final : public RemoteTouchInput {
public:
    // A start error with its own permanence, as an input's errors may have.
    struct Error final : RemoteTouchError, RemoteTouchPermanentFailure {
        LocalizedMessage text;
        bool permanent = false;
        Error(LocalizedMessage message, bool isPermanentFailure) : text(std::move(message)), permanent(isPermanentFailure) {}
        LocalizedMessage message() const override { return text; }
        bool isPermanent() const override { return permanent; }
    };
    // An error that says nothing about permanence.
    struct PlainError final : RemoteTouchError {
        LocalizedMessage message() const override { return LocalizedMessage::verbatim("plain"); }
    };

    bool connected = true;
    std::optional<StartError> nextError;   // the next start fails with it (once)
    std::vector<std::string> starts;
    int stops = 0;

    bool isConnected() const override { return connected; }
    std::expected<void, StartError> start(const std::string &physicalID, FrameHandler onFrame) override;
    void stop() override;

    // Calls the running start's handler; false when none runs.
    bool emit(const RemoteTouchFrame &frame);
    // The handler of the latest start, kept after stop to play a late frame.
    FrameHandler lastHandler;

private:
    FrameHandler handler_;
};

} // namespace kestrovane::testing
