#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <QProcess>
#include <QStandardPaths>

#include <pulse/def.h>
#include <pulse/volume.h>

#include "platform/linux/audio/PulseAudioSystem.h"
#include "platform/linux/audio/PulseVolume.h"
#include "support/FakeScheduler.h"
#include "support/QtEventLoop.h"

using namespace kestrovane::platform;
using namespace kestrovane::platform::pulse;

namespace {

TEST(PulseVolumeTest, ScalarIsTheSliderPositionClippedAtFullVolume) {
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_MUTED), 0.0f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_NORM), 1.0f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_NORM / 2), 0.5f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_NORM * 3 / 2), 1.0f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_MAX), 1.0f);
}

TEST(PulseVolumeTest, SinkIndexZeroIsARealDevice) {
    EXPECT_EQ(deviceOfSink(0), 1u);
    EXPECT_EQ(sinkOfDevice(1), 0u);
    EXPECT_EQ(sinkOfDevice(AudioSystem::noDevice), std::nullopt);
    EXPECT_EQ(deviceOfSink(PA_INVALID_INDEX), std::nullopt);
    EXPECT_EQ(sinkOfDevice(*deviceOfSink(41)), 41u);
}

TEST(PulseVolumeTest, OnlyChannelsWhoseVolumeMovedAreChanged) {
    using V = std::vector<uint32_t>;
    EXPECT_EQ(changedElements(V{100, 200}, V{100, 200}), V{});
    EXPECT_EQ(changedElements(V{100, 200}, V{100, 300}), V{2});
    EXPECT_EQ(changedElements(V{100, 200}, V{150, 250}), (V{1, 2}));
    EXPECT_EQ(changedElements(V{100}, V{100, 100}), V{2});
    EXPECT_EQ(changedElements(V{100, 100}, V{}), (V{1, 2}));
}

TEST(PulseAudioSystemTest, WithoutAServerThereIsNoDeviceAndNothingToObserve) {
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler(clock);
    const auto began = std::chrono::steady_clock::now();
    PulseAudioSystem audio(scheduler, 2.0, "unix:/nonexistent/kestrovane-test/pulse/native");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_FALSE(audio.isConnected());
    EXPECT_EQ(audio.defaultOutputDevice(), std::nullopt);
    EXPECT_FALSE(audio.hasVolume(1, 1));
    EXPECT_EQ(audio.observeDefaultOutputDevice([] {}), nullptr);
    EXPECT_EQ(audio.observeVolume(1, 1, [] {}), nullptr);
    scheduler.runPosted();
    EXPECT_EQ(audio.defaultOutputDevice(), std::nullopt);
}

TEST(PulseAudioSystemTest, ReadsTheDefaultSinkOfARealServer) {
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler(clock);
    PulseAudioSystem audio(scheduler, 2.0);
    if (!audio.isConnected()) GTEST_SKIP() << "no pulse server (PulseAudio or PipeWire) answers for this user";
    const auto device = audio.defaultOutputDevice();
    if (!device) GTEST_SKIP() << "the pulse server has no default sink";

    // A sink has its channels as elements 1..., and no device-wide element 0.
    EXPECT_FALSE(audio.hasVolume(*device, 0));
    ASSERT_TRUE(audio.hasVolume(*device, 1));
    const auto volume = audio.volume(*device, 1);
    ASSERT_TRUE(volume.has_value());
    EXPECT_GE(*volume, 0.0f);
    EXPECT_LE(*volume, 1.0f);
    auto observer = audio.observeVolume(*device, 1, [] {});
    EXPECT_NE(observer, nullptr);
    // Results reach the main state only through posted tasks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scheduler.runPosted();
    EXPECT_EQ(audio.defaultOutputDevice(), device);
}

} // namespace

namespace {

using Changes = SinkTable::Changes;
using Element = std::pair<AudioSystem::DeviceID, uint32_t>;

TEST(PulseSinkTableTest, OnlyRealVolumeMovesAreChanges) {
    SinkTable table;
    // The first description of a sink is no change.
    EXPECT_TRUE(table.applySink(0, {"speakers", {100, 100}}).elements.empty());
    // A change event for the port or mute leaves the volumes alone: nothing to report.
    EXPECT_TRUE(table.applySink(0, {"speakers", {100, 100}}).elements.empty());
    EXPECT_EQ(table.applySink(0, {"speakers", {100, 300}}).elements, (std::vector<Element>{{1, 2}}));
    ASSERT_NE(table.sink(1), nullptr);
    EXPECT_EQ(table.sink(1)->volumes, (std::vector<uint32_t>{100, 300}));
    EXPECT_EQ(table.sink(2), nullptr);
}

TEST(PulseSinkTableTest, DefaultDeviceFollowsTheNamedSinkWhicheverArrivesFirst) {
    SinkTable table;
    // The name before the sink: unknown until the sink's description arrives.
    EXPECT_FALSE(table.applyDefaultName("hdmi").defaultDevice);
    EXPECT_EQ(table.defaultDevice(), std::nullopt);
    table.applySink(0, {"speakers", {1}});
    EXPECT_TRUE(table.applySink(4, {"hdmi", {1}}).defaultDevice);
    EXPECT_EQ(table.defaultDevice(), 5u);
    // Repeating the same default is no change; switching is.
    EXPECT_FALSE(table.applyDefaultName("hdmi").defaultDevice);
    EXPECT_FALSE(table.applySink(4, {"hdmi", {2}}).defaultDevice);
    EXPECT_TRUE(table.applyDefaultName("speakers").defaultDevice);
    EXPECT_EQ(table.defaultDevice(), 1u);
    // Removing the default sink leaves none; removing another changes nothing.
    EXPECT_FALSE(table.removeSink(4).defaultDevice);
    EXPECT_TRUE(table.removeSink(0).defaultDevice);
    EXPECT_EQ(table.defaultDevice(), std::nullopt);
    EXPECT_FALSE(table.applyDefaultName(std::nullopt).defaultDevice);
}

TEST(PulseSinkTableTest, ClearingForgetsSinksAndTheDefault) {
    SinkTable table;
    table.applySink(0, {"speakers", {1}});
    table.applyDefaultName("speakers");
    EXPECT_TRUE(table.clear().defaultDevice);
    EXPECT_EQ(table.sink(1), nullptr);
    EXPECT_FALSE(table.clear().defaultDevice);
    // A later sink of the old name is not taken for the default.
    EXPECT_FALSE(table.applySink(0, {"speakers", {1}}).defaultDevice);
}

} // namespace

