// The pointer state machine as scripts of (time, contacts) -> expected actions, decision, phase.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/services/touch/TouchPointerState.h"

using namespace kestrovane;

namespace {

using Generation = SiriRemoteIdentity::Generation;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The identity carries the same generation as the frame, so the two agree in these tests. Times
// are in seconds, and a device other than the default 1 stands for a second remote.
RemoteTouchFrame frame(double t, std::vector<RemoteTouchPoint> contacts, Generation generation = Generation::third,
                       uint64_t device = 1) {
    RemoteTouchFrame result;
    result.deviceID = device;
    result.generation = generation;
    result.timestamp = t;
    result.contacts = std::move(contacts);
    result.identity = RemoteTouchDeviceIdentity{1, 76, 789, generation};
    return result;
}

std::string describe(const std::vector<PointerAction> &actions) {
    std::string out;
    for (const PointerAction &action : actions) {
        if (const auto *m = action.as<PointerAction::Move>()) out += "move(" + std::to_string(m->deltaX) + "," + std::to_string(m->deltaY) + ") ";
        if (const auto *s = action.as<PointerAction::Scroll>()) out += "scroll(" + std::to_string(s->deltaX) + "," + std::to_string(s->deltaY) + ") ";
        if (const auto *c = action.as<PointerAction::Click>()) out += c->button == MouseButton::left ? "click(left) " : "click(right) ";
    }
    return out.empty() ? "none" : out;
}

// Same kinds in the same order with components within 1e-9; every number finite.
bool sameActions(const std::vector<PointerAction> &actual, const std::vector<PointerAction> &expected) {
    if (actual.size() != expected.size()) return false;
    auto near = [](double a, double b) { return std::isfinite(a) && std::abs(a - b) < 1e-9; };
    for (size_t i = 0; i < actual.size(); ++i) {
        const auto &a = actual[i];
        const auto &e = expected[i];
        // Once the kinds agree, as on the expected action cannot give null for the kind found in
        // the actual one, and the lines below use it without a check.
        if (a.value().index() != e.value().index()) return false;
        if (const auto *m = a.as<PointerAction::Move>()) {
            const auto *n = e.as<PointerAction::Move>();
            if (!near(m->deltaX, n->deltaX) || !near(m->deltaY, n->deltaY)) return false;
        } else if (const auto *s = a.as<PointerAction::Scroll>()) {
            const auto *t = e.as<PointerAction::Scroll>();
            if (!near(s->deltaX, t->deltaX) || !near(s->deltaY, t->deltaY)) return false;
        } else if (a != e) {
            return false;
        }
    }
    return true;
}

struct Step {
    RemoteTouchFrame frame;
    std::vector<PointerAction> actions;
    TouchDecision decision;
    TouchPhase phase;
};

// All steps run in order through one state with the same settings, so each step depends on those
// before it.
struct Script {
    std::string name;
    RemoteMouseSettings settings;
    std::vector<Step> steps;
};

// Tap to click is off by default, so scripts about taps have to ask for it.
RemoteMouseSettings withTap() {
    RemoteMouseSettings settings;
    settings.tapToClick = true;
    return settings;
}

// Takes any callable that edits the default settings, so a script names only what it changes.
RemoteMouseSettings with(auto change) {
    RemoteMouseSettings settings;
    change(settings);
    return settings;
}

const PointerAction leftClick = PointerAction::click(MouseButton::left);
using D = TouchDecision;
using P = TouchPhase;

// At the default speeds one unit of surface travel is 600 pointer pixels or 630 scroll pixels, and
// only the change since the last frame counts. The pointer's y is turned round, so a step of
// (0.02, 0.01) gives move(12, -6). Natural scrolling negates both parts, so a step of (0, -0.05)
// gives scroll(0, 31.5); with it off and the gain at 230 the same step gives -11.5. The first
// frame of a touch only sets the anchor and yields no action.
std::vector<Script> scripts() {
    // The tap scripts begin at this point, and travel is measured from the start. (0.52, 0.51) is
    // about 0.022 away and still taps, while (0.55, 0.5) is past 0.04 and rules the tap out even
    // if the finger returns. The whole touch may last 0.2 s but not 0.221 s, and a second finger
    // rules out the tap even after it has left.
    const RemoteTouchPoint centre{1, 0.5, 0.5};
    // On the third generation one finger scrolls at radius 0.4 but moves the pointer at 0.2, and
    // two fingers do nothing. The axis stays free until the travel passes 0.03. In the free-axis
    // script the first step amounts to about 0.018, so both parts pass in full. The second brings
    // the travel to (0.02, 0.03), about 0.036, so vertical is locked and that same step already
    // has its x cut to 0.01 * 630 * 0.04 = 0.252.
    const Generation g3 = Generation::third;
    // The first generation scrolls with two fingers, following the mean of the contacts: both
    // moving by -0.05 gives 31.5, not twice that. When a finger joins or leaves, the mean jumps,
    // for example from 0.5 to 0.55 when contact 1 lifts, which would be a false scroll of 31.5
    // pixels sideways. That frame therefore only sets a new anchor and yields no action.
    const Generation g1 = Generation::first;
    // With the ring switched off, two fingers on the second generation are ignored; with it on, a
    // single finger at radius 0.4 gets the scroll channel.
    const Generation g2 = Generation::second;
    // Both pause scripts measure from the last step at 10.01. At 10.1 only 0.09 s have gone and
    // nothing changes. At 10.25 it is 0.24 s, so a resting finger brakes, while a finger that
    // moves at 10.2, after 0.19 s, has its axis unlocked and chosen again in the same frame.
    // Coordinates off the surface and values that are not finite cancel the touch, so the next
    // good frame is a first frame. A time that goes back also starts a new touch, so no step spans
    // a negative interval.
    return {
        {"tap clicks once",
         withTap(),
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.1, {{1, 0.52, 0.51}}), {PointerAction::move(12, -6)}, D::pointerMove, P::pointer},
          {frame(10.2, {}), {leftClick}, D::tap, P::lift}}},
        {"tap to click off gives a plain lift",
         {},
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer}, {frame(10.1, {}), {}, D::lift, P::lift}}},
        {"a touch held 0.221 s is no tap",
         withTap(),
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer}, {frame(10.221, {}), {}, D::lift, P::lift}}},
        {"a second finger at any time ends the tap",
         withTap(),
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.05, {centre, {2, 0.5, 0.5}}), {}, D::contactReanchored, P::pointer},
          {frame(10.08, {centre}), {}, D::contactReanchored, P::pointer},
          {frame(10.1, {}), {}, D::lift, P::lift}}},
        {"two fingers down together never tap",
         withTap(),
         {{frame(10.0, {centre, {2, 0.5, 0.5}}), {}, D::firstFrame, P::pointer},
          {frame(10.1, {}), {}, D::lift, P::lift}}},
        {"moving beyond 0.04 ends the tap for good even when coming back",
         withTap(),
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.05, {{1, 0.55, 0.5}}), {PointerAction::move(30, 0)}, D::pointerMove, P::pointer},
          {frame(10.1, {centre}), {PointerAction::move(-30, 0)}, D::pointerMove, P::pointer},
          {frame(10.15, {}), {}, D::lift, P::lift}}},
        {"a resting pointer finger moves nothing",
         {},
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.1, {centre}), {}, D::pointerMove, P::pointer}}},
        {"tracking speed 0",
         with([](RemoteMouseSettings &s) { s.trackingSpeed = 0; }),
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.1, {{1, 0.6, 0.5}}), {PointerAction::move(20, 0)}, D::pointerMove, P::pointer}}},
        {"tracking speed 1",
         with([](RemoteMouseSettings &s) { s.trackingSpeed = 1; }),
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.1, {{1, 0.5, 0.6}}), {PointerAction::move(0, -100)}, D::pointerMove, P::pointer}}},
        {"outer ring scroll, natural, locks vertical at once",
         {},
         {{frame(10.0, {{1, 0.9, 0.5}}), {}, D::firstFrame, P::scrollReady},
          {frame(10.01, {{1, 0.9, 0.45}}), {PointerAction::scroll(0, 31.5)}, D::scrollVector, P::scrolling}}},
        {"outer ring scroll without natural scrolling at scroll speed 0",
         with([](RemoteMouseSettings &s) { s.naturalScrolling = false; s.scrollSpeed = 0; }),
         {{frame(10.0, {{1, 0.9, 0.5}}), {}, D::firstFrame, P::scrollReady},
          {frame(10.01, {{1, 0.9, 0.45}}), {PointerAction::scroll(0, -11.5)}, D::scrollVector, P::scrolling}}},
        {"scroll speed 1",
         with([](RemoteMouseSettings &s) { s.scrollSpeed = 1; }),
         {{frame(10.0, {{1, 0.5, 0.9}}), {}, D::firstFrame, P::scrollReady},
          {frame(10.01, {{1, 0.45, 0.9}}), {PointerAction::scroll(51.5, 0)}, D::scrollVector, P::scrolling}}},
        {"radius 0.2 on the third generation moves the pointer",
         {},
         {{frame(10.0, {{1, 0.7, 0.5}}), {}, D::firstFrame, P::pointer},
          {frame(10.01, {{1, 0.7, 0.45}}), {PointerAction::move(0, 30)}, D::pointerMove, P::pointer}}},
        {"ring setting off always moves the pointer",
         with([](RemoteMouseSettings &s) { s.outerRingScrollEnabled = false; }),
         {{frame(10.0, {{1, 0.9, 0.5}}), {}, D::firstFrame, P::pointer},
          {frame(10.01, {{1, 0.9, 0.45}}), {PointerAction::move(0, 30)}, D::pointerMove, P::pointer}}},
        {"free axis until travel passes 0.03, then vertical scales x by 0.04",
         {},
         {{frame(10.0, {{1, 0.9, 0.5}}), {}, D::firstFrame, P::scrollReady},
          {frame(10.01, {{1, 0.91, 0.515}}), {PointerAction::scroll(-6.3, -9.45)}, D::scrollVector, P::scrollReady},
          {frame(10.02, {{1, 0.92, 0.53}}), {PointerAction::scroll(-0.252, -9.45)}, D::scrollVector, P::scrolling}}},
        {"horizontal lock scales y by 0.04",
         {},
         {{frame(10.0, {{1, 0.5, 0.9}}), {}, D::firstFrame, P::scrollReady},
          {frame(10.01, {{1, 0.54, 0.91}}), {PointerAction::scroll(-25.2, -0.252)}, D::scrollVector, P::scrolling}}},
        {"a pause of 0.17 unlocks the axis and the frame decides again",
         {},
         {{frame(10.0, {{1, 0.9, 0.5}}), {}, D::firstFrame, P::scrollReady},
          {frame(10.01, {{1, 0.9, 0.45}}), {PointerAction::scroll(0, 31.5)}, D::scrollVector, P::scrolling},
          {frame(10.2, {{1, 0.86, 0.46}}), {PointerAction::scroll(25.2, -0.252)}, D::axisUnlocked, P::scrolling}}},
        {"resting 0.19 s brakes; moving again resumes",
         {},
         {{frame(10.0, {{1, 0.9, 0.5}}), {}, D::firstFrame, P::scrollReady},
          {frame(10.01, {{1, 0.9, 0.45}}), {PointerAction::scroll(0, 31.5)}, D::scrollVector, P::scrolling},
          {frame(10.1, {{1, 0.9, 0.45}}), {}, D::scrollVector, P::scrolling},
          // The pause also freed the axis, so moving again is a plain step that locks afresh.
          {frame(10.25, {{1, 0.9, 0.45}}), {}, D::braked, P::brake},
          {frame(10.26, {{1, 0.9, 0.40}}), {PointerAction::scroll(0, 31.5)}, D::scrollVector, P::scrolling}}},
        {"two fingers on the third generation are ignored",
         {},
         {{frame(10.0, {{1, 0.45, 0.5}, {2, 0.55, 0.5}}, g3), {}, D::firstFrame, P::pointer},
          {frame(10.01, {{1, 0.45, 0.45}, {2, 0.55, 0.45}}, g3), {}, D::ignoredMultiTouch, P::pointer}}},
        {"two fingers on the ring of the third generation are ignored too",
         {},
         {{frame(10.0, {{1, 0.9, 0.5}, {2, 0.95, 0.5}}, g3), {}, D::firstFrame, P::scrollReady},
          {frame(10.01, {{1, 0.9, 0.45}, {2, 0.95, 0.45}}, g3), {}, D::ignoredMultiTouch, P::scrollReady}}},
        {"two fingers on the first generation scroll",
         {},
         {{frame(10.0, {{1, 0.45, 0.5}, {2, 0.55, 0.5}}, g1), {}, D::firstFrame, P::scrollReady},
          {frame(10.01, {{1, 0.45, 0.45}, {2, 0.55, 0.45}}, g1), {PointerAction::scroll(0, 31.5)}, D::twoFingerScroll,
           P::scrolling},
          // Lifting one finger re-anchors once, then the other finger goes on scrolling.
          {frame(10.02, {{2, 0.55, 0.45}}, g1), {}, D::contactReanchored, P::scrolling},
          {frame(10.03, {{2, 0.55, 0.40}}, g1), {PointerAction::scroll(0, 31.5)}, D::scrollVector, P::scrolling}}},
        {"two fingers on the second generation with the ring off are ignored",
         with([](RemoteMouseSettings &s) { s.outerRingScrollEnabled = false; }),
         {{frame(10.0, {{1, 0.45, 0.5}, {2, 0.55, 0.5}}, g2), {}, D::firstFrame, P::pointer},
          {frame(10.01, {{1, 0.45, 0.45}, {2, 0.55, 0.45}}, g2), {}, D::ignoredMultiTouch, P::pointer}}},
        {"a second finger joining a first-generation pointer touch turns it into a scroll",
         {},
         {{frame(10.0, {centre}, g1), {}, D::firstFrame, P::pointer},
          {frame(10.01, {centre, {2, 0.6, 0.5}}, g1), {}, D::contactReanchored, P::pointer},
          {frame(10.02, {{1, 0.5, 0.45}, {2, 0.6, 0.45}}, g1), {PointerAction::scroll(0, 31.5)}, D::twoFingerScroll,
           P::scrolling}}},
        {"one finger on the ring of the second generation scrolls",
         {},
         {{frame(10.0, {{1, 0.1, 0.5}}, g2), {}, D::firstFrame, P::scrollReady}}},
        {"a late lift from another device is dropped and the touch goes on",
         {},
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.01, {}, g3, 2), {}, D::droppedLateLift, P::pointer},
          {frame(10.02, {{1, 0.51, 0.5}}), {PointerAction::move(6, 0)}, D::pointerMove, P::pointer}}},
        {"contacts from another device start a new touch",
         {},
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.01, {{1, 0.9, 0.5}}, g3, 2), {}, D::firstFrame, P::scrollReady}}},
        {"a timestamp going back starts a new touch",
         {},
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(9.0, {{1, 0.6, 0.5}}), {}, D::firstFrame, P::pointer},
          {frame(9.01, {{1, 0.61, 0.5}}), {PointerAction::move(6, 0)}, D::pointerMove, P::pointer}}},
        {"a lift going back in time lifts nothing",
         withTap(),
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer}, {frame(9.0, {}), {}, D::lift, P::lift}}},
        {"a contact off the surface cancels",
         {},
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.01, {{1, 1.2, 0.5}}), {}, D::cancelled, P::cancelled},
          {frame(10.02, {{1, 0.5, 0.5}}), {}, D::firstFrame, P::pointer}}},
        {"a negative coordinate cancels", {}, {{frame(10.0, {{1, -0.01, 0.5}}), {}, D::cancelled, P::cancelled}}},
        {"NaN and infinite coordinates cancel",
         {},
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.01, {{1, nan, 0.5}}), {}, D::cancelled, P::cancelled},
          {frame(10.02, {{1, 0.5, inf}}), {}, D::cancelled, P::cancelled}}},
        {"a non-finite timestamp cancels",
         {},
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(nan, {{1, 0.6, 0.5}}), {}, D::cancelled, P::cancelled},
          {frame(inf, {centre}), {}, D::cancelled, P::cancelled}}},
        {"a ring flick that stays within 0.04 scrolls and never taps",
         withTap(),
         {{frame(10.0, {{1, 0.9, 0.5}}), {}, D::firstFrame, P::scrollReady},
          {frame(10.01, {{1, 0.9, 0.49}}), {PointerAction::scroll(0, 6.3)}, D::scrollVector, P::scrollReady},
          {frame(10.05, {}), {}, D::lift, P::lift}}},
        {"non-finite speeds use the middle gains",
         with([](RemoteMouseSettings &s) { s.trackingSpeed = nan; s.scrollSpeed = inf; }),
         {{frame(10.0, {centre}), {}, D::firstFrame, P::pointer},
          {frame(10.01, {{1, 0.51, 0.5}}), {PointerAction::move(6, 0)}, D::pointerMove, P::pointer}}},
    };
}

