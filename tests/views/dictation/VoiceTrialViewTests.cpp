// The voice test strip: its states, the 250 ms countdown on the scheduler, the text area's
// reports (typed and composed text, Esc) and every way the strip ends a test.
// The harness comes before Qt, whose `emit` macro would rename a fake's method.
#include "support/ModelHarness.h"

#include <gmock/gmock.h>

#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/views/style/ViewTranslation.h"
#include "app/views/dictation/VoiceTrialView.h"
#include "core/ConfigurationStore.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

using P = VoiceShortcutPreset;
using testing::saveScreenshot;
using Top = VoiceTrialState::Top;

// Tests the strip at three levels: deriveVoiceTrial() as a plain function, a VoiceTrialView over a
// bare session, and a strip attached to a real model that a Siri press starts. Text placed in the
// editor reaches the session, which works out the seconds left; the strip displays them and ends
// the test when they run out. Time moves through scheduler.advance(), so the countdown is exact
// and nothing waits for it. Session values can be read straight after a change, but labels and
// heights need settle() first.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Activation is granted by the platform some time after the request. Waiting for it here reports a
// failure at its cause and not in a later check on focus or on the session.
void activate(QWidget &window) {
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
}

TEST(VoiceTrialStateTest, WhatTheStripShows) {
    // A height of 0 means the text area is collapsed, which is also the case while the Codex hint
    // is shown.
    struct Case {
        const char *name;
        bool active;
        std::optional<int> remaining;
        bool codexReminder;
        Top top;
        bool shown;
        int height;
        std::optional<std::string> countdown;
    };
    // The last case has the Codex reminder and a running test together: the header wins and the
    // hint gives way. A test without a countdown still opens the text area, so the two do not
    // depend on each other.
    const Case cases[] = {
        {"hidden", false, std::nullopt, false, Top::none, false, 0, std::nullopt},
        {"Codex hint", false, std::nullopt, true, Top::codexHint, true, 0, std::nullopt},
        {"testing, no countdown", true, std::nullopt, false, Top::header, true, 54, std::nullopt},
        {"counting down", true, 3, false, Top::header, true, 54, "3s"},
        {"a running test hides the Codex hint", true, 5, true, Top::header, true, 54, "5s"},
    };
    for (const Case &c : cases) {
        const VoiceTrialState state = deriveVoiceTrial(c.active, c.remaining, "Superwhisper", c.codexReminder);
        EXPECT_EQ(state.top, c.top) << c.name;
        EXPECT_EQ(state.shown, c.shown) << c.name;
        EXPECT_EQ(state.textAreaHeight, c.height) << c.name;
        EXPECT_EQ(state.countdown, c.countdown) << c.name;
    }
    // tr() gives text in the current language, so this must come before the two header checks.
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    EXPECT_EQ(tr(*deriveVoiceTrial(true, {}, "", false).header), " · 试说一句");   // no preset: nothing before
    EXPECT_EQ(tr(*deriveVoiceTrial(true, {}, "Superwhisper", false).header), "Superwhisper · 试说一句");
    AppLocalization::setLanguage(AppLanguage::english);
}

// A strip in a window of its own over a bare test state.
struct VoiceTrialViewTest : ::testing::Test {
    // The order of these members matters. They are destroyed from last to first, so the window and
    // the strip inside it go before the session, scheduler and clock that the strip was given.
    testing::FakeClock clock;
    testing::FakeScheduler scheduler{clock};
    VoiceTrialSession session;
    int finishes = 0;
    QWidget window;
    VoiceTrialView *strip = nullptr;

    VoiceTrialViewTest() {
        // A count, not a flag, so that a test that ended twice would be noticed.
        session.onFinish = [this] { ++finishes; };
        window.resize(640, 200);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes up the spare space, so the strip's height comes from its contents and
        // can fall to 0.
        column->addStretch(1);
        strip = new VoiceTrialView(session, scheduler, clock);
        strip->setTitle("Superwhisper");
        column->addWidget(strip);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
        settle();
    }

