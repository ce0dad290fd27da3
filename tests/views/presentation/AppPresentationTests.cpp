/*
 * Drives AppPresentation's sheet, page, tab and gesture rules against a model that stores plain
 * values and logs the calls that change it. A test passes the model into the presentation calls
 * that need it, then compares the presentation's own state and the model's log with what it
 * expects. The log is compared as an exact sequence, so the right calls in the wrong order fail as
 * surely as a missing one. Situations are set up by writing model fields directly, which leaves no
 * entry in the log.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "app/views/presentation/AppPresentation.h"
#include "core/AppConfiguration.h"

namespace kestrovane {
namespace {

// The members of the model the navigation rules use, recording each call in order. The real
// model's selectGesture refuses the TV button's fixed gestures; so does this one.
struct RecordingModel {
    // The struct has no base class, so the presentation reaches it by names and signatures alone.
    // A member that the presentation uses must keep both, or the calls in these tests no longer
    // compile.
    enum class Step { connection, mapping };
    Step currentStep = Step::mapping;
    AppConfiguration configuration;
    bool canContinue = false;
    RemoteButton button = RemoteButton::siri;
    ButtonGesture gesture = ButtonGesture::click;
    // Getters stay out of this log, so a rule may read the model as often as it likes without
    // upsetting an expectation.
    std::vector<std::string> calls;

    Step step() const { return currentStep; }
    const AppConfiguration &runningConfiguration() const { return configuration; }
    bool canContinueToPermissions() const { return canContinue; }
    RemoteButton selectedButton() const { return button; }
    ButtonGesture selectedGesture() const { return gesture; }
    void cancelRecording() { calls.push_back("cancelRecording"); }
    void setTesting(bool testing) { calls.push_back(testing ? "setTesting(true)" : "setTesting(false)"); }
    void syncCapture() { calls.push_back("syncCapture"); }
    void setSelectedButton(RemoteButton value) {
        calls.push_back("setSelectedButton(" + std::string(value.rawValue()) + ")");
        button = value;
    }
    void setSelectedGesture(ButtonGesture value) {
        // The log holds the raw value, not the enumerator's name: doubleClick appears as "double"
        // in the expectations below.
        calls.push_back("setSelectedGesture(" + std::string(value.rawValue()) + ")");
        gesture = value;
    }
    void selectGesture(ButtonGesture value) {
        calls.push_back("selectGesture(" + std::string(value.rawValue()) + ")");
        // The call is logged even when the gesture is dropped. With the TV button selected, a
        // request for hold adds an entry but leaves the gesture as it was.
        if (button != RemoteButton::tv) gesture = value;
    }
    void navigate(Step to, bool whileOffline) {
        // The offline suffix keeps the two kinds of navigation apart: an expected
        // "navigate(mapping)" also proves that whileOffline was false.
        calls.push_back(std::string("navigate(") + (to == Step::mapping ? "mapping" : "connection") +
                        (whileOffline ? ", offline)" : ")"));
    }
};

using Calls = std::vector<std::string>;
// The calls that end the transient modes, in the order they must arrive. Capture is synchronised
// last, after recording and testing are off.
const Calls endModes{"cancelRecording", "setTesting(false)", "syncCapture"};

struct PresentationTest : ::testing::Test {
    AppPresentation presentation{"/config"};
    RecordingModel model;
    // A finished setup is one of the conditions for editing, so without this the selection tests
    // would find the remote inert.
    PresentationTest() { model.configuration.completedSetup = true; }
};

TEST_F(PresentationTest, UpdateCheckShowsTheSheetUntilTheUpdaterIsInstalled) {
    presentation.requestUpdateCheck(model);
    EXPECT_EQ(model.calls, endModes);
    EXPECT_EQ(presentation.sheet(), AppPresentation::Sheet::updates);

    // A sheet other than updates is put up first, so the last check can tell that the installed
    // updater leaves the sheet alone.
    presentation.setSheet(AppPresentation::Sheet::preferences);
    int checks = 0;
    presentation.checkWebsiteUpdate = [&] {
        // The transient modes have ended by the time the updater runs.
        EXPECT_EQ(model.calls.size(), 6u);
        ++checks;
    };
    // The log is not cleared between the two requests: three calls from the first and three from
    // this one make the six seen inside the callback.
    presentation.requestUpdateCheck(model);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(presentation.sheet(), AppPresentation::Sheet::preferences);
}

TEST_F(PresentationTest, CanEditMappingNeedsTheMappingStepTheEditorAndAFinishedSetup) {
    struct Case {
        RecordingModel::Step step;
        AppPresentation::MappingPage page;
        bool completed;
        bool expected;
    };
    using S = RecordingModel::Step;
    using P = AppPresentation::MappingPage;
    // The first case meets all three conditions and the others each break exactly one, so a
    // condition dropped from the rule turns one of them red.
    for (Case c : {Case{S::mapping, P::editor, true, true}, Case{S::connection, P::editor, true, false},
                   Case{S::mapping, P::diagnostics, true, false}, Case{S::mapping, P::editor, false, false}}) {
        model.currentStep = c.step;
        presentation.setMappingPage(c.page);
        model.configuration.completedSetup = c.completed;
        EXPECT_EQ(presentation.canEditMapping(model), c.expected);
        // Nothing on the drawn remote selects anything while editing is impossible.
        model.calls.clear();
        // The tab carries over from one case to the next, and the first case leaves it on voice.
        // Starting from buttons makes the final comparison show whether this selection moved it.
        presentation.setMappingTab(AppPresentation::MappingTab::buttons);
        presentation.selectFromRemote(RemoteButton::siri, model);
        EXPECT_EQ(presentation.mappingTab() == AppPresentation::MappingTab::voice, c.expected);
    }
}

TEST_F(PresentationTest, SelectFromRemote) {
    presentation.selectFromRemote(RemoteButton::siri, model);
    EXPECT_EQ(presentation.mappingTab(), AppPresentation::MappingTab::voice);
    presentation.selectFromRemote(RemoteButton::center, model);
    EXPECT_EQ(presentation.mappingTab(), AppPresentation::MappingTab::pointer);
    EXPECT_TRUE(model.calls.empty());   // neither touches the selection

    presentation.setViewedFixedGesture(ButtonGesture::doubleClick);
    // Starting on the TV button with a viewed gesture means the selection below has something to
    // clear.
    model.button = RemoteButton::tv;
    presentation.selectFromRemote(RemoteButton::back, model);
    // A new button starts at click, so the gesture of the previous button doesn't carry over.
    EXPECT_EQ(model.calls, (Calls{"cancelRecording", "setSelectedButton(back)", "setSelectedGesture(click)"}));
    EXPECT_EQ(presentation.viewedFixedGesture(), std::nullopt);
    EXPECT_EQ(presentation.mappingTab(), AppPresentation::MappingTab::buttons);
}

TEST_F(PresentationTest, TheTVButtonsFixedGesturesAreViewedNotSelected) {
    // Hold on the TV button goes to the presentation's viewed gesture, while the model's selected
    // gesture is reset to click. displayedGesture then prefers the viewed one.
    presentation.selectCell(RemoteButton::tv, ButtonGesture::hold, model);
    EXPECT_EQ(model.calls, (Calls{"cancelRecording", "setSelectedButton(tv)", "setSelectedGesture(click)"}));
    EXPECT_EQ(model.gesture, ButtonGesture::click);
    EXPECT_EQ(presentation.viewedFixedGesture(), ButtonGesture::hold);
    EXPECT_EQ(presentation.displayedGesture(model), ButtonGesture::hold);

    // Only the TV button shows the viewed gesture, even while it is still set.
    model.button = RemoteButton::back;
    EXPECT_EQ(presentation.displayedGesture(model), ButtonGesture::click);

    model.calls.clear();
    // For an ordinary button the gesture is first reset to click and then selected, which is why
    // two gesture calls follow the button. The viewed gesture left from the TV button is cleared
    // as well.
    presentation.selectCell(RemoteButton::back, ButtonGesture::doubleClick, model);
    EXPECT_EQ(model.calls, (Calls{"cancelRecording", "setSelectedButton(back)", "setSelectedGesture(click)",
                                  "selectGesture(double)"}));
    EXPECT_EQ(presentation.viewedFixedGesture(), std::nullopt);
    EXPECT_EQ(presentation.displayedGesture(model), ButtonGesture::doubleClick);
}

TEST_F(PresentationTest, OpenDiagnosticsNavigatesOnlyWhenTheModelCouldGoOn) {
    struct Case {
        RecordingModel::Step step;
        bool canContinue;
        bool completed;
        bool navigates;
    };
    using S = RecordingModel::Step;
    // Away from the mapping step, either a finished setup or permission to continue is enough to
    // navigate; the first case has neither. On the mapping step there is nowhere to go, so the
    // last case stays put although both hold.
    for (Case c : {Case{S::connection, false, false, false}, Case{S::connection, false, true, true},
                   Case{S::connection, true, false, true}, Case{S::mapping, true, true, false}}) {
        // Each case gets its own presentation, because the previous one already shows diagnostics
        // and has no sheet, which would hide a call that did nothing.
        AppPresentation fresh{"/config"};
        fresh.setSheet(AppPresentation::Sheet::preferences);
        model.calls.clear();
        model.currentStep = c.step;
        model.canContinue = c.canContinue;
        model.configuration.completedSetup = c.completed;
        fresh.openDiagnostics(model);
        Calls expected = endModes;
        if (c.navigates) expected.push_back("navigate(mapping)");
        EXPECT_EQ(model.calls, expected);
        EXPECT_EQ(fresh.sheet(), std::nullopt);
        EXPECT_EQ(fresh.mappingPage(), AppPresentation::MappingPage::diagnostics);
    }
}

TEST_F(PresentationTest, SubscribersHearOfRealChangesOnly) {
    int changes = 0;
    Subscription subscription = presentation.subscribe([&] { ++changes; });
    presentation.setSheet(AppPresentation::Sheet::feedback);
    // Setting the same sheet again must not notify: the first setSheet and the notice give the
    // expected count of 2.
    presentation.setSheet(AppPresentation::Sheet::feedback);
    presentation.setNotice("Remote connected");
    EXPECT_EQ(changes, 2);
    // Resetting the subscription ends it. The sheet then really changes from feedback to none, yet
    // the count stays at 2.
    subscription.reset();
    presentation.setSheet(std::nullopt);
    EXPECT_EQ(changes, 2);
}

TEST(PresentationRawValueTest, RawValuesMatchExactly) {
    // Parsing is exact: a different case or one extra letter gives no value instead of the nearest
    // match.
    EXPECT_EQ(AppPresentation::sheetFromRawValue("feedback"), AppPresentation::Sheet::feedback);
    EXPECT_EQ(AppPresentation::sheetFromRawValue("Feedback"), std::nullopt);
    EXPECT_EQ(AppPresentation::rawValue(AppPresentation::Sheet::permissions), "permissions");
    EXPECT_EQ(AppPresentation::mappingTabFromRawValue("voice"), AppPresentation::MappingTab::voice);
    EXPECT_EQ(AppPresentation::mappingTabFromRawValue("voices"), std::nullopt);
}

} // namespace
} // namespace kestrovane
