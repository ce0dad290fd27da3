/*
 * Runs actions through a real executor and mouse output on top of a fake event poster, then
 * compares the recorded events. Taps build all their events, check permission again and post them
 * in one batch, so a failure before that point leaves nothing pressed. Push to talk splits this in
 * two: beginning posts the key downs and keeps the matching key ups, and ending posts those. Much
 * of the testing is about that kept release: when it exists, how it is retried, and what happens
 * to the keyboard when it can't be delivered.
 */
#include <gtest/gtest.h>

#include "app/services/output/ActionExecutor.h"
#include "support/FakeEventPoster.h"
#include "support/FakeScheduler.h"

using namespace kestrovane;
using platform::KeyboardEvent;

namespace {

// Event flag bits, combined with a bitwise or in the expected events.
constexpr uint64_t kCommand = 0x100000;
constexpr uint64_t kShift = 0x20000;
constexpr uint64_t kCapsLock = 0x10000;
constexpr uint64_t kFn = 0x800000;

const KeyboardShortcut kCommandShiftA{0, ShortcutModifiers::command | ShortcutModifiers::shift, "⇧⌘A"};
const KeyboardShortcut kEscape{53, {}, "Esc"};
// The Fn and right command shortcuts have no modifiers of their own, because here the key itself
// is the modifier.
const KeyboardShortcut kFnKey{63, {}, "Fn"};
const KeyboardShortcut kRightCommand{54, {}, "Right ⌘"};

// Modifier keys are expected with flagsChanged set, ordinary keys without it, so the default suits
// the latter.
KeyboardEvent key(uint16_t code, bool isDown, uint64_t flags, bool flagsChanged = false) {
    return {code, isDown, flags, flagsChanged};
}

// The executor and the mouse output share one poster, so permission checks and posts from both
// land in the same record. The members are declared in the order they depend on each other.
class ActionExecutorTest : public ::testing::Test {
protected:
    kestrovane::testing::FakeEventPoster poster;
    kestrovane::testing::FakeClock clock;
    MouseOutput mouse{poster, clock};
    ActionExecutor executor{poster, mouse};
};

TEST_F(ActionExecutorTest, PostsAShortcutWithModifiersAsFlagsChangedEvents) {
    ASSERT_TRUE(executor.execute(MappingAction::shortcut(kCommandShiftA)));
    // The flags show the state after each event: command, then command with shift, and back down
    // in reverse. Releasing shift already carries command alone, and releasing command carries 0.
    // All six go out in a single post.
    EXPECT_EQ(poster.keyboardEvents(),
              (std::vector{key(55, true, kCommand, true), key(56, true, kCommand | kShift, true),
                           key(0, true, kCommand | kShift), key(0, false, kCommand | kShift),
                           key(56, false, kCommand, true), key(55, false, 0, true)}));
    EXPECT_EQ(poster.postCalls, 1);
}

TEST_F(ActionExecutorTest, CarriesTheKeyboardsExtraFlagsOnEveryEvent) {
    // Caps lock isn't a shortcut modifier but must survive, or typing would change case; the stray
    // bit is dropped. Command is already held, so it rides along without being pressed or
    // released.
    poster.flags = kCapsLock | kCommand | 0x1;   // caps lock on, command held, a stray bit
    ASSERT_TRUE(executor.execute(MappingAction::shortcut(kEscape)));
    EXPECT_EQ(poster.keyboardEvents(),
              (std::vector{key(53, true, kCommand | kCapsLock), key(53, false, kCommand | kCapsLock)}));

    poster.clearRecord();
    // The flags are read afresh for each action, so nothing from the first tap lingers.
    poster.flags = 0;
    ASSERT_TRUE(executor.execute(MappingAction::shortcut(kEscape)));
    EXPECT_EQ(poster.keyboardEvents(), (std::vector{key(53, true, 0), key(53, false, 0)}));
}

TEST_F(ActionExecutorTest, PushToTalkAsAnActionIsACompleteTap) {
    ASSERT_TRUE(executor.execute(MappingAction::pushToTalk(kEscape)));
    EXPECT_EQ(poster.keyboardEvents(), (std::vector{key(53, true, 0), key(53, false, 0)}));
    // The tap already included its key up, so there must be nothing left for a later end to
    // release.
    EXPECT_FALSE(executor.hasPendingPushToTalkRelease());
}

TEST_F(ActionExecutorTest, PostsMediaKeysAsSystemDefinedEvents) {
    struct Case { MediaAction action; int64_t data1; };
    // The number is the part of the data that depends on the key. Press and release add 0x0A00 and
    // 0x0B00, so mute goes out as 0x70A00 and then 0x70B00.
    for (Case c : {Case{MediaAction::mute, 0x70000}, Case{MediaAction::playPause, 0x100000},
                   Case{MediaAction::volumeUp, 0x0}, Case{MediaAction::volumeDown, 0x10000}}) {
        poster.clearRecord();
        ASSERT_TRUE(executor.execute(MappingAction::media(c.action)));
        EXPECT_EQ(poster.systemDefinedEvents(),
                  (std::vector<platform::SystemDefinedEvent>{{8, c.data1 | 0x0A00, -1, 0}, {8, c.data1 | 0x0B00, -1, 0}}))
            << c.action.rawValue();
    }
}

TEST_F(ActionExecutorTest, ChecksPermissionBeforeBuildingAndAgainBeforePosting) {
    const std::vector<MappingAction> actions{MappingAction::shortcut(kCommandShiftA),
                                             MappingAction::media(MediaAction::mute),
                                             MappingAction::mouseClick(MouseButton::right)};
    for (const MappingAction &action : actions) {
        poster.clearRecord();
        // Refused at the first check, before any event is created. The number counts checks since
        // clearRecord, which is why the record is cleared before each attempt.
        poster.withdrawPermissionAtCheck = 1;
        auto missing = executor.execute(action);
        ASSERT_FALSE(missing) << action.title();
        EXPECT_EQ(missing.error().localizedDescription(), tr(LocalizedMessage("需要辅助功能权限")));
        EXPECT_EQ(poster.creations, 0);

        poster.clearRecord();
        poster.withdrawPermissionAtCheck = 2;   // withdrawn while the events were being built
        auto withdrawn = executor.execute(action);
        ASSERT_FALSE(withdrawn) << action.title();
        EXPECT_EQ(withdrawn.error().message(), LocalizedMessage("需要辅助功能权限"));
        // Shows that the refusal came from the second check: events had been built, yet none were
        // posted.
        EXPECT_GT(poster.creations, 0);
        EXPECT_TRUE(poster.posted.empty());
        EXPECT_EQ(poster.postCalls, 0);
    }
}

TEST_F(ActionExecutorTest, ACreationFailureMidwayPostsNothing) {
    // The shortcut needs six events and the third can't be made. Posting while building would have
    // left command and shift pressed, so creation has to finish before the first post.
    poster.failCreationAtCall = 3;
    auto result = executor.execute(MappingAction::shortcut(kCommandShiftA));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ActionError(ExecutionError::eventCreationFailed));
    // Building stops at the first failure instead of going on to the remaining three.
    EXPECT_EQ(poster.creations, 3);
    EXPECT_EQ(poster.postCalls, 0);

