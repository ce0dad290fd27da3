/*
 * Checks a voice trial first as a bare state machine and then together with its timer. The session
 * tests pass each time in by hand, so nothing waits: begin opens the session, settled text sets a
 * deadline five seconds later, holding the trigger clears it, and finish empties the session. The
 * countdown tests add a fake clock and scheduler, and advancing the scheduler is what lowers the
 * remaining seconds and finally ends the session. Begin has to come first throughout, because an
 * idle session ignores text, trigger and finish.
 */
#include <gtest/gtest.h>

#include "app/services/voice/VoiceTrialSession.h"
#include "support/FakeScheduler.h"

using namespace kestrovane;

namespace {

// Plain public members let a test choose the answers the session gets and then read back what the
// session did to the editor.
class FakeEditor final : public VoiceTrialEditor {
public:
    bool window = true;
    bool key = true;
    bool acceptsFocus = true;
    bool firstResponder = false;
    bool editable = true;
    bool selectable = true;
    // Starts filled, as the two flags above start true, so that an emptied and locked editor can
    // only be the work of finish.
    std::string text = "left over";

    bool hasWindow() const override { return window; }
    bool windowIsKey() const override { return key; }
    bool isFirstResponder() const override { return firstResponder; }
    void resignFirstResponder() override { firstResponder = false; }
    // A refusal leaves firstResponder as it was instead of clearing it.
    bool makeFirstResponder() override {
        if (acceptsFocus) {
            firstResponder = true;
        }
        return acceptsFocus;
    }
    void setText(const std::string &value) override { text = value; }
    void setEditable(bool value) override { editable = value; }
    void setSelectable(bool value) override { selectable = value; }
};

TEST(VoiceTrialSessionTest, IgnoresEverythingWhileIdle) {
    VoiceTrialSession session;
    int finishes = 0;
    session.onFinish = [&] { ++finishes; };
    session.receive("hello", false, 10.0);
    session.setTriggerHeld(true, 10.0);
    session.finish();
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(session.text(), "");
    EXPECT_FALSE(session.triggerHeld());
    EXPECT_EQ(session.deadline(), std::nullopt);
    EXPECT_EQ(finishes, 0);
}

TEST(VoiceTrialSessionTest, SettledTextStartsAndRestartsTheCountdown) {
    VoiceTrialSession session;
    session.begin();
    EXPECT_TRUE(session.isActive());
    session.receive("hello", false, 10.0);
    EXPECT_EQ(session.deadline(), 15.0);
    EXPECT_EQ(session.remaining(), 5);
    // Lowers the count by hand, so the 5 expected below can only come from the second text
    // restarting it: 12.5 + 5 = 17.5.
    session.setRemaining(2);
    session.receive("hello world", false, 12.5);
    EXPECT_EQ(session.deadline(), 17.5);
    EXPECT_EQ(session.remaining(), 5);
}

TEST(VoiceTrialSessionTest, BlankOrComposingTextStartsNoCountdown) {
    struct Case {
        std::string text;
        bool composing;
    };
    // The first three rows are settled but blank, the third given as raw bytes. The last two have
    // visible text and are held back by composing alone. In each row the text is still stored
    // untrimmed.
    const std::vector<Case> cases{
        {"", false}, {" \t\n\r\n ", false}, {"\xE3\x80\x80\xC2\xA0\xE2\x80\xA8", false},
        {"ni", true}, {"你好", true}};
    for (const auto &c : cases) {
        VoiceTrialSession session;
        session.begin();
        // Sets a deadline of 6.0 first, so the missing deadline below shows that the second call
        // cancels a running countdown, not merely that it starts none.
        session.receive("earlier", false, 1.0);
        session.receive(c.text, c.composing, 2.0);
        EXPECT_EQ(session.deadline(), std::nullopt) << c.text;
        EXPECT_EQ(session.remaining(), std::nullopt) << c.text;
        EXPECT_EQ(session.text(), c.text);
        EXPECT_EQ(session.isComposing(), c.composing);
    }
}

TEST(VoiceTrialSessionTest, OutputDuringHoldCountsFromTheRelease) {
    VoiceTrialSession session;
    session.begin();
    session.setTriggerHeld(true, 90.0);
    // Text during a hold only raises a flag. Counting from the text would give 100.0; counting
    // from the release at 100.0 gives 105.0.
    session.receive("word", false, 95.0);
    EXPECT_TRUE(session.outputDuringHold());
    EXPECT_EQ(session.deadline(), std::nullopt);
    session.setTriggerHeld(false, 100.0);
    EXPECT_EQ(session.deadline(), 105.0);
    EXPECT_EQ(session.remaining(), 5);
    // The release uses the flag up, so this output cannot count towards a later hold.
    EXPECT_FALSE(session.outputDuringHold());
    EXPECT_FALSE(session.triggerHeld());
}

TEST(VoiceTrialSessionTest, PressingCancelsTheCountdownAndAnEmptyReleaseDoesNotRestartIt) {
    VoiceTrialSession session;
    session.begin();
    session.receive("word", false, 1.0);
    session.setTriggerHeld(true, 2.0);
    EXPECT_EQ(session.deadline(), std::nullopt);
    EXPECT_EQ(session.remaining(), std::nullopt);
    // The old text is still there, but none arrived during this hold, so the release sets no
    // deadline of 8.0.
    session.setTriggerHeld(false, 3.0);
    EXPECT_EQ(session.deadline(), std::nullopt);
    EXPECT_EQ(session.text(), "word");
}

TEST(VoiceTrialSessionTest, FinishEmptiesAndLocksTheEditorAndCallsOnFinishOnce) {
    VoiceTrialSession session;
    auto editor = std::make_shared<FakeEditor>();
    editor->firstResponder = true;
    session.setEditor(editor);
    int finishes = 0;
    int notifications = 0;
    session.onFinish = [&] {
        ++finishes;
        // The session has already ended when the callback runs, so a handler sees it inactive.
        EXPECT_FALSE(session.isActive());
    };
    auto subscription = session.subscribe([&] { ++notifications; });
    session.begin();
    session.receive("word", false, 1.0);
    session.finish();
    session.finish();
    EXPECT_EQ(finishes, 1);
    // One each for begin, receive and the first finish; the second finish meets an idle session
    // and stays silent.
    EXPECT_EQ(notifications, 3);
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(session.text(), "");
    EXPECT_EQ(session.deadline(), std::nullopt);
    EXPECT_FALSE(editor->firstResponder);
    EXPECT_EQ(editor->text, "");
    EXPECT_FALSE(editor->editable);
    EXPECT_FALSE(editor->selectable);

    // A later begin leaves the editor alone; focusing it is a separate step.
    session.begin();
    EXPECT_FALSE(editor->editable);
    // The fourth notification came from the begin above. Dropping the handle ends the
    // subscription, so the finish that follows adds none.
    subscription.reset();
    session.finish();
    EXPECT_EQ(notifications, 4);
}

TEST(VoiceTrialSessionTest, FinishWithoutEditorStillEnds) {
    VoiceTrialSession session;
    session.setEditor(std::make_shared<FakeEditor>());   // gone at once: held weakly
    int finishes = 0;
    session.onFinish = [&] { ++finishes; };
    session.begin();
    session.finish();
    EXPECT_EQ(finishes, 1);
}

TEST(VoiceTrialSessionTest, FocusEditorNeedsAKeyWindowThatAccepts) {
    VoiceTrialSession session;
    EXPECT_FALSE(session.focusEditor());

    auto editor = std::make_shared<FakeEditor>();
    // Starts locked, the state finish leaves behind, so that any unlocking shows.
    editor->editable = false;
    session.setEditor(editor);

    editor->key = false;
    EXPECT_FALSE(session.focusEditor());
    EXPECT_FALSE(editor->editable);   // untouched
    editor->key = true;
    editor->window = false;
    EXPECT_FALSE(session.focusEditor());
    EXPECT_FALSE(editor->editable);

    editor->window = true;
    editor->acceptsFocus = false;
    // Once the window is present and key, the editor is unlocked even though it refuses focus. A
    // false result therefore does not mean the editor was left untouched.
    EXPECT_FALSE(session.focusEditor());
    EXPECT_TRUE(editor->editable);
    editor->acceptsFocus = true;
    EXPECT_TRUE(session.focusEditor());
    EXPECT_TRUE(editor->firstResponder);
}

TEST(VoiceTrialCountdownTest, TicksRemainingDownAndFinishesAtTheDeadline) {
    kestrovane::testing::FakeClock clock(100.0);
    kestrovane::testing::FakeScheduler scheduler(clock);
    VoiceTrialSession session;
    int finishes = 0;
    session.onFinish = [&] { ++finishes; };
    VoiceTrialCountdown countdown(session, scheduler, clock);
    session.begin();
    countdown.start();
    ASSERT_EQ(scheduler.requests().size(), 1u);
    EXPECT_EQ(scheduler.requests()[0].seconds, 0.25);
    EXPECT_TRUE(scheduler.requests()[0].repeating);

    session.receive("word", false, clock.uptime());   // deadline 105
    scheduler.advance(0.25);
    EXPECT_EQ(session.remaining(), 5);                 // 4.75 left rounds up
    scheduler.advance(1.0);
    EXPECT_EQ(session.remaining(), 4);                 // 3.75 left
    // The clock now stands at 104.0. A whole second left stays 1, since rounding up adds nothing
    // to it.
    scheduler.advance(2.75);
    EXPECT_EQ(session.remaining(), 1);                 // 1.0 left
    EXPECT_TRUE(session.isActive());
    // At 104.75 a quarter second is left, so the session must still be running.
    scheduler.advance(0.75);
    EXPECT_TRUE(session.isActive());
    scheduler.advance(0.25);                           // exactly at the deadline
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(countdown.isRunning());
    // The timer repeats, so it has to be cancelled at the end or it would stay pending.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(VoiceTrialCountdownTest, WaitsWithoutADeadlineAndStopsWhenTheTestEnds) {
    kestrovane::testing::FakeClock clock(0.0);
    kestrovane::testing::FakeScheduler scheduler(clock);
    VoiceTrialSession session;
    VoiceTrialCountdown countdown(session, scheduler, clock);
    session.begin();
    countdown.start();
    // Many ticks pass without settled text, and none of them may end the session or invent a
    // count.
    scheduler.advance(30.0);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.remaining(), std::nullopt);
    session.finish();
    // The session was ended from outside the countdown; one more tick is enough for the countdown
    // to have stopped.
    scheduler.advance(0.25);
    EXPECT_FALSE(countdown.isRunning());
}

} // namespace
