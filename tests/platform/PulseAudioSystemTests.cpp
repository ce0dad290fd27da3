/*
 * Covers the way from raw pulse volumes and sink indexes to the devices and elements of
 * AudioSystem. The conversion functions are checked alone, SinkTable is fed sink descriptions and
 * default names and reports what changed, and PulseAudioSystem runs once without a server and once
 * against a real one if it answers. A device id is the sink index plus one, and elements are
 * channels counted from one. Tests call runPosted() on the fake scheduler to let posted results
 * through.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <pulse/def.h>
#include <pulse/volume.h>

#include "platform/linux/PulseAudioSystem.h"
#include "platform/linux/PulseVolume.h"
#include "support/FakeScheduler.h"

using namespace kestrovane::platform;
using namespace kestrovane::platform::pulse;

namespace {

TEST(PulseVolumeTest, ScalarIsTheSliderPositionClippedAtFullVolume) {
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_MUTED), 0.0f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_NORM), 1.0f);
    // PA_VOLUME_NORM is 65536, so 32768 gives 0.5; one and a half times the norm would be 1.5 and
    // is clipped to 1.
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_NORM / 2), 0.5f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_NORM * 3 / 2), 1.0f);
    EXPECT_FLOAT_EQ(scalarFromVolume(PA_VOLUME_MAX), 1.0f);
}

TEST(PulseVolumeTest, SinkIndexZeroIsARealDevice) {
    // The shift by one keeps sink 0 apart from noDevice. PA_INVALID_INDEX is the largest 32-bit
    // value and would wrap to 0 when shifted, so it has to be refused instead.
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
    // A channel that appears or disappears counts as moved: going from one channel to two reports
    // element 2, and losing both reports 1 and 2.
    EXPECT_EQ(changedElements(V{100}, V{100, 100}), V{2});
    EXPECT_EQ(changedElements(V{100, 100}, V{}), (V{1, 2}));
}

TEST(PulseAudioSystemTest, WithoutAServerThereIsNoDeviceAndNothingToObserve) {
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler(clock);
    const auto began = std::chrono::steady_clock::now();
    PulseAudioSystem audio(scheduler, 2.0, "unix:/nonexistent/kestrovane-test/pulse/native");
    // The constructor may wait for a connection, but a missing socket must not hold the program
    // up; three seconds leaves slack for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_FALSE(audio.isConnected());
    EXPECT_EQ(audio.defaultOutputDevice(), std::nullopt);
    EXPECT_FALSE(audio.hasVolume(1, 1));
    // A null subscription tells the caller that no change will ever be reported.
    EXPECT_EQ(audio.observeDefaultOutputDevice([] {}), nullptr);
    EXPECT_EQ(audio.observeVolume(1, 1, [] {}), nullptr);
    // Running whatever the failed connection posted must not make a device appear.
    scheduler.runPosted();
    EXPECT_EQ(audio.defaultOutputDevice(), std::nullopt);
}

TEST(PulseAudioSystemTest, ReadsTheDefaultSinkOfARealServer) {
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler(clock);
    PulseAudioSystem audio(scheduler, 2.0);
    // A build machine often has no sound server, so its absence skips the test instead of failing
    // it.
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
    // The observer is held to the end of the test, so that the subscription is active while the
    // server's answers come in.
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
    // Elements are pairs of device and channel: sink 0 is device 1, and its second channel went
    // from 100 to 300, hence {1, 2}.
    EXPECT_EQ(table.applySink(0, {"speakers", {100, 300}}).elements, (std::vector<Element>{{1, 2}}));
    // applySink() takes the pulse index, sink() the device id, so sink 0 is looked up as 1.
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
    // The volume of the default sink moves from 1 to 2 here, which is a change of an element, not
    // of the default device.
    EXPECT_FALSE(table.applySink(4, {"hdmi", {2}}).defaultDevice);
    EXPECT_TRUE(table.applyDefaultName("speakers").defaultDevice);
    EXPECT_EQ(table.defaultDevice(), 1u);
    // Removing the default sink leaves none; removing another changes nothing.
    EXPECT_FALSE(table.removeSink(4).defaultDevice);
    // Speakers became the default above, so removing sink 0 is the removal that counts.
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
    // The second call finds nothing left to lose and so reports no change.
    EXPECT_FALSE(table.clear().defaultDevice);
    // A later sink of the old name is not taken for the default.
    EXPECT_FALSE(table.applySink(0, {"speakers", {1}}).defaultDevice);
}

} // namespace