namespace {

namespace fs = std::filesystem;

// A private pulse server with two null sinks, "one" (the default) and "two".
class PulseServerTest : public ::testing::Test {
protected:
    fs::path folder;
    QProcess server;
    std::string address;
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler{clock};

    void SetUp() override {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty())
            GTEST_SKIP() << "no pulseaudio and pactl to run a private pulse server with";
        char pattern[] = "/tmp/kr-pulse-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        address = "unix:" + (folder / "native").string();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder.string()));
        environment.insert("HOME", QString::fromStdString(folder.string()));
        server.setProcessEnvironment(environment);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start("pulseaudio",
                     {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false", "--system=false",
                      "-L", QString::fromStdString("module-native-protocol-unix auth-anonymous=1 socket=" +
                                                   (folder / "native").string()),
                      "-L", "module-null-sink sink_name=one", "-L", "module-null-sink sink_name=two"});
        ASSERT_TRUE(server.waitForStarted(5000));
        ASSERT_TRUE(kestrovane::testing::waitUntil([&] { return pactl({"info"}); })) << "the pulse server did not come up";
    }
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
        if (!folder.empty()) fs::remove_all(folder);
    }

    bool pactl(QStringList arguments) {
        QProcess tool;
        tool.start("pactl", QStringList{"-s", QString::fromStdString(address)} + arguments);
        return tool.waitForFinished(5000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }
    bool settle(const std::function<bool()> &done) {
        return kestrovane::testing::waitUntil([&] {
            scheduler.runPosted();
            return done();
        });
    }
    void idle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        settle([&] { return std::chrono::steady_clock::now() > until; });
    }
};

TEST_F(PulseServerTest, ReportsVolumeMovesAndDefaultSwitchesOnTheMainThreadOnly) {
    PulseAudioSystem audio(scheduler, 5.0, address);
    ASSERT_TRUE(audio.isConnected());
    const auto one = audio.defaultOutputDevice();
    ASSERT_TRUE(one.has_value());
    EXPECT_FALSE(audio.hasVolume(*one, 0));
    EXPECT_TRUE(audio.hasVolume(*one, 1));
    EXPECT_TRUE(audio.hasVolume(*one, 2));
    EXPECT_FALSE(audio.hasVolume(*one, 3));
    EXPECT_FLOAT_EQ(*audio.volume(*one, 1), 1.0f);

    int left = 0, right = 0, defaults = 0;
    auto leftObserver = audio.observeVolume(*one, 1, [&] { ++left; });
    auto rightObserver = audio.observeVolume(*one, 2, [&] { ++right; });
    auto defaultObserver = audio.observeDefaultOutputDevice([&] { ++defaults; });
    ASSERT_NE(leftObserver, nullptr);
    ASSERT_NE(defaultObserver, nullptr);

    ASSERT_TRUE(pactl({"set-sink-volume", "one", "50%", "75%"}));
    // Nothing reaches the main state before the posted results run.
    EXPECT_FLOAT_EQ(*audio.volume(*one, 1), 1.0f);
    EXPECT_EQ(left, 0);
    ASSERT_TRUE(settle([&] { return left == 1 && right == 1; }));
    EXPECT_NEAR(*audio.volume(*one, 1), 0.5f, 0.001f);
    EXPECT_NEAR(*audio.volume(*one, 2), 0.75f, 0.001f);

    // Muting changes the sink but no channel volume: nothing is reported.
    ASSERT_TRUE(pactl({"set-sink-mute", "one", "1"}));
    ASSERT_TRUE(pactl({"set-sink-volume", "one", "50%", "90%"}));
    ASSERT_TRUE(settle([&] { return right == 2; }));
    EXPECT_EQ(left, 1);

    ASSERT_TRUE(pactl({"set-default-sink", "two"}));
    ASSERT_TRUE(settle([&] { return defaults == 1; }));
    const auto two = audio.defaultOutputDevice();
    ASSERT_TRUE(two.has_value());
    EXPECT_NE(*two, *one);
    idle();
    EXPECT_EQ(defaults, 1);

    // The server going away leaves no default device.
    server.kill();
    server.waitForFinished(5000);
    ASSERT_TRUE(settle([&] { return defaults == 2; }));
    EXPECT_FALSE(audio.isConnected());
    EXPECT_EQ(audio.defaultOutputDevice(), std::nullopt);
}

} // namespace