TEST(TouchPointerStateTest, ScriptsGiveTheExpectedActionsDecisionsAndPhases) {
    for (const Script &script : scripts()) {
        TouchPointerState state;
        for (size_t i = 0; i < script.steps.size(); ++i) {
            const Step &step = script.steps[i];
            // process has to come first, because diagnostics reports on the frame it handled last.
            auto actions = state.process(step.frame, script.settings);
            SCOPED_TRACE(script.name + ", step " + std::to_string(i + 1));
            EXPECT_TRUE(sameActions(actions, step.actions))
                << "got " << describe(actions) << ", expected " << describe(step.actions);
            EXPECT_EQ(state.diagnostics().decision.rawValue(), step.decision.rawValue());
            EXPECT_EQ(state.diagnostics().phase.rawValue(), step.phase.rawValue());
        }
    }
}

TEST(TouchPointerStateTest, GainsFollowTheSpeedsAndToleratePoorValues) {
    struct Case {
        double speed, pointer, scroll;
    };
    // Both gains grow by 800 over the speed range 0 to 1, from 200 for the pointer and from 230
    // for scrolling, so 0.5 gives 600 and 630. Finite speeds outside the range are pulled to its
    // ends: 2.0 counts as 1 and -1 as 0. Values that are not finite count as 0.5, so -inf gives
    // 600 and not 200.
    for (Case c : {Case{0.5, 600, 630}, Case{0, 200, 230}, Case{1, 1000, 1030}, Case{2.0, 1000, 1030},
                   Case{nan, 600, 630}, Case{inf, 600, 630}, Case{-inf, 600, 630}, Case{-1, 200, 230}}) {
        EXPECT_DOUBLE_EQ(TouchPointerState::pointerGain(c.speed), c.pointer) << c.speed;
        EXPECT_DOUBLE_EQ(TouchPointerState::scrollGain(c.speed), c.scroll) << c.speed;
    }
}

