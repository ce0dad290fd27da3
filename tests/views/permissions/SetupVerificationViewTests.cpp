/*
 * Tests the last page of setup, where the user proves that the remote's keys arrive and then
 * finishes. The first half feeds plain inputs to SetupVerificationState::derive and checks when
 * finishing is allowed, what the key to press is called and which note is shown. The second half
 * puts the view on a real model with a fake remote, so key reports and permission readings pass
 * through the model before the view shows them. Those tests first walk the model to the right
 * step, then press the key, and let the event loop run before each look at the view.
 */
#include <gmock/gmock.h>

// Before Qt, whose `emit` keyword macro would eat the fake touch input's emit().
#include "support/ModelHarness.h"

#include <QTest>

#include "app/model/AppModel.h"
#include "app/views/presentation/AppPresentation.h"
#include "app/views/permissions/PermissionsView.h"
#include "app/views/permissions/SetupVerificationView.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/ViewTranslation.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

using Generation = SiriRemoteIdentity::Generation;
using testing::saveScreenshot;

// Lets a change in the model reach the view before the checks, with several passes because one
// update may queue another. It does not wait for real time.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Everything in place for finishing setup.
SetupVerificationInputs ready() {
    // The flags left out here, such as storageError and isTesting, keep their defaults, and the
    // first row of the table below shows that those defaults allow finishing.
    return SetupVerificationInputs{
        .readiness = {.connected = true,
                      .volume = VolumeVerification::confirmed,
                      .permissions = {.accessibility = true, .inputMonitoring = true},
                      .inputVerified = true},
        .interfaceCount = 1,
        .identifiedGeneration = std::nullopt,
        .previewGeneration = std::nullopt,
        .lastGeneration = std::nullopt,
    };
}

// Sets a known language before each test, since the active one is shared by the whole process and
// may have been changed by an earlier test.
struct SetupVerificationRulesTest : ::testing::Test {
    SetupVerificationRulesTest() { AppLocalization::setLanguage(AppLanguage::english); }
};

TEST_F(SetupVerificationRulesTest, FinishingNeedsEveryConditionAtOnce) {
    // Each row changes at most one thing about ready(), so when canFinish turns false the changed
    // input alone is the cause.
    struct Case {
        const char *name;
        std::function<void(SetupVerificationInputs &)> change;
        bool canFinish;
    };
    // A deferred volume check lets the user finish just like a confirmed one; only pending holds
    // them back. The last four rows block finishing although the readiness itself is complete.
    const std::vector<Case> cases = {
        {"all ready", [](auto &) {}, true},
        {"volume check deferred", [](auto &in) { in.readiness.volume = VolumeVerification::deferred; }, true},
        {"volume check pending", [](auto &in) { in.readiness.volume = VolumeVerification::pending; }, false},
        {"not connected", [](auto &in) { in.readiness.connected = false; }, false},
        {"no Input Monitoring", [](auto &in) { in.readiness.permissions.inputMonitoring = false; }, false},
        {"no Accessibility", [](auto &in) { in.readiness.permissions.accessibility = false; }, false},
        {"Back not pressed", [](auto &in) { in.readiness.inputVerified = false; }, false},
        {"no open interface", [](auto &in) { in.interfaceCount = 0; }, false},
        {"storage error", [](auto &in) { in.storageError = true; }, false},
        {"input test running", [](auto &in) { in.isTesting = true; }, false},
        {"recording a shortcut", [](auto &in) { in.isRecording = true; }, false},
        {"shortcut conflict pending", [](auto &in) { in.shortcutConflict = true; }, false},
    };
    for (const Case &c : cases) {
        // A new copy for every row keeps the change made by one case out of the next.
        SetupVerificationInputs inputs = ready();
        c.change(inputs);
        EXPECT_EQ(SetupVerificationState::derive(inputs).canFinish, c.canFinish) << c.name;
    }
}

