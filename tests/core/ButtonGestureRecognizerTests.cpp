/*
 * Plays scripts of timed calls against a ButtonGestureRecognizer and compares what each call
 * returns with the events written beside it. Small helper functions build the steps of a script,
 * and one parameterised test creates a new recogniser per script and runs the steps in order, so
 * no state passes between scripts. Time is just a number handed to the calls, so nothing waits or
 * reads a clock. Steps build on the state left by earlier ones, so moving or deleting one changes
 * what the later ones should expect.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/ButtonGestureRecognizer.h"

namespace kestrovane {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ButtonGestureEvent. Without it a failed comparison would print the event's raw bytes instead of
// its button and gesture.
void PrintTo(const ButtonGestureEvent &event, std::ostream *os) {
    *os << event.button.rawValue() << "." << event.gesture.rawValue();
}
} // namespace kestrovane

using namespace kestrovane;

namespace {

// The application's intervals.
constexpr double kDouble = 0.3;
// A hold counts from the press and a waiting click from the release: a press at 1.0 becomes a hold
// at 1.5, and a release at 1.1 becomes a click at 1.4 unless a second press comes before that.
constexpr double kHold = 0.5;

// What a button listens for at the moment of a press. The flags decide how long a click must wait:
// with neither set it is returned by the press itself.
struct Flags {
    bool recognizesDouble;
    bool recognizesHold;
};
constexpr Flags Neither{false, false};
constexpr Flags HoldOnly{false, true};
constexpr Flags DoubleOnly{true, false};
constexpr Flags Both{true, true};

constexpr RemoteButton tv = RemoteButton::tv;
constexpr RemoteButton back = RemoteButton::back;
constexpr RemoteButton playPause = RemoteButton::playPause;
constexpr RemoteButton volumeUp = RemoteButton::volumeUp;
constexpr RemoteButton mute = RemoteButton::mute;

ButtonGestureEvent Click(RemoteButton b) { return {b, ButtonGesture::click}; }
ButtonGestureEvent Double(RemoteButton b) { return {b, ButtonGesture::doubleClick}; }
ButtonGestureEvent Hold(RemoteButton b) { return {b, ButtonGesture::hold}; }

using Events = std::vector<ButtonGestureEvent>;

// One call on the recogniser and what it must return. `deadline` steps check nextDeadline.
struct Step {
    // The kind decides which of the other fields are read. A reset uses none of them, and a
    // deadline step uses `deadline` alone.
    enum class Kind { press, release, advance, reset, deadline } kind;
    double time = 0;
    RemoteButton button = tv;
    Flags flags = Neither;
    Events events;
    std::optional<double> deadline;
};

// Leaving out the events is itself an expectation: the call must then return an empty list.
Step press(double t, RemoteButton b, Flags f, Events e = {}) {
    return {Step::Kind::press, t, b, f, std::move(e), {}};
}
// The Neither stored here is not passed on, because the test gives fixed flags to every release.
Step release(double t, RemoteButton b, Events e = {}) {
    return {Step::Kind::release, t, b, Neither, std::move(e), {}};
}
Step advance(double t, Events e = {}) { return {Step::Kind::advance, t, tv, Neither, std::move(e), {}}; }
Step reset() { return {Step::Kind::reset, 0, tv, Neither, {}, {}}; }
Step deadline(std::optional<double> at) { return {Step::Kind::deadline, 0, tv, Neither, {}, at}; }
constexpr std::optional<double> none;

struct Script {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    std::string name;
    std::vector<Step> steps;
};

class RecognizerScriptTest : public ::testing::TestWithParam<Script> {};

TEST_P(RecognizerScriptTest, EmitsExpectedEvents) {
    ButtonGestureRecognizer recognizer(kDouble, kHold);
    const auto &steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        // Steps count from 0, with deadline and reset steps included. The checks do not stop the
        // script, so one wrong step can make later ones fail too; start with the lowest number.
        SCOPED_TRACE("step " + std::to_string(i));
        switch (s.kind) {
        case Step::Kind::press:
            // A press also returns what fell due earlier, for other buttons too, ahead of its own
            // click: with back and mute held since 1.0, pressing tv at 2.0 gives both holds and
            // then the tv click. Pressing a button that is already down changes neither its start
            // time nor its flags.
            EXPECT_EQ(recognizer.handle(s.button, true, s.time, s.flags.recognizesDouble,
                                        s.flags.recognizesHold),
                      s.events);
            break;
        case Step::Kind::release:
            // Flags on a release must not matter: pass the opposite of what a press would.
            EXPECT_EQ(recognizer.handle(s.button, false, s.time, true, true), s.events);
            break;
        // Due times are inclusive, and one call can return several events. After a second press at
        // 1.2 that stays down, advancing to 1.7 gives the first press's click and then the hold.
        case Step::Kind::advance: EXPECT_EQ(recognizer.advance(s.time), s.events); break;
        // Returns nothing to compare; its effect shows in the steps that follow it.
        case Step::Kind::reset: recognizer.reset(); break;
        // The earliest due time counts: with mute down since 1.0 and back released at 1.1 it is
        // 1.4, and once that click is out it is 1.5.
        case Step::Kind::deadline: EXPECT_EQ(recognizer.nextDeadline(), s.deadline); break;
        }
    }
}

// Times written as `a + kDouble` / `a + kHold` are computed exactly as the recogniser does.
const Script kScripts[] = {
    // The behaviour table, one row per script.
    {"Neither_ClickAtPressNothingAtRelease",
     {press(1.0, back, Neither, {Click(back)}), deadline(none), release(1.1, back),
      deadline(none), advance(9.0)}},
    {"HoldOnly_ReleasedEarly_ClickAtRelease",
     {press(1.0, back, HoldOnly), deadline(1.0 + kHold), release(1.2, back, {Click(back)}),
      deadline(none), advance(9.0)}},
    {"HoldOnly_Held_HoldAtIntervalNothingAtRelease",
     {press(1.0, back, HoldOnly), advance(1.49), advance(1.0 + kHold, {Hold(back)}),
      deadline(none), release(3.0, back), advance(9.0)}},
    {"DoubleOnly_NoSecondPress_ClickAfterInterval",
     {press(1.0, playPause, DoubleOnly), deadline(none), release(1.1, playPause),
      deadline(1.1 + kDouble), advance(1.39), advance(1.1 + kDouble, {Click(playPause)}),
      deadline(none), advance(9.0)}},
    {"DoubleOnly_SecondPress_DoubleAtSecondReleaseHoweverLong",
     {press(1.0, playPause, DoubleOnly), release(1.1, playPause), press(1.2, playPause, DoubleOnly),
      deadline(none), advance(9.0), release(9.0, playPause, {Double(playPause)}), deadline(none),
      advance(20.0)}},
    {"Both_Held_Hold",
     {press(1.0, back, Both), deadline(1.0 + kHold), advance(1.0 + kHold, {Hold(back)}),
      release(1.7, back), deadline(none), advance(9.0)}},
    {"Both_PressRelease_ClickAfterInterval",
     {press(1.0, back, Both), release(1.2, back), deadline(1.2 + kDouble),
      advance(1.2 + kDouble, {Click(back)})}},
    {"Both_SecondPressHeld_ClickThenHoldAtOneInstant",
     {press(1.0, back, Both), release(1.1, back), press(1.2, back, Both), deadline(1.2 + kHold),
      advance(1.2 + kHold, {Click(back), Hold(back)}), release(2.0, back), deadline(none),
      // The pair is spent: the next press starts afresh instead of completing a double.
      press(2.1, back, Both), release(2.2, back), deadline(2.2 + kDouble)}},

    // Inclusive boundaries.
    {"PressExactlyAtPendingClickIsNotADouble",
     {press(1.0, back, DoubleOnly), release(1.1, back),
      press(1.1 + kDouble, back, DoubleOnly, {Click(back)}), release(1.6, back),
      deadline(1.6 + kDouble), advance(1.6 + kDouble, {Click(back)})}},
    {"ReleaseExactlyAtHoldTimeIsAHold",
     {press(1.0, back, HoldOnly), release(1.0 + kHold, back, {Hold(back)}), deadline(none)}},

    // Edges the input layer may repeat or lose.
    {"RepeatedPressKeepsFirstPressAndItsFlags",
     {press(1.0, back, HoldOnly), press(1.3, back, Neither), deadline(1.0 + kHold),
      advance(1.0 + kHold, {Hold(back)}), release(2.0, back)}},
    {"RepeatedPressReturnsOnlyWhatWasDue",
     {press(1.0, mute, HoldOnly), press(1.0, back, HoldOnly),
      press(1.6, back, HoldOnly, {Hold(back), Hold(mute)}), release(1.7, back)}},
    {"ReleaseWithoutPressReturnsOnlyWhatWasDue",
     {release(1.0, back), press(1.0, mute, HoldOnly), release(2.0, back, {Hold(mute)}),
      deadline(none)}},
    {"ResetForgetsPressesAndPendingClicks",
     {press(1.0, mute, HoldOnly), press(1.1, back, DoubleOnly), release(1.2, back), reset(),
      deadline(none), advance(5.0), release(5.1, mute),
      // No pending click survived, so this press is a first press again.
      press(5.2, back, DoubleOnly), release(5.3, back), deadline(5.3 + kDouble)}},

    // Ordering.
    {"SimultaneousHoldsComeInButtonOrder",
     {press(1.0, mute, HoldOnly), press(1.0, back, HoldOnly),
      advance(1.5, {Hold(back), Hold(mute)})}},
    {"SimultaneousHoldsBeforeTheEdgeThatRevealedThem",
     {press(1.0, mute, HoldOnly), press(1.0, back, HoldOnly),
      press(2.0, tv, Neither, {Hold(back), Hold(mute), Click(tv)})}},
    {"EarlierEventTimeBeatsButtonOrder",
     // playPause's click is due at 10.0, back's hold at 10.2.
     {press(9.5, playPause, DoubleOnly), release(9.7, playPause), press(9.7, back, HoldOnly),
      advance(10.5, {Click(playPause), Hold(back)})}},
    {"ClickHoldPairStaysTogetherAmongTies",
     {press(1.2, mute, HoldOnly), press(1.0, back, Both), release(1.1, back), press(1.2, back, Both),
      press(1.2, tv, HoldOnly),
      advance(2.0, {Hold(tv), Click(back), Hold(back), Hold(mute)})}},
    {"LateDeliveryAtAnotherButtonsEdgeFollowsEventTime",
     {press(1.0, volumeUp, DoubleOnly), release(1.1, volumeUp), press(1.0, tv, HoldOnly),
      press(3.0, back, Neither, {Click(volumeUp), Hold(tv), Click(back)})}},

    // A pending click meets a press that cannot complete a double.
    {"PendingClickThenImmediateClick",
     {press(1.0, back, DoubleOnly), release(1.1, back),
      press(1.2, back, Neither, {Click(back), Click(back)}), release(1.3, back), deadline(none)}},
    {"PendingClickThenHoldOnlyPress",
     {press(1.0, back, DoubleOnly), release(1.1, back), press(1.2, back, HoldOnly, {Click(back)}),
      release(1.3, back, {Click(back)}), deadline(none)}},

    {"NextDeadlineIsEarliestAndSkipsSpentOrHoldlessPresses",
     {deadline(none), press(1.0, back, DoubleOnly), deadline(none), press(1.0, mute, HoldOnly),
      deadline(1.0 + kHold), release(1.1, back), deadline(1.1 + kDouble),
      advance(1.1 + kDouble, {Click(back)}), deadline(1.0 + kHold),
      advance(1.0 + kHold, {Hold(mute)}), deadline(none), release(2.0, mute), deadline(none)}},
};

// The last argument names each test after its script; otherwise the tests would be told apart by
// index.
INSTANTIATE_TEST_SUITE_P(Scripts, RecognizerScriptTest, ::testing::ValuesIn(kScripts),
                         [](const auto &param) { return param.param.name; });

} // namespace
