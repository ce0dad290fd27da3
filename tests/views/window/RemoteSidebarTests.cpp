/*
 * Tests how the window's remote sidebar turns model and presentation state into texts and a
 * drawing. The first group passes plain RemoteSidebarInputs to RemoteSidebarState::derive and
 * compares the result, with no widget or model behind it. The second builds a real RemoteSidebar,
 * pushes remote statuses, key transitions and touch snapshots into the model, and reads back the
 * sidebar's state, its flashed key and its drawing's state. Flash timing runs on the harness's
 * scheduler, which the tests advance by hand. After a change in the model they refresh the
 * sidebar, or turn the event loop, before reading what it shows.
 */
#include <gtest/gtest.h>

// Before Qt, whose `emit` macro would empty the fake touch input's member of that name.
#include "support/ModelHarness.h"

#include <QAbstractButton>
#include <QTest>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/window/RemoteSidebar.h"
#include "app/views/style/KRSegmented.h"
#include "core/ConfigurationStore.h"
#include "support/WidgetTesting.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;

namespace {

using B = RemoteButton;
using Gen = SiriRemoteIdentity::Generation;
using Tab = AppPresentation::MappingTab;
using Tone = RemoteSidebarState::Tone;

// Passed to derive as an argument, so the state tests can check English texts without a widget to
// take the translation from.
const ViewTranslation english(AppLanguage::english);

RemoteSidebarInputs connectedModern() {
    RemoteSidebarInputs in;
    // The leading generation decides the design, not the last one: {second, true, first} yields no
    // model line below, while {first, true, first} does.
    in.appearance = {Gen::second, true, Gen::first};
    in.connected = true;
    return in;
}

// Takes its base by value, so the changes stay in the returned copy. All three flags matter:
// without canEditMapping nothing is selected on the drawing, and runningCompletedSetup also rules
// out the verification hint.
RemoteSidebarInputs editing(Tab tab, RemoteSidebarInputs in = connectedModern()) {
    in.step = SetupStep::mapping;
    in.runningCompletedSetup = true;
    in.canEditMapping = true;
    in.mappingTab = tab;
    return in;
}

TEST(RemoteSidebarStateTest, StatusLine) {
    struct Case {
        const char *name;
        bool paused, connected;
        std::optional<int> battery;
        const char *text;
        Tone tone;
    };
    // Paused is decided first: the first row is connected and has a battery level of 80, yet gives
    // just "Mapping paused" in orange. A missing battery level drops that part of the text but
    // keeps the green tone.
    const Case cases[] = {
        {"paused hides the battery", true, true, 80, "Mapping paused", Tone::orange},
        {"not connected", false, false, std::nullopt, "Not connected", Tone::muted},
        {"connected with battery", false, true, 64, "Connected · Battery 64%", Tone::green},
        {"connected without a Bluetooth record", false, true, std::nullopt, "Connected", Tone::green},
    };
    // The language is set through a static call and outlives a single test, so it is fixed before
    // any text is compared.
    AppLocalization::setLanguage(AppLanguage::english);
    for (const Case &c : cases) {
        RemoteSidebarInputs in;
        in.paused = c.paused;
        in.connected = c.connected;
        in.bluetoothBattery = c.battery;
        const auto state = RemoteSidebarState::derive(in, english);
        // toStdString returns UTF-8, so the "·" in the expected literals matches only if the
        // compiler encodes them as UTF-8 too.
        EXPECT_EQ(state.status.toStdString(), c.text) << c.name;
        EXPECT_EQ(state.statusTone, c.tone) << c.name;
    }
}

// Pins the precedence of the caption. Several rows set two candidates at once, and the expected
// text shows which one wins: a scroll readout over a flashed key, a flashed key over a held one. A
// selection shows only when none of these applies.
TEST(RemoteSidebarStateTest, CaptionFirstMatchWins) {
    AppLocalization::setLanguage(AppLanguage::english);
    struct Case {
        const char *name;
        RemoteSidebarInputs in;
        const char *caption;
        // True for captions that report live input (received, held, a touch readout), false for
        // the waiting text, a selection or an empty caption.
        bool feedback;
    };
    // Works on its own copy of the inputs, so no row of the table can affect another one.
    auto with = [](RemoteSidebarInputs in, auto change) {
        change(in);
        return in;
    };
    // A finger without a channel gives no readout, so the pointer tab falls back to "Selected:
    // Mouse & Touch". The scrolling snapshot is copied from this one and therefore keeps the
    // finger.
    TouchMonitorSnapshot resting = TouchMonitorSnapshot::empty();
    resting.centroid = platform::Point{0.5, 0.5};   // a finger, no channel yet
    TouchMonitorSnapshot scrolling = resting;
    scrolling.channel = TouchChannel::scroll;
    scrolling.scrollAxis = TouchScrollAxis::horizontal;
    // Two decimals on purpose: the caption rounds to one, so 1.26 has to appear as 1.3×.
    scrolling.displaySpeed = 1.26;
    const Case cases[] = {
        {"nothing, not connected", RemoteSidebarInputs{}, "Waiting for a connection", false},
        {"connected, nothing selected", connectedModern(), "", false},
        {"flashed key", with(connectedModern(), [](auto &in) { in.feedbackKey = B::tv; }), "TV / Home · received", true},
        {"flash wins over held", with(connectedModern(), [](auto &in) {
             in.feedbackKey = B::back;
             in.pressed = {B::tv};
         }), "Back · received", true},
        {"held", with(connectedModern(), [](auto &in) { in.pressed = {B::playPause}; }), "Play / Pause · held", true},
        {"selected on the buttons tab", with(editing(Tab::buttons), [](auto &in) { in.selectedButton = B::mute; }),
         "Selected: Mute", false},
        {"mute is not a row of the first design", with(editing(Tab::buttons), [](auto &in) {
             // Same tab and same selected button as the row before. Only the design differs, and
             // that alone empties the caption.
             in.appearance = {Gen::first, true, Gen::first};
             in.selectedButton = B::mute;
         }), "", false},
        {"pointer tab, finger resting without a channel", with(editing(Tab::pointer), [&](auto &in) {
             in.touchMonitoring = true;
             in.touch = resting;
         }), "Selected: Mouse & Touch", false},
        {"pointer tab, scrolling", with(editing(Tab::pointer), [&](auto &in) {
             in.touchMonitoring = true;
             in.touch = scrolling;
             // A flashed key is set as well, to show that the touch readout comes before "TV /
             // Home · received".
             in.feedbackKey = B::tv;
         }), "Horizontal scroll · 1.3×", true},
        {"touch readout only with the gauge (modern design)", with(editing(Tab::pointer), [&](auto &in) {
             in.appearance = {Gen::first, true, Gen::first};
             in.touchMonitoring = true;
             in.touch = scrolling;
         }), "Selected: Mouse & Touch", false},
    };
    for (const Case &c : cases) {
        const auto state = RemoteSidebarState::derive(c.in, english);
        EXPECT_EQ(state.caption.toStdString(), c.caption) << c.name;
        EXPECT_EQ(state.captionIsFeedback, c.feedback) << c.name;
    }
}

TEST(RemoteSidebarStateTest, TouchReadout) {
    // Starts each check from an empty snapshot and applies one change. An absent readout becomes
    // "(none)", which keeps it distinct from a readout with empty text.
    auto readout = [](auto change) {
        TouchMonitorSnapshot s = TouchMonitorSnapshot::empty();
        change(s);
        return RemoteSidebarState::touchReadoutOf(s, english).value_or("(none)").toStdString();
    };
    const platform::Point finger{0.2, 0.3};
    EXPECT_EQ(readout([](auto &s) { s.inertiaSpeed = 2.04; }), "Coasting · 2.0×");   // even without a finger
    EXPECT_EQ(readout([](auto &) {}), "(none)");
    // The scroll channel is set too, so this shows that braking is reported ahead of the channel's
    // own text.
    EXPECT_EQ(readout([&](auto &s) {
                  s.centroid = finger;
                  s.braked = true;
                  s.channel = TouchChannel::scroll;
              }),
              "Braked · pause to change direction");
    EXPECT_EQ(readout([&](auto &s) {
                  s.centroid = finger;
                  s.channel = TouchChannel::scroll;
              }),
              "Ready to scroll · swipe to start");
    // Differs from the check before by the axis and the speed: with a scroll axis the text changes
    // from "Ready to scroll" to the direction and speed.
    EXPECT_EQ(readout([&](auto &s) {
                  s.centroid = finger;
                  s.channel = TouchChannel::scroll;
                  s.scrollAxis = TouchScrollAxis::vertical;
                  s.displaySpeed = 0.2;
              }),
              "Vertical scroll · 0.2×");
    EXPECT_EQ(readout([&](auto &s) {
                  s.centroid = finger;
                  s.channel = TouchChannel::pointer;
              }),
              "Pointer mode · page stays still");
}

TEST(RemoteSidebarStateTest, DrawingTargetsHintAndModelLine) {
    // The voice tab selects Siri, the pointer tab the touch surface; nothing without editing.
    EXPECT_EQ(RemoteSidebarState::derive(editing(Tab::voice), english).drawing.selectedTarget, RemoteTarget::of(B::siri));
    EXPECT_EQ(RemoteSidebarState::derive(editing(Tab::pointer), english).drawing.selectedTarget,
              RemoteTarget::touchSurface());
    RemoteSidebarInputs notEditable = editing(Tab::voice);
    notEditable.canEditMapping = false;
    EXPECT_EQ(RemoteSidebarState::derive(notEditable, english).drawing.selectedTarget, std::nullopt);

    // Waiting for the Back press on the verification page.
    RemoteSidebarInputs verifying = connectedModern();
    // These two lines, on top of a connected remote, are all the hint needs, because inputVerified
    // and runningCompletedSetup keep their defaults. The loop below breaks one condition at a
    // time, and each break alone must remove the hint.
    verifying.step = SetupStep::mapping;
    verifying.inputMonitoring = true;
    EXPECT_EQ(RemoteSidebarState::derive(verifying, english).drawing.verificationHint, B::back);
    // Each generic lambda has a type of its own, so the list needs std::function to give them a
    // common one.
    for (auto change : std::vector<std::function<void(RemoteSidebarInputs &)>>{
             [](auto &in) { in.inputVerified = true; }, [](auto &in) { in.inputMonitoring = false; },
             [](auto &in) { in.runningCompletedSetup = true; }, [](auto &in) { in.step = SetupStep::connection; }}) {
        RemoteSidebarInputs in = verifying;
        change(in);
        EXPECT_EQ(RemoteSidebarState::derive(in, english).drawing.verificationHint, std::nullopt);
    }

    // A flashed key is drawn down with the held ones; the connection step rings the combinations.
    RemoteSidebarInputs pressed = connectedModern();
    pressed.pressed = {B::mute};
    pressed.feedbackKey = B::tv;
    const auto drawn = RemoteSidebarState::derive(pressed, english);
    EXPECT_EQ(drawn.drawing.down, (std::set<B>{B::mute, B::tv}));
    // The inputs never set a step, so this also relies on the default step being the connection
    // step.
    EXPECT_TRUE(drawn.drawing.onConnectionStep);
    EXPECT_TRUE(drawn.manageIsCurrent);

    struct Line {
        RemoteAppearance appearance;
        std::optional<SiriRemoteIdentity::Model> model;
        std::optional<std::string> line;
    };
    // A first-design remote shows its detected model, and with no remote the supported models are
    // listed. The last row has a detected model as well, but the modern design shows no line for
    // it.
    const Line lines[] = {
        {{Gen::first, true, Gen::first}, SiriRemoteIdentity::Model::a1962, "A1962"},
        {{Gen::first, true, Gen::first}, SiriRemoteIdentity::Model::a1513, "A1513"},
        {{}, std::nullopt, "Supported models: A1513, A1962"},
        {{Gen::second, true, Gen::first}, SiriRemoteIdentity::Model::a2540, std::nullopt},
    };
    for (const Line &l : lines) {
        RemoteSidebarInputs in;
        in.appearance = l.appearance;
        in.detectedModel = l.model;
        const auto line = RemoteSidebarState::derive(in, english).modelLine;
        EXPECT_EQ(line ? std::optional(line->toStdString()) : std::nullopt, l.line);
    }

    // A remembered second-generation remote selects the picker's second option.
    RemoteSidebarInputs remembered;
    remembered.appearance.preview = Gen::second;
    // The picker has one option for the modern design, and that option stands for the third
    // generation. A remembered second generation therefore has to be mapped to third, or no option
    // would match it.
    EXPECT_EQ(RemoteSidebarState::derive(remembered, english).pickerSelection, Gen::third);
    EXPECT_TRUE(RemoteSidebarState::derive(remembered, english).showsPicker);
}

// A sidebar over a real model on the fake platform.
class RemoteSidebarTest : public ::testing::Test {
protected:
    RemoteSidebarTest() { AppLocalization::setLanguage(AppLanguage::english); }
    ~RemoteSidebarTest() override {
        // The widgets go before the language is set back, so that change reaches no live sidebar.
        // They also have to go while the model, the presentation and the scheduler they were built
        // on still exist.
        frame.reset();
        AppLocalization::setLanguage(AppLanguage::english);
    }