TEST_F(SetupVerificationRulesTest, TheBackKeyIsNamedAfterTheRemoteInUse) {
    // `preview` and `last` are fallbacks for a remote whose generation is not known from the
    // device itself.
    struct Case {
        const char *name;
        std::optional<Generation> identified;
        bool connected;
        std::optional<Generation> preview, last;
        std::string title;
    };
    // An identified generation decides the name by itself: row two says "Back" although preview
    // and last are both first. A connected but unidentified remote is called "Back" without asking
    // the fallbacks. Offline, the preview comes first and then the last remote, and with neither
    // the name is "MENU". So in the last row the third generation as preview gives "Back", and the
    // first generation as last is not consulted.
    const std::vector<Case> cases = {
        {"first generation identified", Generation::first, true, std::nullopt, std::nullopt, "MENU"},
        {"second generation identified", Generation::second, true, Generation::first, Generation::first, "Back"},
        {"connected, unidentified, last was first", std::nullopt, true, std::nullopt, Generation::first, "Back"},
        {"offline, last was first", std::nullopt, false, std::nullopt, Generation::first, "MENU"},
        {"offline, nothing known", std::nullopt, false, std::nullopt, std::nullopt, "MENU"},
        {"offline, the preview wins over the last", std::nullopt, false, Generation::third, Generation::first, "Back"},
    };
    for (const Case &c : cases) {
        SetupVerificationInputs inputs = ready();
        // Once the input is verified, the row title and the note no longer name the key, so these
        // checks only make sense before that.
        inputs.readiness.inputVerified = false;
        inputs.identifiedGeneration = c.identified;
        inputs.readiness.connected = c.connected;
        inputs.previewGeneration = c.preview;
        inputs.lastGeneration = c.last;
        const auto state = SetupVerificationState::derive(inputs);
        EXPECT_EQ(state.backTitle, c.title) << c.name;
        EXPECT_EQ(state.rowTitle, msg("按一次", c.title)) << c.name;
        EXPECT_EQ(state.note, msg("请按一次实体遥控器的", c.title, "键。点击左侧图示不会通过验证。")) << c.name;
    }
}

TEST_F(SetupVerificationRulesTest, NoteTitleAndWaitingLabelFollowTheChecks) {
    struct Case {
        const char *name;
        bool accessibility, inputMonitoring, verified;
        LocalizedMessage note;
        bool waiting;
    };
    // After verification the note depends on Accessibility alone. Before it, Input Monitoring
    // decides between asking for the key and asking for the permission. The waiting label needs
    // more than the note does: in row four the key is asked for, yet the label stays off because
    // Accessibility is missing.
    const std::vector<Case> cases = {
        {"verified with both", true, true, true, msg("输入验证通过，可以进入按键映射。"), false},
        {"verified without Accessibility", false, true, true, msg("输入验证通过；启用键盘映射还需辅助功能权限。"), false},
        {"both granted, waiting for Back", true, true, false,
         msg("请按一次实体遥控器的", std::string("MENU"), "键。点击左侧图示不会通过验证。"), true},
        {"only Input Monitoring", false, true, false,
         msg("请按一次实体遥控器的", std::string("MENU"), "键。点击左侧图示不会通过验证。"), false},
        {"no Input Monitoring", true, false, false, msg("先授予输入监控，才能读取遥控器按键。"), false},
    };
    for (const Case &c : cases) {
        SetupVerificationInputs inputs = ready();
        // Fixes the key's name to "MENU", which the expected notes above spell out.
        inputs.identifiedGeneration = Generation::first;
        inputs.readiness.permissions = {.accessibility = c.accessibility, .inputMonitoring = c.inputMonitoring};
        inputs.readiness.inputVerified = c.verified;
        const auto state = SetupVerificationState::derive(inputs);
        EXPECT_EQ(state.note, c.note) << c.name;
        EXPECT_EQ(state.showsWaitingLabel, c.waiting) << c.name;
        EXPECT_EQ(state.verified, c.verified) << c.name;
        if (c.verified) {
            EXPECT_EQ(state.rowTitle, msg("已收到实体按键")) << c.name;
        }
    }
}

// The setup road on the real model: a connected remote whose volume key was checked, then this
// page until Back arrives and setup is finished.
struct SetupVerificationViewTest : ::testing::Test {
    // The harness is declared first and so destroyed last, after the presentation and the fake
    // remote.
    testing::ModelHarness harness;
    AppPresentation presentation{"/config"};
    std::shared_ptr<testing::FakeHidDevice> remote;

    ~SetupVerificationViewTest() override { AppLocalization::setLanguage(AppLanguage::english); }