    poster.clearRecord();
    poster.failCreationAtCall = 2;   // the media key-up
    EXPECT_EQ(executor.execute(MappingAction::media(MediaAction::playPause)).error(),
              ActionError(ExecutionError::eventCreationFailed));
    EXPECT_EQ(poster.postCalls, 0);
}

TEST_F(ActionExecutorTest, ToggleActionsRunTheirCallbacksWhenInstalled) {
    // Without a callback these actions do nothing and still succeed, so the counts of 1 below come
    // from the second pair of calls.
    EXPECT_TRUE(executor.execute(MappingAction::toggleApp()));
    EXPECT_TRUE(executor.execute(MappingAction::toggleMapping()));
    int settings = 0, mapping = 0;
    executor.toggleSettings = [&] { ++settings; };
    executor.toggleMapping = [&] { ++mapping; };
    EXPECT_TRUE(executor.execute(MappingAction::toggleApp()));
    EXPECT_TRUE(executor.execute(MappingAction::toggleMapping()));
    EXPECT_TRUE(executor.execute(MappingAction::voice()));
    EXPECT_TRUE(executor.execute(MappingAction::none()));
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(mapping, 1);
    // None of these actions post events, so they must work without the accessibility permission.
    EXPECT_EQ(poster.accessibilityChecks, 0);
}

