/*
 * Checks how the output volume is followed: the service binds the default device, averages its
 * readable volume elements and reports the result with a source telling a first reading, an
 * outside change and a device switch apart. One listener waits for a new default device and others
 * sit on the volume elements, so a switch has to move the latter. The fake audio system drives
 * each change and counts the listeners left behind.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/services/system/SystemVolume.h"
#include "support/FakeAudioSystem.h"

using namespace kestrovane;

namespace {

using Report = std::pair<double, SystemVolumeSource>;

class SystemVolumeTest : public ::testing::Test {
protected:
    // Declared before the service, which keeps using it and so must be destroyed first.
    kestrovane::testing::FakeAudioSystem audio;
    SystemVolumeService service{audio};
    std::vector<Report> reports;

    void SetUp() override {
        // Device 7 has elements 1 and 2 at 0.4 and 0.6, a mean of 0.5 that most tests start from.
        audio.devices[7] = {{1, 0.4f}, {2, 0.6f}};
        audio.defaultDevice = 7;
    }
    void start() {
        service.start([this](double volume, SystemVolumeSource source) { reports.emplace_back(volume, source); });
    }
};

TEST_F(SystemVolumeTest, StartReportsTheMeanOfTheVolumeElements) {
    start();
    EXPECT_TRUE(service.isObserving());
    EXPECT_EQ(service.observedElements(), (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(reports.size(), 1u);
    // The float inputs are not exact in binary, hence a tolerance instead of equality.
    EXPECT_NEAR(reports[0].first, 0.5, 1e-6);
    EXPECT_EQ(reports[0].second, SystemVolumeSource::initial);
    EXPECT_EQ(audio.volumeObserverCount(), 2u);
    EXPECT_EQ(audio.deviceObserverCount(), 1u);
}

TEST_F(SystemVolumeTest, StartThatCannotBindStaysStopped) {
    struct Case {
        const char *what;
        std::function<void(kestrovane::testing::FakeAudioSystem &)> setUp;
    };
    // Device number 0 counts as no device, and element 9 is not among the elements looked at, so a
    // device with volume only there is like one without any.
    const std::vector<Case> cases = {
        {"no default device", [](auto &a) { a.defaultDevice.reset(); }},
        {"device 0", [](auto &a) { a.defaultDevice = 0; }},
        {"volume only on element 9", [](auto &a) { a.devices[7] = {{9, 0.5f}}; }},
        {"no volume at all", [](auto &a) { a.devices[7] = {}; }},
    };
    for (const Case &c : cases) {
        kestrovane::testing::FakeAudioSystem fresh;
        fresh.devices[7] = {{1, 0.4f}, {2, 0.6f}};
        fresh.defaultDevice = 7;
        c.setUp(fresh);
        SystemVolumeService volume(fresh);
        int calls = 0;
        volume.start([&](double, SystemVolumeSource) { ++calls; });
        EXPECT_FALSE(volume.isObserving()) << c.what;
        EXPECT_EQ(fresh.volumeObserverCount() + fresh.deviceObserverCount(), 0u) << c.what;
        // Announcing a default device now must reach nobody, since the failed start kept no
        // listener to wait with.
        fresh.setDefault(7);
        EXPECT_EQ(calls, 0) << c.what;
    }
}

// Unlike a missing device on a running audio system, an unavailable system makes start succeed and
// wait with the device listener alone.
TEST_F(SystemVolumeTest, StartWhileTheAudioSystemIsUnavailableBindsTheFirstDefaultDeviceKnown) {
    audio.available = false;
    audio.defaultDevice.reset();
    start();
    EXPECT_TRUE(service.isObserving());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(audio.deviceObserverCount(), 1u);

    audio.available = true;
    audio.setDefault(7);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0].first, 0.5, 1e-6);
    // The late first binding still counts as initial, although it arrives through a device change.
    EXPECT_EQ(reports[0].second, SystemVolumeSource::initial);
    audio.setVolume(7, 1, 0.8f);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].second, SystemVolumeSource::external);
    // Gone and back (the server restarted): the device is reported again, now as a change.
    audio.setDefault(std::nullopt);
    // The loss itself adds no report: both calls together raise the count from two to three.
    audio.setDefault(7);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].second, SystemVolumeSource::outputDeviceChanged);
}

TEST_F(SystemVolumeTest, StopWhileWaitingForTheAudioSystemLeavesNoListener) {
    audio.available = false;
    audio.defaultDevice.reset();
    start();
    service.stop();
    EXPECT_FALSE(service.isObserving());
    EXPECT_EQ(audio.deviceObserverCount(), 0u);
    audio.setDefault(7);
    EXPECT_TRUE(reports.empty());
    // Nothing to wait with: stays stopped.
    audio.defaultDevice.reset();
    // Waiting depends on the device listener, so when that is refused start has to give up.
    audio.refuseDeviceListener = true;
    start();
    EXPECT_FALSE(service.isObserving());
}

TEST_F(SystemVolumeTest, ChangesAreReportedAsExternalWithUnreadableElementsSkipped) {
    start();
    // The mean becomes (0.4 + 0.8) / 2 = 0.6.
    audio.setVolume(7, 2, 0.8f);
    audio.unreadable.insert({7, 1});
    // With element 1 unreadable the mean is 0.2 alone; counting its old 0.4 would have given 0.3.
    audio.setVolume(7, 2, 0.2f);
    audio.unreadable.insert({7, 2});
    audio.setVolume(7, 1, 0.9f);   // nothing readable: no report
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NEAR(reports[1].first, 0.6, 1e-6);
    EXPECT_EQ(reports[1].second, SystemVolumeSource::external);
    EXPECT_NEAR(reports[2].first, 0.2, 1e-6);
}

// A failed first reading costs the initial report but not the listeners, so the next readable
// change comes through.
TEST_F(SystemVolumeTest, InitialReadFailureStillObserves) {
    audio.unreadable = {{7, 1}, {7, 2}};
    start();
    EXPECT_TRUE(service.isObserving());
    EXPECT_TRUE(reports.empty());
    audio.unreadable.clear();
    audio.setVolume(7, 1, 0.6f);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0].first, 0.6, 1e-6);
}

TEST_F(SystemVolumeTest, RefusedListenersAreSkippedButBindingSucceeds) {
    // Reading needs no listener, so the initial report still arrives even though no volume change
    // can be heard.
    audio.refusedListeners = {{7, 1}, {7, 2}};
    start();
    EXPECT_TRUE(service.isObserving());
    EXPECT_EQ(audio.volumeObserverCount(), 0u);
    ASSERT_EQ(reports.size(), 1u);
}

TEST_F(SystemVolumeTest, SecondStartChangesNothingNotEvenTheCallback) {
    start();
    int otherCalls = 0;
    service.start([&](double, SystemVolumeSource) { ++otherCalls; });
    EXPECT_EQ(audio.volumeObserverCount(), 2u);
    EXPECT_EQ(audio.deviceObserverCount(), 1u);
    // Goes to the first callback, making two reports with the initial one, while the second
    // callback was dropped.
    audio.setVolume(7, 1, 0.2f);
    EXPECT_EQ(otherCalls, 0);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(SystemVolumeTest, StopRemovesEveryListenerAndSilencesChanges) {
    start();
    service.stop();
    EXPECT_FALSE(service.isObserving());
    EXPECT_EQ(audio.volumeObserverCount() + audio.deviceObserverCount(), 0u);
    audio.setVolume(7, 1, 0.1f);
    audio.setDefault(7);
    EXPECT_EQ(reports.size(), 1u);
    // Stopped, it starts again afresh.
    start();
    EXPECT_EQ(reports.size(), 2u);
    // Restarting reads the device as a first binding, with no memory of the earlier run.
    EXPECT_EQ(reports[1].second, SystemVolumeSource::initial);
}

TEST_F(SystemVolumeTest, SwitchingOutputReportsTheNewDeviceOnceAndForgetsTheOld) {
    // Has a single element 0, where device 7 has 1 and 2, so the observed elements must be worked
    // out again on a switch.
    audio.devices[9] = {{0, 0.25f}};
    start();
    audio.setDefault(9);
    EXPECT_EQ(service.deviceID(), 9u);
    EXPECT_EQ(service.observedElements(), (std::vector<uint32_t>{0}));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NEAR(reports[1].first, 0.25, 1e-6);
    EXPECT_EQ(reports[1].second, SystemVolumeSource::outputDeviceChanged);
    EXPECT_EQ(audio.volumeObserverCount(7), 0u);

    // The old device still changes, but its listeners are gone, so the count stays at two.
    audio.setVolume(7, 1, 1.0f);
    EXPECT_EQ(reports.size(), 2u);
    audio.setVolume(9, 0, 0.75f);
    ASSERT_EQ(reports.size(), 3u);
    // Exact equality works here because 0.75 converts from float to double without rounding.
    EXPECT_EQ(reports[2], (Report{0.75, SystemVolumeSource::external}));
}

TEST_F(SystemVolumeTest, SwitchingToADeviceWithoutVolumeLeavesNoListenersUntilTheNextSwitch) {
    audio.devices[9] = {};
    start();
    audio.setDefault(9);
    // A device without volume stops a start but not a running service: the device listener stays,
    // which is how the switch back to 7 is noticed.
    EXPECT_TRUE(service.isObserving());
    EXPECT_EQ(audio.volumeObserverCount(), 0u);
    EXPECT_EQ(reports.size(), 1u);
    audio.setDefault(7);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].second, SystemVolumeSource::outputDeviceChanged);
    EXPECT_EQ(audio.volumeObserverCount(7), 2u);
}

TEST_F(SystemVolumeTest, CallbackMayStopTheService) {
    service.start([this](double volume, SystemVolumeSource source) {
        reports.emplace_back(volume, source);
        // Stops from inside a notification, so the service must cope with its listeners being
        // removed while one is running. The initial report does not trigger it, and the second
        // volume change finds nobody listening, which leaves two reports.
        if (source == SystemVolumeSource::external) service.stop();
    });
    audio.setVolume(7, 1, 0.2f);
    audio.setVolume(7, 2, 0.2f);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_FALSE(service.isObserving());
}

} // namespace
