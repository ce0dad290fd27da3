/*
 * Opens a touch client from the C touch-support layer, picks the device whose physical identifier
 * and model both fit, and forwards its contacts as RemoteTouchFrame values. Each start builds a
 * new client and a new context, and every way of ending goes through destroyClient. The provider's
 * thread sees only the context, not the input object, so the context has to live until the client
 * is destroyed.
 */
#include "app/services/touch/MultitouchRemoteInput.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "touch_support/KRTouchSupport.h"

namespace kestrovane {

// What the C callback receives as its opaque pointer. It is filled before the client starts and
// only read afterwards, so the provider's thread needs no lock for it.
struct MultitouchRemoteInput::TouchFrameContext {
    SiriRemoteIdentity::Generation generation;
    RemoteTouchDeviceIdentity identity;
    FrameHandler onFrame;
};

LocalizedMessage MultitouchRemoteInput::InputError::message() const {
    switch (value_) {
    case frameworkUnavailable: return msg("当前系统不支持遥控器触控，按键映射不受影响");
    case surfaceUnavailable: return msg("未找到与当前遥控器身份一致的触控面");
    case startFailed: return msg("无法启动遥控器触控输入");
    }
    return msg("无法启动遥控器触控输入");
}

MultitouchRemoteInput::MultitouchRemoteInput(const platform::Clock &clock, std::optional<std::string> libraryPath)
    : clock_(clock), libraryPath_(std::move(libraryPath)) {}

MultitouchRemoteInput::~MultitouchRemoteInput() { destroyClient(); }

void MultitouchRemoteInput::destroyClient() {
    // Destroying waits for callbacks under way, so the context may go right after.
    KRTouchClientDestroy(client_);
    client_ = nullptr;
    context_.reset();
    identityConfirmedAt_.reset();
}

bool MultitouchRemoteInput::isConnected() const {
    if (client_ == nullptr || !KRTouchClientIsRunning(client_)) {
        identityConfirmedAt_.reset();
        return false;
    }
    const double now = clock_.uptime();
    // With a confirmation at 10.0 s, a call at 10.2 s is answered from it and one at 10.25 s asks
    // again. A clock reading earlier than the confirmation also forces a new check.
    if (identityConfirmedAt_ && now >= *identityConfirmedAt_ && now - *identityConfirmedAt_ < identityLifetime) {
        return true;
    }
    identityConfirmedAt_.reset();
    if (!KRTouchClientIsConnected(client_)) return false;
    identityConfirmedAt_ = now;
    return true;
}

void MultitouchRemoteInput::stop() { destroyClient(); }

void MultitouchRemoteInput::trampoline(void *context, uint64_t deviceID, const KRTouchPoint *points, size_t count,
                                       double timestamp) {
    if (context == nullptr) return;
    auto *frameContext = static_cast<TouchFrameContext *>(context);
    // Runs on the provider's thread, called from C: nothing may unwind out of here.
    try {
        RemoteTouchFrame frame;
        frame.deviceID = deviceID;
        frame.generation = frameContext->generation;
        frame.timestamp = timestamp;
        // No points leaves the contacts empty, which receivers read as a lift.
        if (points != nullptr) {
            frame.contacts.reserve(count);
            for (size_t i = 0; i < count; i++) frame.contacts.push_back({points[i].id, points[i].x, points[i].y});
        }
        frame.isCancelled = false;
        frame.identity = frameContext->identity;
        frameContext->onFrame(frame);
    } catch (...) {
    }
}

std::expected<void, RemoteTouchInput::StartError> MultitouchRemoteInput::start(const std::string &physicalID,
                                                                              FrameHandler onFrame) {
    // Tears down whatever the attempt had built before returning the error, so a failed start
    // leaves neither client nor context.
    auto fail = [this](InputError error) -> std::expected<void, StartError> {
        destroyClient();
        return std::unexpected(std::make_shared<InputError>(error));
    };
    destroyClient();
    client_ = KRTouchClientCreateWithLibraryPath(libraryPath_ ? libraryPath_->c_str() : nullptr);
    if (client_ == nullptr) return fail(InputError::frameworkUnavailable);

    // The first call only asks for the count and the second fills the buffer. The list may change
    // in between, so the smaller number is kept: 3 wanted and 2 listed leaves 2, 3 wanted and 5
    // listed leaves 3.
    size_t wanted = KRTouchClientCopyDevices(client_, nullptr, 0);
    std::vector<KRTouchDeviceInfo> devices(wanted, KRTouchDeviceInfo{});
    size_t listed = KRTouchClientCopyDevices(client_, devices.data(), devices.size());
    devices.resize(std::min(wanted, listed));

    const KRTouchDeviceInfo *match = nullptr;
    std::optional<SiriRemoteIdentity::Model> model;
    for (const KRTouchDeviceInfo &device : devices) {
        // The length is bounded by the field's size, so an identifier that fills it without a
        // terminator is not read past its end.
        std::string_view id(device.physical_id, strnlen(device.physical_id, sizeof device.physical_id));
        if (id != physicalID) continue;
        model = SiriRemoteIdentity::model(device.vendor_source, device.vendor_id, device.product_id);
        // A device with the right identifier but an unsupported model does not end the search; a
        // later entry may carry the same identifier.
        if (model) {
            // Points into `devices`, which must not be resized or destroyed before the client has
            // started.
            match = &device;
            break;
        }
    }
    if (match == nullptr) return fail(InputError::surfaceUnavailable);

    SiriRemoteIdentity::Generation generation = model->generation();
    // Stored before the start because frames may arrive on the provider's thread before that call
    // returns.
    context_ = std::make_unique<TouchFrameContext>(TouchFrameContext{
        generation, RemoteTouchDeviceIdentity{match->vendor_source, match->vendor_id, match->product_id, generation},
        std::move(onFrame)});
    if (!KRTouchClientStart(client_, match, &MultitouchRemoteInput::trampoline, context_.get())) {
        return fail(InputError::startFailed);
    }
    return {};
}

} // namespace kestrovane
