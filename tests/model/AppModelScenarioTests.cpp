// Whole scenarios through the real services over the fake platform: the remote's HID values go
// in at the fake HID layer, events come out at the fake poster.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/ConfigurationStore.h"
#include "support/ModelHarness.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;
using platform::MouseEventType;

namespace {

constexpr uint32_t kConsumer = 0x0C;
constexpr uint32_t kSiri = 0x04;
constexpr uint32_t kBack = 0x40;
constexpr uint32_t kTV = 0x60;
constexpr uint32_t kPlayPause = 0xCD;
constexpr uint32_t kVolumeUp = 0xE9;
constexpr uint16_t kKeyS = 0x01;
constexpr uint16_t kRightCommand = 0x36;

class AppModelScenarioTest : public ::testing::Test {
protected:
    AppModelScenarioTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }

    void writeConfiguration(const AppConfiguration &configuration) {
        ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    }

    // A finished setup, a connected remote, mapping running.
    AppModel &mappedModel(AppConfiguration configuration = {}) {
        configuration.completedSetup = true;
        configuration.setupVolumeVerification = VolumeVerification::confirmed;
        writeConfiguration(configuration);
        remote = harness.connectRemote();
        AppModel &model = harness.make();
        model.start();
        return model;
    }

    void press(uint32_t usage) { remote->sendUsage(kConsumer, usage, 1); }
    void release(uint32_t usage) { remote->sendUsage(kConsumer, usage, 0); }
    void click(uint32_t usage) {
        press(usage);
        harness.scheduler.advance(0.05);
        release(usage);
    }

    std::vector<platform::MouseEvent> mouse(MouseEventType type) const {
        std::vector<platform::MouseEvent> found;
        for (const auto &event : harness.poster.mouseEvents()) {
            if (event.type == type) found.push_back(event);
        }
        return found;
    }

    kt::ModelHarness harness;
    std::shared_ptr<kt::FakeHidDevice> remote;
};

TEST_F(AppModelScenarioTest, FirstRunFromNoFileToAFinishedSetup) {
    remote = harness.connectRemote();
    AppModel &model = harness.make();
    model.start();
    EXPECT_EQ(model.step(), SetupStep::connection);
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::stopped);   // nothing counts as connected yet

    // The Bluetooth report shows the remote: the volume check starts with capture shared.
    ASSERT_TRUE(harness.answerBluetooth(kt::ModelHarness::bluetoothReport({{"Siri Remote", "AA:BB:CC:DD:EE:FF"}})));
    ASSERT_TRUE(model.bluetooth());
    EXPECT_EQ(model.connectionStage(), ConnectionStage::verifying);
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::monitoring);
    EXPECT_EQ(model.remoteStatus().interfaceCount, 1);
    EXPECT_FALSE(remote->isSeized());
    EXPECT_EQ(model.deviceHistory().recentIDs, std::vector<std::string>{"AA:BB:CC:DD:EE:FF"});

    click(kVolumeUp);
    EXPECT_EQ(model.volumeVerification(), VolumeVerification::confirmed);
    EXPECT_EQ(model.messageText(), msg("已检测到实体音量按键响应，验证通过"));
    EXPECT_EQ(model.connectionStage(), ConnectionStage::verified);

    model.navigate(SetupStep::mapping);
    EXPECT_EQ(model.step(), SetupStep::mapping);
    harness.settle();
    EXPECT_EQ(ConfigurationStore(harness.configurationURL()).load()->setupVolumeVerification,
              VolumeVerification::confirmed);
    EXPECT_EQ(model.footerMessage(), tr(msg("请按返回键验证输入")));

    model.finishSetup();   // not yet: Back was not pressed
    EXPECT_EQ(model.messageText(), msg("请连接遥控器、授予两项权限并按返回键验证后再完成设置"));

    click(kBack);
    EXPECT_TRUE(model.inputVerified());
    EXPECT_EQ(model.messageText(), msg("已收到返回键，可以继续配置"));
    EXPECT_TRUE(harness.poster.posted.empty());   // shared capture: the desktop handles Back

    model.finishSetup();
    harness.settle();   // setup is finished once the file says so
    EXPECT_EQ(model.messageText(), msg("设置已完成"));
    EXPECT_TRUE(model.runningConfiguration().completedSetup);
    EXPECT_TRUE(ConfigurationStore(harness.configurationURL()).load()->completedSetup);
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::mapping);
    EXPECT_TRUE(remote->isSeized());
    EXPECT_TRUE(model.remoteStatus().isExclusive);
}

