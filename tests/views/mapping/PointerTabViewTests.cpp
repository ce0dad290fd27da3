/*
 * Checks the pointer settings tab in two layers. Table-driven tests cover the PointerTab rules:
 * slider conversion, wording, picker tags and derived state. View tests then run a PointerTabView
 * on an AppModel with a fake remote and a clock and scheduler driven by hand. There an edit
 * travels from a control through the model to the configuration file, and touch frames travel
 * through the model to the trace and status pill. make() must run before tab(), and settle()
 * before widgets are read after a change. The interface language is process-wide, so the fixtures
 * set Chinese and restore English.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include <QComboBox>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/mapping/PointerTabView.h"
#include "app/views/touch_drawing/TouchStatusPill.h"
#include "app/views/touch_drawing/TouchTraceView.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRSwitch.h"
#include "app/views/style/ViewTranslation.h"
#include "core/ConfigurationStore.h"
#include "support/ModelHarness.h"
#include "support/ViewHosts.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

namespace kt = kestrovane::testing;
using Generation = SiriRemoteIdentity::Generation;
using ::testing::ElementsAre;

// Passes the language explicitly, so the result does not depend on what AppLocalization is
// currently set to.
std::string zh(const LocalizedMessage &message) {
    return AppLocalization::render(message, AppLanguage::simplifiedChinese);
}

// Handling one event can queue another, such as a layout or repaint after a model change, so a few
// passes are made before a test reads widget state.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Positions are the value times the position count, rounded to nearest and clamped to the range:
// 0.52 of 20 is 10.4 and gives 10, while 0.53 is 10.6 and gives 11. Values that are not finite
// land in the middle instead of at an end.
TEST(PointerTabTest, SpeedSlidersMapValuesToPositionsAndBack) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct ToPosition {
        double value;
        int positions, position;
    };
    const ToPosition toPosition[] = {
        {0, 20, 0},     {0.5, 20, 10},   {0.52, 20, 10},     {0.53, 20, 11},     {1, 20, 20},
        {-0.2, 20, 0},  {1.7, 20, 20},   {nan, 20, 10},      {inf, 20, 10},      {0.1234, 1000, 123},
        {0.9996, 1000, 1000},
    };
    for (const auto &c : toPosition) {
        EXPECT_EQ(PointerTab::sliderPosition(c.value, c.positions), c.position) << c.value << " of " << c.positions;
    }
    struct ToValue {
        int position, positions;
        double value;
    };
    // The reverse direction clamps too: position 25 of 20 reads as 1 and position -3 as 0, so a
    // stored speed stays within 0 to 1.
    const ToValue toValue[] = {
        {0, 20, 0}, {7, 20, 0.35}, {11, 20, 0.55}, {20, 20, 1}, {25, 20, 1}, {-3, 20, 0}, {123, 1000, 0.123},
    };
    for (const auto &c : toValue) {
        EXPECT_DOUBLE_EQ(PointerTab::sliderValue(c.position, c.positions), c.value) << c.position;
    }
    // Every step of the pointer slider lands on a multiple of 0.05 and maps back to itself.
    for (int p = 0; p <= PointerTab::trackingPositions; ++p) {
        const double v = PointerTab::sliderValue(p, PointerTab::trackingPositions);
        // remainder measures the signed distance to the nearest multiple, so a value a hair below
        // a multiple gives nearly 0; fmod would give nearly 0.05 and fail.
        EXPECT_NEAR(std::remainder(v, 0.05), 0, 1e-12);
        EXPECT_EQ(PointerTab::sliderPosition(v, PointerTab::trackingPositions), p);
    }
}

// An identified generation wins over the previewed one. A remote that is connected but not yet
// identified gets the ring wording even when the preview is the first generation; the preview
// decides when nothing is connected.
TEST(PointerTabTest, WordingFollowsTheShownGeneration) {
    struct Case {
        const char *name;
        RemoteAppearance appearance;
        std::string title, hint, label;
    };
    const std::string ring = "外圈滚动", ringHint = "外圈单指滚动，停顿可换向。", ringLabel = "圆环滚动状态";
    // The second and fourth rows share the same ring label but differ in switch title and hint, so
    // the three texts have to be compared separately.
    const Case cases[] = {
        {"connected, not identified, first preview", {std::nullopt, true, Generation::first}, ring, ringHint,
         ringLabel},
        {"first identified", {Generation::first, true, Generation::second}, "单指边缘 / 两指滚动",
         "边缘单指或双指滚动，停顿可换向。", "边缘滚动状态"},
        {"nothing connected, first preview", {std::nullopt, false, Generation::first}, "单指边缘 / 两指滚动",
         "边缘单指或双指滚动，停顿可换向。", "边缘滚动状态"},
        {"second preview", {std::nullopt, false, Generation::second}, "外圈 / 两指滚动",
         "外圈单指或双指滚动，停顿可换向。", ringLabel},
        {"third identified over a first preview", {Generation::third, true, Generation::first}, ring, ringHint,
         ringLabel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PointerWording w = PointerTab::wording(c.appearance);
        EXPECT_EQ(zh(w.ringSwitchTitle), c.title);
        EXPECT_EQ(zh(w.traceHint), c.hint);
        EXPECT_EQ(zh(w.statusLabel), c.label);
    }
}

// Tags are the strings the picker stores as item data. Matching is exact and case-sensitive, so
// "Double" gives no gesture, and an unknown tag such as "right" is treated as none rather than as
// an error.
TEST(PointerTabTest, TagsNameGesturesOrNone) {
    struct Case {
        std::string tag;
        std::optional<ButtonGesture> gesture;
    };
    const Case cases[] = {{"click", ButtonGesture::click}, {"double", ButtonGesture::doubleClick},
                          {"hold", ButtonGesture::hold},   {"", std::nullopt},
                          {"Double", std::nullopt},        {"right", std::nullopt}};
    for (const Case &c : cases) {
        EXPECT_EQ(PointerTab::gesture(c.tag), c.gesture) << c.tag;
        // The way back is checked just for tags that name a gesture, because several strings map
        // to none and cannot be recovered from it.
        if (c.gesture) {
            EXPECT_EQ(PointerTab::tag(c.gesture), c.tag);
        }
    }
    EXPECT_EQ(PointerTab::tag(std::nullopt), "");
}

// Action titles are rendered in the current AppLocalization language, so it is fixed before the
// test body builds its expected strings and put back afterwards for later tests.
struct PointerTabDeriveTest : ::testing::Test {
    PointerTabDeriveTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }
    ~PointerTabDeriveTest() override { AppLocalization::setLanguage(AppLanguage::english); }
};

// A choice carries a "replaces" note when its gesture already holds an action other than none or
// the right click itself. In the first row double click holds the right click and hold has
// nothing, so neither has that note, while click would replace the default back action.
TEST_F(PointerTabDeriveTest, PickerTitlesNameTheDefaultAndWhatTheyReplace) {
    // Taken from a default configuration rather than spelled out, so the expected titles follow
    // the default mapping if it changes.
    const MappingAction escape = AppConfiguration{}.configuredAction(RemoteButton::back, ButtonGesture::click);
    const MappingAction right = MappingAction::mouseClick(MouseButton::right);
    const std::string escapeTitle = escape.title();
    struct Case {
        const char *name;
        // Indexed in the order click, double click, hold, which differs from the order of the
        // choices: double click, hold, click, not set.
        std::array<MappingAction, 3> back;
        std::optional<ButtonGesture> secondary;
        RemoteAppearance appearance;
        AppLanguage language;
        std::vector<std::string> titles;
        std::string selected;
    };
    const Case cases[] = {
        {"built-in mappings",
         {escape, right, MappingAction::none()},
         ButtonGesture::doubleClick,
         {Generation::second, true, Generation::first},
         AppLanguage::simplifiedChinese,
         {"返回 · 双击 (默认)", "返回 · 长按", "返回 · 单击 (替换 " + escapeTitle + ")", "不设置"},
         "double"},
        {"hold is the right click, double mapped to a key",
         {escape, MappingAction::media(MediaAction::mute), right},
         ButtonGesture::hold,
         {std::nullopt, false, Generation::first},
         AppLanguage::simplifiedChinese,
         {"MENU · 双击 (默认, 替换 " + MappingAction::media(MediaAction::mute).title() + ")", "MENU · 长按",
          "MENU · 单击 (替换 " + escapeTitle + ")", "不设置"},
         "hold"},
        {"none set, English notes",
         {escape, MappingAction::none(), MappingAction::none()},
         std::nullopt,
         {Generation::third, true, Generation::first},
         AppLanguage::english,
         {"返回 · 双击 (default)", "返回 · 长按", "返回 · 单击 (replaces " + escapeTitle + ")", "Not set"},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PointerTabInputs in;
        in.backActions = c.back;
        in.secondaryClickGesture = c.secondary;
        in.appearance = c.appearance;
        // The language argument governs the notes and the "Not set" entry; button, gesture and
        // action names come from the current AppLocalization language. That is why the English row
        // expects Chinese names with English notes.
        const PointerTabState s = PointerTab::derive(in, c.language);
        std::vector<std::string> titles;
        for (const auto &choice : s.choices) titles.push_back(choice.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(s.choices.back().tag, "");
        EXPECT_EQ(s.selectedTag, c.selected);
    }
}

// Status needs both monitoring and a connection. It does not depend on the ring switch, which is
// off in the step where the status turns active.
TEST_F(PointerTabDeriveTest, SettingsDefaultsRingSwitchAndStatus) {
    PointerTabInputs in;
    in.appearance = {Generation::first, true, Generation::first};
    PointerTabState s = PointerTab::derive(in, AppLanguage::simplifiedChinese);
    // No mouse settings were given, so the derived state falls back to a default
    // RemoteMouseSettings.
    EXPECT_EQ(s.settings, RemoteMouseSettings{});
    EXPECT_TRUE(s.outerRingEnabled);
    EXPECT_FALSE(s.statusActive) << "not monitoring";
    EXPECT_EQ(zh(s.note), "右键操作与按键页的MENU设置是同一份，修改会同步。");

    in.mouseSettings = RemoteMouseSettings{.scrollSpeed = 0.8, .outerRingScrollEnabled = false};
    in.isTouchMonitoring = true;
    in.connected = true;
    s = PointerTab::derive(in, AppLanguage::simplifiedChinese);
    EXPECT_FALSE(s.outerRingEnabled);
    EXPECT_EQ(s.settings.scrollSpeed, 0.8) << "a disabled control keeps its stored value";
    EXPECT_TRUE(s.statusActive);

    in.connected = false;
    EXPECT_FALSE(PointerTab::derive(in, AppLanguage::simplifiedChinese).statusActive)
        << "no remote: inactive while monitoring";
}

// A finished setup with a connected second-generation remote whose touch surface runs.
struct PointerTabViewTest : ::testing::Test {
    // Declared first and therefore destroyed last, after the presentation and the hosts, whose
    // widgets may still refer to the model.
    kt::ModelHarness harness;
    std::shared_ptr<kt::FakeHidDevice> remote;
    AppPresentation presentation{"/config"};
    // Null until make() has run; it points at the model returned by the harness.
    AppModel *model = nullptr;
    // Grows with each tab() call and is not emptied during a test, so the host of an earlier page
    // outlives a later call.
    std::vector<std::unique_ptr<QWidget>> hosts;   // one per page shown
    QWidget *host = nullptr;
    double timestamp = 100;

    PointerTabViewTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }
    ~PointerTabViewTest() override { AppLocalization::setLanguage(AppLanguage::english); }

    // The order matters: the configuration is written and the remote connected before the model is
    // made and started, so the model starts from the given settings with the device already there.
    // The setup fields are overwritten whatever the caller passed in.
    void make(AppConfiguration configuration = {}) {
        configuration.completedSetup = true;
        configuration.setupVolumeVerification = VolumeVerification::confirmed;
        EXPECT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
        remote = harness.connectRemote();
        model = &harness.make();
        model->start();
        presentation.setMappingTab(AppPresentation::MappingTab::pointer);
    }

    // The tab in `language`, with the texts the core renders (button names) in it too, as the
    // window has them.
    std::unique_ptr<PointerTabView> tab(const char *language = "zh-Hans") {
        // The optional is dereferenced unchecked, so the locale has to be one that ViewTranslation
        // knows.
        AppLocalization::setLanguage(*ViewTranslation::languageForLocale(language));
        auto view = kt::showPage<PointerTabView>(hosts, language, QSize(640, 660), *model, presentation);
        host = hosts.back().get();
        return view;
    }

    // Reads the file again after forcing out delayed writes, so a test compares what was stored on
    // disk and not the model's draft.
    AppConfiguration saved() const {
        harness.model->flushPendingWrites();
        auto loaded = ConfigurationStore(harness.configurationURL()).load();
        EXPECT_TRUE(loaded.has_value());
        // The expectation above has already recorded a failed load; returning defaults lets the
        // test go on without dereferencing an empty optional.
        return loaded ? *loaded : AppConfiguration{};
    }

    // Emits one frame from a second-generation device. Coordinates are fractions of the surface,
    // and passing several contacts under different identifiers would mean several fingers.
    void touch(std::vector<RemoteTouchPoint> contacts) {
        RemoteTouchFrame frame;
        frame.deviceID = 1;
        frame.generation = Generation::second;
        frame.identity = RemoteTouchDeviceIdentity{1, 0x4C, 0x314, Generation::second};
        frame.contacts = std::move(contacts);
        // Frame time and harness clock move on by the same 0.05 s, so code comparing the two sees
        // evenly spaced, current frames. The first frame is stamped 100.05.
        frame.timestamp = timestamp += 0.05;
        harness.clock.advance(0.05);
        harness.touch->emit(frame);
        // Runs what the emission posted to the scheduler; until then the frame's effects cannot be
        // relied on.
        harness.scheduler.runPosted();
    }
};

// The configuration starts without mouse settings, so the first edit has to store a whole
// RemoteMouseSettings, with defaults for the fields that were not touched.
TEST_F(PointerTabViewTest, MovingAControlSavesACompleteSettingsValue) {
    make();
    for (const char *language : {"zh-Hans", "en"}) {
        auto view = tab(language);
        kt::saveScreenshot(host, std::string("pointer-tab-defaults-") + language);
    }
    auto view = tab();
    // The default tracking speed of 0.5 sits at position 10 of 20.
    EXPECT_EQ(view->trackingSlider()->value(), 10);
    EXPECT_EQ(view->trackingSlider()->width(), 200);
    EXPECT_FALSE(view->tapSwitch()->isChecked());
    EXPECT_TRUE(view->ringSwitch()->isChecked());
    EXPECT_TRUE(view->inertiaSwitch()->isChecked() && view->inertiaSwitch()->isEnabled());
    EXPECT_TRUE(view->naturalSwitch()->isChecked());
    EXPECT_TRUE(view->scrollSlider()->isEnabled());

    // Acts like a keyboard step: position 10 becomes 11, and 11 / 20 is 0.55.
    view->trackingSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    settle();
    AppConfiguration expected;
    expected.mouseSettings = RemoteMouseSettings{.trackingSpeed = 0.55};
    EXPECT_EQ(saved().mouseSettings, expected.mouseSettings);
    EXPECT_EQ(model->draft().mouseSettings, expected.mouseSettings);

    // Two edits are made before events are processed, and the second must not drop the first.
    // Position 123 of 1000 is stored as 0.123, and the earlier 0.55 has to survive as well.
    view->scrollSlider()->setValue(123);
    QTest::mouseClick(view->tapSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(saved().mouseSettings,
              (RemoteMouseSettings{.trackingSpeed = 0.55, .tapToClick = true, .scrollSpeed = 0.123}));
    EXPECT_TRUE(view->tapSwitch()->isChecked());
}

// 0.52 is shown at position 10, which would read back as 0.5. Placing the slider from code must
// therefore not count as an edit, or merely opening the tab would change the stored speed.
TEST_F(PointerTabViewTest, AStoredSpeedBetweenStepsIsNotRewrittenByShowingIt) {
    AppConfiguration configuration;
    configuration.mouseSettings = RemoteMouseSettings{.trackingSpeed = 0.52, .scrollSpeed = 0.3};
    make(configuration);
    auto view = tab();
    EXPECT_EQ(view->trackingSlider()->value(), 10);
    view.reset();
    EXPECT_EQ(saved().mouseSettings->trackingSpeed, 0.52);
}

// Disabled controls keep showing their stored values, so switching the ring back on restores the
// earlier behaviour with nothing lost.
TEST_F(PointerTabViewTest, RingScrollingOffDisablesScrollSpeedAndInertiaOnly) {
    AppConfiguration configuration;
    configuration.mouseSettings = RemoteMouseSettings{.scrollSpeed = 0.8, .scrollInertiaEnabled = true};
    make(configuration);
    for (const char *language : {"zh-Hans", "en"}) {
        auto view = tab(language);
        QTest::mouseClick(view->ringSwitch(), Qt::LeftButton);
        settle();
        EXPECT_FALSE(model->draft().mouseSettings->outerRingScrollEnabled);
        EXPECT_FALSE(view->scrollSlider()->isEnabled());
        EXPECT_FALSE(view->inertiaSwitch()->isEnabled());
        EXPECT_TRUE(view->inertiaSwitch()->isChecked()) << "keeps showing its stored value";
        // The stored 0.8 on the scroll slider's scale of 1000 positions.
        EXPECT_EQ(view->scrollSlider()->value(), 800);
        EXPECT_TRUE(view->naturalSwitch()->isEnabled() && view->trackingSlider()->isEnabled());
        EXPECT_EQ(view->statusPill()->readout().text, language == std::string("en") ? "Scrolling off" : "滚动已关闭");
        kt::saveScreenshot(host, std::string("pointer-tab-ring-off-") + language);
        // Switching back on also resets the shared model for the second language, whose first
        // click has to turn the ring off again.
        QTest::mouseClick(view->ringSwitch(), Qt::LeftButton);
        settle();
        EXPECT_TRUE(view->scrollSlider()->isEnabled() && view->inertiaSwitch()->isEnabled());
        EXPECT_EQ(saved().mouseSettings->scrollSpeed, 0.8);
    }
}

// The right click belongs to one back-button gesture at a time, so choosing another gesture also
// clears the one that had it.
TEST_F(PointerTabViewTest, SecondaryClickPickerGoesThroughTheModel) {
    make();
    auto view = tab();
    QComboBox *picker = view->secondaryClickPicker();
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->currentData().toString(), "double");

    // Emitting activated stands for a user's choice, because Qt does not send it for changes made
    // from code. The emission leaves the current index alone, so the later currentData checks
    // prove that the picker was refreshed from the model.
    picker->activated(picker->findData(QStringLiteral("hold")));
    settle();
    EXPECT_EQ(model->secondaryClickGesture(), ButtonGesture::hold);
    EXPECT_EQ(saved().configuredAction(RemoteButton::back, ButtonGesture::hold),
              MappingAction::mouseClick(MouseButton::right));
    EXPECT_EQ(saved().configuredAction(RemoteButton::back, ButtonGesture::doubleClick), MappingAction::none());
    EXPECT_EQ(picker->currentData().toString(), "hold");
    EXPECT_EQ(picker->itemText(0).toStdString(), "返回 · 双击 (默认)") << "the double choice keeps only its note";

    picker->activated(picker->findData(QString()));
    settle();
    EXPECT_EQ(model->secondaryClickGesture(), std::nullopt);
    EXPECT_EQ(picker->currentData().toString(), "");
    EXPECT_EQ(saved().configuredAction(RemoteButton::back, ButtonGesture::hold), MappingAction::none());
    kt::saveScreenshot(host, "pointer-tab-no-secondary-click-zh-Hans");
}

// Monitoring is tied to the view being shown: hiding or destroying it stops the monitor and clears
// both history and snapshot. Both languages share one model, so the second pass also proves that
// nothing is left from the first.
TEST_F(PointerTabViewTest, MonitoringRunsWhileTheTabIsShownAndTheTraceFollowsTouches) {
    make();
    // The touch surface is already started by the model, before any tab exists; showing the tab
    // adds monitoring on top of it.
    ASSERT_FALSE(harness.touch->starts.empty());
    ASSERT_FALSE(model->isTouchMonitoring());
    for (const char *language : {"zh-Hans", "en"}) {
        auto view = tab(language);
        EXPECT_TRUE(model->isTouchMonitoring());
        EXPECT_TRUE(model->touchMonitorState().history.empty());

        // Three frames of one finger with the same identifier: they should form one trail of three
        // points, with the last frame as the current contact. Its y of 0.60 is drawn at 1 - 0.60 =
        // 0.40.
        touch({{1, 0.40, 0.50}});
        touch({{1, 0.45, 0.55}});
        touch({{1, 0.50, 0.60}});
        settle();
        EXPECT_EQ(model->touchMonitorState().history.size(), 3u);
        ASSERT_EQ(view->trace()->figure().contacts.size(), 1u);
        EXPECT_NEAR(view->trace()->figure().contacts[0].x(), 0.50, 1e-9);
        EXPECT_NEAR(view->trace()->figure().contacts[0].y(), 0.40, 1e-9) << "drawn with y flipped";
        ASSERT_EQ(view->trace()->figure().trail.size(), 1u);
        EXPECT_EQ(view->trace()->figure().trail[0].size(), 3u);
        EXPECT_EQ(view->statusPill()->readout().text,
                  language == std::string("en") ? "Pointer mode · page stays still" : "指针模式 · 页面不动");
        kt::saveScreenshot(host, std::string("pointer-tab-touching-") + language);

        // Hiding the tab (the window closing) ends monitoring; showing it starts afresh.
        view->hide();
        EXPECT_FALSE(model->isTouchMonitoring());
        EXPECT_EQ(model->touchSnapshot(), TouchMonitorSnapshot::empty());
        view->show();
        settle();
        EXPECT_TRUE(model->isTouchMonitoring());
        EXPECT_TRUE(model->touchMonitorState().history.empty()) << "no frames from the earlier visit";
        EXPECT_TRUE(view->trace()->figure().trail.empty());

        // Leaves a frame in the history, so that the checks after destroying the view have
        // something to see cleared.
        touch({{1, 0.3, 0.3}});
        view.reset();
        EXPECT_FALSE(model->isTouchMonitoring());
        EXPECT_TRUE(model->touchMonitorState().history.empty());
        EXPECT_EQ(model->touchSnapshot(), TouchMonitorSnapshot::empty());
    }
}

// Starting an active monitor again keeps its history. Monitoring is a plain on or off state and
// not a count of views, so destroying the second view ends it while the first still exists.
TEST_F(PointerTabViewTest, ShowingAgainWhileMonitoringKeepsTheMonitor) {
    make();
    auto view = tab();
    touch({{1, 0.4, 0.5}});
    auto second = tab();   // another appearance while the first still monitors
    EXPECT_EQ(model->touchMonitorState().history.size(), 1u);
    second.reset();
    EXPECT_FALSE(model->isTouchMonitoring());
    view.reset();   // already off: nothing changes
    EXPECT_FALSE(model->isTouchMonitoring());
}

TEST_F(PointerTabViewTest, OutputErrorShowsVerbatimUnderTheScrollGroup) {
    make();
    // Set after make(), and far more than the two frames need, so posts keep failing for the rest
    // of the test.
    harness.poster.failNextPosts = 1000;
    auto view = tab();
    // Two frames with different positions make a movement, which the model tries to post as
    // pointer output.
    touch({{1, 0.40, 0.50}});
    touch({{1, 0.60, 0.70}});
    settle();
    ASSERT_TRUE(model->mouseInputError().has_value());
    // isHidden reports the label's own hidden flag, so the result does not depend on whether its
    // parents are on screen.
    EXPECT_FALSE(view->errorLabel()->isHidden());
    EXPECT_EQ(view->errorLabel()->text().toStdString(), *model->mouseInputError());
    kt::saveScreenshot(host, "pointer-tab-output-error-zh-Hans");
}

} // namespace
} // namespace kestrovane