// A one-finger ring scroll of (0, -0.05) per 10 ms step, then a lift.
struct LiftCase {
    std::string name;
    // Seconds from the last moving frame to the lift.
    double liftAfterLastStep;
    bool inertiaEnabled;
    bool expectInertia;
};

TEST(TouchPointerStateTest, LiftHandsTheSmoothedVelocityToTheInertiaOnlyWhenItQualifies) {
    // The velocity after the two steps is about 2512, far above the minimum, so only the pause and
    // the setting decide between the cases.
    for (const LiftCase &c : {LiftCase{"0.1 s after the last step", 0.1, true, true},
                              LiftCase{"0.19 s after", 0.19, true, true},
                              LiftCase{"0.2 s after", 0.2, true, false},
                              LiftCase{"inertia disabled", 0.1, false, false}}) {
        SCOPED_TRACE(c.name);
        RemoteMouseSettings settings;
        settings.scrollInertiaEnabled = c.inertiaEnabled;
        TouchPointerState state;
        state.process(frame(10.0, {{1, 0.9, 0.5}}), settings);
        state.process(frame(10.01, {{1, 0.9, 0.45}}), settings);
        state.process(frame(10.02, {{1, 0.9, 0.40}}), settings);
        // 0.55 × 31.5 / 0.01, then 0.55 × 31.5 / 0.01 + 0.45 × that.
        ASSERT_NEAR(state.velocity.y, 1732.5 + 0.45 * 1732.5, 1e-6);
        // Taking off 1e-9 keeps rounding from pushing the 0.19 s case over its mark. The list of
        // actions is empty because the coast is handed over in inertiaVelocity, not as an action.
        EXPECT_TRUE(state.process(frame(10.0 + 0.02 + c.liftAfterLastStep - 1e-9, {}), settings).empty());
        EXPECT_EQ(state.diagnostics().decision, TouchDecision::lift);
        ASSERT_EQ(state.inertiaVelocity.has_value(), c.expectInertia);
        if (c.expectInertia) {
            EXPECT_NEAR(state.inertiaVelocity->y, 1732.5 * 1.45, 1e-6);
        }
        // Idle again; the next frame clears the hand-off.
        EXPECT_FALSE(state.deviceID.has_value());
        // Whoever starts the coast has to read inertiaVelocity before the next frame goes in.
        state.process(frame(11.0, {{1, 0.5, 0.5}}), settings);
        EXPECT_FALSE(state.inertiaVelocity.has_value());
    }
}