TEST_F(AppModelScenarioTest, BackDoubleClickPostsARightClick) {
    AppModel &model = mappedModel();
    model.setSecondaryClick(ButtonGesture::doubleClick);
    ASSERT_EQ(model.secondaryClickGesture(), ButtonGesture::doubleClick);
    harness.poster.clearRecord();

    click(kBack);
    harness.scheduler.advance(0.1);
    click(kBack);
    const auto downs = mouse(MouseEventType::rightMouseDown);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(mouse(MouseEventType::rightMouseUp).size(), 1u);
    EXPECT_EQ(model.lastRecognizedGesture(), (ButtonGestureEvent{RemoteButton::back, ButtonGesture::doubleClick}));

    // A single click waits out the double-click interval, then sends Escape (no mouse event).
    harness.poster.clearRecord();
    click(kBack);
    EXPECT_TRUE(harness.poster.posted.empty());
    harness.scheduler.advance(0.3);
    EXPECT_TRUE(mouse(MouseEventType::rightMouseDown).empty());
    EXPECT_FALSE(harness.poster.keyboardEvents().empty());
}

// The express lane: a capture reader puts a press's output out itself from the plan the model
// published; the model then does everything else for that press but never posts it again.
TEST_F(AppModelScenarioTest, AnExpressedPressIsPostedOnceAndThePlanFollowsTheModel) {
    using Edge = platform::InputExpressLane::Edge;
    const Edge backPressed{{kConsumer, kBack}, true};
    AppConfiguration configuration;
    configuration.setAction(MappingAction::shortcut({kKeyS, {}, "S"}), RemoteButton::back, ButtonGesture::click);
    configuration.setAction(MappingAction::none(), RemoteButton::back, ButtonGesture::doubleClick);
    configuration.setAction(MappingAction::none(), RemoteButton::back, ButtonGesture::hold);
    configuration.setAction(MappingAction::shortcut({kKeyS, ShortcutModifiers::command, "⌘S"}), RemoteButton::playPause,
                            ButtonGesture::click);
    AppModel &model = mappedModel(configuration);
    harness.poster.takesTapsFromAnyThread = true;
    harness.poster.clearRecord();
    platform::InputExpressLane &lane = *model.expressLane();
    auto entry = [&](uint32_t page, uint32_t usage) -> const platform::InputExpressLane::Entry * {
        auto plan = lane.plan();
        if (!plan) return nullptr;
        for (const auto &e : *plan) {
            if (e.usagePage == page && e.usage == usage) return &e;
        }
        return nullptr;
    };
    const std::vector<platform::InputEvent> tapS{platform::KeyboardEvent{kKeyS, true, 0, false},
                                                 platform::KeyboardEvent{kKeyS, false, 0, false}};
    ASSERT_NE(lane.plan(), nullptr);
    // Back under each usage a remote may report it as; not the Siri button, nor a shortcut whose
    // output depends on the modifiers held.
    for (auto [page, usage] : {std::pair{kConsumer, kBack}, {kConsumer, 0x224u}, {0x01u, 0x86u}}) {
        ASSERT_NE(entry(page, usage), nullptr) << usage;
        EXPECT_EQ(entry(page, usage)->output, tapS);
    }
    EXPECT_EQ(entry(kConsumer, kSiri), nullptr);
    EXPECT_EQ(entry(kConsumer, kPlayPause), nullptr);
    EXPECT_TRUE(entry(kConsumer, kBack)->handInLater);

    const Edge backReleased{{kConsumer, kBack}, false};
    // The reader's press: out at once, then handled by the model without a second post. While the
    // model takes in a pair of an expressed press and its release, the plan stays up: the reader
    // may put out the next press meanwhile.
    ASSERT_TRUE(lane.arrive(backPressed).expressed);
    EXPECT_EQ(harness.poster.tapsFromAnyThread, tapS);
    EXPECT_TRUE(lane.arrive(backReleased).handInLater);
    const uint64_t sequence = model.inputSequence();
    remote->sendUsage(kConsumer, kBack, 1, true);
    EXPECT_TRUE(harness.poster.posted.empty());
    EXPECT_EQ(model.inputSequence(), sequence + 1);
    EXPECT_EQ(model.lastRecognizedGesture(), (ButtonGestureEvent{RemoteButton::back, ButtonGesture::click}));
    EXPECT_TRUE(lane.arrive(backPressed).expressed);
    EXPECT_TRUE(lane.arrive(backReleased).handInLater);
    remote->sendUsage(kConsumer, kBack, 0);
    remote->sendUsage(kConsumer, kBack, 1, true);
    remote->sendUsage(kConsumer, kBack, 0);
    lane.settle(4, 4);
    EXPECT_TRUE(harness.poster.posted.empty());
    EXPECT_EQ(harness.poster.tapsFromAnyThread.size(), 2 * tapS.size());
    EXPECT_EQ(model.inputSequence(), sequence + 2);
    EXPECT_EQ(lane.pending(), 0u);

    // An expressed press held with its release not in (the key repeats, or the release is lost):
    // the plan stands for after that release, so the next press takes the model's road.
    ASSERT_TRUE(lane.arrive(backPressed).expressed);
    remote->sendUsage(kConsumer, kBack, 1, true);
    EXPECT_FALSE(lane.arrive(std::nullopt).expressed);   // a repeat
    lane.settle(2, 1);
    ASSERT_NE(lane.plan(), nullptr);
    EXPECT_FALSE(lane.arrive(backPressed).expressed);
    remote->sendUsage(kConsumer, kBack, 0);
    lane.settle(1);
    ASSERT_NE(lane.plan(), nullptr);
    EXPECT_EQ(lane.pending(), 0u);
    EXPECT_EQ(harness.poster.tapsFromAnyThread.size(), 3 * tapS.size());

    // A press the lane did not take is posted by the model as before.
    click(kBack);
    EXPECT_EQ(harness.poster.keyboardEvents().size(), 2u);

    // Whatever changes what a press does withdraws the plan or changes it.
    model.setPaused(true);
    EXPECT_EQ(lane.plan(), nullptr);
    EXPECT_FALSE(lane.arrive(backPressed).expressed);
    lane.settle(1);
    model.setPaused(false);
    ASSERT_NE(entry(kConsumer, kBack), nullptr);
    model.setSecondaryClick(ButtonGesture::doubleClick);   // Back now waits for a second press
    EXPECT_EQ(entry(kConsumer, kBack), nullptr);
}