    // Builds the model only if the test has not done so already. A test that needs a saved
    // configuration must write it before the model is made.
    RemoteSidebar &make() {
        if (!harness.model) harness.make();
        frame = std::make_unique<QWidget>();
        frame->setPalette(kt::appearancePalette(false));
        presentation.setReduceMotion(true);   // pictures show the design at once, not mid-fade
        sidebar = new RemoteSidebar(*harness.model, presentation, harness.scheduler, frame.get());
        sidebar->resize(290, 636);
        frame->resize(290, 636);
        frame->show();
        return *sidebar;
    }
    AppModel &model() { return *harness.model; }
    // Hands the status straight to the model, without a fake device behind it. Leaving out the
    // detected model gives a remote whose generation is known but whose model is not.
    void connect(Gen generation, std::optional<SiriRemoteIdentity::Model> detected = std::nullopt) {
        RemoteStatus status;
        status.name = "Siri Remote";
        status.interfaceCount = 1;
        status.generation = generation;
        status.detectedModel = detected;
        model().receiveRemoteStatus(status);
    }
    // Stamps the transition with the harness's clock rather than real time, in step with the rest
    // of the fake platform. A press stays held until release() is called for the same button.
    void press(B button) { model().receiveInput(button, ButtonTransition::pressed, false, harness.clock.uptime()); }
    void release(B button) { model().receiveInput(button, ButtonTransition::released, false, harness.clock.uptime()); }
    // Refreshes after moving time, so that state() and the drawing already reflect any timer that
    // ran out on the way.
    void advance(double seconds) {
        harness.scheduler.advance(seconds);
        sidebar->refreshNow();
    }
    std::string caption() { return sidebar->state().caption.toStdString(); }
    // Saves the same state once in each language. The texts are derived during a refresh, so every
    // switch of language needs one, and English is put back at the end because callers go on to
    // compare English captions.
    void screenshots(const std::string &name) {
        for (AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
            AppLocalization::setLanguage(language);
            ViewTranslation::setLocale(frame.get(), language == AppLanguage::english ? "en" : "zh-Hans");
            sidebar->refreshNow();
            kt::saveScreenshot(frame.get(), "root-sidebar-" + name + (language == AppLanguage::english ? "-en" : "-zh"));
        }
        AppLocalization::setLanguage(AppLanguage::english);
        ViewTranslation::setLocale(frame.get(), "en");
        sidebar->refreshNow();
    }