TEST(TouchPointerStateTest, SlowLiftAndBrakedLiftGiveNoInertia) {
    RemoteMouseSettings settings;
    TouchPointerState state;
    // A tiny step over a long interval: velocity 0.55 × 0.63 / 0.2 ≈ 1.7, below 20.
    state.process(frame(10.0, {{1, 0.9, 0.5}}), settings);
    state.process(frame(10.1, {{1, 0.9, 0.499}}), settings);
    // Lifts only 0.05 s after the step, so the low speed and not a pause denies the coast.
    state.process(frame(10.15, {}), settings);
    EXPECT_FALSE(state.inertiaVelocity.has_value());

    // The same state is used again: the lift above left it idle, so this is a first frame.
    state.process(frame(20.0, {{1, 0.9, 0.5}}), settings);
    state.process(frame(20.01, {{1, 0.9, 0.45}}), settings);
    // The same point 0.2 s after the last step counts as resting, which brakes and sets the
    // velocity to zero.
    state.process(frame(20.21, {{1, 0.9, 0.45}}), settings);
    ASSERT_TRUE(state.braked);
    EXPECT_EQ(state.velocity, TouchVelocity{});
    // The brake must hold through the lift, although the lift follows the last frame by only 0.01
    // s.
    state.process(frame(20.22, {}), settings);
    EXPECT_FALSE(state.inertiaVelocity.has_value());
}