TEST_F(AppModelScenarioTest, AProfileShortcutIsPostedOnceItsApplicationIsInFront) {
    AppConfiguration configuration;
    const KeyboardShortcut save{kKeyS, ShortcutModifiers::command, "⌘S"};
    configuration.profiles.push_back(
        AppProfile{"org.gnome.TextEditor", "Text Editor", {{RemoteButton::playPause, MappingAction::shortcut(save)}}});
    AppModel &model = mappedModel(configuration);

    // Another application: play/pause keeps its own meaning and passes through to the desktop.
    click(kPlayPause);
    EXPECT_TRUE(harness.poster.keyboardEvents().empty());

    harness.workspace.activate(platform::RunningApplication{"org.gnome.TextEditor", "Text Editor"});
    EXPECT_EQ(model.foregroundApp().bundleID, "org.gnome.TextEditor");
    click(kPlayPause);
    auto keys = harness.poster.keyboardEvents();
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const auto &e) { return e.keyCode == kKeyS && e.isDown; }));
    ASSERT_TRUE(model.lastInputEvent());
    EXPECT_EQ(model.lastInputEvent()->kind, AppModel::InputDescription::Kind::gesture);
    EXPECT_EQ(model.lastInputEvent()->applicationName, "Text Editor");
}

TEST_F(AppModelScenarioTest, SiriHeldWithAPresetHoldsPushToTalk) {
    harness.installedVoiceApps = {VoiceShortcutPreset::superwhisper};
    harness.runningVoiceApps = {VoiceShortcutPreset::superwhisper};
    AppModel &model = mappedModel();
    model.selectVoicePreset(VoiceShortcutPreset::superwhisper);
    ASSERT_EQ(model.runningConfiguration().selectedVoicePresetID, "com.superduper.superwhisper");
    harness.poster.clearRecord();

    press(kSiri);
    auto keys = harness.poster.keyboardEvents();
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(std::all_of(keys.begin(), keys.end(), [](const auto &e) { return e.isDown; }));
    EXPECT_EQ(keys.back().keyCode, kRightCommand);
    harness.scheduler.advance(2.0);   // held: nothing more, no hold gesture for Siri
    EXPECT_EQ(harness.poster.keyboardEvents().size(), keys.size());

    harness.poster.clearRecord();
    release(kSiri);
    keys = harness.poster.keyboardEvents();
    ASSERT_FALSE(keys.empty());
    EXPECT_FALSE(keys.back().isDown);
    EXPECT_EQ(keys.back().keyCode, kRightCommand);

    // Not running: the press is handled as "none" and nothing is posted.
    harness.runningVoiceApps.clear();
    harness.poster.clearRecord();
    press(kSiri);
    release(kSiri);
    EXPECT_TRUE(harness.poster.keyboardEvents().empty());
    EXPECT_EQ(model.voiceAppLaunchReminder(), msg("请先启动 ", std::string("Superwhisper"), "，再按住遥控器 Siri 键说话。"));
}

