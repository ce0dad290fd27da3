/*
 * Checks a monitor that turns each touch frame, together with the pointer actions, state and wheel
 * amounts that belong to it, into one snapshot for display. ingest returns whether the frame was
 * published: steady frames are held to thirty a second, while a change of state, a click, a lift
 * or a cancel goes out at once. Frame count, wheel total and flow offset build up across frames,
 * so tests that need clean numbers take a new monitor or reset it. The texts depend on a global
 * language, which the fixture saves and restores.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/services/touch/TouchMonitor.h"
#include "core/LocalizedMessage.h"

using namespace kestrovane;

namespace {

using Generation = SiriRemoteIdentity::Generation;

// The identity stays third generation whatever the generation argument is, which lets a test make
// the two disagree.
RemoteTouchFrame frame(std::vector<RemoteTouchPoint> contacts, Generation generation = Generation::third,
                       double timestamp = 5.0) {
    RemoteTouchFrame result;
    result.deviceID = 9;
    result.generation = generation;
    result.timestamp = timestamp;
    result.contacts = std::move(contacts);
    // 76 and 789 are 0x004C and 0x0315, the form in which the summary shows them.
    result.identity = RemoteTouchDeviceIdentity{1, 76, 789, Generation::third};
    return result;
}

TouchStateDiagnostics scrolling(TouchVelocity velocity = {0, 500}) {
    TouchStateDiagnostics state;
    state.deviceID = 9;
    state.channel = TouchChannel::scroll;
    state.scrollAxis = TouchScrollAxis::vertical;
    state.velocity = velocity;
    state.phase = TouchPhase::scrolling;
    state.decision = TouchDecision::scrollVector;
    return state;
}

class TouchMonitorTest : public ::testing::Test {
protected:
    // The language is shared by the whole process, so a test that changes it would alter the texts
    // other tests expect.
    void SetUp() override { saved = AppLocalization::currentLanguage(); }
    void TearDown() override { AppLocalization::setLanguage(saved); }

    bool ingest(const RemoteTouchFrame &touch, std::vector<PointerAction> actions, const TouchStateDiagnostics &state,
                double uptime) {
        return monitor.ingest(touch, actions, state, {}, uptime, true);
    }

    AppLanguage saved = AppLanguage::english;
    TouchMonitor monitor;
    // Lies 0.4 to the right of the centre (0.5, 0.5), inside the scroll zone.
    const RemoteTouchPoint ring{1, 0.9, 0.5};
};

TEST_F(TouchMonitorTest, StartsFromTheEmptySnapshot) {
    const TouchMonitorSnapshot &empty = TouchMonitorSnapshot::empty();
    EXPECT_EQ(&empty, &TouchMonitorSnapshot::empty());
    EXPECT_EQ(empty.generationTitle, tr(LocalizedMessage("未知型号")));
    EXPECT_EQ(empty.identitySummary, "—");
    EXPECT_EQ(empty.output, "—");
    EXPECT_TRUE(empty.calibrated);
    EXPECT_TRUE(empty.naturalScrolling);
    EXPECT_EQ(empty.phase, TouchPhase::idle);
    EXPECT_EQ(empty.decision, TouchDecision::normal);
    EXPECT_EQ(monitor.snapshot, empty);
    EXPECT_TRUE(monitor.history.empty());
    // Minus infinity makes the interval to any first uptime infinite, so the first frame is not
    // held back.
    EXPECT_EQ(monitor.lastPublishedUptime, -std::numeric_limits<double>::infinity());
}

TEST_F(TouchMonitorTest, FillsTheSnapshotFromFrameActionsStateAndWheel) {
    AppLocalization::setLanguage(AppLanguage::english);
    TouchStateDiagnostics state = scrolling();
    state.frameInterval = 0.008;
    state.axisTravel = {0, 0.05};
    state.canTap = true;
    const std::vector<PointerAction> actions{PointerAction::scroll(0, -12.34), PointerAction::move(1.26, 0)};
    // The fields are planned x and y, then remainder x and y: -12 whole pixels and -0.34 left over
    // make up the -12.34 of the scroll action.
    const MouseWheelDiagnostics wheel{0, -12, 0, -0.34};
    ASSERT_TRUE(monitor.ingest(frame({ring, {2, 0.9, 0.6}}), actions, state, wheel, 42.0, false));

    const TouchMonitorSnapshot &s = monitor.snapshot;
    EXPECT_EQ(s.generation, Generation::third);
    EXPECT_EQ(s.generationTitle, "Third generation · USB-C");
    EXPECT_EQ(s.identitySummary, "src=1 · 0x004C:0x0315 → Third generation · USB-C");
    EXPECT_TRUE(s.calibrated);
    EXPECT_EQ(s.deviceID, 9u);
    EXPECT_EQ(s.timestamp, 5.0);
    EXPECT_EQ(s.ingestUptime, 42.0);
    EXPECT_EQ(s.frameInterval, 0.008);
    EXPECT_EQ(s.frameCount, 1);
    EXPECT_EQ(s.contacts, (std::vector<TouchMonitorContact>{{1, 0.9, 0.5}, {2, 0.9, 0.6}}));
    ASSERT_TRUE(s.centroid && s.radius);
    // The mean of 0.5 and 0.6; the radius is then measured from the centre, 0.4 along x and 0.05
    // along y.
    EXPECT_NEAR(s.centroid->y, 0.55, 1e-12);
    EXPECT_NEAR(*s.radius, std::hypot(0.4, 0.05), 1e-12);
    EXPECT_TRUE(s.isScrollZone);
    EXPECT_FALSE(s.isLift);
    EXPECT_EQ(s.phase, TouchPhase::scrolling);
    EXPECT_EQ(s.scrollAxis, TouchScrollAxis::vertical);
    EXPECT_TRUE(s.canTap);
    EXPECT_DOUBLE_EQ(s.displaySpeed, 3.2);
    EXPECT_EQ(s.litTicks, 26);   // 8 × 3.2 = 25.6
    EXPECT_DOUBLE_EQ(s.flowOffset, 6.0);
    EXPECT_FALSE(s.naturalScrolling);
    EXPECT_EQ(s.wheelPlannedY, -12);
    EXPECT_EQ(s.wheelRemainderY, -0.34);
    EXPECT_DOUBLE_EQ(s.wheelY, -12.34);
    EXPECT_DOUBLE_EQ(s.moveX, 1.26);
    EXPECT_FALSE(s.clicked);
    EXPECT_DOUBLE_EQ(s.totalWheelY, -12.34);
    EXPECT_EQ(s.inertiaSpeed, 0);
    // Amounts are signed and rounded to one decimal, so 1.26 reads +1.3.
    EXPECT_EQ(s.output, "Scroll X+0.0 / Y-12.3 px · Move X+1.3 / Y+0.0");
    EXPECT_EQ(monitor.history.size(), 1u);

    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    // Texts are made when a frame is taken in, so a language change shows from the next frame on.
    monitor.ingest(frame({ring}), std::vector{PointerAction::click(MouseButton::left)}, state, {}, 43.0, true);
    EXPECT_EQ(monitor.snapshot.output, "左键点击");
    EXPECT_EQ(monitor.snapshot.generationTitle, "第三代 · USB-C");
}

TEST_F(TouchMonitorTest, ScrollDisplayTicksAndFlow) {
    struct Case {
        TouchVelocity velocity;
        std::optional<TouchScrollAxis> axis;
        TouchPhase phase;
        int litTicks;
        double flow;
    };
    // Lit ticks are 8 times the display level, rounded, and stop at 28: a speed of 10 gives 0.26
    // and 2 ticks, while 2000 gives 4 and would need 32. The ready and brake phases light none but
    // still move the flow. Flow is 0.012 times the velocity along the locked axis, so the
    // horizontal case uses 100 and gives 1.2, not -24. With no axis locked, the 6 comes from y.
    for (const Case &c : {Case{{0, 10}, TouchScrollAxis::vertical, TouchPhase::scrolling, 2, 0.12},
                          Case{{0, -2000}, TouchScrollAxis::vertical, TouchPhase::scrolling, 28, -24},
                          Case{{100, -2000}, TouchScrollAxis::horizontal, TouchPhase::scrolling, 28, 1.2},
                          Case{{0, 500}, std::nullopt, TouchPhase::scrollReady, 0, 6},
                          Case{{0, 500}, TouchScrollAxis::vertical, TouchPhase::brake, 0, 6}}) {
        // A new monitor for each case, because the flow of the case before would be added in.
        TouchMonitor fresh;
        TouchStateDiagnostics state = scrolling(c.velocity);
        state.scrollAxis = c.axis;
        state.phase = c.phase;
        fresh.ingest(frame({ring}), {}, state, {}, 1.0, true);
        EXPECT_EQ(fresh.snapshot.litTicks, c.litTicks) << c.velocity.y;
        EXPECT_NEAR(fresh.snapshot.flowOffset, c.flow, 1e-9) << c.velocity.y;
    }
    // The flow accumulates across frames.
    TouchStateDiagnostics state = scrolling({0, 100});
    monitor.ingest(frame({ring}), {}, state, {}, 1.0, true);
    monitor.ingest(frame({ring}), {}, state, {}, 1.1, true);
    EXPECT_NEAR(monitor.snapshot.flowOffset, 2.4, 1e-9);
}

TEST_F(TouchMonitorTest, IdentitySummaryAndCalibration) {
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    RemoteTouchFrame unknown = frame({ring});
    // Without a matched generation the summary says so, and the result is uncalibrated although
    // the frame itself claims the third generation.
    unknown.identity = RemoteTouchDeviceIdentity{2, 0x5AC, 0x1234, std::nullopt};
    monitor.ingest(unknown, {}, {}, {}, 1.0, true);
    EXPECT_EQ(monitor.snapshot.identitySummary, "src=2 · 0x05AC:0x1234 → 未命中白名单");
    EXPECT_FALSE(monitor.snapshot.calibrated);

    RemoteTouchFrame none = frame({ring}, Generation::first);
    // With no identity at all the title still comes from the frame's own generation.
    none.identity.reset();
    monitor.ingest(none, {}, {}, {}, 2.0, true);
    EXPECT_EQ(monitor.snapshot.identitySummary, "未采集到触摸面身份");
    EXPECT_EQ(monitor.snapshot.generationTitle, "第一代");
    EXPECT_FALSE(monitor.snapshot.calibrated);

    // A first-generation frame is never calibrated, even with a third-generation identity.
    monitor.ingest(frame({ring}, Generation::first), {}, {}, {}, 3.0, true);
    EXPECT_FALSE(monitor.snapshot.calibrated);
    RemoteTouchFrame usb = frame({ring});
    // Source is the only field changed from the calibrated default, so it alone decides here.
    usb.identity->source = 2;
    monitor.ingest(usb, {}, {}, {}, 4.0, true);
    EXPECT_FALSE(monitor.snapshot.calibrated);
}

TEST_F(TouchMonitorTest, DeviceComesFromTheStateThenTheFrameThenThePreviousSnapshot) {
    TouchStateDiagnostics idle;
    monitor.ingest(frame({ring}), {}, idle, {}, 1.0, true);
    EXPECT_EQ(monitor.snapshot.deviceID, 9u);
    // A lift has no contacts, so there is no centroid and no scroll zone, but the device stays
    // known.
    monitor.ingest(frame({}), {}, idle, {}, 2.0, true);
    EXPECT_EQ(monitor.snapshot.deviceID, 9u);
    EXPECT_TRUE(monitor.snapshot.isLift);
    EXPECT_FALSE(monitor.snapshot.centroid.has_value());
    EXPECT_FALSE(monitor.snapshot.isScrollZone);
    TouchStateDiagnostics other;
    other.deviceID = 4;
    monitor.ingest(frame({ring}), {}, other, {}, 3.0, true);
    EXPECT_EQ(monitor.snapshot.deviceID, 4u);
}

TEST_F(TouchMonitorTest, HistoryKeepsTheLast240) {
    // One more than the limit, so the oldest goes; the frame count keeps running and the entries
    // left are 2 to 241.
    for (int i = 0; i < 241; ++i) monitor.ingest(frame({ring}), {}, {}, {}, i, true);
    ASSERT_EQ(monitor.history.size(), 240u);
    EXPECT_EQ(monitor.history.front().frameCount, 2);
    EXPECT_EQ(monitor.history.back().frameCount, 241);
    EXPECT_EQ(monitor.history.back(), monitor.snapshot);
}

TEST_F(TouchMonitorTest, SteadyFramesArePublishedAtMostThirtyTimesASecond) {
    const TouchStateDiagnostics state = scrolling();
    EXPECT_TRUE(ingest(frame({ring}), {}, state, 10.0));
    // 0.02 s is shorter than 1 / 30 s, and a scroll action alone does not force a publish.
    EXPECT_FALSE(ingest(frame({ring}), {PointerAction::scroll(0, 3)}, state, 10.02));
    // Published because the gap is measured from the last published frame at 10.0, not from the
    // held one at 10.02: 0.04 s is enough.
    EXPECT_TRUE(ingest(frame({ring}), {}, state, 10.04));
    EXPECT_FALSE(ingest(frame({ring}), {}, state, 10.05));
    // Any change of state is published at once.
    TouchStateDiagnostics braked = state;
    braked.braked = true;
    braked.phase = TouchPhase::brake;
    braked.decision = TouchDecision::braked;
    EXPECT_TRUE(ingest(frame({ring}), {}, braked, 10.06));
    EXPECT_FALSE(ingest(frame({ring}), {}, braked, 10.07));
    TouchStateDiagnostics otherAxis = braked;
    otherAxis.scrollAxis = TouchScrollAxis::horizontal;
    EXPECT_TRUE(ingest(frame({ring}), {}, otherAxis, 10.08));
    EXPECT_TRUE(ingest(frame({ring}, Generation::first), {}, otherAxis, 10.085));
    // Clicks, lifts and cancellations always are.
    EXPECT_TRUE(ingest(frame({ring}, Generation::first), {PointerAction::click(MouseButton::left)}, otherAxis, 10.09));
    EXPECT_TRUE(ingest(frame({}), {}, otherAxis, 10.091));
    RemoteTouchFrame cancelled = frame({ring});
    cancelled.isCancelled = true;
    EXPECT_TRUE(ingest(cancelled, {}, otherAxis, 10.092));
    EXPECT_TRUE(ingest(cancelled, {}, otherAxis, 10.093));
    // Uptime that went back is published rather than held back.
    EXPECT_TRUE(ingest(frame({ring}), {}, otherAxis, 10.2));
    EXPECT_TRUE(ingest(frame({ring}), {}, otherAxis, 9.0));
}

TEST_F(TouchMonitorTest, EveryNewTouchRestartsTheWheelTotal) {
    const TouchStateDiagnostics state = scrolling();
    ingest(frame({ring}), {PointerAction::scroll(0, 4)}, state, 1.0);
    ingest(frame({ring}), {PointerAction::scroll(0, 6)}, state, 1.1);
    EXPECT_DOUBLE_EQ(monitor.snapshot.totalWheelY, 10);
    EXPECT_TRUE(ingest(frame({}), {}, {}, 1.2));
    EXPECT_DOUBLE_EQ(monitor.snapshot.totalWheelY, 10);   // the lift keeps the total on show
    // The first contact after the lift clears the 10, so only the new 2 counts.
    ingest(frame({ring}), {PointerAction::scroll(0, 2)}, state, 1.3);
    EXPECT_DOUBLE_EQ(monitor.snapshot.totalWheelY, 2);
}

TEST_F(TouchMonitorTest, ResetStartsANewEpoch) {
    const TouchStateDiagnostics state = scrolling();
    ingest(frame({ring}), {PointerAction::scroll(0, 4)}, state, 1.0);
    ingest(frame({ring}), {}, state, 1.01);
    monitor.reset();
    EXPECT_EQ(monitor.epoch, 1);
    EXPECT_TRUE(monitor.history.empty());
    EXPECT_EQ(monitor.snapshot, TouchMonitorSnapshot::empty());
    // Goes out only 0.02 s after the publish at 1.0, so the old session does not hold back the new
    // one.
    EXPECT_TRUE(ingest(frame({ring}), {PointerAction::scroll(0, 1)}, state, 1.02));
    EXPECT_EQ(monitor.snapshot.frameCount, 1);
    // The snapshot carries the epoch, so it can be told from one with the same frame count taken
    // before the reset.
    EXPECT_EQ(monitor.snapshot.monitorEpoch, 1);
    EXPECT_DOUBLE_EQ(monitor.snapshot.totalWheelY, 1);
}

TEST_F(TouchMonitorTest, FollowsThePointerStateThroughATouch) {
    TouchPointerState pointer;
    const RemoteMouseSettings settings;
    auto feed = [&](RemoteTouchFrame touch, double uptime) {
        // The actions must be made first, since diagnostics reads the state that process leaves
        // behind.
        auto actions = pointer.process(touch, settings);
        return monitor.ingest(touch, actions, pointer.diagnostics(), {}, uptime, settings.naturalScrolling);
    };
    EXPECT_TRUE(feed(frame({ring}, Generation::third, 1.0), 1.0));
    EXPECT_EQ(monitor.snapshot.decision, TouchDecision::firstFrame);
    EXPECT_TRUE(feed(frame({{1, 0.9, 0.45}}, Generation::third, 1.01), 1.01));
    EXPECT_EQ(monitor.snapshot.phase, TouchPhase::scrolling);
    // A step of 0.05 times the gain 630.
    EXPECT_DOUBLE_EQ(monitor.snapshot.wheelY, 31.5);
    EXPECT_TRUE(feed(frame({}, Generation::third, 1.02), 1.02));
    EXPECT_EQ(monitor.snapshot.phase, TouchPhase::lift);
    // The lift clears the device in the pointer state, so the monitor has to take it from
    // elsewhere.
    EXPECT_EQ(monitor.snapshot.deviceID, 9u);
}

} // namespace
