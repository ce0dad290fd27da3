#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/services/touch/RemoteTouchInput.h"
#include "platform/Clock.h"

struct KRTouchClient;
struct KRTouchPoint;

namespace kestrovane {

// The remote's touch surface through the touch-support layer: finds the multitouch device that
// belongs to the captured remote, checks that it is a supported model and turns its contact
// frames into RemoteTouchFrame values (on the provider's thread).
//
// The connection is asked about on every frame. Whether the device is still read is cheap and
// asked each time; its identity is read from sysfs (a directory scan and a uevent, which the
// kernel builds anew for each read), so a confirmed identity is held for `identityLifetime`
// seconds. Device numbers are not reused while a device exists, so in that time only removal can
// change the answer, and removal ends the reading at once.
class MultitouchRemoteInput final : public RemoteTouchInput {
public:
    class InputError final : public RemoteTouchError, public RemoteTouchPermanentFailure {
    public:
        enum Value : uint8_t { frameworkUnavailable, surfaceUnavailable, startFailed };
        constexpr InputError(Value value) : value_(value) {}
        constexpr operator Value() const { return value_; }
        LocalizedMessage message() const override;
        // Without the provider no later start can succeed.
        bool isPermanent() const override { return value_ == frameworkUnavailable; }

    private:
        Value value_;
    };

    static constexpr double identityLifetime = 0.25;

    // No path: the provider installed beside the program.
    explicit MultitouchRemoteInput(const platform::Clock &clock, std::optional<std::string> libraryPath = std::nullopt);
    ~MultitouchRemoteInput() override;
    MultitouchRemoteInput(const MultitouchRemoteInput &) = delete;
    MultitouchRemoteInput &operator=(const MultitouchRemoteInput &) = delete;

    bool isConnected() const override;
    std::expected<void, StartError> start(const std::string &physicalID, FrameHandler onFrame) override;
    void stop() override;

private:
    struct TouchFrameContext;
    static void trampoline(void *context, uint64_t deviceID, const KRTouchPoint *points, size_t count,
                           double timestamp);
    void destroyClient();

    const platform::Clock &clock_;
    KRTouchClient *client_ = nullptr;
    mutable std::optional<double> identityConfirmedAt_;
    std::unique_ptr<TouchFrameContext> context_;
    std::optional<std::string> libraryPath_;
};

} // namespace kestrovane
