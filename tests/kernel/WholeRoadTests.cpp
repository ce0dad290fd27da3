// The whole road: a press on a uhid remote goes through the real capture over udev, the
// application model and its rules, and comes out as keys on the uinput keyboard's node. The
// rest of the platform (workspace, permissions, audio, Bluetooth) is the tests' fakes.
#include <gmock/gmock.h>

#include "kernel/support/ModelRoad.h"
#include "kernel/support/OutputDevices.h"
#include "kernel/support/RemoteCapture.h"

using namespace kestrovane;
using namespace kestrovane::kerneltest;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr uint16_t kConsumer = 0x0C, kPlayPause = 0xCD, kMicrophone = 0x04;
constexpr uint16_t kVirtualA = 0, kVirtualS = 1;

class WholeRoadTest : public ::testing::Test {
protected:
    // A finished setup with `configuration`, the model started over the real capture and output.
    AppModel &start(AppConfiguration configuration) {
        model = startModelOverKernel(fakes, output.poster, std::move(configuration));
        return *model;
    }

    // Runs the Qt loop (the capture's nodes) and the model's posted tasks until `done`.
    bool waitUntil(const std::function<bool()> &done) { return waitForModel(fakes, done); }

    bool mapped() {
        return waitUntil([&] { return model->captureMode() == RemoteCaptureMode::mapping && model->remoteStatus().isExclusive; });
    }

    // Press and release; the press is seen by the model before the release goes in.
    void click(uint16_t usage, RemoteButton button) {
        ASSERT_TRUE(remote.press(kConsumer, usage));
        ASSERT_TRUE(waitUntil([&] { return model->pressedButtons().contains(button); }));
        ASSERT_TRUE(remote.releaseAll(kConsumer, usage));
        ASSERT_TRUE(waitUntil([&] { return model->pressedButtons().empty(); }));
        fakes.scheduler.advance(AppModel::doubleClickInterval + 0.05);   // a click waits out a double
    }

    kestrovane::testing::ModelHarness fakes;   // its own model stays unbuilt
    OutputHarness output;
    std::unique_ptr<EvdevNode> keyboard = output.openKeyboard();
    UhidRemote remote{remoteModel("A1513")};
    std::unique_ptr<AppModel> model;
};

std::vector<KeyEdge> tap(uint16_t key, uint16_t modifier) {
    return {{modifier, 1}, {key, 1}, {key, 0}, {modifier, 0}};
}

TEST_F(WholeRoadTest, AMappedButtonPostsItsShortcut) {
    ASSERT_TRUE(keyboard);
    ASSERT_EQ(remote.waitForEventNodes().size(), 1u);
    AppConfiguration configuration;
    configuration.globalMappings[RemoteButton::playPause] =
        MappingAction::shortcut({kVirtualA, ShortcutModifiers::command, "⌘A"});
    start(configuration);
    ASSERT_TRUE(mapped());

    click(kPlayPause, RemoteButton::playPause);
    EXPECT_THAT(keyEdges(keyboard->readKeys(4)), ElementsAreArray(tap(KEY_A, KEY_LEFTMETA)));
}

TEST_F(WholeRoadTest, AProfileOfTheFrontApplicationWins) {
    ASSERT_TRUE(keyboard);
    ASSERT_EQ(remote.waitForEventNodes().size(), 1u);
    AppConfiguration configuration;
    configuration.globalMappings[RemoteButton::playPause] =
        MappingAction::shortcut({kVirtualA, ShortcutModifiers::command, "⌘A"});
    configuration.profiles.push_back(AppProfile{
        "org.gnome.TextEditor", "Text Editor",
        {{RemoteButton::playPause, MappingAction::shortcut({kVirtualS, ShortcutModifiers::control, "⌃S"})}}});
    start(configuration);
    ASSERT_TRUE(mapped());

    fakes.workspace.activate(platform::RunningApplication{"org.gnome.TextEditor", "Text Editor"});
    click(kPlayPause, RemoteButton::playPause);
    EXPECT_THAT(keyEdges(keyboard->readKeys(4)), ElementsAreArray(tap(KEY_S, KEY_LEFTCTRL)));

    fakes.workspace.activate(platform::RunningApplication{"org.gnome.Terminal", "Terminal"});
    click(kPlayPause, RemoteButton::playPause);
    EXPECT_THAT(keyEdges(keyboard->readKeys(4)), ElementsAreArray(tap(KEY_A, KEY_LEFTMETA)));
}

