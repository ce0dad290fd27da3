// The model's rules as tables: each row sets up one state and checks one decision.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/ConfigurationStore.h"
#include "support/ModelHarness.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;
using Generation = SiriRemoteIdentity::Generation;
using Mode = RemoteCaptureMode;

namespace {

// Holds no harness, unlike a fixture with shared state: each test, and each row of a table, builds
// its own, so no row sees what an earlier one changed. The language is fixed because many
// expectations compare Chinese text literally.
class AppModelRuleTest : public ::testing::Test {
protected:
    AppModelRuleTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }
};

// A finished setup with a connected, seized remote: the runtime policy is active.
AppModel &activeModel(kt::ModelHarness &harness, AppConfiguration configuration = {}) {
    // These two fields override whatever the caller passed; the rest of the configuration, such as
    // custom actions, is kept.
    configuration.completedSetup = true;
    configuration.setupVolumeVerification = VolumeVerification::confirmed;
    // The file must be in place before make(), because the model reads its configuration while it
    // is being made.
    EXPECT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    harness.connectRemote();
    AppModel &model = harness.make();
    model.start();
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning a reference can't do. A failure here means the caller's test starts from a wrong
    // baseline.
    EXPECT_TRUE(model.runtimePolicy(true).isActive());
    // The harness holds the model, so the reference is good only as long as the caller's harness
    // lives.
    return model;
}

// Builds the status a test feeds straight to the model, past the remote service. Zero interfaces
// stands for no remote; an empty generation stands for a remote whose model is unknown.
RemoteStatus statusWith(int interfaces, bool exclusive, std::optional<Generation> generation = Generation::second) {
    RemoteStatus status;
    status.name = "Siri Remote";
    status.interfaceCount = interfaces;
    status.isExclusive = exclusive;
    status.generation = generation;
    return status;
}