TEST_F(ActionExecutorTest, MouseClicksGoThroughTheMouseOutput) {
    ASSERT_TRUE(executor.execute(MappingAction::mouseClick(MouseButton::left)));
    ASSERT_EQ(poster.mouseEvents().size(), 2u);
    EXPECT_EQ(poster.mouseEvents()[0].type, platform::MouseEventType::leftMouseDown);
    EXPECT_EQ(poster.mouseEvents()[0].location, (platform::Point{100, 100}));

    // With no cursor position there is no place to click. The mouse output's own error comes back
    // inside the executor's error type.
    poster.cursor.reset();
    EXPECT_EQ(executor.execute(MappingAction::mouseClick(MouseButton::left)).error(),
              ActionError(MouseOutput::OutputError::eventCreationFailed));
}

TEST_F(ActionExecutorTest, HoldsPushToTalkUntilEnded) {
    ASSERT_TRUE(executor.beginPushToTalk(kCommandShiftA));
    // The key stays down after this: the three key ups are kept for the end call instead of being
    // posted.
    EXPECT_EQ(poster.keyboardEvents(), (std::vector{key(55, true, kCommand, true),
                                                    key(56, true, kCommand | kShift, true),
                                                    key(0, true, kCommand | kShift)}));
    poster.clearRecord();
    ASSERT_TRUE(executor.endPushToTalk());
    EXPECT_EQ(poster.keyboardEvents(), (std::vector{key(0, false, kCommand | kShift),
                                                    key(56, false, kCommand, true), key(55, false, 0, true)}));
    EXPECT_EQ(poster.accessibilityChecks, 0);   // key ups are always delivered

    poster.clearRecord();
    // An end without a hold succeeds without touching the poster, so callers may end more than
    // once.
    EXPECT_TRUE(executor.endPushToTalk());      // nothing pending
    EXPECT_TRUE(poster.calls.empty());
}

TEST_F(ActionExecutorTest, ASecondPushToTalkReleasesTheFirstBeforePressing) {
    ASSERT_TRUE(executor.beginPushToTalk(kCommandShiftA));
    poster.clearRecord();
    ASSERT_TRUE(executor.beginPushToTalk(kEscape));
    // The first shortcut is fully released before the new key goes down. In the other order Esc
    // would be pressed while command and shift were still held.
    EXPECT_EQ(poster.keyboardEvents(),
              (std::vector{key(0, false, kCommand | kShift), key(56, false, kCommand, true), key(55, false, 0, true),
                           key(53, true, 0)}));
    poster.clearRecord();
    ASSERT_TRUE(executor.endPushToTalk());
    // The first release was used up, so only the key up of Esc remains.
    EXPECT_EQ(poster.keyboardEvents(), (std::vector{key(53, false, 0)}));
}

TEST_F(ActionExecutorTest, FnPushToTalkIsOneFlagsChangedEventEachWay) {
    ASSERT_TRUE(executor.beginPushToTalk(kFnKey));
    // Fn brings its own flag with the press and takes it away with the release, and has no
    // ordinary key event beside it.
    EXPECT_EQ(poster.keyboardEvents(), (std::vector{key(63, true, kFn, true)}));
    poster.clearRecord();
    ASSERT_TRUE(executor.endPushToTalk());
    EXPECT_EQ(poster.keyboardEvents(), (std::vector{key(63, false, 0, true)}));
}