TEST_F(AppModelScenarioTest, HoldingTVWhilePausedResumes) {
    AppModel &model = mappedModel();
    std::vector<bool> reported;
    model.onMappingStateChanged = [&](bool paused) { reported.push_back(paused); };
    model.setPaused(true);
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::monitoring);
    EXPECT_FALSE(remote->isSeized());

    press(kTV);   // released too early: nothing
    harness.scheduler.advance(0.4);
    release(kTV);
    harness.scheduler.advance(1.0);
    EXPECT_TRUE(model.isPaused());

    press(kTV);
    harness.scheduler.advance(0.5);
    EXPECT_FALSE(model.isPaused());
    EXPECT_EQ(model.messageText(), msg("映射已恢复"));
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::mapping);
    harness.settle();
    EXPECT_FALSE(ConfigurationStore(harness.configurationURL()).load()->isPaused);
    release(kTV);
}

TEST_F(AppModelScenarioTest, SleepReleasesEverythingAndWakeReattaches) {
    harness.installedVoiceApps = {VoiceShortcutPreset::superwhisper};
    harness.runningVoiceApps = {VoiceShortcutPreset::superwhisper};
    AppModel &model = mappedModel();
    model.selectVoicePreset(VoiceShortcutPreset::superwhisper);
    press(kSiri);
    ASSERT_TRUE(model.pressedButtons().contains(RemoteButton::siri));
    harness.poster.clearRecord();

    harness.sleepNotifier.willSleep();
    EXPECT_TRUE(model.isAsleep());
    EXPECT_TRUE(model.pressedButtons().empty());
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::stopped);
    EXPECT_FALSE(remote->isOpen());
    auto keys = harness.poster.keyboardEvents();
    ASSERT_FALSE(keys.empty());   // the held push-to-talk key went up
    EXPECT_FALSE(keys.back().isDown);

    harness.sleepNotifier.didWake();
    EXPECT_FALSE(model.isAsleep());
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::mapping);
    EXPECT_TRUE(remote->isSeized());
    EXPECT_EQ(model.remoteStatus().interfaceCount, 1);
}

TEST_F(AppModelScenarioTest, TouchFramesMoveAndClickThePointer) {
    AppConfiguration configuration;
    RemoteMouseSettings settings;
    settings.tapToClick = true;
    configuration.mouseSettings = settings;
    AppModel &model = mappedModel(configuration);
    ASSERT_EQ(harness.touch->starts.size(), 1u);
    EXPECT_EQ(harness.touch->starts[0], *model.remoteService().selectedPhysicalID());

    auto frame = [&](double t, std::vector<RemoteTouchPoint> contacts) {
        RemoteTouchFrame touch;
        touch.deviceID = 7;
        touch.generation = SiriRemoteIdentity::Generation::second;
        touch.timestamp = t;
        touch.contacts = std::move(contacts);
        touch.identity = RemoteTouchDeviceIdentity{1, 0x4C, 0x314, SiriRemoteIdentity::Generation::second};
        ASSERT_TRUE(harness.touch->emit(touch));
        harness.scheduler.runPosted();
    };
    frame(10.00, {{1, 0.50, 0.50}});
    frame(10.02, {{1, 0.55, 0.52}});
    frame(10.04, {{1, 0.60, 0.54}});
    EXPECT_FALSE(mouse(MouseEventType::mouseMoved).empty());
    ASSERT_TRUE(model.touchPosition());
    EXPECT_DOUBLE_EQ(model.touchPosition()->x, 0.60);
    frame(10.06, {});
    EXPECT_FALSE(model.touchPosition());

    harness.poster.clearRecord();
    frame(11.00, {{2, 0.50, 0.50}});
    frame(11.05, {});
    EXPECT_EQ(mouse(MouseEventType::leftMouseDown).size(), 1u);
    EXPECT_EQ(mouse(MouseEventType::leftMouseUp).size(), 1u);

    // Pausing leaves the pointer alone: the touch service stops.
    model.setPaused(true);
    EXPECT_FALSE(model.touchService().isRunning());
    EXPECT_EQ(harness.touch->starts.size(), 1u);
}