    // Declared first and so destroyed last: the presentation takes its folder from the harness,
    // and the sidebar uses the harness's model and scheduler.
    kt::ModelHarness harness;
    AppPresentation presentation{harness.folder / "config"};
    std::unique_ptr<QWidget> frame;
    // Null until make() runs. The frame owns it as its Qt parent, so it is never deleted here and
    // must not be used once the frame is gone.
    RemoteSidebar *sidebar = nullptr;
};

// Each press starts the 0.22 s afresh, and a release does not cut it short. The second press comes
// at 0.1 s, so the flash ends at 0.32 s: still lit at 0.3 s, out at 0.33 s.
TEST_F(RemoteSidebarTest, FlashLastsTwentyTwoHundredthsAfterTheLastPress) {
    harness.make();
    make();
    connect(Gen::second);
    press(B::tv);
    release(B::tv);
    advance(0.1);
    press(B::tv);   // the same key again, 0.1 s later
    release(B::tv);
    advance(0.2);   // 0.3 s after the first press: still lit
    EXPECT_EQ(sidebar->feedbackKey(), B::tv);
    EXPECT_EQ(caption(), "TV / Home · received");
    EXPECT_TRUE(sidebar->drawing()->state().down.contains(B::tv));
    advance(0.03);
    EXPECT_EQ(sidebar->feedbackKey(), std::nullopt);
    EXPECT_FALSE(sidebar->drawing()->state().down.contains(B::tv));

    // A then B within 0.22 s: B at once, and A's timer does not clear B.
    press(B::back);
    release(B::back);
    advance(0.15);
    press(B::playPause);
    release(B::playPause);
    sidebar->refreshNow();
    EXPECT_EQ(caption(), "Play / Pause · received");
    // Back is already released, so only its flash could still draw it down. A new flash replaces
    // the old one rather than adding to it.
    EXPECT_FALSE(sidebar->drawing()->state().down.contains(B::back));
    advance(0.1);   // past A's 0.22 s
    EXPECT_EQ(sidebar->feedbackKey(), B::playPause);
    // Play/Pause was pressed 0.15 s after Back. The check above falls 0.1 s into its flash, and
    // this step takes it to 0.25 s, past the limit.
    advance(0.15);
    EXPECT_EQ(sidebar->feedbackKey(), std::nullopt);

    // Held past the flash: the suffix turns from received to held.
    press(B::mute);
    advance(0.1);
    EXPECT_EQ(caption(), "Mute · received");
    advance(0.2);
    EXPECT_EQ(caption(), "Mute · held");
    EXPECT_TRUE(sidebar->drawing()->state().down.contains(B::mute));
    screenshots("modern-mute-held");
    release(B::mute);
}

TEST_F(RemoteSidebarTest, PickerPreviewsUntilARemoteConnects) {
    harness.make();
    make();
    ASSERT_TRUE(sidebar->picker()->isVisible());
    EXPECT_EQ(caption(), "Waiting for a connection");
    EXPECT_EQ(sidebar->drawing()->state().appearance.style(), RemoteAppearance::Style::first);
    screenshots("picker-first");

    auto *picker = static_cast<KRSegmentedControl *>(sidebar->picker());
    // The second option previews the third generation, not the second, which is why the state test
    // maps a remembered second generation to it.
    picker->option(1)->click();
    EXPECT_EQ(presentation.previewRemoteGeneration(), Gen::third);
    // No refreshNow here: the sidebar has to ask for its own refresh when the preview changes, and
    // turning the event loop lets it run.
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->drawing()->state().appearance.style(), RemoteAppearance::Style::modern);
    screenshots("picker-modern");

