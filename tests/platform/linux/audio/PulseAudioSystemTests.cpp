/*
 * Tests the PulseAudio output side in three layers: pure conversions between server values and
 * device, element and slider values, the SinkTable that turns sink descriptions into change
 * reports, and PulseAudioSystem on top of them. The system tests without a working server use a
 * fake clock and scheduler, so retry delays pass without real waiting. Those with a server start a
 * private one, change it through pactl, and wait with settle until the posted results have reached
 * the main state. State read before that is still the old one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <pulse/def.h>
#include <pulse/volume.h>

#include "platform/linux/audio/PulseAudioSystem.h"
#include "platform/linux/audio/PulseVolume.h"
#include "support/FakeScheduler.h"
#include "support/PrivatePulseServerTest.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;
using namespace kestrovane::platform::pulse;
using kestrovane::testing::PrivatePulseServerTest;

namespace {

// The scale is linear in the raw volume: PA_VOLUME_NORM is 65536, so 32768 gives 0.5, while 98304
// would give 1.5 and is clipped to 1.0.
TEST(PulseVolumeTest, ScalarIsTheSliderPositionClippedAtFullVolume) {
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_MUTED), 0.0f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_NORM), 1.0f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_NORM / 2), 0.5f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_NORM * 3 / 2), 1.0f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_MAX), 1.0f);
}

// Device IDs are the sink index plus one, so index 0 becomes device 1 and 41 becomes 42 and back.
// PA_INVALID_INDEX needs its own check, since adding one to it would wrap round to 0.
TEST(PulseVolumeTest, SinkIndexZeroIsARealDevice) {
    EXPECT_EQ(deviceOfSink(0), 1u);
    EXPECT_EQ(sinkOfDevice(1), 0u);
    EXPECT_EQ(sinkOfDevice(AudioSystem::noDevice), std::nullopt);
    EXPECT_EQ(deviceOfSink(PA_INVALID_INDEX), std::nullopt);
    EXPECT_EQ(sinkOfDevice(*deviceOfSink(41)), 41u);
}

// Results are element numbers, counted from 1, not vector positions. A channel present on one side
// only counts as moved: growing from one channel to two reports element 2, and shrinking from two
// to none reports both.
TEST(PulseVolumeTest, OnlyChannelsWhoseVolumeMovedAreChanged) {
    using V = std::vector<uint32_t>;
    EXPECT_EQ(changedElements(V{100, 200}, V{100, 200}), V{});
    EXPECT_EQ(changedElements(V{100, 200}, V{100, 300}), V{2});
    EXPECT_EQ(changedElements(V{100, 200}, V{150, 250}), (V{1, 2}));
    EXPECT_EQ(changedElements(V{100}, V{100, 100}), V{2});
    EXPECT_EQ(changedElements(V{100, 100}, V{}), (V{1, 2}));
}

TEST(PulseAudioSystemTest, WithoutAServerItIsUnavailableAndRetriesWithGrowingDelays) {
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler(clock);
    kestrovane::testing::TemporaryDirectory folder;
    // Nothing listens at this path in the fresh folder, so each connection attempt fails.
    PulseAudioSystem audio(scheduler, "unix:" + (folder / "native").string());
    EXPECT_FALSE(audio.isAvailable());
    EXPECT_EQ(audio.defaultOutputDevice(), std::nullopt);
    EXPECT_FALSE(audio.hasVolume(1, 1));
    EXPECT_EQ(audio.observeVolume(1, 1, [] {}), nullptr);
    // A default device may still come: it can be observed.
    EXPECT_NE(audio.observeDefaultOutputDevice([] {}), nullptr);

    // Each failed attempt schedules the next one.
    std::vector<double> delays;
    while (delays.size() < 8) {
        // The failure arrives as posted work, so it has to be run before the retry timer can
        // appear. Exactly one pending timer means attempts do not pile up.
        ASSERT_TRUE(kestrovane::testing::waitUntil([&] {
            scheduler.runPosted();
            return scheduler.pendingTimers() == 1;
        })) << "attempt " << delays.size();
        delays.push_back(scheduler.requests().back().seconds);
        // Advancing by just the time left until the deadline fires this retry and starts the next
        // attempt.
        scheduler.advance(*scheduler.nextDeadline() - clock.uptime());
    }
    // The delay doubles from 0.5 s up to 16 s; the next doubling would be 32 s, so it stops at the
    // 30 s cap and stays there.
    EXPECT_EQ(delays, (std::vector<double>{0.5, 1, 2, 4, 8, 16, 30, 30}));
    EXPECT_FALSE(audio.isAvailable());
}

TEST(PulseAudioSystemTest, AServerThatNeverAnswersLeavesItUnavailableWithoutWaiting) {
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler(clock);
    kestrovane::testing::TemporaryDirectory folder;
    kestrovane::testing::SilentServer silent(folder / "native");
    ASSERT_TRUE(silent.isListening());

    const auto began = std::chrono::steady_clock::now();
    {
        // The inner scope makes the destructor run before the last time check, so neither
        // construction nor destruction may wait for the server's answer.
        PulseAudioSystem audio(scheduler, "unix:" + (folder / "native").string());
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(200));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        kestrovane::testing::waitUntil([&] {
            scheduler.runPosted();
            return std::chrono::steady_clock::now() > until;
        });
        // Unknown, not "no device": the connection neither worked nor failed.
        EXPECT_FALSE(audio.isAvailable());
        EXPECT_EQ(audio.defaultOutputDevice(), std::nullopt);
        // A retry is scheduled only after a failure, and an attempt still waiting for its answer
        // has not failed.
        EXPECT_EQ(scheduler.pendingTimers(), 0u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1000));
}

} // namespace

namespace {

using Changes = SinkTable::Changes;
using Element = std::pair<AudioSystem::DeviceID, uint32_t>;

// Changes are found by comparing each description with the stored one, so a sink must have been
// described once before a move can be reported.
TEST(PulseSinkTableTest, OnlyRealVolumeMovesAreChanges) {
    SinkTable table;
    // The first description of a sink is no change.
    EXPECT_TRUE(table.applySink(0, {"speakers", {100, 100}}).elements.empty());
    // A change event for the port or mute leaves the volumes alone: nothing to report.
    EXPECT_TRUE(table.applySink(0, {"speakers", {100, 100}}).elements.empty());
    // Sink index 0 is reported as device 1, and its second channel, which went from 100 to 300, as
    // element 2.
    EXPECT_EQ(table.applySink(0, {"speakers", {100, 300}}).elements, (std::vector<Element>{{1, 2}}));
    // Lookup takes the device ID while applySink takes the server's index, so device 1 is the sink
    // applied as 0.
    ASSERT_NE(table.sink(1), nullptr);
    EXPECT_EQ(table.sink(1)->volumes, (std::vector<uint32_t>{100, 300}));
    EXPECT_EQ(table.sink(2), nullptr);
}

// The table keeps the default's name even while no sink bears it, because the server's answers may
// arrive in either order. The default device is reported as changed only when the resulting device
// differs.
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
    // A new volume on the default sink is not a change of default, although the same call can
    // report both kinds.
    EXPECT_FALSE(table.applySink(4, {"hdmi", {2}}).defaultDevice);
    EXPECT_TRUE(table.applyDefaultName("speakers").defaultDevice);
    EXPECT_EQ(table.defaultDevice(), 1u);
    // Removing the default sink leaves none; removing another changes nothing.
    EXPECT_FALSE(table.removeSink(4).defaultDevice);
    EXPECT_TRUE(table.removeSink(0).defaultDevice);
    EXPECT_EQ(table.defaultDevice(), std::nullopt);
    EXPECT_FALSE(table.applyDefaultName(std::nullopt).defaultDevice);
}

// Clearing drops the remembered default name along with the sinks. It reports a change only if
// there was a default device to lose, so a second clear is silent.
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

// A private pulse server with two null sinks, "one" (the default) and "two".
class PulseAudioServerTest : public PrivatePulseServerTest {
protected:
    const QStringList sinks{"module-null-sink sink_name=one", "module-null-sink sink_name=two"};

    void SetUp() override {
        PrivatePulseServerTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it must be
        // checked here before a server is started.
        if (IsSkipped() || HasFatalFailure()) return;
        startServer(sinks);
    }
};

// No address is passed, so the system has to find the server by the default lookup, which
// useAsDefaultServer must have prepared before construction.
TEST_F(PulseAudioServerTest, FindsTheUsersOwnServerWhereLibpulseLooksForIt) {
    useAsDefaultServer();
    PulseAudioSystem audio(scheduler);
    ASSERT_TRUE(settle([&] { return audio.isAvailable(); }));
    const auto device = audio.defaultOutputDevice();
    ASSERT_TRUE(device.has_value());
    // A sink has its channels as elements 1..., and no device-wide element 0.
    EXPECT_FALSE(audio.hasVolume(*device, 0));
    ASSERT_TRUE(audio.hasVolume(*device, 1));
    EXPECT_FLOAT_EQ(*audio.volume(*device, 1), 1.0f);
}

TEST_F(PulseAudioServerTest, ReportsVolumeMovesAndDefaultSwitchesOnTheMainThreadOnly) {
    PulseAudioSystem audio(scheduler, address);
    // Nothing is known before the posted results run.
    EXPECT_FALSE(audio.isAvailable());
    ASSERT_TRUE(settle([&] { return audio.isAvailable(); }));
    const auto one = audio.defaultOutputDevice();
    ASSERT_TRUE(one.has_value());
    EXPECT_FALSE(audio.hasVolume(*one, 0));
    EXPECT_TRUE(audio.hasVolume(*one, 1));
    EXPECT_TRUE(audio.hasVolume(*one, 2));
    EXPECT_FALSE(audio.hasVolume(*one, 3));
    EXPECT_FLOAT_EQ(*audio.volume(*one, 1), 1.0f);

    // Separate counters per channel and for the default show that a notification reaches only the
    // observers of what moved.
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
    // Left is set to the 50% it already has and right goes from 75% to 90%. Once right's move is
    // seen, left still at 1 shows that neither the mute nor the repeated value was reported.
    ASSERT_TRUE(pactl({"set-sink-volume", "one", "50%", "90%"}));
    ASSERT_TRUE(settle([&] { return right == 2; }));
    EXPECT_EQ(left, 1);

    ASSERT_TRUE(pactl({"set-default-sink", "two"}));
    ASSERT_TRUE(settle([&] { return defaults == 1; }));
    const auto two = audio.defaultOutputDevice();
    ASSERT_TRUE(two.has_value());
    EXPECT_NE(*two, *one);
    // Leaves room for a surplus notification to arrive before the count is checked again.
    idle();
    EXPECT_EQ(defaults, 1);

    // The server going away leaves no default device.
    stopServer();
    ASSERT_TRUE(settle([&] { return defaults == 2; }));
    EXPECT_FALSE(audio.isAvailable());
    EXPECT_EQ(audio.defaultOutputDevice(), std::nullopt);
}

TEST_F(PulseAudioServerTest, AfterTheServerRestartsTheDefaultDeviceAndVolumeChangesArriveAgain) {
    PulseAudioSystem audio(scheduler, address);
    ASSERT_TRUE(settle([&] { return audio.isAvailable(); }));
    const auto device = audio.defaultOutputDevice();
    ASSERT_TRUE(device.has_value());
    int defaults = 0;
    auto defaultObserver = audio.observeDefaultOutputDevice([&] { ++defaults; });

    for (int restart = 1; restart <= 2; ++restart) {
        stopServer();
        // Waiting for the retry timer as well as the loss guarantees that fireNextTimer has
        // something to fire. The server is started before that, so the attempt it triggers can
        // succeed.
        ASSERT_TRUE(settle([&] { return !audio.isAvailable() && scheduler.pendingTimers() == 1; }));
        EXPECT_EQ(audio.defaultOutputDevice(), std::nullopt);
        startServer(sinks);
        fireNextTimer();
        ASSERT_TRUE(settle([&] { return audio.isAvailable(); })) << "restart " << restart;
        // Gone, then back: both reported.
        EXPECT_EQ(audio.defaultOutputDevice(), device);
        // Each restart adds two notifications, one for losing the default and one for its return:
        // 2 after the first pass, 4 after the second.
        EXPECT_EQ(defaults, 2 * restart);

        int moves = 0;
        // Each pass observes afresh and expects exactly one move to 40%, so the restarted server
        // must not still have the volume set in the previous pass.
        auto observer = audio.observeVolume(*device, 1, [&] { ++moves; });
        ASSERT_NE(observer, nullptr);
        ASSERT_TRUE(pactl({"set-sink-volume", "one", "40%"}));
        ASSERT_TRUE(settle([&] { return moves == 1; })) << "restart " << restart;
        EXPECT_NEAR(*audio.volume(*device, 1), 0.4f, 0.001f);
    }
    // A connection that worked is retried soon after it is lost, every time.
    ASSERT_EQ(scheduler.requests().size(), 2u);
    // Had the delay gone on growing across restarts, the second request would be 1 s; a successful
    // connection resets it to 0.5 s.
    EXPECT_EQ(scheduler.requests()[1].seconds, 0.5);
}

} // namespace