TEST_F(AppModelScenarioTest, ACorruptConfigurationIsKeptUntilItIsFixedAndReloaded) {
    const std::string corrupt = R"({"schemaVersion": 1, "completedSetup": tru)";
    harness.folder.write("config/configuration.json", corrupt);
    AppModel &model = harness.make();
    model.start();
    ASSERT_TRUE(model.storageErrorText());
    EXPECT_EQ(model.storageErrorText()->key(), "配置读取失败，原文件已保留：{0}");
    EXPECT_EQ(model.draft(), AppConfiguration{});

    model.confirmSystemConnection();
    model.setPaused(true);
    model.updateMouseSettings(RemoteMouseSettings{});
    EXPECT_EQ(model.messageText(), msg("原配置读取失败，已保留原文件；请修复文件后重新读取"));
    EXPECT_FALSE(model.saveDraft(true));
    EXPECT_EQ(kt::TemporaryDirectory::read(harness.configurationURL()), corrupt);
    EXPECT_EQ(model.footerMessage(), tr(msg("请先处理上方的配置问题")));

    AppConfiguration fixed;
    fixed.completedSetup = true;
    writeConfiguration(fixed);
    model.loadConfiguration();
    EXPECT_FALSE(model.storageErrorText());
    EXPECT_EQ(model.messageText(), msg("配置已重新读取"));
    EXPECT_TRUE(model.runningConfiguration().completedSetup);
    EXPECT_TRUE(model.saveDraft(false));
}

} // namespace

namespace {

// Where the desktop can't see the remote (a seized node, or a remote read as raw reports), its media
// keys still do what the desktop would have done: posted once by the program, never twice, never lost.
TEST(AppModelMediaKeyTest, KeysTheDesktopCannotSeeArePostedOnce) {
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    struct Case {
        const char *name;
        bool rawReports;
        bool paused;
        bool setupDone;
        size_t posted;   // media key presses
    };
    const Case cases[] = {
        {"seized node, mapping", false, false, true, 1},
        {"shared node, paused: the desktop has it", false, true, true, 0},
        {"shared node, during setup: the desktop has it", false, false, false, 0},
        {"raw reports, mapping", true, false, true, 1},
        {"raw reports, paused", true, true, true, 1},
        {"raw reports, during setup", true, false, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::ModelHarness harness;
        AppConfiguration configuration;
        configuration.completedSetup = c.setupDone;
        configuration.setupVolumeVerification = VolumeVerification::confirmed;
        ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
        auto remote = harness.connectRemote();
        if (c.rawReports) remote->properties[std::string(platform::HidKeys::inputReachesSystem)] = int64_t{0};
        AppModel &model = harness.make();
        model.start();
        if (!c.setupDone) {
            ASSERT_TRUE(harness.answerBluetooth(kt::ModelHarness::bluetoothReport({{"Siri Remote", "AA:BB:CC:DD:EE:FF"}})));
            ASSERT_EQ(model.captureMode(), RemoteCaptureMode::monitoring);
        }
        if (c.paused) model.setPaused(true);
        harness.poster.clearRecord();

        for (uint32_t usage : {kVolumeUp, kPlayPause}) {
            remote->sendUsage(kConsumer, usage, 1);
            harness.scheduler.advance(0.05);
            remote->sendUsage(kConsumer, usage, 0);
            harness.scheduler.advance(0.5);
        }
        EXPECT_EQ(harness.poster.systemDefinedEvents().size(), 2 * 2 * c.posted);   // down and up, two keys
    }
}

} // namespace