    // Gives the preview a value right before the connection, so the nullopt checked below can only
    // come from the remote connecting.
    presentation.setPreviewRemoteGeneration(Gen::first);
    connect(Gen::first, SiriRemoteIdentity::Model::a1962);
    EXPECT_EQ(presentation.previewRemoteGeneration(), std::nullopt);   // a real remote ends the preview
    sidebar->refreshNow();
    EXPECT_FALSE(sidebar->picker()->isVisible());
    EXPECT_EQ(sidebar->state().modelLine, "A1962");
    press(B::back);
    sidebar->refreshNow();
    screenshots("first-back-pressed");
    release(B::back);
}

TEST_F(RemoteSidebarTest, TheDesktopsReduceMotionReachesTheDrawing) {
    harness.make();
    make();
    EXPECT_TRUE(sidebar->drawing()->state().reduceMotion);
    presentation.setReduceMotion(false);
    // Only the event loop is turned, so the setting must reach the drawing through the sidebar's
    // own reaction to the change.
    QCoreApplication::processEvents();
    EXPECT_FALSE(sidebar->drawing()->state().reduceMotion);   // a change of design fades again
}

TEST_F(RemoteSidebarTest, ModernBodyKeepsItsShadowBelowTheFrame) {
    harness.make();
    make();
    connect(Gen::third);
    sidebar->refreshNow();
    const QImage image = kt::saveScreenshot(frame.get(), "root-sidebar-modern-idle");
    const QPoint origin = sidebar->drawing()->pos();
    const int frameBottom = origin.y() + RemoteDrawing::frameSize().height();
    // Under the body's middle, a few pixels below the frame: the shadow, darker than the column.
    const QRgb surface = image.pixel(origin.x() - 10, frameBottom + 4);
    // Both samples lie on the same row of the image, one beside the drawing and one under the
    // body. Their difference is therefore the shadow, and it has to exceed 6 grey levels to count.
    const QRgb shadow = image.pixel(origin.x() + 70, frameBottom + 4);
    EXPECT_LT(qGray(shadow), qGray(surface) - 6);
    // The widget must reach at least 17 pixels below the frame, since a widget's painting is
    // clipped to its own bounds and the shadow would be cut off.
    EXPECT_GE(sidebar->drawing()->height(), RemoteDrawing::frameSize().height() + 17);
}