TEST_F(ActionExecutorTest, RightCommandPushToTalkRespectsThePhysicalKeys) {
    poster.flags = kCommand;
    // The left command key is physically down, so releasing the right one must leave the command
    // flag set; clearing it would cut off a modifier the user still holds.
    poster.keysDown = {55};
    ASSERT_TRUE(executor.beginPushToTalk(kRightCommand));
    EXPECT_EQ(poster.keyboardEvents(), (std::vector{key(54, true, kCommand, true)}));
    poster.clearRecord();
    ASSERT_TRUE(executor.endPushToTalk());
    EXPECT_EQ(poster.keyboardEvents(), (std::vector{key(54, false, kCommand, true)}));

    poster.clearRecord();
    // The right command key is already physically down, so there is nothing to press, and an end
    // must not release the user's own key. Both calls succeed without posting.
    poster.keysDown = {54};
    ASSERT_TRUE(executor.beginPushToTalk(kRightCommand));
    ASSERT_TRUE(executor.endPushToTalk());
    EXPECT_TRUE(poster.posted.empty());
    EXPECT_EQ(poster.postCalls, 0);
}

TEST_F(ActionExecutorTest, PushToTalkFailuresKeepNothing) {
    poster.uncreatableKeys = {63};   // as a backend that cannot post Fn
    EXPECT_EQ(executor.beginPushToTalk(kFnKey).error(), ExecutionError::eventCreationFailed);
    EXPECT_FALSE(executor.hasPendingPushToTalkRelease());

    // Counted from the checks made so far because the record isn't cleared here. Two further on is
    // the check just before posting, after the events were built.
    poster.withdrawPermissionAtCheck = poster.accessibilityChecks + 2;
    EXPECT_EQ(executor.beginPushToTalk(kEscape).error(), ExecutionError::permissionRequired);
    // Nothing was pressed, so keeping the release would later send a key up without a key down.
    EXPECT_FALSE(executor.hasPendingPushToTalkRelease());
    EXPECT_TRUE(poster.posted.empty());
}

TEST_F(ActionExecutorTest, AFailedReleaseIsRetriedOnceThenTheKeyboardIsReset) {
    ASSERT_TRUE(executor.beginPushToTalk(kEscape));
    poster.clearRecord();
    poster.failNextPosts = 1;
    ASSERT_TRUE(executor.endPushToTalk());
    // The first attempt fails and the retry delivers the same key up, so the caller sees success
    // and no reset is needed.
    EXPECT_EQ(poster.calls, (std::vector<std::string>{"post failed", "post"}));
    EXPECT_EQ(poster.keyboardEvents(), (std::vector{key(53, false, 0)}));

    ASSERT_TRUE(executor.beginPushToTalk(kEscape));
    poster.clearRecord();
    // Enough to use up both the attempt and its one retry.
    poster.failNextPosts = 2;
    auto result = executor.endPushToTalk();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ExecutionError::postingFailed);
    EXPECT_EQ(poster.calls, (std::vector<std::string>{"post failed", "post failed", "reset"}));
    // The reset replaces the release, so it is dropped even though the call reports an error, and
    // a new hold can begin right after.
    EXPECT_FALSE(executor.hasPendingPushToTalkRelease());

    // A failed release also stops the next hold from starting.
    ASSERT_TRUE(executor.beginPushToTalk(kEscape));
    poster.clearRecord();
    poster.failNextPosts = 2;
    // The failure is that of releasing Esc. The new shortcut is never pressed, so no second hold
    // starts on top of a key that may still be down.
    EXPECT_EQ(executor.beginPushToTalk(kCommandShiftA).error(), ExecutionError::postingFailed);
    EXPECT_EQ(poster.keyboardResets, 1);
    EXPECT_TRUE(poster.posted.empty());
}

TEST_F(ActionExecutorTest, AFailedTapResetsTheKeyboardWithoutRetrying) {
    poster.failNextPosts = 1;
    EXPECT_EQ(executor.execute(MappingAction::shortcut(kCommandShiftA)).error(),
              ActionError(ExecutionError::postingFailed));
    // A tap gets a single attempt, unlike a push-to-talk release, and the keyboard reset follows
    // straight after it fails.
    EXPECT_EQ(poster.postCalls, 1);
    EXPECT_EQ(poster.keyboardResets, 1);
    EXPECT_EQ(ActionError(ExecutionError::postingFailed).message(), LocalizedMessage("按键事件发送失败"));
}

} // namespace
