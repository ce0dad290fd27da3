/*
 * A state machine that is fed the frames of a touch in order and answers with the actions they
 * cause. `process` first sorts out late, invalid and foreign frames, then lifts, then the first
 * frame of a touch, which only anchors it. Later frames are measured against the stored previous
 * one and go to the pointer or to `scrollStep`. A present `lastPosition` marks a touch in
 * progress, and each way of ending one goes through `cancel`. After a lift, the owner finds the
 * velocity to coast with in `inertiaVelocity`.
 */
#include "app/services/touch/TouchPointerState.h"

#include <algorithm>
#include <cmath>

namespace kestrovane {

namespace {

using Generation = SiriRemoteIdentity::Generation;

bool isOnSurface(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

double distance(platform::Point a, platform::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

} // namespace

double TouchVelocity::length() const { return std::hypot(x, y); }

std::string_view TouchPhase::rawValue() const {
    switch (value_) {
    case idle: return KR_KEY("空闲");
    case pointer: return KR_KEY("移动指针");
    case scrollReady: return KR_KEY("准备滚动");
    case scrolling: return KR_KEY("滚动中");
    case brake: return KR_KEY("已刹车 · 可换向");
    case lift: return KR_KEY("已抬手");
    case cancelled: return KR_KEY("已取消");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

LocalizedMessage TouchPhase::title() const { return LocalizedMessage(std::string(rawValue())); }

std::string_view TouchDecision::rawValue() const {
    switch (value_) {
    case normal: return KR_KEY("正常输出");
    case firstFrame: return KR_KEY("首帧锚定，通道已锁定");
    case droppedLateLift: return KR_KEY("迟到抬手帧已丢弃");
    case cancelled: return KR_KEY("帧已取消／会话结束");
    case reanchored: return KR_KEY("设备或时间倒退，重新锚定");
    case contactReanchored: return KR_KEY("触点增减／身份变化，重新锚定");
    case pointerMove: return KR_KEY("指针通道移动");
    case scrollVector: return KR_KEY("矢量滚动");
    case axisUnlocked: return KR_KEY("停顿后解除轴锁，本帧重判");
    case braked: return KR_KEY("静止已刹车 · 可换向");
    case ignoredMultiTouch: return KR_KEY("第 2／3 代多指，忽略");
    case twoFingerScroll: return KR_KEY("双指矢量滚动");
    case lift: return KR_KEY("已抬手");
    case tap: return KR_KEY("短按判定为点按");
    }
    return {};
}

LocalizedMessage TouchDecision::title() const { return LocalizedMessage(std::string(rawValue())); }

// Maps a speed of 0 to 1 onto a gain of 200 to 1000 and limits values outside that range. A speed
// that is not finite gets 600, the same as 0.5.
double TouchPointerState::pointerGain(double trackingSpeed) {
    if (!std::isfinite(trackingSpeed)) return 600;
    if (trackingSpeed < 0) return 200;
    return std::min(trackingSpeed, 1.0) * 800 + 200;
}

// Works like `pointerGain` with a range of 230 to 1030; the fallback of 630 again matches a speed
// of 0.5.
double TouchPointerState::scrollGain(double scrollSpeed) {
    if (!std::isfinite(scrollSpeed)) return 630;
    if (scrollSpeed < 0) return 230;
    return std::min(scrollSpeed, 1.0) * 800 + 230;
}

// Replaces the whole state, including `suppressTap` and `inertiaVelocity`. Callers that want
// another decision or an inertia must therefore set it after this call.
void TouchPointerState::cancel() {
    std::vector<int32_t> contacts = std::move(lastContacts);
    contacts.clear();   // keep the storage; frames arrive at a high rate
    *this = TouchPointerState();
    lastContacts = std::move(contacts);
    lastDecision = TouchDecision::cancelled;
}

TouchPhase TouchPointerState::phase() const {
    // Without a device, only the last decision tells a finished touch from a cancelled one or from
    // a state that has seen no touch.
    if (!deviceID) {
        if (lastDecision == TouchDecision::lift || lastDecision == TouchDecision::tap) return TouchPhase::lift;
        if (lastDecision == TouchDecision::cancelled) return TouchPhase::cancelled;
        return TouchPhase::idle;
    }
    // The brake is tested before the channel because a braked touch still has its scroll channel
    // and would otherwise show as scrolling or ready to scroll.
    if (braked) return TouchPhase::brake;
    if (!channel) return TouchPhase::idle;
    if (*channel == TouchChannel::pointer) return TouchPhase::pointer;
    return scrollAxis ? TouchPhase::scrolling : TouchPhase::scrollReady;
}

TouchStateDiagnostics TouchPointerState::diagnostics() const {
    TouchStateDiagnostics result;
    result.deviceID = deviceID;
    result.startedAt = startedAt;
    result.lastTimestamp = lastTimestamp;
    // `startPosition` is a plain point that reads (0, 0) when idle, so it is passed on only while
    // a touch exists.
    if (deviceID) result.startPosition = startPosition;
    result.lastPosition = lastPosition;
    result.contactCount = lastContactCount;
    result.channel = channel;
    result.scrollAxis = scrollAxis;
    result.axisTravel = axisTravel;
    result.velocity = velocity;
    result.braked = braked;
    result.canTap = canTap;
    result.phase = phase();
    result.decision = lastDecision;
    result.frameInterval = lastFrameInterval;
    result.inertiaVelocity = inertiaVelocity;
    return result;
}

std::vector<PointerAction> TouchPointerState::process(const RemoteTouchFrame &frame,
                                                      const RemoteMouseSettings &settings) {
    const size_t count = frame.contacts.size();
    // The inertia holds for one call only; the owner has to take it before feeding the next frame.
    inertiaVelocity.reset();
    lastDecision = TouchDecision::normal;

    // A lift that arrives after another remote took over belongs to a touch already replaced.
    if (count == 0 && deviceID && *deviceID != frame.deviceID) {
        // The running touch keeps its anchor, contacts and times, so its next frame continues from
        // where it was.
        lastDecision = TouchDecision::droppedLateLift;
        return {};
    }

    // One contact off the surface invalidates the whole frame. A lift has no contacts to check, so
    // it needs only a finite timestamp and no cancel flag.
    bool valid = !frame.isCancelled && std::isfinite(frame.timestamp) &&
                 std::ranges::all_of(frame.contacts, [](const RemoteTouchPoint &contact) {
                     return isOnSurface(contact.x) && isOnSurface(contact.y);
                 });
    if (!valid) {
        cancel();
        return {};
    }

    // There is no return here: with the old touch cleared, a frame that has contacts goes on to
    // anchor a new one, and no movement is measured across two devices or backwards in time.
    if ((deviceID && *deviceID != frame.deviceID) || frame.timestamp < lastTimestamp) {
        cancel();
        lastDecision = TouchDecision::reanchored;
    }

    if (count == 0) {
        // `canTap` already stands for one finger that has neither travelled too far nor scrolled.
        // What remains is the time limit: a touch begun at 5.00 s is a tap when lifted at 5.20 s,
        // but not at 5.30 s.
        if (deviceID && canTap && settings.tapToClick && !suppressTap &&
            frame.timestamp - startedAt <= tapMaxDuration) {
            cancel();
            lastDecision = TouchDecision::tap;
            return {PointerAction::click(MouseButton::left)};
        }
        // The velocity is copied out before `cancel` wipes it. It coasts only if the finger was
        // moving shortly before the lift: with the last move at 3.00 s, a lift at 3.10 s qualifies
        // and one at 3.25 s does not.
        std::optional<TouchVelocity> inertia;
        if (channel == TouchChannel::scroll && settings.scrollInertiaEnabled &&
            frame.timestamp - lastMoveTimestamp <= brakeGap && velocity.length() >= minimumInertiaSpeed) {
            inertia = velocity;
        }
        cancel();
        lastDecision = TouchDecision::lift;
        inertiaVelocity = inertia;
        return {};
    }

    platform::Point centroid;
    for (const RemoteTouchPoint &contact : frame.contacts) {
        centroid.x += contact.x;
        centroid.y += contact.y;
    }
    centroid.x /= static_cast<double>(count);
    centroid.y /= static_cast<double>(count);
    std::optional<double> interval;
    // A last timestamp of 0 means there is no previous frame, and so no interval.
    if (lastTimestamp > 0) interval = frame.timestamp - lastTimestamp;

    // Contact identifiers as a sorted set, built without allocating once the state has storage.
    auto sameContacts = [&] {
        // `lastContactCount` includes repeated identifiers while `lastContacts` holds distinct
        // ones, so both have to agree.
        if (static_cast<size_t>(lastContactCount) != count) return false;
        for (const RemoteTouchPoint &contact : frame.contacts) {
            if (!std::ranges::binary_search(lastContacts, contact.id)) return false;
        }
        // Every new id is old; with duplicates the old set may still hold more ids.
        size_t distinct = 0;
        // Old contacts 1 and 2 against a new frame with 1 and 1 pass the count and the lookup;
        // only the distinct count, 1 against 2, reveals the change. The nested loop needs no extra
        // storage.
        for (size_t i = 0; i < count; ++i) {
            bool seen = false;
            for (size_t j = 0; j < i && !seen; ++j) seen = frame.contacts[j].id == frame.contacts[i].id;
            if (!seen) ++distinct;
        }
        return distinct == lastContacts.size();
    };
    // Makes this frame the baseline for the next. Each path that keeps the touch alive after
    // anchoring must call it, or the next delta would include this frame's movement again.
    auto store = [&] {
        lastFrameInterval = interval;
        lastPosition = centroid;
        lastContacts.clear();
        for (const RemoteTouchPoint &contact : frame.contacts) lastContacts.push_back(contact.id);
        // The binary search in `sameContacts` relies on this order, and `unique` removes only
        // neighbouring duplicates.
        std::ranges::sort(lastContacts);
        lastContacts.erase(std::ranges::unique(lastContacts).begin(), lastContacts.end());
        lastContactCount = static_cast<int>(count);
        lastTimestamp = frame.timestamp;
    };

    if (!lastPosition) {
        deviceID = frame.deviceID;
        startedAt = frame.timestamp;
        lastMoveTimestamp = frame.timestamp;
        startPosition = centroid;
        canTap = count == 1;
        bool onRing = distance(centroid, {0.5, 0.5}) > scrollRingRadius;
        // Where the touch starts decides its channel, and crossing the ring later does not change
        // it. With ring scrolling on, one finger at (0.9, 0.5) is 0.4 from the centre and scrolls;
        // at (0.7, 0.5) it is 0.2 away and moves the pointer. Several fingers on the earlier
        // generations scroll from anywhere.
        if (!settings.outerRingScrollEnabled) {
            channel = TouchChannel::pointer;
        } else if (frame.generation == Generation::third || count == 1) {
            channel = onRing ? TouchChannel::scroll : TouchChannel::pointer;
        } else {
            channel = TouchChannel::scroll;
        }
        scrollAxis.reset();
        axisTravel = {};
        velocity = {};
        braked = false;
        lastDecision = TouchDecision::firstFrame;
        store();
        return {};
    }

    // Measured in a straight line from the start. Returning to the start does not restore the tap,
    // since only a new touch sets the flag again.
    if (distance(centroid, startPosition) > tapMaxTravel) canTap = false;

    // A finger that joins or leaves shifts the centroid without any movement: one at x 0.2 joined
    // by one at 0.8 jumps to 0.5. The frame only sets a new baseline; the channel and axis lock
    // stay.
    if (!sameContacts()) {
        canTap = false;
        velocity = {};
        lastDecision = TouchDecision::contactReanchored;
        store();
        return {};
    }

    platform::Point delta{centroid.x - lastPosition->x, centroid.y - lastPosition->y};
    std::vector<PointerAction> actions;
    if (count == 1 && channel == TouchChannel::pointer) {
        lastDecision = TouchDecision::pointerMove;
        if (delta.x != 0 || delta.y != 0) {
            // At a tracking speed of 0.5 the gain is 600, so a delta of 0.01 moves the pointer by
            // 6.
            double gain = pointerGain(settings.trackingSpeed);
            // The surface's y grows upwards, the screen's downwards.
            actions.push_back(PointerAction::move(gain * delta.x, -gain * delta.y));
        }
    } else if (count == 1) {
        // Set before the step, which may replace it with the unlock or brake decision.
        lastDecision = TouchDecision::scrollVector;
        actions = scrollStep(delta, frame.timestamp, interval, settings);
    } else if (frame.generation != Generation::third && settings.outerRingScrollEnabled) {
        // The channel stays on scroll, so when one of two fingers leaves, the other goes on
        // scrolling instead of moving the pointer.
        channel = TouchChannel::scroll;
        lastDecision = TouchDecision::twoFingerScroll;
        actions = scrollStep(delta, frame.timestamp, interval, settings);
    } else {
        lastDecision = TouchDecision::ignoredMultiTouch;
    }
    store();
    return actions;
}

std::vector<PointerAction> TouchPointerState::scrollStep(platform::Point delta, double timestamp,
                                                         std::optional<double> interval,
                                                         const RemoteMouseSettings &settings) {
    // Time since the last movement, not since the last frame; still frames let it grow.
    const double gap = timestamp - lastMoveTimestamp;
    const bool still = delta.x == 0 && delta.y == 0;

    // The axis is released a little before the brake applies: a pause of 0.18 s frees the axis but
    // keeps the smoothed velocity, while one of 0.2 s loses both.
    bool unlocking = gap >= axisUnlockGap && scrollAxis.has_value();
    if (unlocking) {
        scrollAxis.reset();
        axisTravel = {};
    }
    if (still) {
        if (gap >= brakeGap) {
            velocity = {};
            braked = true;
            lastDecision = TouchDecision::braked;
        }
        // Otherwise `lastMoveTimestamp` stays, so the pause keeps growing towards the brake.
        return {};
    }

    canTap = false;
    braked = false;
    // Covers a pause during which no still frame arrived to trigger the brake above.
    if (gap >= brakeGap) velocity = {};
    if (unlocking) {
        lastDecision = TouchDecision::axisUnlocked;
    } else if (lastDecision != TouchDecision::twoFingerScroll) {
        lastDecision = TouchDecision::scrollVector;
    }

    // Net travel adds up over frames until it exceeds 0.03; up to then both axes scroll unscaled.
    // Near-diagonal travel leans to horizontal: (0.03, 0.033) locks horizontal because 0.033 is
    // below 1.12 × 0.03 = 0.0336, while (0.03, 0.035) locks vertical.
    if (!scrollAxis) {
        axisTravel.x += delta.x;
        axisTravel.y += delta.y;
        if (axisTravel.length() > axisLockTravel) {
            scrollAxis = std::abs(axisTravel.y) < axisLockRatio * std::abs(axisTravel.x) ? TouchScrollAxis::horizontal
                                                                                          : TouchScrollAxis::vertical;
        }
    }

    // At a scroll speed of 0.5 a delta of 0.01 becomes 6.3, or -6.3 with natural scrolling.
    const double factor = (settings.naturalScrolling ? -1.0 : 1.0) * scrollGain(settings.scrollSpeed);
    double sx = factor * delta.x;
    double sy = factor * delta.y;
    // The other axis is reduced to 4 percent, not dropped: 10 becomes 0.4. A lock made just above
    // already applies to this step.
    if (scrollAxis == TouchScrollAxis::horizontal) sy *= crossAxisScale;
    if (scrollAxis == TouchScrollAxis::vertical) sx *= crossAxisScale;

    // The floor of 0.008 s stands in for a missing interval and keeps frames with nearly equal
    // timestamps from producing a huge velocity or a division by zero.
    const double dt = interval && *interval > minimumStepInterval ? *interval : minimumStepInterval;
    const double keep = 1 - velocitySmoothing;
    // Blends 55 percent of the new velocity with 45 percent of the old. From rest, a steady 100
    // reads 55 after one step and 79.75 after two.
    velocity = {velocitySmoothing * sx / dt + keep * velocity.x, velocitySmoothing * sy / dt + keep * velocity.y};

    lastMoveTimestamp = timestamp;
    if (sx == 0 && sy == 0) return {};
    return {PointerAction::scroll(sx, sy)};
}

} // namespace kestrovane
