#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/services/output/PointerAction.h"
#include "app/services/touch/RemoteTouchFrame.h"
#include "core/AppConfiguration.h"
#include "core/LocalizedMessage.h"
#include "platform/EventPoster.h"

namespace kestrovane {

// A velocity (scroll units per second) or a travel (surface units).
struct TouchVelocity {
    double x = 0;
    double y = 0;
    double length() const;
    friend bool operator==(const TouchVelocity &, const TouchVelocity &) = default;
};

enum class TouchChannel : uint8_t { pointer, scroll };
enum class TouchScrollAxis : uint8_t { vertical, horizontal };

// What the touch is doing, as the touch monitor shows it.
class TouchPhase {
public:
    enum Value : uint8_t { idle, pointer, scrollReady, scrolling, brake, lift, cancelled };
    constexpr TouchPhase(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    // The Chinese source text; also the catalog key of `title`.
    std::string_view rawValue() const;
    LocalizedMessage title() const;

private:
    Value value_;
};

// Why the last frame came out as it did; the same text for every generation.
class TouchDecision {
public:
    enum Value : uint8_t {
        normal,
        firstFrame,
        droppedLateLift,
        cancelled,
        reanchored,
        contactReanchored,
        pointerMove,
        scrollVector,
        axisUnlocked,
        braked,
        ignoredMultiTouch,
        twoFingerScroll,
        lift,
        tap,
    };
    static constexpr Value allCases[] = {normal,      firstFrame,   droppedLateLift,   cancelled,    reanchored,
                                         contactReanchored, pointerMove, scrollVector, axisUnlocked, braked,
                                         ignoredMultiTouch, twoFingerScroll, lift,     tap};
    constexpr TouchDecision(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    std::string_view rawValue() const;
    LocalizedMessage title() const;

private:
    Value value_;
};

// A read-only copy of the state for the touch monitor.
struct TouchStateDiagnostics {
    std::optional<uint64_t> deviceID;
    double startedAt = 0;
    double lastTimestamp = 0;
    std::optional<platform::Point> startPosition;   // none when idle
    std::optional<platform::Point> lastPosition;
    int contactCount = 0;
    std::optional<TouchChannel> channel;
    std::optional<TouchScrollAxis> scrollAxis;
    TouchVelocity axisTravel;
    TouchVelocity velocity;
    bool braked = false;
    bool canTap = false;
    TouchPhase phase = TouchPhase::idle;
    TouchDecision decision = TouchDecision::normal;
    std::optional<double> frameInterval;
    std::optional<TouchVelocity> inertiaVelocity;
    friend bool operator==(const TouchStateDiagnostics &, const TouchStateDiagnostics &) = default;
};

// Turns the touch frames of one remote into pointer moves, scroll steps and tap clicks. One
// finger in the centre moves the pointer; one finger on the outer ring, or two fingers on the
// first and second generation, scrolls with an axis lock, a brake after a pause and a smoothed
// velocity for the inertia to continue. All times are the frames' timestamps, in seconds.
struct TouchPointerState {
    // Surface units from the centre beyond which a touch starts on the scroll ring.
    static constexpr double scrollRingRadius = 0.31;
    static constexpr double tapMaxDuration = 0.22;
    static constexpr double tapMaxTravel = 0.04;
    static constexpr double axisUnlockGap = 0.17;
    static constexpr double brakeGap = 0.19;          // also the latest lift that still coasts
    static constexpr double axisLockTravel = 0.03;
    static constexpr double axisLockRatio = 1.12;
    static constexpr double crossAxisScale = 0.04;
    static constexpr double minimumStepInterval = 0.008;
    static constexpr double velocitySmoothing = 0.55;
    static constexpr double minimumInertiaSpeed = 20;

    std::optional<uint64_t> deviceID;
    std::optional<platform::Point> lastPosition;
    std::vector<int32_t> lastContacts;   // contact identifiers of the previous frame, sorted, unique
    int lastContactCount = 0;
    double startedAt = 0;
    double lastTimestamp = 0;
    platform::Point startPosition;
    bool canTap = false;
    bool suppressTap = false;   // set by the owner when the centre button is pressed during the touch
    std::optional<TouchChannel> channel;
    std::optional<TouchScrollAxis> scrollAxis;
    TouchVelocity axisTravel;
    double lastMoveTimestamp = 0;
    TouchVelocity velocity;
    bool braked = false;
    std::optional<TouchVelocity> inertiaVelocity;   // set only by a lift that should coast
    std::optional<double> lastFrameInterval;
    TouchDecision lastDecision = TouchDecision::normal;

    // Feeds one frame; returns the actions it makes (at most one).
    std::vector<PointerAction> process(const RemoteTouchFrame &frame, const RemoteMouseSettings &settings);
    // Back to idle, decision `cancelled`.
    void cancel();
    TouchStateDiagnostics diagnostics() const;
    TouchPhase phase() const;

    static double pointerGain(double trackingSpeed);
    static double scrollGain(double scrollSpeed);

    friend bool operator==(const TouchPointerState &, const TouchPointerState &) = default;

private:
    std::vector<PointerAction> scrollStep(platform::Point delta, double timestamp, std::optional<double> interval,
                                          const RemoteMouseSettings &settings);
};

} // namespace kestrovane