// The smoothed velocity carries 0.45 of its past, except where the past no longer belongs to
// this movement: a change of contacts, or a step resuming 0.19 s or more after the last one.
TEST(TouchPointerStateTest, VelocityStartsAfreshOnAContactChangeAndAfterALongPause) {
    const double step = 1732.5;   // 0.55 × 31.5 / 0.01: a 0.05 step 10 ms after the last frame, from rest
    struct Case {
        std::string name;
        std::vector<RemoteTouchFrame> frames;
        double expected;
    };
    // The first generation is used because it accepts two fingers; the third would ignore them and
    // the last case would have no step.
    const Generation g1 = Generation::first;
    // 31.5 pixels over 0.18 s is 96.25 after the factor 0.55, and 0.45 of the old 1732.5 adds
    // about 779.6, giving about 875.9. Over 0.24 s the past is dropped and only about 72.2 is
    // left. In the last case the frame at 10.02 only changes the contacts and the step at 10.03
    // gives 1732.5 again; with the past kept it would be about 2512.1.
    const std::vector<Case> cases{
        {"resuming 0.18 s later keeps the past", {frame(10.19, {{1, 0.9, 0.40}}, g1)}, 0.55 * 31.5 / 0.18 + 0.45 * step},
        {"resuming 0.24 s later starts afresh", {frame(10.25, {{1, 0.9, 0.40}}, g1)}, 0.55 * 31.5 / 0.24},
        {"a second finger starts afresh",
         {frame(10.02, {{1, 0.9, 0.45}, {2, 0.95, 0.45}}, g1), frame(10.03, {{1, 0.9, 0.40}, {2, 0.95, 0.40}}, g1)},
         step},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TouchPointerState state;
        state.process(frame(10.0, {{1, 0.9, 0.5}}, g1), {});
        state.process(frame(10.01, {{1, 0.9, 0.45}}, g1), {});
        ASSERT_NEAR(state.velocity.y, step, 1e-6);
        for (const RemoteTouchFrame &next : c.frames) state.process(next, {});
        EXPECT_NEAR(state.velocity.y, c.expected, 1e-6);
    }
}