// Superwhisper's push-to-talk is the right Command key, held exactly as long as Siri is.
TEST_F(WholeRoadTest, SiriHoldsPushToTalkUntilReleased) {
    ASSERT_TRUE(keyboard);
    ASSERT_EQ(remote.waitForEventNodes().size(), 1u);
    fakes.installedVoiceApps = {VoiceShortcutPreset::superwhisper};
    fakes.runningVoiceApps = {VoiceShortcutPreset::superwhisper};
    AppModel &app = start(AppConfiguration{});
    app.selectVoicePreset(VoiceShortcutPreset::superwhisper);
    ASSERT_TRUE(mapped());

    ASSERT_TRUE(remote.press(kConsumer, kMicrophone));
    ASSERT_TRUE(waitUntil([&] { return app.pressedButtons().contains(RemoteButton::siri); }));
    EXPECT_THAT(keyEdges(keyboard->readKeys(1)), ElementsAreArray({KeyEdge{KEY_RIGHTMETA, 1}}));
    fakes.scheduler.advance(2.0);
    EXPECT_THAT(keyEdges(keyboard->readFor(100ms)), IsEmpty());
    EXPECT_THAT(keyboard->keysDown(), ElementsAreArray({KEY_RIGHTMETA}));

    ASSERT_TRUE(remote.releaseAll(kConsumer, kMicrophone));
    ASSERT_TRUE(waitUntil([&] { return app.pressedButtons().empty(); }));
    EXPECT_THAT(keyEdges(keyboard->readKeys(1)), ElementsAreArray({KeyEdge{KEY_RIGHTMETA, 0}}));
    EXPECT_THAT(keyboard->keysDown(), IsEmpty());
}

// A push-to-talk key must never stay down on the desktop. Each way a held Siri can end without
// its release reaching the model, the program itself sends the key's release: pausing mapping,
// the remote going away, and the shutdown that SIGTERM starts (the model stops).
class HeldPushToTalkTest : public WholeRoadTest {
protected:
    AppModel &holdSiri() {
        fakes.installedVoiceApps = {VoiceShortcutPreset::superwhisper};
        fakes.runningVoiceApps = {VoiceShortcutPreset::superwhisper};
        AppModel &app = start(AppConfiguration{});
        app.selectVoicePreset(VoiceShortcutPreset::superwhisper);
        EXPECT_TRUE(mapped());
        EXPECT_TRUE(remote.press(kConsumer, kMicrophone));
        EXPECT_TRUE(waitUntil([&] { return app.pressedButtons().contains(RemoteButton::siri); }));
        EXPECT_THAT(keyEdges(keyboard->readKeys(1)), ElementsAreArray({KeyEdge{KEY_RIGHTMETA, 1}}));
        EXPECT_THAT(keyboard->keysDown(), ElementsAreArray({KEY_RIGHTMETA}));
        return app;
    }
    void expectReleased() {
        EXPECT_THAT(keyEdges(keyboard->readKeys(1)), ElementsAreArray({KeyEdge{KEY_RIGHTMETA, 0}}));
        EXPECT_THAT(keyboard->keysDown(), IsEmpty());
    }
};

TEST_F(HeldPushToTalkTest, PausingMappingReleasesIt) {
    ASSERT_TRUE(keyboard);
    ASSERT_EQ(remote.waitForEventNodes().size(), 1u);
    AppModel &app = holdSiri();
    app.setPaused(true);
    expectReleased();
    // The remote's own release, now in a paused program, sends nothing more.
    ASSERT_TRUE(remote.releaseAll(kConsumer, kMicrophone));
    EXPECT_THAT(keyEdges(keyboard->readFor(100ms)), IsEmpty());
}

TEST_F(HeldPushToTalkTest, TheRemoteGoingAwayReleasesIt) {
    ASSERT_TRUE(keyboard);
    ASSERT_EQ(remote.waitForEventNodes().size(), 1u);
    holdSiri();
    remote.destroy();   // out of range, battery out, or unpaired: no release ever comes
    ASSERT_TRUE(waitUntil([&] { return !model->connected(); }));
    expectReleased();
}

TEST_F(HeldPushToTalkTest, StoppingTheProgramReleasesIt) {
    ASSERT_TRUE(keyboard);
    ASSERT_EQ(remote.waitForEventNodes().size(), 1u);
    holdSiri();
    model->stop();   // what SIGTERM leads to through the event loop
    expectReleased();
}

} // namespace