// Starts each row from a model whose policy is active and then breaks one condition, so an
// inactive policy can be put down to that row's change.
TEST_F(AppModelRuleTest, RuntimePolicyNeedsEveryCondition) {
    struct Case {
        const char *name;
        std::function<void(kt::ModelHarness &, AppModel &)> change;
        // Handed to runtimePolicy as its argument rather than set on the model. The "not
        // exclusive" row changes nothing else and passes false here.
        bool exclusive = true;
    };
    const Case cases[] = {
        {"paused", [](auto &, AppModel &m) { m.setPaused(true); }},
        {"testing", [](auto &, AppModel &m) { m.setTesting(true); }},
        {"recording", [](auto &, AppModel &m) { m.setSelectedButton(RemoteButton::mute); m.beginRecording(); }},
        {"conflict", [](auto &, AppModel &m) { m.setShortcutConflict(ShortcutConflict{{}, "x", "y", std::nullopt}); }},
        {"asleep", [](kt::ModelHarness &h, AppModel &) { h.sleepNotifier.willSleep(); }},
        {"no accessibility", [](kt::ModelHarness &, AppModel &m) { m.receivePermissions({false, true}); }},
        {"no input monitoring", [](kt::ModelHarness &, AppModel &m) { m.receivePermissions({true, false}); }},
        {"no interface", [](kt::ModelHarness &, AppModel &m) { m.receiveRemoteStatus(statusWith(0, false)); }},
        {"not exclusive", [](auto &, AppModel &) {}, false},
        {"connection page, paused there",
         [](auto &, AppModel &m) { m.navigate(SetupStep::connection); m.setPaused(true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::ModelHarness harness;
        // Checks that the policy is active before the row's change; without that, a row could pass
        // for the wrong reason.
        AppModel &model = activeModel(harness);
        c.change(harness, model);
        EXPECT_FALSE(model.runtimePolicy(c.exclusive).isActive());
    }

    // The connection page keeps mapping active while setup is done and nothing else blocks.
    kt::ModelHarness harness;
    AppModel &model = activeModel(harness);
    // The counterpart of the table's last row: same page, but not paused. Together they show that
    // the pause blocks the mapping there and the page itself doesn't.
    model.navigate(SetupStep::connection);
    EXPECT_TRUE(model.runtimePolicy(true).isActive());
    EXPECT_EQ(model.captureMode(), Mode::mapping);
}

// Where several conditions hold at once, the order in which the model checks them decides. A pause
// alone gives monitoring, but a pause with a recording gives stopped, so the recording has to be
// checked first.
TEST_F(AppModelRuleTest, DesiredCaptureModeFirstMatchWins) {
    struct Case {
        const char *name;
        // Also decides the starting point: true saves a confirmed volume check and connects a
        // remote, false leaves a new user with neither.
        bool completedSetup;
        std::function<void(kt::ModelHarness &, AppModel &)> change;
        Mode expected;
    };
    const Case cases[] = {
        {"setup done", true, [](auto &, AppModel &) {}, Mode::mapping},
        {"recording beats paused", true,
         [](auto &, AppModel &m) { m.setPaused(true); m.setSelectedButton(RemoteButton::mute); m.beginRecording(); },
         Mode::stopped},
        {"paused keeps the remote as a plain remote", true, [](auto &, AppModel &m) { m.setPaused(true); },
         Mode::monitoring},
        {"no input monitoring", true, [](auto &, AppModel &m) { m.receivePermissions({true, false}); }, Mode::stopped},
        {"no accessibility", true, [](auto &, AppModel &m) { m.receivePermissions({false, true}); },
         Mode::monitoring},
        {"input test", true,
         [](auto &, AppModel &m) { m.beginTesting(); ASSERT_TRUE(m.isTesting()); }, Mode::monitoring},
        {"new user, nothing connected", false, [](auto &, AppModel &) {}, Mode::stopped},
        {"new user, volume check pending", false, [](auto &, AppModel &m) { m.confirmSystemConnection(); },
         Mode::monitoring},
        {"new user, volume check answered", false,
         [](auto &, AppModel &m) {
             // The hand confirmation alone gives monitoring, as the row before shows. The steps
             // below then complete the volume check: 0.3 is the first sample, a HID interface
             // appears, and the external change to 0.4 confirms. With the check answered, a new
             // user's capture goes back to stopped.
             m.confirmSystemConnection();
             m.receiveSystemVolume(0.3, SystemVolumeSource::initial);
             m.receiveRemoteStatus(statusWith(1, false));
             m.receiveSystemVolume(0.4, SystemVolumeSource::external);
             // A fatal failure inside a lambda leaves only the lambda, so the expectations after
             // the change still run for this row.
             ASSERT_EQ(m.volumeVerification(), VolumeVerification::confirmed);
         },
         Mode::stopped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::ModelHarness harness;
        AppConfiguration configuration;
        configuration.completedSetup = c.completedSetup;
        if (c.completedSetup) configuration.setupVolumeVerification = VolumeVerification::confirmed;
        ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
        if (c.completedSetup) harness.connectRemote();
        AppModel &model = harness.make();
        model.start();
        // Comes after start, so the model has to react to the change while running rather than
        // pick it up at startup.
        c.change(harness, model);
        // The first value is the decision, the second the mode in force. No row calls syncCapture
        // itself, so their agreement shows that the change brought the capture up to date on its
        // own.
        EXPECT_EQ(model.desiredCaptureMode(), c.expected);
        EXPECT_EQ(model.captureMode(), c.expected);
    }
}

TEST_F(AppModelRuleTest, RecordingStopsCaptureAndCancellingRestoresIt) {
    kt::ModelHarness harness;
    AppModel &model = activeModel(harness);
    model.setSelectedButton(RemoteButton::mute);
    // While recording, the keyboard is watched by one monitor and the remote's capture is off.
    // Cancelling must undo both, or the monitor would linger and the remote would stay unmapped.
    model.beginRecording();
    EXPECT_EQ(model.captureMode(), Mode::stopped);
    EXPECT_EQ(harness.keySource.monitorCount(), 1u);
    model.cancelRecording();
    EXPECT_EQ(model.captureMode(), Mode::mapping);
    EXPECT_EQ(harness.keySource.monitorCount(), 0u);
}

// An empty result from runtimeAction means that the model supplies no action and the key passes
// through. That takes an unchanged action, a plain click and a suitable button; for the volume
// keys the remote's generation counts too.
TEST_F(AppModelRuleTest, SystemKeysPassThroughOnlyWhenUnchanged) {
    const MappingAction custom = MappingAction::shortcut({0x01, ShortcutModifiers::command, "⌘S"});
    struct Case {
        RemoteButton button;
        std::optional<Generation> generation;
        bool customised;
        ButtonGesture gesture;
        bool passesThrough;
    };
    // Volume keys with their default action pass through for the first, third and unknown
    // generations, but not for the second. Play/pause passes for both generations tried, mute
    // doesn't even when unchanged, and a custom action, a hold or a double click stops it as well.
    const Case cases[] = {
        {RemoteButton::playPause, Generation::first, false, ButtonGesture::click, true},
        {RemoteButton::playPause, Generation::second, false, ButtonGesture::click, true},
        {RemoteButton::playPause, Generation::second, true, ButtonGesture::click, false},
        {RemoteButton::volumeUp, Generation::first, false, ButtonGesture::click, true},
        {RemoteButton::volumeUp, Generation::third, false, ButtonGesture::click, true},
        {RemoteButton::volumeUp, std::nullopt, false, ButtonGesture::click, true},
        {RemoteButton::volumeDown, Generation::second, false, ButtonGesture::click, false},
        {RemoteButton::volumeDown, Generation::first, true, ButtonGesture::click, false},
        {RemoteButton::mute, Generation::first, false, ButtonGesture::click, false},
        {RemoteButton::volumeUp, Generation::first, false, ButtonGesture::hold, false},
        {RemoteButton::playPause, Generation::first, false, ButtonGesture::doubleClick, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.button.rawValue()) + " " + std::string(c.gesture.rawValue()));
        kt::ModelHarness harness;
        AppConfiguration configuration;
        // The default is stored explicitly rather than left out, so the rows also show that a
        // saved action equal to the default counts as unchanged. In the hold and double click rows
        // the same default is stored, and the gesture alone makes the difference.
        const MappingAction action = c.customised ? custom : c.button.defaultAction();
        configuration.setAction(action, c.button, c.gesture);
        AppModel &model = activeModel(harness, configuration);
        // Replaces the status of the remote connected by activeModel, so that the row's generation
        // applies. One exclusive interface keeps the runtime policy's remote conditions met.
        model.receiveRemoteStatus(statusWith(1, true, c.generation));
        auto result = model.runtimeAction(c.button, ButtonTransition::pressed, true, c.gesture);
        if (c.passesThrough) {
            EXPECT_FALSE(result);
        } else {
            ASSERT_TRUE(result);
            // When the key doesn't pass through, the result must be the action configured for this
            // very button and gesture.
            EXPECT_EQ(*result, configuration.configuredAction(c.button, c.gesture));
        }
    }
}

// A message set on the current page comes first; without one, the page falls back to a prompt of
// its own, chosen by permissions and by whether the back key has been received.
TEST_F(AppModelRuleTest, FooterMessage) {
    struct Case {
        const char *name;
        std::function<void(AppModel &)> change;
        std::string expected;
    };
    // Added to the input monitoring prompt when both permissions are missing, so one footer names
    // both.
    const std::string accessibilitySuffix = "；键盘输出还需辅助功能权限";
    const Case cases[] = {
        {"connection", [](AppModel &) {}, "连接遥控器后，继续验证实体按键"},
        {"a message on this page", [](AppModel &m) { m.setMessageText(msg("映射已恢复")); }, "映射已恢复"},
        {"a message of the other page",
         [](AppModel &m) { m.setMessageText(msg("映射已恢复")); m.receiveRemoteStatus(statusWith(1, false));
                           // Set while still on the connection page, just before leaving it. The
                           // mapping page must not show it and gives its own prompt instead.
                           m.setMessageText(msg("映射已恢复")); m.navigate(SetupStep::mapping); },
         "请按返回键验证输入"},
        {"mapping without input monitoring",
         [](AppModel &m) { m.receiveRemoteStatus(statusWith(1, false)); m.navigate(SetupStep::mapping);
                           // Clears any message the steps before have posted, since a message
                           // would hide the page's own prompt that this row is after.
                           m.receivePermissions({true, false}); m.setMessageText(std::nullopt); },
         "请授予输入监控权限，再按返回键验证"},
        {"mapping without either",
         [](AppModel &m) { m.receiveRemoteStatus(statusWith(1, false)); m.navigate(SetupStep::mapping);
                           // With both permissions missing, input monitoring is asked for first,
                           // because the back key can't be verified without it; accessibility only
                           // adds the suffix.
                           m.receivePermissions({false, false}); m.setMessageText(std::nullopt); },
         "请授予输入监控权限，再按返回键验证" + accessibilitySuffix},
        {"mapping, verified, no accessibility",
         [](AppModel &m) { m.receiveRemoteStatus(statusWith(1, false)); m.navigate(SetupStep::mapping);
                           m.receivePermissions({false, true});
                           // One press of the back key is enough to verify the input, even without
                           // accessibility, so the footer moves on to the permission that keyboard
                           // output still lacks.
                           m.receiveInput(RemoteButton::back, ButtonTransition::pressed, false, 1);
                           m.setMessageText(std::nullopt); },
         "输入验证通过；启用键盘映射还需辅助功能权限"},
        {"mapping, verified",
         [](AppModel &m) { m.receiveRemoteStatus(statusWith(1, false)); m.navigate(SetupStep::mapping);
                           m.receiveInput(RemoteButton::back, ButtonTransition::pressed, false, 1);
                           m.setMessageText(std::nullopt); },
         "修改会自动保存；可测试实体按键后完成设置"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::ModelHarness harness;
        // The model is never started here: the rows call its receive methods directly, and the
        // footer is worked out from the state they leave.
        AppModel &model = harness.make();
        c.change(model);
        EXPECT_EQ(model.footerMessage(), c.expected);
    }
}

// Checks three answers that come from the same state but can differ. With the reset guide open,
// for instance, the stage is reset while the user may still continue and the menu still shows the
// remote as connected.
TEST_F(AppModelRuleTest, ConnectionChecks) {
    struct Case {
        const char *name;
        std::function<void(AppModel &)> change;
        bool canContinue;
        ConnectionStage stage;
        std::string menuTitle;
    };
    // A remote known from Bluetooth alone, with no HID interface. That is enough to continue, and
    // its name is what the menu title shows.
    const BluetoothSnapshot connected{BluetoothRemote{"Living Room", 70, Generation::second}, std::nullopt,
                                      {BluetoothDevice{"AA:BB:CC:DD:EE:01", "Living Room", true, 70, std::nullopt, std::nullopt}},
                                      BluetoothPowerState::on, std::nullopt};
    const Case cases[] = {
        {"nothing", [](AppModel &) {}, false, ConnectionStage::pairing, "未连接遥控器"},
        {"hand confirmation", [](AppModel &m) { m.confirmSystemConnection(); }, false, ConnectionStage::verifying,
         "连接已手动确认 · 待验证"},
        {"hand confirmation and a volume change",
         [](AppModel &m) { m.confirmSystemConnection(); m.receiveSystemVolume(0.2, SystemVolumeSource::initial);
                           // The same change that would confirm the volume with a remote present
                           // does nothing here: a hand confirmation neither lets the user continue
                           // nor moves the stage to verified.
                           m.receiveSystemVolume(0.3, SystemVolumeSource::external); },
         false, ConnectionStage::verifying, "连接已手动确认 · 待验证"},
        {"bluetooth", [&](AppModel &m) { m.receiveBluetooth(connected); }, true, ConnectionStage::verifying,
         "已连接 · Living Room"},
        {"bluetooth, reset guide open",
         [&](AppModel &m) { m.receiveBluetooth(connected); m.setResetGuideExpanded(true); }, true,
         ConnectionStage::reset, "已连接 · Living Room"},
        {"bluetooth off",
         [&](AppModel &m) { BluetoothSnapshot off = connected; off.power = BluetoothPowerState::off;
                            // The snapshot still lists the remote, so the title goes on naming it,
                            // but with the power off it no longer counts for continuing.
                            m.receiveBluetooth(off); },
         false, ConnectionStage::verifying, "已连接 · Living Room"},
        {"hid only", [](AppModel &m) { m.receiveRemoteStatus(statusWith(1, false)); }, true,
         ConnectionStage::verifying, "已连接 · Siri Remote"},
        {"hid without a name",
         [](AppModel &m) { RemoteStatus s = statusWith(2, false); s.name.reset(); m.receiveRemoteStatus(s); }, true,
         ConnectionStage::verifying, "已连接 · 遥控器"},
        {"hid and a volume key",
         [](AppModel &m) { m.receiveRemoteStatus(statusWith(1, false));
                           // A volume key received from the remote itself verifies the connection
                           // at once, without any system volume report.
                           m.receiveInput(RemoteButton::volumeDown, ButtonTransition::pressed, false, 1); },
         true, ConnectionStage::verified, "已连接 · Siri Remote"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::ModelHarness harness;
        AppModel &model = harness.make();
        model.start();
        c.change(model);
        EXPECT_EQ(model.canContinueToPermissions(), c.canContinue);
        EXPECT_EQ(model.connectionStage(), c.stage);
        EXPECT_EQ(model.connectionMenuTitle(), c.menuTitle);
    }
}

TEST_F(AppModelRuleTest, NavigatingRequiresARemoteOnlyDuringSetup) {
    kt::ModelHarness harness;
    AppModel &model = harness.make();
    // No remote has been reported yet, so the request is refused: the page stays and a message
    // says why.
    model.navigate(SetupStep::mapping);
    EXPECT_EQ(model.step(), SetupStep::connection);
    EXPECT_EQ(model.messageText(), msg("请先连接遥控器"));

    model.receiveRemoteStatus(statusWith(1, false));
    // Moving on without having done the volume check records it as deferred rather than leaving it
    // pending, and that answer is saved.
    model.navigate(SetupStep::mapping);
    EXPECT_EQ(model.step(), SetupStep::mapping);
    EXPECT_EQ(model.volumeVerification(), VolumeVerification::deferred);
    // Lets the save finish, so that the file can be read back.
    harness.settle();
    EXPECT_EQ(ConfigurationStore(harness.configurationURL()).load()->setupVolumeVerification,
              VolumeVerification::deferred);

    kt::ModelHarness done;
    AppModel &finished = activeModel(done);
    finished.navigate(SetupStep::connection);
    // Takes the remote away while on the connection page. During setup this would block the next
    // step; with setup done the mapping page stays reachable.
    finished.receiveRemoteStatus(statusWith(0, false));
    finished.navigate(SetupStep::mapping);
    EXPECT_EQ(finished.step(), SetupStep::mapping);
}

TEST_F(AppModelRuleTest, PermissionChangesRewordOrResetTheBackKeyCheck) {
    kt::ModelHarness harness;
    // Set before make(), so the model knows from the beginning that accessibility is missing and
    // words its reply to the back key accordingly.
    harness.permissions.accessibility = false;
    AppModel &model = harness.make();
    model.receiveRemoteStatus(statusWith(1, false));
    model.navigate(SetupStep::mapping);
    model.receiveInput(RemoteButton::back, ButtonTransition::pressed, false, 1);
    EXPECT_EQ(model.messageText(), msg("已收到返回键；启用键盘映射还需辅助功能权限"));

    harness.permissions.accessibility = true;
    // The back key isn't pressed again: gaining the permission only rewords the message, and the
    // check already passed stays valid.
    model.receivePermissions(harness.permissions.snapshot());
    EXPECT_EQ(model.messageText(), msg("已收到返回键，可以继续配置"));

    harness.permissions.inputMonitoring = false;
    // Losing input monitoring is different: the earlier key press no longer proves anything, so
    // the verification is withdrawn and has to be repeated.
    model.receivePermissions(harness.permissions.snapshot());
    EXPECT_FALSE(model.inputVerified());
    EXPECT_EQ(model.messageText(), msg("权限已变更，请重新授权并验证返回键"));
}

TEST_F(AppModelRuleTest, ADisconnectPostsTheReconnectNoticeOnceAndTheReturnClearsIt) {
    kt::ModelHarness harness;
    AppModel &model = activeModel(harness);
    int notices = 0;
    auto subscription = model.subscribe([&] { notices += model.isAwaitingReconnect() ? 1 : 0; });
    model.receiveRemoteDisconnect();
    // A repeated disconnect must not toggle the waiting state off; only the remote's return,
    // reported below, ends it.
    model.receiveRemoteDisconnect();
    EXPECT_TRUE(model.isAwaitingReconnect());
    model.receiveRemoteStatus(statusWith(1, true));
    EXPECT_FALSE(model.isAwaitingReconnect());

    harness.sleepNotifier.willSleep();
    // Taken after the sleep notice, so a difference could come only from the disconnect. A remote
    // that drops out during sleep is expected and posts nothing.
    const auto before = model.messageText();
    model.receiveRemoteDisconnect();
    EXPECT_EQ(model.messageText(), before);
}

TEST_F(AppModelRuleTest, VolumeReportsConfirmOnlyAfterAFirstSample) {
    struct Case {
        std::vector<SystemVolumeSource> sources;
        bool remotePresent;
        VolumeVerification expected;
    };
    using S = SystemVolumeSource;
    // The first report only sets a starting point, whatever its source: a single external one
    // leaves the check pending and a second confirms it. Changes made by the app or caused by
    // another output device don't count, and without a remote even an initial and an external
    // report leave it pending.
    const Case cases[] = {
        {{S::external}, true, VolumeVerification::pending},
        {{S::external, S::external}, true, VolumeVerification::confirmed},
        {{S::initial, S::external}, true, VolumeVerification::confirmed},
        {{S::initial, S::appInitiated, S::outputDeviceChanged}, true, VolumeVerification::pending},
        {{S::initial, S::external}, false, VolumeVerification::pending},
    };
    for (const Case &c : cases) {
        kt::ModelHarness harness;
        AppModel &model = harness.make();
        if (c.remotePresent) {
            model.receiveRemoteStatus(statusWith(1, false));
        } else {
            model.confirmSystemConnection();   // a hand confirmation is no remote
        }
        // The level is 0.5 each time, so the source and order of the reports decide, not a
        // difference between two levels.
        for (S source : c.sources) model.receiveSystemVolume(0.5, source);
        EXPECT_EQ(model.volumeVerification(), c.expected);
        // The preview follows the reports even in the rows where they confirm nothing.
        EXPECT_EQ(model.volumePreviewLevel(), 0.5);
    }
}

TEST_F(AppModelRuleTest, InternalShortcutConflictNamesTheOtherButton) {
    kt::ModelHarness harness;
    AppConfiguration configuration;
    const KeyboardShortcut shortcut{0x01, ShortcutModifiers::command, "⌘S"};
    // Both cells hold the shortcut from the beginning. The conflict below must name back's double
    // click and not mute's click, the cell being recorded.
    configuration.setAction(MappingAction::shortcut(shortcut), RemoteButton::back, ButtonGesture::doubleClick);
    configuration.setAction(MappingAction::shortcut(shortcut), RemoteButton::mute, ButtonGesture::click);
    AppModel &model = activeModel(harness, configuration);

    model.setSelectedButton(RemoteButton::mute);
    model.beginRecording();
    harness.keySource.keyDown(0x01, platform::EventFlags::command, "s");
    ASSERT_TRUE(model.shortcutConflict());
    EXPECT_EQ(model.shortcutConflict()->owner, "Kestrovane");
    EXPECT_EQ(model.shortcutConflict()->detail, tr(msg("已用于", RemoteButton(RemoteButton::back).title(), "的",
                                                       ButtonGesture(ButtonGesture::doubleClick).title(),
                                                       "。保存后两处都会发送此按键。")));
    // The open conflict keeps the capture off although the key has already been pressed; it waits
    // for the user's decision.
    EXPECT_EQ(model.captureMode(), Mode::stopped);

    // Save anyway, with a save that fails: nothing stays pending and capture comes back.
    // A folder in the file's place makes the save fail, whoever runs the test.
    std::filesystem::remove(harness.configurationURL());
    // The file is removed first because a folder can't be created where a file already has the
    // name. The inner folder keeps the outer one from being empty.
    std::filesystem::create_directories(harness.configurationURL() / "blocker");
    model.savePendingShortcut();
    harness.settle();
    ASSERT_TRUE(model.storageErrorText());
    // Compares the untranslated key with its placeholder, so the test doesn't depend on the
    // system's wording of the error.
    EXPECT_EQ(model.storageErrorText()->key(), "配置保存失败：{0}");
    EXPECT_FALSE(model.pendingShortcut());
    EXPECT_FALSE(model.shortcutConflict());
    EXPECT_EQ(model.captureMode(), Mode::mapping);

    // Recording the same shortcut for the cell that already has it is no conflict.
    kt::ModelHarness other;
    AppConfiguration backOnly;
    backOnly.setAction(MappingAction::shortcut(shortcut), RemoteButton::back, ButtonGesture::doubleClick);
    AppModel &again = activeModel(other, backOnly);
    again.setSelectedButton(RemoteButton::back);
    // Recording goes to the selected gesture's cell, so double click must be chosen first;
    // otherwise the key would be checked against another cell and back's own double click would be
    // a conflict.
    again.selectGesture(ButtonGesture::doubleClick);
    again.beginRecording();
    other.keySource.keyDown(0x01, platform::EventFlags::command, "s");
    EXPECT_FALSE(again.shortcutConflict());
    // With no conflict to settle, the key press itself ends the recording, with no separate save
    // call.
    EXPECT_FALSE(again.isRecording());
    EXPECT_EQ(again.runningConfiguration().configuredAction(RemoteButton::back, ButtonGesture::doubleClick).keyboardShortcut()->keyCode, 0x01);
}

TEST_F(AppModelRuleTest, RecordingAsksForTheDesktopsShortcutsBeforeTheCheck) {
    kt::ModelHarness harness;
    // An enabled desktop shortcut with the same key code, 0x01, and the modifier value that
    // corresponds to the command flag of the key press below.
    harness.systemShortcuts.hotKeys = {{{"kHISymbolicHotKeyEnabled", true},
                                        {"kHISymbolicHotKeyCode", 0x01},
                                        {"kHISymbolicHotKeyModifiers", 0x100}}};
    AppModel &model = activeModel(harness, AppConfiguration{});
    model.setSelectedButton(RemoteButton::mute);
    model.beginRecording();
    // Asked as recording starts, so a source that reads in the background is fresh in time.
    EXPECT_EQ(harness.systemShortcuts.reads, 1);
    harness.keySource.keyDown(0x01, platform::EventFlags::command, "s");
    // The second read belongs to the check made when the key arrives, so a desktop shortcut
    // changed since the recording began is still noticed.
    EXPECT_EQ(harness.systemShortcuts.reads, 2);
    ASSERT_TRUE(model.shortcutConflict());
    // The app's own name marks a clash between two of its buttons; another owner shows that this
    // one came from the desktop's list.
    EXPECT_NE(model.shortcutConflict()->owner, "Kestrovane");
}

// Installed presets are split into a short primary list and the rest. The rows show how the saved
// visible list, the selection and the built-in order share the two primary places.
TEST_F(AppModelRuleTest, PrimaryVoicePresets) {
    using P = VoiceShortcutPreset;
    struct Case {
        std::set<VoiceShortcutPreset> installed;
        std::optional<std::vector<std::string>> visible;
        std::optional<std::string> selected;
        std::vector<VoiceShortcutPreset> primary;
        std::vector<VoiceShortcutPreset> more;
    };
    const std::set<VoiceShortcutPreset> all{P::doubao, P::wisprFlow, P::superwhisper, P::codex};
    // With all four installed and nothing saved, wisprFlow and doubao come first. Selecting
    // superwhisper gives it the first place and keeps doubao, so wisprFlow moves to the rest. A
    // visible list of codex and an unknown ID keeps codex and fills the second place with
    // wisprFlow. A visible preset that isn't installed is dropped, as in the last row.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, {}, {}},
        {all, std::nullopt, std::nullopt, {P::wisprFlow, P::doubao}, {P::superwhisper, P::codex}},
        {all, std::nullopt, "com.superduper.superwhisper", {P::superwhisper, P::doubao}, {P::wisprFlow, P::codex}},
        {all, std::vector<std::string>{"com.openai.codex", "unknown"}, std::nullopt, {P::codex, P::wisprFlow},
         {P::doubao, P::superwhisper}},
        {{P::codex}, std::nullopt, std::nullopt, {P::codex}, {}},
        {{P::doubao, P::codex}, std::vector<std::string>{"com.electron.wispr-flow"}, "com.openai.codex",
         {P::doubao, P::codex}, {}},
    };
    for (const Case &c : cases) {
        kt::ModelHarness harness;
        // Set before make(), so the model finds these apps from the start.
        harness.installedVoiceApps = c.installed;
        AppConfiguration configuration;
        configuration.visibleVoicePresetIDs = c.visible;
        configuration.selectedVoicePresetID = c.selected;
        ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
        AppModel &model = harness.make();
        EXPECT_EQ(model.primaryVoicePresets(), c.primary);
        EXPECT_EQ(model.moreVoicePresets(), c.more);
    }
}

TEST_F(AppModelRuleTest, SelectingAPresetOutsideThePrimaryListTakesTheSelectionsPlace) {
    kt::ModelHarness harness;
    harness.installedVoiceApps = {VoiceShortcutPreset::doubao, VoiceShortcutPreset::wisprFlow,
                                  VoiceShortcutPreset::superwhisper, VoiceShortcutPreset::codex};
    AppConfiguration configuration;
    // With this selection the primary list is superwhisper and doubao, as the table above shows,
    // so codex begins among the rest.
    configuration.selectedVoicePresetID = "com.superduper.superwhisper";
    ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    AppModel &model = harness.make();
    model.selectVoicePreset(VoiceShortcutPreset::codex);
    harness.settle();
    const AppConfiguration saved = *ConfigurationStore(harness.configurationURL()).load();
    // Codex takes superwhisper's first place and doubao keeps the second. The list is saved, so
    // the choice stays visible later.
    EXPECT_EQ(saved.visibleVoicePresetIDs,
              (std::vector<std::string>{"com.openai.codex", "com.bytedance.inputmethod.doubaoime"}));
    EXPECT_EQ(saved.selectedVoicePresetID, "com.openai.codex");
    EXPECT_EQ(saved.configuredAction(RemoteButton::siri, ButtonGesture::click), MappingAction::none());
    // A configuration with no preset selected counts as able to receive input; the unknown ID
    // further down doesn't.
    EXPECT_TRUE(model.voicePresetCanReceiveInput(AppConfiguration{}));

    // Superwhisper was installed when the model was made, so the refusal shows that the model
    // checks again at the time of selection.
    harness.installedVoiceApps.erase(VoiceShortcutPreset::superwhisper);
    model.selectVoicePreset(VoiceShortcutPreset::superwhisper);   // not installed: ignored
    EXPECT_EQ(model.draft().selectedVoicePresetID, "com.openai.codex");
    AppConfiguration unknown;
    unknown.selectedVoicePresetID = "org.example.dictation";
    EXPECT_FALSE(model.voicePresetCanReceiveInput(unknown));
}

TEST_F(AppModelRuleTest, TVClickMigrationRunsOnce) {
    kt::ModelHarness harness;
    AppConfiguration configuration;
    // An explicit "none" for the TV button is what the migration looks for; it becomes a left
    // click.
    configuration.globalMappings[RemoteButton::tv] = MappingAction::none();
    ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    harness.make();
    // Read without settling first: the migration has already written the file by the time make()
    // returns.
    EXPECT_EQ(ConfigurationStore(harness.configurationURL()).load()->globalMappings.at(RemoteButton::tv),
              MappingAction::mouseClick(MouseButton::left));
    EXPECT_EQ(harness.defaults.boolValue(AppModel::migrationFlagKey), true);

    // Puts the old configuration back over the migrated file. The flag is now set, so the reload
    // must leave "none" alone, as a choice the user may have made since.
    ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    harness.model->loadConfiguration();
    EXPECT_EQ(harness.model->runningConfiguration().globalMappings.at(RemoteButton::tv), MappingAction::none());
}

TEST_F(AppModelRuleTest, MouseSettingsOutOfRangeChangeNothing) {
    kt::ModelHarness harness;
    AppModel &model = harness.make();
    RemoteMouseSettings fast;
    // 1.2 lies above the accepted range.
    fast.trackingSpeed = 1.2;
    model.updateMouseSettings(fast);
    RemoteMouseSettings notANumber;
    // NaN needs a row of its own because every ordered comparison with it is false: a check that
    // only looks for values below the minimum or above the maximum would let it through.
    notANumber.scrollSpeed = std::nan("");
    model.updateMouseSettings(notANumber);
    EXPECT_FALSE(model.draft().mouseSettings);
    EXPECT_FALSE(std::filesystem::exists(harness.configurationURL()));

    RemoteMouseSettings slow;
    // A valid value after the two refused ones: it is stored and saved, so the refusals left
    // nothing behind that blocks later changes.
    slow.trackingSpeed = 0.1;
    model.updateMouseSettings(slow);
    harness.settle();
    EXPECT_EQ(ConfigurationStore(harness.configurationURL()).load()->mouseSettings, slow);
}

TEST_F(AppModelRuleTest, PollsKeepToTheMonotonicClock) {
    kt::ModelHarness harness;
    AppModel &model = harness.make();
    model.start();
    // One entry per query, so the size of this list counts how often the model has asked.
    ASSERT_EQ(harness.bluetoothRunners.size(), 1u);
    harness.answerBluetooth(kt::ModelHarness::bluetoothReport({}));

    // In the background one query per 30 s, whatever the wall clock does.
    harness.clock.jumpWallClock(-3600);
    // 27 s is short of the interval, and the 3 s that follow make it exactly 30.
    harness.scheduler.advance(27);
    EXPECT_EQ(harness.bluetoothRunners.size(), 1u);
    harness.scheduler.advance(3);
    EXPECT_EQ(harness.bluetoothRunners.size(), 2u);
    harness.answerBluetooth(kt::ModelHarness::bluetoothReport({}));

    // In front every 3 s; becoming active asks at once.
    model.applicationDidBecomeActive();
    // Asked without any scheduler time passing, although the last background query was only just
    // answered.
    EXPECT_EQ(harness.bluetoothRunners.size(), 3u);
    harness.answerBluetooth(kt::ModelHarness::bluetoothReport({}));
    harness.scheduler.advance(3);
    EXPECT_EQ(harness.bluetoothRunners.size(), 4u);
}

TEST_F(AppModelRuleTest, TouchRetriesWaitFiveSecondsOnTheMonotonicClock) {
    kt::ModelHarness harness;
    AppConfiguration configuration;
    configuration.completedSetup = true;
    ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    auto remote = harness.connectRemote();
    AppModel &model = harness.make();
    // Fails the next start only; the false marks the failure as one that may pass, so a retry is
    // allowed.
    harness.touch->nextError = std::make_shared<kt::FakeRemoteTouchInput::Error>(msg("未连接遥控器"), false);
    model.start();
    // The failed attempt is counted too, so a size of 1 means tried once, not running.
    ASSERT_EQ(harness.touch->starts.size(), 1u);
    EXPECT_TRUE(model.mouseInputError());

    harness.clock.jumpWallClock(-3600);
    harness.scheduler.advance(4);
    // Called by hand to give the model an occasion to retry. At 4 s it must decline; at 4 + 1 = 5
    // s it tries again, and the success clears the error.
    model.syncCapture();
    EXPECT_EQ(harness.touch->starts.size(), 1u);
    harness.scheduler.advance(1);
    model.syncCapture();
    EXPECT_EQ(harness.touch->starts.size(), 2u);
    EXPECT_FALSE(model.mouseInputError());
}

TEST_F(AppModelRuleTest, APermanentTouchFailureIsNeverRetried) {
    kt::ModelHarness harness;
    AppConfiguration configuration;
    configuration.completedSetup = true;
    ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    harness.connectRemote();
    AppModel &model = harness.make();
    // The same error as in the test above, but with true, which marks it as permanent.
    harness.touch->nextError = std::make_shared<kt::FakeRemoteTouchInput::Error>(msg("未连接遥控器"), true);
    model.start();
    // Twice the 5 s wait, so a retry held back only by time would have happened by now.
    harness.scheduler.advance(10);
    model.syncCapture();
    EXPECT_EQ(harness.touch->starts.size(), 1u);
}

} // namespace