// A lift hands over the velocity from exactly the minimum speed on; just below it coasts not.
TEST(TouchPointerStateTest, InertiaBeginsExactlyAtTheMinimumSpeed) {
    // 12 and 16 give a length of exactly 20, and 15.999 makes it about 19.9992.
    for (auto [velocity, coasts] : {std::pair{TouchVelocity{12, 16}, true}, std::pair{TouchVelocity{12, 15.999}, false}}) {
        TouchPointerState state;
        state.process(frame(10.0, {{1, 0.9, 0.5}}), {});
        state.process(frame(10.01, {{1, 0.9, 0.45}}), {});
        state.velocity = velocity;   // a length of exactly 20 is out of reach of real steps
        // Lifts 0.04 s after the last step, so that only the speed is under test.
        state.process(frame(10.05, {}), {});
        ASSERT_EQ(state.inertiaVelocity.has_value(), coasts) << velocity.y;
        if (coasts) EXPECT_EQ(*state.inertiaVelocity, velocity);
    }
}

TEST(TouchPointerStateTest, FirstStepWithoutAnIntervalUsesTheShortestInterval) {
    // A touch whose first frame is at time 0 has no frame interval for its next frame.
    TouchPointerState state;
    state.process(frame(0.0, {{1, 0.9, 0.5}}), {});
    // The real gap is 0.05 s, but with no interval known the step counts as 8 ms, giving about
    // 2165.6 and not 346.5.
    state.process(frame(0.05, {{1, 0.9, 0.45}}), {});
    EXPECT_FALSE(state.lastFrameInterval.has_value());
    EXPECT_NEAR(state.velocity.y, 0.55 * 31.5 / 0.008, 1e-6);
    // A 2 ms interval would make this step four times as fast; held to 8 ms it adds 2165.6 to 0.45
    // of the same, about 3140.2.
    state.process(frame(0.052, {{1, 0.9, 0.40}}), {});
    ASSERT_TRUE(state.lastFrameInterval.has_value());
    // 2 ms is below the floor of 8 ms.
    EXPECT_NEAR(state.velocity.y, 0.55 * 31.5 / 0.008 * 1.45, 1e-6);
}

