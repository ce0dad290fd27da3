/*
 * Condenses each touch frame, the actions made from it and the diagnostics of the pointer state
 * into one snapshot, then decides whether that snapshot is due for publishing. The new snapshot is
 * judged against the one before it, so the monitor keeps the old one until all comparisons are
 * done. The frame count, wheel total and epoch live in the monitor and are copied into each
 * snapshot. A reset clears the history and counters and opens a new epoch.
 */
#include "app/services/touch/TouchMonitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrovane {

namespace {

// The sign is printed for positive values and zero too: 3.14 gives "+3.1" and 0 gives "+0.0".
// snprintf cuts off a number too long for the buffer instead of writing past it.
std::string signedOneDecimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%+.1f", value);
    return buffer;
}

std::string readout(double moveX, double moveY, double wheelX, double wheelY, bool clicked) {
    std::string text;
    auto append = [&](const LocalizedMessage &part) {
        if (!text.empty()) text += " · ";
        text += tr(part);
    };
    if (wheelX != 0 || wheelY != 0) append(msg("滚动 X", signedOneDecimal(wheelX), " / Y", signedOneDecimal(wheelY), " px"));
    if (moveX != 0 || moveY != 0) append(msg("移动 X", signedOneDecimal(moveX), " / Y", signedOneDecimal(moveY)));
    if (clicked) append(msg("左键点击"));
    return text.empty() ? "—" : text;
}

} // namespace

LocalizedMessage touchGenerationTitle(SiriRemoteIdentity::Generation generation) {
    switch (generation) {
    case SiriRemoteIdentity::Generation::first: return msg("第一代");
    case SiriRemoteIdentity::Generation::second: return msg("第二代 · Lightning");
    case SiriRemoteIdentity::Generation::third: return msg("第三代 · USB-C");
    }
    return msg("未知型号");
}

std::string touchIdentitySummary(const RemoteTouchDeviceIdentity &identity) {
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "src=%u · 0x%04X:0x%04X → ", identity.source, identity.vendor,
                  identity.product);
    return prefix + tr(identity.generation ? touchGenerationTitle(*identity.generation) : msg("未命中白名单"));
}

const TouchMonitorSnapshot &TouchMonitorSnapshot::empty() {
    static const TouchMonitorSnapshot instance = [] {
        TouchMonitorSnapshot snapshot;
        snapshot.generationTitle = tr(msg("未知型号"));
        return snapshot;
    }();
    return instance;
}

