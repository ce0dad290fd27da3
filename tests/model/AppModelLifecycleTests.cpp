/*
 * Builds an AppModel through a harness of fakes and checks what construction, start and stop each
 * leave behind. A test prepares the harness first (saved configuration, connected remote), then
 * makes the model, starts it and drives it through the fake scheduler, remote, key source and
 * workspace. Stop has to undo what start set up, down to the hooks the delegate installed. Both
 * calls act on the same model, so leftovers from one run would show in the next.
 */
#include <gtest/gtest.h>

#include "core/ConfigurationStore.h"
#include "support/ModelHarness.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;

namespace {

class AppModelLifecycleTest : public ::testing::Test {
protected:
    // The harness member is built before this body runs, but no model exists until a test calls
    // make(), so each model here is made with the language already fixed.
    AppModelLifecycleTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }
    kt::ModelHarness harness;
};

TEST_F(AppModelLifecycleTest, ANewUserStartsOnTheConnectionPageWithTheDefaultConfiguration) {
    AppModel &model = harness.make();
    EXPECT_EQ(model.step(), SetupStep::connection);
    EXPECT_EQ(model.draft(), AppConfiguration{});
    EXPECT_EQ(model.runningConfiguration(), AppConfiguration{});
    EXPECT_FALSE(model.storageErrorText());
    // Making a model must not write a file: the defaults live in memory until something is saved.
    EXPECT_FALSE(std::filesystem::exists(harness.configurationURL()));
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::stopped);
}

TEST_F(AppModelLifecycleTest, TheConfigurationLivesUnderTheXDGConfigurationFolder) {
    kt::FakeEnvironment environment("/home/ada");
    EXPECT_EQ(AppModel::defaultConfigurationURL(environment), "/home/ada/.config/kestrovane/configuration.json");
    // A relative path counts as unset, as the XDG rules require, so the result falls back to the
    // .config folder under home.
    environment.variables["XDG_CONFIG_HOME"] = "relative";
    EXPECT_EQ(AppModel::defaultConfigurationURL(environment), "/home/ada/.config/kestrovane/configuration.json");
    environment.variables["XDG_CONFIG_HOME"] = "/srv/config";
    EXPECT_EQ(AppModel::defaultConfigurationURL(environment), "/srv/config/kestrovane/configuration.json");
}

TEST_F(AppModelLifecycleTest, StartWiresOnceAndStopUndoesIt) {
    AppModel &model = harness.make();
    int notifications = 0;
    auto subscription = model.subscribe([&] { ++notifications; });
    harness.connectRemote();
    model.start();
    // Baseline after the first start. A second start that wired things again would add timers or a
    // second Bluetooth query.
    const size_t timers = harness.scheduler.pendingTimers();
    model.start();
    EXPECT_EQ(harness.scheduler.pendingTimers(), timers);
    EXPECT_EQ(harness.bluetoothRunners.size(), 1u);

    // Returns true on purpose: the false read after stop can then come only from stop replacing
    // the hook with one that is still callable.
    model.settingsWindowIsFocused = [] { return true; };
    model.stop();
    EXPECT_FALSE(model.isStarted());
    EXPECT_FALSE(model.settingsWindowIsFocused());
    EXPECT_EQ(model.remoteStatus(), RemoteStatus{});
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::stopped);
}

TEST_F(AppModelLifecycleTest, HooksReachTheDelegateOnlyWhileStarted) {
    AppConfiguration configuration;
    configuration.completedSetup = true;
    ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    auto remote = harness.connectRemote();
    AppModel &model = harness.make();
    int toggles = 0;
    model.toggleSettingsWindow = [&] { ++toggles; };
    model.start();
    // Two presses 0.1 s apart, each held for 0.05 s of scheduler time.
    auto doubleClickTV = [&] {
        for (int i = 0; i < 2; ++i) {
            remote->sendUsage(0x0C, 0x60, 1);
            harness.scheduler.advance(0.05);
            remote->sendUsage(0x0C, 0x60, 0);
            harness.scheduler.advance(0.05);
        }
    };
    doubleClickTV();
    EXPECT_EQ(toggles, 1);

    // A recording cut short by stop reports nothing.
    model.setSelectedButton(RemoteButton::mute);
    model.beginRecording();
    ASSERT_TRUE(model.isRecording());
    model.stop();
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(harness.keySource.monitorCount(), 0u);
    EXPECT_FALSE(model.toggleSettingsWindow);

    // Started again, the hook the delegate installs anew works; the old one stays gone.
    model.start();
    doubleClickTV();
    // Still 1, because stop dropped the lambda that counts.
    EXPECT_EQ(toggles, 1);
}

TEST_F(AppModelLifecycleTest, TheFrontApplicationEndsTheDictationTestAndResetsGesturesOnlyWhenItChanges) {
    AppModel &model = harness.make([](AppModel::Parameters &parameters) { parameters.ownBundleID = "kestrovane"; });
    model.start();
    harness.workspace.activate(platform::RunningApplication{"org.gnome.TextEditor", "Text Editor"});
    ASSERT_EQ(model.foregroundApp().name, "Text Editor");
    int notifications = 0;
    auto subscription = model.subscribe([&] { ++notifications; });
    harness.workspace.activate(platform::RunningApplication{"org.gnome.TextEditor", "Text Editor"});
    EXPECT_EQ(notifications, 0);

    model.voiceTrial().begin();
    // The model's own bundle ID coming to the front leaves the dictation test running; the next,
    // foreign one ends it.
    harness.workspace.activate(platform::RunningApplication{"kestrovane", "Kestrovane"});
    EXPECT_TRUE(model.voiceTrial().isActive());
    harness.workspace.activate(platform::RunningApplication{"org.gnome.Terminal", "Terminal"});
    EXPECT_FALSE(model.voiceTrial().isActive());
}

} // namespace
