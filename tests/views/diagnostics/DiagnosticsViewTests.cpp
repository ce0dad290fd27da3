/*
 * Checks the diagnostics page at three levels: the pure state derived from plain inputs, the
 * bounded log of input descriptions, and the real page driven by a fake remote and a real model.
 * The state tests change a ready baseline and compare rendered texts and flags. The page tests
 * share a fixture whose saved configuration and remote must be in place before the model starts.
 * In those, input goes from the remote through the model to the page's log, while a recording
 * poster shows whether a mapping ran. Queued events are processed before the results are read.
 */
#include <gmock/gmock.h>

#include <QTest>
#include <QVBoxLayout>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/diagnostics/DiagnosticsView.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/ViewTranslation.h"
#include "core/ConfigurationStore.h"
#include "support/ModelHarness.h"
#include "support/ViewHosts.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

namespace kt = kestrovane::testing;
using ::testing::ElementsAre;

// First argument of sendUsage, with one of the two usages below as the second; the third is 1 for
// a press and 0 for a release.
constexpr uint32_t kConsumer = 0x0C;
constexpr uint32_t kMute = 0xE2;
constexpr uint32_t kPlayPause = 0xCD;

// Renders in Chinese whatever language is currently set, so the state tests need no language
// setup.
std::string zh(const LocalizedMessage &message) {
    return AppLocalization::render(message, AppLanguage::simplifiedChinese);
}

// Repeated so that events queued while handling earlier ones also get their turn before a test
// reads the widgets.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Inputs under which a test can start. It returns a fresh value, so what one case changes cannot
// leak into the next.
DiagnosticsInputs ready() {
    return DiagnosticsInputs{.step = SetupStep::mapping,
                             .connected = true,
                             .inputMonitoring = true,
                             .isPaused = false,
                             .isTesting = false,
                             .interfaceCount = 1,
                             .isExclusive = true,
                             .captureError = std::nullopt,
                             .foregroundName = LocalizedMessage::verbatim("Text Editor"),
                             .foregroundBundleID = "org.gnome.TextEditor",
                             .lastInputDescription = "静音 → 静音",
                             .logIsEmpty = true};
}