    // As a default argument, __builtin_LINE() gives the caller's line, so a failure points to the
    // test that called. A failed ASSERT leaves only this helper, not the calling test.
    void begin(int line = __builtin_LINE()) {
        session.begin();
        ASSERT_TRUE(session.focusEditor()) << "begun on line " << line;
        settle();
    }
    // Typing by the dictation application: text lands in the focused text area.
    void type(const QString &text) { strip->textView()->insertPlainText(text); }
    // A preedit alone means composition is under way; an empty preedit with a commit string ends
    // it and inserts the final text. The event is delivered before sendEvent() returns, so the
    // session can be checked at once.
    void compose(const QString &preedit, const QString &commit = {}) {
        QInputMethodEvent event(preedit, {});
        if (!commit.isEmpty()) event.setCommitString(commit);
        QCoreApplication::sendEvent(strip->textView(), &event);
    }
    QString countdown() const {
        // The countdown label is recognised by being visible and ending in "s". If none matches,
        // the first label is used instead, so a non-empty result alone proves nothing and callers
        // compare the exact text.
        auto *label = strip->findChildren<QLabel *>().value(0);
        for (QLabel *each : strip->findChildren<QLabel *>()) {
            if (each->text().endsWith('s') && each->isVisible()) label = each;
        }
        return label && label->isVisible() ? label->text() : QString();
    }
};

TEST_F(VoiceTrialViewTest, SettledTextCountsDownAndEndsTheTestAfterFiveSeconds) {
    EXPECT_EQ(strip->height(), 0);
    begin();
    // The text area alone takes 54, and the header above it makes the strip taller.
    EXPECT_GT(strip->height(), 54);
    EXPECT_TRUE(strip->countdownIsRunning());
    EXPECT_FALSE(strip->textView()->isReadOnly());

    type("hello");
    settle();
    EXPECT_EQ(session.text(), "hello");
    EXPECT_EQ(session.remaining(), 5);
    EXPECT_EQ(countdown(), "5s");

    scheduler.advance(1.0);
    settle();
    EXPECT_EQ(countdown(), "4s");
    type(" world");   // every settled change starts again at five
    // The new text at 1.0 s moves the deadline from 5.0 s to 6.0 s. At 1.25 s there are 4.75 s
    // left, and the display rounds up to "5s".
    scheduler.advance(0.25);
    settle();
    EXPECT_EQ(countdown(), "5s");
    EXPECT_EQ(session.text(), "hello world");

    // Brings the time to 5.75 s, past the first text's deadline but short of the second's, so the
    // test is still running. The next half second crosses 6.0 s.
    scheduler.advance(4.5);
    EXPECT_TRUE(session.isActive());
    scheduler.advance(0.5);   // the deadline passes: ended within one tick
    EXPECT_FALSE(session.isActive());
    // Reaching the deadline must end the test once, not again on later ticks.
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(strip->countdownIsRunning());
    settle();
    EXPECT_TRUE(strip->textView()->toPlainText().isEmpty());
    EXPECT_TRUE(strip->textView()->isReadOnly());
    EXPECT_EQ(strip->height(), 0);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);   // nothing ticks while no test runs
}

TEST_F(VoiceTrialViewTest, NoCountdownWhileComposingOrForBlankText) {
    begin();
    compose("ni hao");
    settle();
    EXPECT_TRUE(session.isComposing());
    EXPECT_EQ(session.text(), "ni hao");   // the composition counts as the text
    EXPECT_EQ(session.remaining(), std::nullopt);

    // Esc during a composition is the input method's: the test goes on.
    QTest::keyClick(strip->textView(), Qt::Key_Escape);
    EXPECT_TRUE(session.isActive());

    // Committing turns the composition into settled text, and the full five seconds start from
    // here.
    compose({}, QString::fromUtf8("你好"));
    EXPECT_FALSE(session.isComposing());
    EXPECT_EQ(session.text(), "你好");
    EXPECT_EQ(session.remaining(), 5);

    strip->textView()->clear();
    type(" \n ");
    EXPECT_EQ(session.remaining(), std::nullopt);   // only blanks: no countdown
    // Twice the length of a countdown, so one running unseen would have ended the test by now.
    scheduler.advance(10);
    EXPECT_TRUE(session.isActive());
}

