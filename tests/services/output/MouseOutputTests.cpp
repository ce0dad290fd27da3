/*
 * Drives MouseOutput with a fake poster and a clock that moves on demand, and checks the path from
 * pointer actions to posted events. perform() plans the batch, builds the events and hands them
 * over in one post; permission is checked twice on the way. What stays in the planner depends on
 * the failure: lost permission and a failed post reset it, while a failure to create an event
 * leaves the new remainders and click in place.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/services/output/MouseOutput.h"
#include "support/FakeEventPoster.h"
#include "support/FakeScheduler.h"

using namespace kestrovane;
using platform::MouseEvent;
using platform::MouseEventType;

namespace {

class MouseOutputTest : public ::testing::Test {
protected:
    kestrovane::testing::FakeEventPoster poster;
    kestrovane::testing::FakeClock clock{50.0};
    MouseOutput output{poster, clock};
};

TEST_F(MouseOutputTest, BuildsOneEventPerStepCarryingTheFlagState) {
    poster.flags = 0x20000;
    ASSERT_TRUE(output.perform({PointerAction::move(2.5, -2.5), PointerAction::scroll(-3.7, 12.2),
                                PointerAction::click(MouseButton::right)}));
    auto events = poster.mouseEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, MouseEventType::mouseMoved);
    // The location keeps its fraction while the integer deltas are rounded: 2.5 becomes 3.
    EXPECT_EQ(events[0].location, (platform::Point{102.5, 97.5}));
    EXPECT_EQ(events[0].deltaX, 3);    // halves away from zero
    EXPECT_EQ(events[0].deltaY, -3);
    EXPECT_EQ(events[1].type, MouseEventType::scrollWheel);
    // Scroll amounts are cut towards zero, unlike move deltas: -3.7 gives -3, not -4.
    EXPECT_EQ(events[1].wheel1, 12);   // vertical
    EXPECT_EQ(events[1].wheel2, -3);   // horizontal
    EXPECT_EQ(events[2].type, MouseEventType::rightMouseDown);
    EXPECT_EQ(events[3].type, MouseEventType::rightMouseUp);
    EXPECT_EQ(events[2].button, 1u);
    EXPECT_EQ(events[2].clickState, 1);
    EXPECT_EQ(events[3].location, (platform::Point{102.5, 97.5}));
    for (const MouseEvent &event : events) EXPECT_EQ(event.flags, 0x20000u);
    EXPECT_EQ(poster.postCalls, 1);
}

TEST_F(MouseOutputTest, CountsClicksWithTheInjectedClockAndTheUsersInterval) {
    poster.doubleClickIntervalSeconds = 0.3;
    ASSERT_TRUE(output.perform({PointerAction::click(MouseButton::left)}));
    // 0.25 seconds is within the interval of 0.3, so the second click counts 2; 0.31 is past it,
    // so the third starts again at 1.
    clock.advance(0.25);
    ASSERT_TRUE(output.perform({PointerAction::click(MouseButton::left)}));
    clock.advance(0.31);
    ASSERT_TRUE(output.perform({PointerAction::click(MouseButton::left)}));
    auto events = poster.mouseEvents();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].type, MouseEventType::leftMouseDown);
    EXPECT_EQ(events[1].type, MouseEventType::leftMouseUp);
    EXPECT_EQ(events[0].button, 0u);
    EXPECT_EQ(events[1].clickState, 1);
    EXPECT_EQ(events[3].clickState, 2);
    EXPECT_EQ(events[5].clickState, 1);
}

TEST_F(MouseOutputTest, AnEmptyListDoesNothingEvenWithoutPermission) {
    poster.trusted = false;
    // An empty list succeeds before permission can refuse it, and leaves no recorded call on the
    // poster.
    EXPECT_TRUE(output.perform(std::span<const PointerAction>()));
    EXPECT_TRUE(poster.calls.empty());
}

TEST_F(MouseOutputTest, MissingOrWithdrawnPermissionResetsThePlanner) {
    // 1 refuses the first permission check of the batch; 2 lets that one pass and refuses the
    // second. Both must leave the same state.
    for (int check : {1, 2}) {
        output.reset();
        poster.clearRecord();
        poster.withdrawPermissionAtCheck.reset();
        // This leaves a remainder of 0.5 and a remembered click, so the test can see both
        // disappear.
        ASSERT_TRUE(output.perform({PointerAction::scroll(0, 0.5), PointerAction::click(MouseButton::left)}));
        ASSERT_TRUE(output.planner().lastClick);

        poster.clearRecord();
        poster.withdrawPermissionAtCheck = check;
        auto result = output.perform({PointerAction::scroll(0, 0.2), PointerAction::move(1, 1)});
        ASSERT_FALSE(result) << check;
        EXPECT_EQ(result.error(), MouseOutput::OutputError::permissionRequired);
        EXPECT_EQ(result.error().message(), LocalizedMessage("需要辅助功能权限"));
        EXPECT_EQ(output.planner().scrollY, 0.0) << check;
        EXPECT_FALSE(output.planner().lastClick) << check;
        EXPECT_EQ(poster.postCalls, 0);
    }
}

TEST_F(MouseOutputTest, ACreationFailurePostsNothingButKeepsThePlan) {
    // The batch needs three events, a scroll, a press and a release, so one is already built when
    // the second fails. None of them may be posted.
    poster.failCreationAtCall = 2;
    auto result = output.perform({PointerAction::scroll(0, 1.5), PointerAction::click(MouseButton::left)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), MouseOutput::OutputError::eventCreationFailed);
    EXPECT_EQ(result.error().message(), LocalizedMessage("无法创建完整鼠标事件"));
    EXPECT_EQ(poster.postCalls, 0);
    // 1.5 was planned as 1 with 0.5 left, and that stands although nothing was sent.
    EXPECT_DOUBLE_EQ(output.planner().scrollY, 0.5);
    EXPECT_TRUE(output.planner().lastClick);

    poster.failCreationAtCall.reset();
    poster.cursor.reset();   // the pointer cannot be located
    EXPECT_EQ(output.perform({PointerAction::move(1, 0)}).error(), MouseOutput::OutputError::eventCreationFailed);
}

// A batch that failed may have left a button down: the pointer is recreated, as the keyboard
// is after a failed key batch, and the plan forgets the click and remainders it counted.
TEST_F(MouseOutputTest, AFailedPostResetsThePointerAndThePlan) {
    ASSERT_TRUE(output.perform({PointerAction::scroll(0, 1.5), PointerAction::click(MouseButton::left)}));
    EXPECT_EQ(poster.pointerResets, 0);
    // One post fails and the next works again, so the last click can show what the planner still
    // remembers.
    poster.failNextPosts = 1;
    EXPECT_EQ(output.perform({PointerAction::click(MouseButton::left)}).error(),
              MouseOutput::OutputError::postingFailed);
    EXPECT_EQ(poster.pointerResets, 1);
    EXPECT_EQ(poster.keyboardResets, 0);
    EXPECT_EQ(poster.calls.back(), "reset pointer");
    EXPECT_FALSE(output.planner().lastClick);
    EXPECT_EQ(output.planner().scrollY, 0.0);

    // The next click is a first click again, not the second of a double.
    ASSERT_TRUE(output.perform({PointerAction::click(MouseButton::left)}));
    // The clock has not moved since the first click, so a planner that still remembered it would
    // count higher.
    EXPECT_EQ(poster.mouseEvents().back().clickState, 1);
}

TEST_F(MouseOutputTest, HugeDeltasSaturateInsteadOfOverflowing) {
    // Without displays nothing clamps the move, so 1e300 reaches the conversion to int64. C++
    // leaves such a conversion undefined, so the value must be limited first.
    poster.displays.clear();
    ASSERT_TRUE(output.perform({PointerAction::move(1e300, -1e300)}));
    auto events = poster.mouseEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].deltaX, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(events[0].deltaY, std::numeric_limits<int64_t>::min());
}

TEST_F(MouseOutputTest, ResetForgetsRemaindersClicksAndWheel) {
    // 0.3 and 1.6 leave 0.3 and 0.6 behind, so both remainders have something to lose.
    ASSERT_TRUE(output.perform({PointerAction::scroll(0.3, 1.6), PointerAction::click(MouseButton::left)}));
    output.reset();
    EXPECT_EQ(output.planner().scrollX, 0.0);
    EXPECT_EQ(output.planner().scrollY, 0.0);
    EXPECT_FALSE(output.planner().lastClick);
    EXPECT_EQ(output.planner().lastWheel, MouseWheelDiagnostics{});
}

} // namespace
