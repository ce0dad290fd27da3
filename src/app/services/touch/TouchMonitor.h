#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/services/output/MouseEventPlanner.h"
#include "app/services/output/PointerAction.h"
#include "app/services/touch/RemoteTouchFrame.h"
#include "app/services/touch/ScrollInertiaDriver.h"
#include "app/services/touch/TouchPointerState.h"
#include "core/LocalizedMessage.h"
#include "platform/EventPoster.h"

namespace kestrovane {

struct TouchMonitorContact {
    int32_t id = 0;
    double x = 0;
    double y = 0;
    friend bool operator==(const TouchMonitorContact &, const TouchMonitorContact &) = default;
};

// What the touch-monitor views show of one frame.
struct TouchMonitorSnapshot {
    std::optional<SiriRemoteIdentity::Generation> generation;
    std::string generationTitle;
    std::string identitySummary = "—";
    std::optional<RemoteTouchDeviceIdentity> identity;
    bool calibrated = true;
    std::optional<uint64_t> deviceID;
    double timestamp = 0;
    double ingestUptime = 0;
    std::optional<double> frameInterval;
    int frameCount = 0;
    int monitorEpoch = 0;
    std::vector<TouchMonitorContact> contacts;
    std::optional<platform::Point> centroid;
    bool isLift = false;
    bool isCancelled = false;
    std::optional<double> radius;
    bool isScrollZone = false;
    std::optional<TouchChannel> channel;
    std::optional<TouchScrollAxis> scrollAxis;
    TouchVelocity axisTravel;
    TouchVelocity velocity;
    bool braked = false;
    TouchPhase phase = TouchPhase::idle;
    TouchDecision decision = TouchDecision::normal;
    bool canTap = false;
    double displaySpeed = 0;
    int litTicks = 0;
    double flowOffset = 0;
    bool naturalScrolling = true;
    double inertiaSpeed = 0;   // written by the owner from the inertia's progress
    double moveX = 0;
    double moveY = 0;
    double wheelX = 0;
    double wheelY = 0;
    int32_t wheelPlannedX = 0;
    int32_t wheelPlannedY = 0;
    double wheelRemainderX = 0;
    double wheelRemainderY = 0;
    bool clicked = false;
    double totalWheelY = 0;
    std::string output = "—";

    // The one empty snapshot, built at first use (its title in the language active then).
    static const TouchMonitorSnapshot &empty();

    friend bool operator==(const TouchMonitorSnapshot &, const TouchMonitorSnapshot &) = default;
};

// The title of a remote generation, as the touch monitor shows it.
LocalizedMessage touchGenerationTitle(SiriRemoteIdentity::Generation generation);
// "src=1 · 0x004C:0x0315 → " followed by the generation title, or a note that no model matched.
std::string touchIdentitySummary(const RemoteTouchDeviceIdentity &identity);

// Turns frames, their actions and the pointer state into snapshots for the touch monitor, keeps
// the last 240 of them and throttles publishing during steady movement. Main thread only.
struct TouchMonitor {
    static constexpr size_t historyLimit = 240;
    // 1/30 s less one nanosecond.
    static constexpr double publishInterval = 0.03333333233333333;

    TouchMonitorSnapshot snapshot = TouchMonitorSnapshot::empty();
    std::deque<TouchMonitorSnapshot> history;   // oldest first
    double lastPublishedUptime = -std::numeric_limits<double>::infinity();
    double totalWheelY = 0;
    int frameCount = 0;
    int epoch = 0;

    // Returns whether the owner should publish the new snapshot.
    bool ingest(const RemoteTouchFrame &frame, std::span<const PointerAction> actions,
                const TouchStateDiagnostics &state, const MouseWheelDiagnostics &wheel, double uptime,
                bool naturalScrolling);
    void reset();
};

} // namespace kestrovane