TEST(TouchPointerStateTest, CentreButtonSuppressesTheTap) {
    TouchPointerState state;
    state.process(frame(10.0, {{1, 0.5, 0.5}}), withTap());
    // Set in the middle of the touch: without it this still finger, lifted after 0.1 s, would
    // click.
    state.suppressTap = true;
    EXPECT_TRUE(state.process(frame(10.1, {}), withTap()).empty());
    EXPECT_EQ(state.lastDecision, TouchDecision::lift);
    EXPECT_FALSE(state.suppressTap);   // each touch starts without it
}

TEST(TouchPointerStateTest, DiagnosticsCopyTheStateAndCancelResets) {
    TouchPointerState state;
    TouchStateDiagnostics idle = state.diagnostics();
    EXPECT_FALSE(idle.startPosition.has_value());
    EXPECT_EQ(idle.phase, TouchPhase::idle);
    EXPECT_EQ(idle.decision, TouchDecision::normal);

    state.process(frame(10.0, {{1, 0.9, 0.5}}, Generation::third, 7), {});
    state.process(frame(10.01, {{1, 0.9, 0.45}}, Generation::third, 7), {});
    TouchStateDiagnostics active = state.diagnostics();
    EXPECT_EQ(active.deviceID, 7u);
    EXPECT_EQ(active.startedAt, 10.0);
    EXPECT_EQ(active.lastTimestamp, 10.01);
    EXPECT_EQ(active.startPosition, (platform::Point{0.9, 0.5}));
    EXPECT_EQ(active.lastPosition, (platform::Point{0.9, 0.45}));
    EXPECT_EQ(active.contactCount, 1);
    EXPECT_EQ(active.channel, TouchChannel::scroll);
    EXPECT_EQ(active.scrollAxis, TouchScrollAxis::vertical);
    // Travel is kept in surface units with its own sign, before the gain of 630 and natural
    // scrolling are applied.
    EXPECT_NEAR(active.axisTravel.y, -0.05, 1e-12);
    EXPECT_NEAR(*active.frameInterval, 0.01, 1e-12);
    EXPECT_FALSE(active.canTap);

    state.cancel();
    TouchStateDiagnostics cancelled = state.diagnostics();
    EXPECT_EQ(cancelled.phase, TouchPhase::cancelled);
    EXPECT_EQ(cancelled.decision, TouchDecision::cancelled);
    // After a cancel the state must equal a new one in all but the last decision, so no anchor,
    // velocity or axis can reach the next touch.
    TouchPointerState fresh;
    fresh.lastDecision = TouchDecision::cancelled;
    EXPECT_EQ(state, fresh);
}

TEST(TouchPointerStateTest, CancelledFrameResetsAndReportsCancelled) {
    TouchPointerState state;
    state.process(frame(10.0, {{1, 0.5, 0.5}}), withTap());
    // Apart from the flag this is a still one-finger touch lifted after 0.05 s, which would be a
    // tap.
    RemoteTouchFrame last = frame(10.05, {});
    last.isCancelled = true;
    EXPECT_TRUE(state.process(last, withTap()).empty());   // no tap from a session that ended
    EXPECT_EQ(state.diagnostics().phase, TouchPhase::cancelled);
    EXPECT_FALSE(state.deviceID.has_value());
}

