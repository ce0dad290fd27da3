// The voice applications' operations that the voice page calls.
#include <gtest/gtest.h>

#include "core/ConfigurationStore.h"
#include "support/ModelHarness.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;
using P = VoiceShortcutPreset;

namespace {

class AppModelVoiceTest : public ::testing::Test {
protected:
    AppModelVoiceTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }

    // A finished setup with mapping active and these applications installed and running.
    AppModel &model(std::set<VoiceShortcutPreset> installed) {
        harness.installedVoiceApps = installed;
        harness.runningVoiceApps = installed;
        AppConfiguration configuration;
        configuration.completedSetup = true;
        EXPECT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
        harness.connectRemote();
        AppModel &built = harness.make();
        built.start();
        return built;
    }

    kt::ModelHarness harness;
};

TEST_F(AppModelVoiceTest, ATestStartsOnlyForASavedPresetThatCanTakeInput) {
    AppModel &m = model({P::codex, P::superwhisper});
    m.selectVoicePreset(P::codex);
    EXPECT_FALSE(m.canStartVoiceTrial());   // Codex has no in-app test
    EXPECT_FALSE(m.beginVoiceTrial());

    m.selectVoicePreset(P::superwhisper);
    EXPECT_TRUE(m.canStartVoiceTrial());
    EXPECT_FALSE(m.beginVoiceTrial());   // started: the editor must take the focus, and there is none
    EXPECT_FALSE(m.voiceTrial().isActive());

    m.stop();
    EXPECT_FALSE(m.canStartVoiceTrial());   // no remote captured any more
}

TEST_F(AppModelVoiceTest, WisprFlowsKeysShowWithThisDesktopsNames) {
    harness.wisprFlowShortcut = KeyboardShortcut{49, ShortcutModifiers::command, "⌘ + Space"};
    AppModel &m = model({P::wisprFlow});
    EXPECT_EQ(m.voiceShortcutLabel(P::wisprFlow), "Super + Space");
}

TEST_F(AppModelVoiceTest, LabelsAndCodexShortcut) {
    harness.codexShortcut = CodexVoiceShortcut::available({0x31, ShortcutModifiers::control, "Ctrl+Space"});
    AppModel &m = model({P::codex, P::doubao});
    EXPECT_EQ(m.voiceShortcutLabel(P::codex), "Ctrl+Space");
    EXPECT_EQ(m.voiceShortcutLabel(P::wisprFlow), "未读取");
    EXPECT_EQ(m.voiceShortcutLabel(P::superwhisper), "右 Super");
    EXPECT_EQ(m.voiceShortcutLabel(P::doubao), "Fn");
    m.selectVoicePreset(P::codex);
    EXPECT_EQ(m.voiceAction(m.runningConfiguration()),
              MappingAction::pushToTalk({0x31, ShortcutModifiers::control, "Ctrl+Space"}));

    harness.installedVoiceApps = {P::doubao};   // Codex removed: the shortcut is no longer read
    m.refreshVoiceInstallations();
    EXPECT_EQ(m.codexVoiceShortcut(), CodexVoiceShortcut::unreadable());
    EXPECT_EQ(m.voiceAction(m.runningConfiguration()), MappingAction::none());
}

TEST_F(AppModelVoiceTest, StartingAndOpeningApplicationsReportFailures) {
    AppModel &m = model({P::doubao, P::superwhisper});
    m.selectVoicePreset(P::doubao);
    m.launchSelectedVoiceApp();   // an input method: nothing to start
    harness.scheduler.runPosted();
    EXPECT_TRUE(harness.openedApplications.empty());

    harness.runningVoiceApps.clear();
    harness.voiceApps.locations["com.superduper.superwhisper"] = "/Applications/superwhisper.app";
    m.selectVoicePreset(P::superwhisper);
    ASSERT_TRUE(m.voiceAppLaunchReminder());
    m.launchSelectedVoiceApp();
    harness.scheduler.runPosted();
    EXPECT_EQ(harness.openedApplications, std::vector<std::filesystem::path>{"/Applications/superwhisper.app"});
    EXPECT_EQ(m.messageText(), msg("无法启动 ", std::string("Superwhisper"), "，请手动打开。"));

    m.openCodexSettings();
    EXPECT_EQ(m.messageText(), msg("未找到 Codex，请先安装。"));
    EXPECT_TRUE(harness.workspace.openedURLs.empty());

    // Only the copy inside the system-wide input method carries the settings application.
    const std::filesystem::path settings =
        "/Library/Input Methods/DoubaoIme.app/Contents/Applications/DoubaoImeSettings.app";
    harness.voiceApps.identifiers[settings] = "com.bytedance.inputmethod.doubaoime.settings";
    harness.openApplicationSucceeds = true;
    m.setMessageText(std::nullopt);
    m.openVoiceSettings(P::doubao);
    harness.scheduler.runPosted();
    EXPECT_EQ(harness.openedApplications.back(), settings);
    EXPECT_FALSE(m.messageText());
    harness.voiceApps.identifiers.clear();
    m.openVoiceSettings(P::doubao);
    harness.scheduler.runPosted();
    EXPECT_EQ(m.messageText(), msg("无法打开语音应用设置，请从该应用的菜单打开设置。"));
}

TEST_F(AppModelVoiceTest, AnApplicationQuittingWhileSiriIsHeldReleasesPushToTalk) {
    AppModel &m = model({P::superwhisper});
    m.selectVoicePreset(P::superwhisper);
    m.receiveInput(RemoteButton::siri, ButtonTransition::pressed, true, harness.clock.uptime());
    ASSERT_FALSE(harness.poster.keyboardEvents().empty());
    harness.poster.clearRecord();

    harness.runningVoiceApps.clear();
    m.refreshVoiceInstallations();
    auto keys = harness.poster.keyboardEvents();
    ASSERT_FALSE(keys.empty());
    EXPECT_FALSE(keys.back().isDown);
}

} // namespace