TEST(DiagnosticsStateTest, ReasonButtonsAndTextsFollowTheModel) {
    struct Case {
        const char *name;
        std::function<void(DiagnosticsInputs &)> change;
        std::string stateLine;
        // canTest and startEnabled are separate because the same button also ends a test: the last
        // case has canTest false but startEnabled true.
        bool canTest, startEnabled, authorise, back;
        // The default serves the cases that leave out the last initializer; only the running test
        // expects the end title.
        std::string startTitle = "开始测试";
    };
    // The order of reasons matters when several apply. Paused and offline gives the paused text;
    // offline without input monitoring gives the offline text, yet still shows both the authorise
    // and the back button.
    const Case cases[] = {
        {"ready", [](auto &) {}, "测试只记录输入，不执行映射。", true, true, false, false},
        {"paused and offline: paused wins",
         [](auto &in) { in.isPaused = true; in.connected = false; },
         "映射已暂停，请恢复后再测试。", false, false, false, true},
        {"offline without input monitoring",
         [](auto &in) { in.connected = false; in.inputMonitoring = false; },
         "遥控器未连接，请先返回连接。", false, false, true, true},
        {"no input monitoring", [](auto &in) { in.inputMonitoring = false; },
         "缺少输入监控权限，无法读取遥控器按键。", false, false, true, false},
        {"connection step", [](auto &in) { in.step = SetupStep::connection; },
         "请先完成连接，回到按键映射后再测试。", false, false, false, true},
        {"testing after the remote went away: still ends",
         [](auto &in) { in.isTesting = true; in.connected = false; },
         "遥控器未连接，请先返回连接。", false, true, false, true, "结束测试"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsInputs in = ready();
        c.change(in);
        const DiagnosticsViewState s = Diagnostics::derive(in);
        EXPECT_EQ(zh(s.stateLine), c.stateLine);
        EXPECT_EQ(s.canTest, c.canTest);
        // A reason must be present exactly when a test cannot start, even while one is still
        // running.
        EXPECT_EQ(s.blockedReason.has_value(), !c.canTest);
        EXPECT_EQ(s.startEnabled, c.startEnabled);
        EXPECT_EQ(s.showsAuthorise, c.authorise);
        EXPECT_EQ(s.showsBack, c.back);
        EXPECT_EQ(zh(s.startTitle), c.startTitle);
        EXPECT_EQ(s.showsTestingBanner, in.isTesting);
    }
}

TEST(DiagnosticsStateTest, LatestInputAndPlaceholderSwitchWithTheTest) {
    struct Case {
        bool testing, logEmpty;
        std::string latest, placeholder;
    };
    // The latest input gives way to the waiting text only when testing with an empty log. The
    // placeholder depends on testing alone, so it is the same for both log states.
    const Case cases[] = {
        {true, true, "等待按键…", "等待实体按键…"},
        {true, false, "静音 → 静音", "等待实体按键…"},
        {false, true, "静音 → 静音", "尚无记录"},
        {false, false, "静音 → 静音", "尚无记录"},
    };
    for (const Case &c : cases) {
        DiagnosticsInputs in = ready();
        in.isTesting = c.testing;
        in.logIsEmpty = c.logEmpty;
        const DiagnosticsViewState s = Diagnostics::derive(in);
        // The streamed flags print as two digits: 10 means testing with a log that has entries.
        EXPECT_EQ(zh(s.latestInput), c.latest) << c.testing << c.logEmpty;
        EXPECT_EQ(zh(s.logPlaceholder), c.placeholder) << c.testing << c.logEmpty;
    }
}

TEST(DiagnosticsStateTest, StatusLinesRenderTheirWordsInTheViewLanguage) {
    DiagnosticsInputs in = ready();
    in.interfaceCount = 2;
    std::vector<std::string> lines;
    for (const auto &line : Diagnostics::derive(in).statusLines) lines.push_back(zh(line));
    EXPECT_THAT(lines, ElementsAre("连接：已连接 · HID 接口：2", "输入：独占 · 映射未暂停",
                                   "前台应用：Text Editor · org.gnome.TextEditor",
                                   "中央按下为鼠标左键；电源键不提供映射。退出测试后恢复原有映射。"));

    // The same inputs turned the other way. The capture error adds a fifth line at index 3, where
    // the closing hint stood in the first half.
    in.connected = false;
    in.isExclusive = false;
    in.isPaused = true;
    in.interfaceCount = 0;
    // A missing identifier must be spelled out in the line, not dropped from it.
    in.foregroundBundleID.reset();
    in.captureError = msg("无法", msg("独占"), "按键接口（", "busy", "）");
    const auto english = Diagnostics::derive(in).statusLines;
    // Must stop the test on a wrong size, since the lines below index into the list.
    ASSERT_EQ(english.size(), 5u);
    // The expected state word comes from the same translation lookup, so this checks how the line
    // is put together, not the wording of that translation.
    EXPECT_EQ(AppLocalization::render(english[0], AppLanguage::english), "Connection: " + AppLocalization::render(msg("未连接"), AppLanguage::english) + " · HID interfaces: 0");
    EXPECT_EQ(AppLocalization::render(english[1], AppLanguage::english), "Input capture: shared · Mapping paused");
    EXPECT_EQ(AppLocalization::render(english[2], AppLanguage::english), "Front application: Text Editor · No application ID");
    // Compares the message itself instead of its rendering: the error must pass through derive
    // unchanged.
    EXPECT_EQ(english[3], *in.captureError);
}

// follow takes a running count of assignments, the current description and whether a test is on,
// and returns whether it added a row. The count is what tells a repeated press from an unchanged
// value.
TEST(DiagnosticsLogTest, FollowsEveryNewDescriptionWhileTesting) {
    using Description = AppModel::InputDescription;
    const Description mute = Description::press(RemoteButton::mute, MappingAction::media(MediaAction::mute));
    const Description back = Description::press(RemoteButton::back, MappingAction::none());

    DiagnosticsLog log(5);   // the model had described five inputs when the page appeared
    EXPECT_FALSE(log.follow(5, mute, true)) << "the current value is never logged";
    EXPECT_FALSE(log.follow(6, std::nullopt, true)) << "an empty value is dropped";
    EXPECT_FALSE(log.follow(7, mute, false)) << "not testing";
    EXPECT_TRUE(log.follow(8, mute, true));
    EXPECT_FALSE(log.follow(8, mute, true)) << "no new assignment";
    EXPECT_TRUE(log.follow(9, mute, true)) << "the same description again is a second row";
    EXPECT_EQ(log.entries().size(), 2u);

    log.clear();
    // Nine calls, with counts 10 to 18. Only the first carries back, so finding mute at the front
    // proves that the oldest entry was the one dropped.
    for (uint64_t n = 10; n < 19; ++n) log.follow(n, n == 10 ? back : mute, true);
    ASSERT_EQ(log.entries().size(), DiagnosticsLog::limit);
    EXPECT_EQ(log.entries().front(), mute) << "the ninth entry pushes out the first";
}

// A finished setup with a connected, seized remote, the page over it.
struct DiagnosticsViewTest : ::testing::Test {
    kt::ModelHarness harness;
    std::shared_ptr<kt::FakeHidDevice> remote;
    AppPresentation presentation{"/config"};
    // Borrowed from the harness, which is declared first and therefore destroyed last.
    AppModel *model = nullptr;
    std::vector<std::unique_ptr<QWidget>> hosts;   // one per page shown
    // Not owning: points at the newest entry of hosts, for the screenshots.
    QWidget *host = nullptr;

    DiagnosticsViewTest() {
        // The language is global to the process, so the destructor sets English again for the
        // tests that follow.
        AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
        AppConfiguration configuration;
        configuration.completedSetup = true;
        configuration.setupVolumeVerification = VolumeVerification::confirmed;
        // Saved before the model is made, so that it starts with setup complete and reaches the
        // mapping step. EXPECT is used because a fatal assertion cannot return from a constructor.
        EXPECT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
        remote = harness.connectRemote();
        model = &harness.make();
        model->start();
        presentation.setMappingPage(AppPresentation::MappingPage::diagnostics);
    }
    ~DiagnosticsViewTest() override { AppLocalization::setLanguage(AppLanguage::english); }

    // The caller owns the view and the fixture keeps its host, so a local view is destroyed while
    // the host still exists.
    std::unique_ptr<DiagnosticsView> page(const char *language) {
        auto view = kt::showPage<DiagnosticsView>(hosts, language, QSize(640, 620), *model, presentation);
        host = hosts.back().get();
        return view;
    }
};

TEST_F(DiagnosticsViewTest, PressesAreLoggedInsteadOfRun) {
    ASSERT_EQ(model->step(), SetupStep::mapping);
    remote->sendUsage(kConsumer, kMute, 1);   // described before the page exists: never logged
    remote->sendUsage(kConsumer, kMute, 0);
    // Drops whatever the presses above posted, so the later check for an empty record covers only
    // the test itself.
    harness.poster.clearRecord();
    for (const char *language : {"zh-Hans", "en"}) {
        auto view = page(language);
        // An empty log still yields one row, the placeholder. The std::string makes the comparison
        // look at characters, not pointers.
        EXPECT_THAT(view->logRows(), ElementsAre(language == std::string("en") ? "No records yet" : "尚无记录"));
        kt::saveScreenshot(host, std::string("pointer-diagnostics-ready-") + language);

        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        settle();
        ASSERT_TRUE(model->isTesting());
        EXPECT_EQ(harness.model->captureMode(), RemoteCaptureMode::monitoring);
        EXPECT_TRUE(view->log().entries().empty());
        kt::saveScreenshot(host, std::string("pointer-diagnostics-waiting-") + language);

        // Six reports must give three rows: releases add none, and the second mute gets a row of
        // its own.
        for (uint32_t usage : {kMute, kPlayPause, kMute}) {
            remote->sendUsage(kConsumer, usage, 1);
            remote->sendUsage(kConsumer, usage, 0);
        }
        // Gives delayed work a second of fake time to run, so that an empty record does not merely
        // mean too early.
        harness.scheduler.advance(1.0);
        settle();
        EXPECT_TRUE(harness.poster.posted.empty()) << "a press during the test runs no mapping";
        // Chinese is expected on the English page too, because these descriptions follow the
        // application language set by the fixture.
        EXPECT_THAT(view->logRows(), ElementsAre("静音 → 静音", "播放 / 暂停 → 播放 / 暂停", "静音 → 静音"));
        EXPECT_EQ(view->latestInputText(), "静音 → 静音");
        kt::saveScreenshot(host, std::string("pointer-diagnostics-testing-") + language);

        // Ending keeps the log; starting again empties it.
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        settle();
        EXPECT_FALSE(model->isTesting());
        EXPECT_EQ(view->log().entries().size(), 3u);
        remote->sendUsage(kConsumer, kMute, 1);
        remote->sendUsage(kConsumer, kMute, 0);
        settle();
        EXPECT_EQ(view->log().entries().size(), 3u) << "not logged outside the test";
        kt::saveScreenshot(host, std::string("pointer-diagnostics-ended-") + language);
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        settle();
        EXPECT_TRUE(view->log().entries().empty());
        // Both rounds share one model. Left testing, it would make the next round's first click
        // end the test instead of starting it.
        model->setTesting(false);
        harness.poster.clearRecord();
    }
}

TEST_F(DiagnosticsViewTest, EveryWayOutEndsTheTest) {
    struct Case {
        const char *name;
        // Takes the owning pointer by reference so that a case can destroy the view itself.
        std::function<void(std::unique_ptr<DiagnosticsView> &)> leave;
        SetupStep step;
        AppPresentation::MappingPage mappingPage;
        std::optional<AppPresentation::Sheet> sheet;
    };
    const Case cases[] = {
        {"header link", [](auto &v) { QTest::mouseClick(v->headerLink(), Qt::LeftButton); }, SetupStep::mapping,
         AppPresentation::MappingPage::editor, std::nullopt},
        {"back", [](auto &v) { v->backButton()->click(); }, SetupStep::connection,
         AppPresentation::MappingPage::editor, std::nullopt},
        {"authorise: the page stays under the sheet", [](auto &v) { v->authoriseButton()->click(); },
         SetupStep::mapping, AppPresentation::MappingPage::diagnostics, AppPresentation::Sheet::permissions},
        {"the page goes away", [](auto &v) { v.reset(); }, SetupStep::mapping,
         AppPresentation::MappingPage::diagnostics, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case left behind: back leaves the connection step, and
        // authorise leaves the permissions sheet open.
        presentation.setSheet(std::nullopt);
        presentation.setMappingPage(AppPresentation::MappingPage::diagnostics);
        if (model->step() != SetupStep::mapping) model->navigate(SetupStep::mapping);
        auto view = page("zh-Hans");
        // Started on the model, not with the button, so the page must also end a test it did not
        // start.
        model->beginTesting();
        ASSERT_TRUE(model->isTesting());
        c.leave(view);
        settle();
        EXPECT_FALSE(model->isTesting());
        EXPECT_EQ(model->captureMode(), RemoteCaptureMode::mapping) << "the capture mode follows at once";
        EXPECT_EQ(model->step(), c.step);
        EXPECT_EQ(presentation.mappingPage(), c.mappingPage);
        EXPECT_EQ(presentation.sheet(), c.sheet);
    }
}

TEST_F(DiagnosticsViewTest, BlockedPageShowsWhyAndOffersTheWaysBack) {
    // The fake is changed along with the report to the model, so a later query would give the same
    // answer.
    harness.permissions.inputMonitoring = false;
    model->receivePermissions({true, false});
    harness.hid.disconnect(remote);
    for (const char *language : {"zh-Hans", "en"}) {
        auto view = page(language);
        EXPECT_FALSE(view->startButton()->isEnabled());
        // isHidden reports only an explicit hide, so the result does not depend on whether the
        // window is on screen.
        EXPECT_FALSE(view->authoriseButton()->isHidden());
        EXPECT_FALSE(view->backButton()->isHidden());
        // The exact texts are checked in Chinese only; the English round covers the buttons and
        // the screenshot.
        if (language == std::string("zh-Hans")) {
            EXPECT_EQ(view->stateLineText(), "遥控器未连接，请先返回连接。");
            EXPECT_EQ(view->statusTexts().front(), "连接：未连接 · HID 接口：0");
            // No application in front: named in the page's language, whatever the model rendered.
            EXPECT_EQ(view->statusTexts()[2], "前台应用：未知应用 · 无 Bundle ID");
        }
        kt::saveScreenshot(host, std::string("pointer-diagnostics-blocked-") + language);
    }
}

} // namespace
} // namespace kestrovane