bool TouchMonitor::ingest(const RemoteTouchFrame &frame, std::span<const PointerAction> actions,
                          const TouchStateDiagnostics &state, const MouseWheelDiagnostics &wheel, double uptime,
                          bool naturalScrolling) {
    const size_t count = frame.contacts.size();
    // A reference to the member, not a copy: it shows the old snapshot only until the assignment
    // near the end, so every comparison with the previous frame has to come before that.
    const TouchMonitorSnapshot &previous = snapshot;
    frameCount += 1;

    TouchMonitorSnapshot next = TouchMonitorSnapshot::empty();
    next.contacts.reserve(count);
    platform::Point sum;
    for (const RemoteTouchPoint &contact : frame.contacts) {
        next.contacts.push_back({contact.id, contact.x, contact.y});
        sum.x += contact.x;
        sum.y += contact.y;
    }
    // A frame without contacts leaves the centroid and radius empty, which also avoids dividing by
    // zero.
    if (count > 0) {
        platform::Point centroid{sum.x / static_cast<double>(count), sum.y / static_cast<double>(count)};
        next.centroid = centroid;
        // Distance from the centre of the surface at (0.5, 0.5). A centroid at (0.9, 0.5) gives
        // 0.4, beyond the 0.31 ring radius. This is judged anew per frame, while the channel is
        // chosen when the touch starts, so the two can differ.
        next.radius = std::hypot(centroid.x - 0.5, centroid.y - 0.5);
        next.isScrollZone = *next.radius > TouchPointerState::scrollRingRadius;
    }

    for (const PointerAction &action : actions) {
        if (const auto *move = action.as<PointerAction::Move>()) {
            next.moveX += move->deltaX;
            next.moveY += move->deltaY;
        } else if (const auto *scroll = action.as<PointerAction::Scroll>()) {
            next.wheelX += scroll->deltaX;
            next.wheelY += scroll->deltaY;
        } else {
            // Any action that is neither a move nor a scroll counts as a click.
            next.clicked = true;
        }
    }

    // The wheel total belongs to one touch. It is cleared by the first frame with contacts after a
    // lift, a cancel or a reset, not by the lift itself, so the total stays visible once the
    // fingers are gone.
    bool newTouch = previous.frameCount == 0 || previous.isLift || previous.isCancelled;
    if (count > 0 && newTouch) totalWheelY = 0;
    totalWheelY += next.wheelY;

    next.displaySpeed = ScrollInertiaDriver::speedLevel(state.velocity);
    if (state.phase == TouchPhase::scrolling) {
        // A level of 0.5 lights 4 ticks; 0.1 rounds to 1 and is raised to the minimum of 2.
        // Outside the scrolling phase the count stays 0.
        next.litTicks = static_cast<int>(std::clamp(std::round(8 * next.displaySpeed), 2.0, 28.0));
    }
    // Grows by a fixed share of the velocity per frame, whatever the frame interval, and carries
    // over from touch to touch until a reset. Without a locked axis the vertical velocity is used.
    next.flowOffset = previous.flowOffset +
                      0.012 * (state.scrollAxis == TouchScrollAxis::horizontal ? state.velocity.x : state.velocity.y);

    next.generation = frame.generation;
    next.generationTitle = tr(touchGenerationTitle(frame.generation));
    next.identity = frame.identity;
    next.identitySummary = frame.identity ? touchIdentitySummary(*frame.identity) : tr(msg("未采集到触摸面身份"));
    next.calibrated = frame.generation == SiriRemoteIdentity::Generation::third && frame.identity &&
                      frame.identity->generation == SiriRemoteIdentity::Generation::third &&
                      frame.identity->source == 1;
    // A lift clears the device in the pointer state and brings no contacts, so the last branch
    // keeps showing the device that was just used.
    if (state.deviceID) {
        next.deviceID = state.deviceID;
    } else if (count > 0) {
        next.deviceID = frame.deviceID;
    } else {
        next.deviceID = previous.deviceID;
    }
    next.timestamp = frame.timestamp;
    next.ingestUptime = uptime;
    next.frameInterval = state.frameInterval;
    next.channel = state.channel;
    next.scrollAxis = state.scrollAxis;
    next.axisTravel = state.axisTravel;
    next.velocity = state.velocity;
    next.braked = state.braked;
    next.phase = state.phase;
    next.decision = state.decision;
    next.canTap = state.canTap;
    next.frameCount = frameCount;
    next.monitorEpoch = epoch;
    next.isLift = count == 0;
    next.isCancelled = frame.isCancelled;
    next.naturalScrolling = naturalScrolling;
    next.wheelPlannedX = wheel.plannedX;
    next.wheelPlannedY = wheel.plannedY;
    next.wheelRemainderX = wheel.remainderX;
    next.wheelRemainderY = wheel.remainderY;
    next.inertiaSpeed = 0;
    next.totalWheelY = totalWheelY;
    next.output = readout(next.moveX, next.moveY, next.wheelX, next.wheelY, next.clicked);

    // Only a frame that changes none of these discrete values can be held back, and only within
    // the interval: after publishing at 10.000 s, one at 10.020 s is withheld and one at 10.034 s
    // goes out. A clock that runs backwards also publishes.
    bool steady = count > 0 && !next.clicked && !next.isCancelled && next.phase == previous.phase &&
                  next.decision == previous.decision && next.channel == previous.channel &&
                  next.scrollAxis == previous.scrollAxis && next.braked == previous.braked &&
                  next.deviceID == previous.deviceID && next.generation == previous.generation &&
                  next.monitorEpoch == previous.monitorEpoch && lastPublishedUptime <= uptime &&
                  uptime - lastPublishedUptime < publishInterval;

    // The copy for the history has to be made before the move below empties the strings and
    // vectors of `next`.
    history.push_back(next);
    while (history.size() > historyLimit) history.pop_front();
    snapshot = std::move(next);

    if (steady) return false;
    // Withheld frames leave this time alone; otherwise a stream faster than the interval would
    // keep pushing its next publication away.
    lastPublishedUptime = uptime;
    return true;
}

void TouchMonitor::reset() {
    // The epoch rises while the frame count restarts, so equal counts from before and after a
    // reset can still be told apart.
    epoch += 1;
    snapshot = TouchMonitorSnapshot::empty();
    history.clear();
    lastPublishedUptime = -std::numeric_limits<double>::infinity();
    totalWheelY = 0;
    frameCount = 0;
}

} // namespace kestrovane