    // The remote is connected before the model is built and started, and the Bluetooth answer
    // comes after the start. The volume key is then clicked while the model is running, ahead of
    // the move to this step. Callers check the outcome themselves, as this helper asserts nothing.
    AppModel &modelOnVerificationStep() {
        remote = harness.connectRemote();
        AppModel &model = harness.make();
        model.start();
        harness.answerBluetooth(testing::ModelHarness::bluetoothReport({{"Siri Remote", "AA:BB:CC:DD:EE:FF"}}));
        click(0xE9);   // volume up
        model.navigate(SetupStep::mapping);
        return model;
    }
    // One full key click: pressed with value 1, held for 0.05 seconds of scheduler time, then
    // released with 0.
    void click(uint32_t usage) {
        remote->sendUsage(0x0C, usage, 1);
        harness.scheduler.advance(0.05);
        remote->sendUsage(0x0C, usage, 0);
    }
};

TEST_F(SetupVerificationViewTest, ABackPressEnablesFinishingAndFinishingMovesOn) {
    for (const char *locale : {"en", "zh-Hans"}) {
        const bool english = std::string_view(locale) == "en";
        AppLocalization::setLanguage(english ? AppLanguage::english : AppLanguage::simplifiedChinese);
        // Finishing in the first round leaves a configuration file that says setup is complete.
        // The old model is dropped and the file removed, so that the second language starts
        // unfinished; otherwise the assertion on completedSetup below would stop it.
        harness.model.reset();
        std::filesystem::remove(harness.configurationURL());
        AppModel &model = modelOnVerificationStep();
        ASSERT_EQ(model.step(), SetupStep::mapping);
        ASSERT_FALSE(model.runningConfiguration().completedSetup);

        SetupVerificationView view(model, presentation);
        view.permissionsView()->setAppPath(std::filesystem::path("/usr/bin/kestrovane"));
        ViewTranslation::setLocale(&view, locale);
        view.resize(640, view.sizeHint().height());
        view.show();
        settle();
        // The model has both permissions and a remote by now, so the missing key press is what
        // keeps the button disabled, as the waiting label confirms.
        EXPECT_FALSE(view.finishButton()->isEnabled());
        EXPECT_TRUE(view.state().showsWaitingLabel);
        saveScreenshot(&view, std::string("permissions-verification-waiting-") + locale);

        click(0x40);   // Back on the physical remote
        settle();
        EXPECT_TRUE(model.inputVerified());
        EXPECT_TRUE(view.finishButton()->isEnabled());
        EXPECT_FALSE(view.state().showsWaitingLabel);
        saveScreenshot(&view, std::string("permissions-verification-verified-") + locale);

        // A pending shortcut conflict holds the button back.
        model.setShortcutConflict(ShortcutConflict{});
        settle();
        // The input stays verified during the conflict, so clearing it must be enough to enable
        // the button again; the click below relies on that.
        EXPECT_FALSE(view.finishButton()->isEnabled());
        model.setShortcutConflict(std::nullopt);
        settle();

        QTest::mouseClick(view.finishButton(), Qt::LeftButton);
        harness.settle();   // setup is finished once the file says so
        EXPECT_TRUE(model.runningConfiguration().completedSetup);
        // The step was the same before the click, so it proves only that finishing does not move
        // the model elsewhere. The stored completedSetup flag and the message are the signs of
        // success.
        EXPECT_EQ(model.step(), SetupStep::mapping);
        EXPECT_EQ(model.messageText(), msg("设置已完成"));
        model.stop();
    }
}

TEST_F(SetupVerificationViewTest, APermissionLostAfterVerifyingAsksForBackAgain) {
    AppLocalization::setLanguage(AppLanguage::english);
    AppModel &model = modelOnVerificationStep();
    SetupVerificationView view(model, presentation);
    // The view is never shown in this test; its button and state must follow the model all the
    // same.
    click(0x40);
    settle();
    ASSERT_TRUE(view.finishButton()->isEnabled());
    // Only Accessibility goes, and the keys could still be read without it, yet the earlier
    // verification has to be thrown away at the model's next reading.
    harness.permissions.accessibility = false;
    harness.scheduler.advance(1.0);
    settle();
    EXPECT_FALSE(model.inputVerified());
    EXPECT_FALSE(view.finishButton()->isEnabled());
    EXPECT_FALSE(view.permissionsView()->permissionSwitch(AppPermission::accessibility)->granted());
    // Input Monitoring is still granted, so the note asks for the key again and not for a
    // permission.
    EXPECT_EQ(view.state().note, msg("请按一次实体遥控器的", std::string("Back"), "键。点击左侧图示不会通过验证。"));
    model.stop();
}

} // namespace
} // namespace kestrovane