TEST_F(RemoteSidebarTest, ManageButtonReturnsToTheConnectionPage) {
    harness.make();
    make();
    EXPECT_FALSE(sidebar->manageButton()->isEnabled());   // the connection page is showing
    EXPECT_EQ(sidebar->manageButton()->accessibleDescription(), "Current page");

    // Testing mode and the diagnostics page are set without a call to navigate, and the button
    // must become enabled all the same. The click then has to undo both and end on the connection
    // step.
    model().setTesting(true);
    presentation.setMappingPage(AppPresentation::MappingPage::diagnostics);
    sidebar->refreshNow();
    ASSERT_TRUE(sidebar->manageButton()->isEnabled());
    EXPECT_TRUE(sidebar->manageButton()->accessibleDescription().isEmpty());
    sidebar->manageButton()->click();
    EXPECT_FALSE(model().isTesting());
    EXPECT_EQ(presentation.mappingPage(), AppPresentation::MappingPage::editor);
    EXPECT_EQ(model().step(), SetupStep::connection);
}

TEST_F(RemoteSidebarTest, EditorClicksAndTouchReadoutOnAFinishedSetup) {
    AppConfiguration configuration;
    configuration.completedSetup = true;
    configuration.setupVolumeVerification = VolumeVerification::confirmed;
    // Saved before harness.make(), so that the model starts from a finished setup. Without it the
    // editor would not be open to the clicks below.
    ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    harness.make();
    make();
    connect(Gen::second, SiriRemoteIdentity::Model::a2540);
    model().navigate(SetupStep::mapping);
    ASSERT_TRUE(presentation.canEditMapping(model()));
    sidebar->refreshNow();
    ASSERT_EQ(sidebar->drawing()->state().appearance.style(), RemoteAppearance::Style::modern);

    // Clicks on the drawing take the editor to the element.
    QTest::mouseClick(sidebar->drawing()->hotspot(RemoteTarget::of(B::mute)), Qt::LeftButton);
    EXPECT_EQ(model().selectedButton(), B::mute);
    EXPECT_EQ(presentation.mappingTab(), Tab::buttons);
    sidebar->refreshNow();
    EXPECT_EQ(caption(), "Selected: Mute");
    screenshots("modern-mute-selected");
    // Siri leads to the voice tab and the touch surface to the pointer tab, the reverse of the
    // mapping by which derive picks the drawing's selected target from the open tab.
    QTest::mouseClick(sidebar->drawing()->hotspot(RemoteTarget::of(B::siri), true), Qt::LeftButton);
    EXPECT_EQ(presentation.mappingTab(), Tab::voice);
    QTest::mouseClick(sidebar->drawing()->hotspot(RemoteTarget::touchSurface()), Qt::LeftButton);
    EXPECT_EQ(presentation.mappingTab(), Tab::pointer);

    model().setTouchMonitoring(true);
    TouchMonitorSnapshot snapshot = TouchMonitorSnapshot::empty();
    // The finger matters: the speed alone gives no scroll readout. The pointer tab is still open
    // from the last click, so the readout replaces "Selected: Mouse & Touch" in the caption.
    snapshot.centroid = platform::Point{0.4, 0.6};
    snapshot.contacts = {{1, 0.4, 0.6}};
    snapshot.channel = TouchChannel::scroll;
    snapshot.scrollAxis = TouchScrollAxis::vertical;
    snapshot.displaySpeed = 1.5;
    snapshot.litTicks = 12;
    model().setTouchSnapshot(snapshot);
    sidebar->refreshNow();
    EXPECT_TRUE(sidebar->drawing()->state().showsTouchGauge);
    EXPECT_EQ(caption(), "Vertical scroll · 1.5×");
    screenshots("modern-touch-readout");
}

} // namespace