TEST(TouchPointerStateTest, DuplicateContactIdentifiersCompareAsSets) {
    TouchPointerState state;
    // Both contacts use identifier 1, so the set of identifiers has one member although there are
    // two contacts.
    state.process(frame(10.0, {{1, 0.45, 0.5}, {1, 0.55, 0.5}}, Generation::first), {});
    // Same count, different set: {1} against {1, 2}.
    state.process(frame(10.01, {{1, 0.45, 0.45}, {2, 0.55, 0.45}}, Generation::first), {});
    EXPECT_EQ(state.lastDecision, TouchDecision::contactReanchored);
    // The order is swapped but the set {1, 2} is the same, so the touch goes on and this frame
    // scrolls.
    state.process(frame(10.02, {{2, 0.45, 0.40}, {1, 0.55, 0.40}}, Generation::first), {});
    EXPECT_EQ(state.lastDecision, TouchDecision::twoFingerScroll);
}

// Whatever arrives, every action and the velocity handed to the inertia stay finite.
TEST(TouchPointerStateTest, ArbitraryFramesNeverProduceNonFiniteNumbers) {
    // A fixed seed repeats the same frames when the same build runs again, so the index printed
    // with a failure can be reached once more.
    std::mt19937 random(20261217);
    // Besides NaN and the infinities, the list has finite values that overflow once scaled or
    // subtracted, values just off the surface, its exact edges, and 5e-324, the smallest positive
    // double.
    const double oddValues[] = {nan, inf, -inf, 1e308, -1e308, 1.2, -0.01, 0, 1, 0.5, 5e-324};
    auto pick = [&](double low, double high) {
        if (random() % 8 == 0) return oddValues[random() % std::size(oddValues)];
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    // One state lives through all 20000 frames, so a bad number left behind by one frame would
    // show in a later one.
    TouchPointerState state;
    double timestamp = 1;
    for (int i = 0; i < 20000; ++i) {
        RemoteMouseSettings settings;
        settings.trackingSpeed = pick(-1, 2);
        settings.scrollSpeed = pick(-1, 2);
        settings.tapToClick = random() % 2;
        settings.naturalScrolling = random() % 2;
        settings.outerRingScrollEnabled = random() % 4 != 0;
        // About one frame in fifty jumps to an unrelated time, possibly backwards. The others add
        // up to 0.05 s or an odd value; once the sum is NaN it stays so until a jump picks a
        // number again.
        timestamp = random() % 50 == 0 ? pick(-10, 1e6) : timestamp + pick(0, 0.05);
        std::vector<RemoteTouchPoint> contacts;
        for (uint32_t n = random() % 4; n > 0; --n) {
            // With only identifiers 0 to 2, duplicates and repeated sets come up often.
            contacts.push_back({static_cast<int32_t>(random() % 3), pick(0, 1), pick(0, 1)});
        }
        auto generation = static_cast<Generation::Value>(random() % 3);
        // About one frame in twenty comes from device 2, to reach the late-lift and new-device
        // paths in mid-touch.
        auto touch = frame(timestamp, contacts, generation, random() % 20 == 0 ? 2 : 1);
        touch.isCancelled = random() % 200 == 0;
        for (const PointerAction &action : state.process(touch, settings)) {
            if (const auto *m = action.as<PointerAction::Move>()) {
                ASSERT_TRUE(std::isfinite(m->deltaX) && std::isfinite(m->deltaY)) << i;
            }
            if (const auto *s = action.as<PointerAction::Scroll>()) {
                ASSERT_TRUE(std::isfinite(s->deltaX) && std::isfinite(s->deltaY)) << i;
            }
        }
        // Checked after each frame, not only when there is an action, because a bad velocity would
        // feed into the next smoothing step.
        ASSERT_TRUE(std::isfinite(state.velocity.x) && std::isfinite(state.velocity.y)) << i;
        if (state.inertiaVelocity) {
            // The length is checked because two finite parts can still overflow when they are
            // combined.
            ASSERT_TRUE(std::isfinite(state.inertiaVelocity->length())) << i;
        }
    }
}

TEST(TouchPointerStateTest, TextsAreTheCatalogKeys) {
    EXPECT_EQ(TouchPhase(TouchPhase::brake).rawValue(), "已刹车 · 可换向");
    EXPECT_EQ(TouchDecision(TouchDecision::ignoredMultiTouch).rawValue(), "第 2／3 代多指，忽略");
    EXPECT_EQ(TouchDecision(TouchDecision::lift).rawValue(), TouchPhase(TouchPhase::lift).rawValue());
    // The raw value doubles as the lookup key of the title, so changing one of these texts changes
    // the key as well.
    for (TouchDecision::Value decision : TouchDecision::allCases) {
        EXPECT_EQ(TouchDecision(decision).title().key(), std::string(TouchDecision(decision).rawValue()));
    }
}

} // namespace