TEST_F(VoiceTrialViewTest, EscDoneDeactivationAndLeavingEndTheTest) {
    begin();
    type("draft");
    QTest::keyClick(strip->textView(), Qt::Key_Escape);
    EXPECT_FALSE(session.isActive());
    EXPECT_TRUE(strip->textView()->toPlainText().isEmpty());
    EXPECT_TRUE(strip->textView()->isReadOnly());

    // Begins again on the same strip, which has to make the editor writable after the previous
    // test locked it.
    begin();
    QTest::mouseClick(strip->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(session.isActive());

    // Another window becoming active ends it; another window losing activation does not.
    QWidget other;
    other.resize(100, 100);
    other.show();
    (void)QTest::qWaitForWindowExposed(&other);
    settle();
    // Showing the other window may have taken activation away, and a test begun in an inactive
    // window would not show what is being checked.
    activate(window);
    begin();
    // Sent straight to the other window without changing which one is really active, so it
    // isolates the question of whose deactivation the strip reacts to.
    QEvent otherDeactivated(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&other, &otherDeactivated);
    EXPECT_TRUE(session.isActive());
    activate(other);
    EXPECT_FALSE(session.isActive());
    // Esc, Done and the real deactivation account for one finish each; the event sent to the other
    // window added none.
    EXPECT_EQ(finishes, 3);

    activate(window);
    begin();
    window.hide();
    EXPECT_FALSE(session.isActive());

    // Hiding the window must add exactly one finish, even if the window also loses activation as
    // it disappears.
    EXPECT_EQ(finishes, 4);
}

TEST_F(VoiceTrialViewTest, TheStripGoingAwayEndsTheTest) {
    begin();
    type("text");
    // Deleting a child widget also takes it out of its parent, so the window will not delete it a
    // second time.
    delete strip;
    strip = nullptr;
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(finishes, 1);
    // A timer left behind would later call into the deleted strip.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    // The session outlives the strip and can still begin, but there is no editor to focus, which
    // focusEditor() reports as false.
    session.begin();
    EXPECT_FALSE(session.focusEditor());   // the editor went with the strip
    session.finish();
}

TEST_F(VoiceTrialViewTest, CodexHintWhileNoTestRuns) {
    strip->setShowsCodexReminder(true);
    settle();
    EXPECT_EQ(strip->state().top, Top::codexHint);
    EXPECT_GT(strip->height(), 0);
    // The hint supplies all of the strip's height; the text area stays collapsed.
    EXPECT_EQ(strip->textView()->height(), 0);
    strip->setShowsCodexReminder(false);
    settle();
    EXPECT_EQ(strip->height(), 0);
}

// The strip on a real model: a Siri press starts the test, the dictation application types
// while Siri is held, and the countdown starts only once Siri is released.
struct VoiceTrialModelTest : ::testing::Test {
    testing::ModelHarness harness;
    AppModel *model = nullptr;
    QWidget window;
    VoiceTrialView *strip = nullptr;

    VoiceTrialModelTest() {
        harness.installedVoiceApps = {P::superwhisper, P::doubao};
        // Every installed application also counts as running, so the selected one needs no
        // launching before a test.
        harness.runningVoiceApps = harness.installedVoiceApps;
        AppConfiguration configuration;
        configuration.completedSetup = true;
        EXPECT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
        // The configuration is saved and the remote connected before the model is made and
        // started, so it begins with setup finished and a remote present.
        harness.connectRemote();
        model = &harness.make();
        model->start();
        model->navigate(SetupStep::mapping);
        model->selectVoicePreset(P::superwhisper);
        // Fixes the model's focus question to yes, so the result does not depend on the platform's
        // idea of the focused window.
        model->settingsWindowIsFocused = [] { return true; };
        window.resize(640, 220);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        // forModel() ties the strip to the model's own session and selected preset: setTitle() is
        // not called here, yet the header reads "Superwhisper".
        strip = VoiceTrialView::forModel(*model);
        column->addWidget(strip);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
        settle();
    }
    ~VoiceTrialModelTest() override {
        delete strip;   // before the model it follows
        model->stop();
        AppLocalization::setLanguage(AppLanguage::english);
    }

    void siri(ButtonTransition transition) {
        // The time stamp comes from the harness clock, which keeps button presses on the same
        // timeline as the countdown.
        model->receiveInput(RemoteButton::siri, transition, true, harness.clock.uptime());
        settle();
    }
};

TEST_F(VoiceTrialModelTest, ASiriPressRunsATestThatEndsFiveSecondsAfterTheText) {
    ASSERT_TRUE(model->canStartVoiceTrial());
    siri(ButtonTransition::pressed);
    ASSERT_TRUE(model->voiceTrial().isActive());
    EXPECT_TRUE(strip->textView()->hasFocus());
    EXPECT_EQ(strip->state().header, msg(std::string("Superwhisper"), " · 试说一句"));

    strip->textView()->insertPlainText("hello from the remote");
    settle();
    EXPECT_EQ(strip->state().countdown, std::nullopt);   // Siri still held
    // Longer than a full countdown. The test survives because holding Siri keeps the countdown
    // from starting, although the text is already there.
    harness.scheduler.advance(6);
    EXPECT_TRUE(model->voiceTrial().isActive());

    // The five seconds count from this release and not from the typing: 5s now, 3s after two more
    // seconds, and the end after another three.
    siri(ButtonTransition::released);
    EXPECT_EQ(strip->state().countdown, "5s");
    harness.scheduler.advance(2.0);
    settle();
    EXPECT_EQ(strip->state().countdown, "3s");
    // Both pictures show the same moment, since switching language does not advance the harness
    // clock and uses up none of the countdown.
    for (const char *language : {"en", "zh-Hans"}) {
        AppLocalization::setLanguage(*ViewTranslation::languageForLocale(language));
        ViewTranslation::setLocale(&window, language);
        // The strip is already on screen, so its visible texts have to be told to change language
        // before the picture is taken.
        ViewTranslation::announceLanguageChange();
        settle();
        saveScreenshot(&window, std::string("voice-trial-counting-") + language);
    }
    harness.scheduler.advance(3.0);
    settle();
    EXPECT_FALSE(model->voiceTrial().isActive());
    EXPECT_TRUE(strip->textView()->toPlainText().isEmpty());
    EXPECT_EQ(strip->height(), 0);
}

TEST_F(VoiceTrialModelTest, Screenshots) {
    for (const char *language : {"en", "zh-Hans"}) {
        AppLocalization::setLanguage(*ViewTranslation::languageForLocale(language));
        ViewTranslation::setLocale(&window, language);
        ViewTranslation::announceLanguageChange();
        siri(ButtonTransition::pressed);
        ASSERT_TRUE(model->voiceTrial().isActive());
        settle();
        saveScreenshot(&window, std::string("voice-trial-listening-") + language);
        // Released before the test is finished, so that the press in the next language is a new
        // one. No text was entered and no countdown is running, which is why finish() is called
        // directly.
        siri(ButtonTransition::released);
        model->voiceTrial().finish();
        settle();
        saveScreenshot(&window, std::string("voice-trial-hidden-") + language);
        strip->setShowsCodexReminder(true);
        settle();
        saveScreenshot(&window, std::string("voice-trial-codex-hint-") + language);
        // Switched off again so that the next language starts from a hidden strip.
        strip->setShowsCodexReminder(false);
        settle();
    }
}

} // namespace
} // namespace kestrovane
