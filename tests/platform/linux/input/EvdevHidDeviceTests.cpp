// The evdev device on the main loop, with a FIFO standing in for the node.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include "platform/linux/input/EvdevDecoder.h"
#include "platform/linux/input/EvdevHidDevice.h"
#include "platform/linux/input/UdevHidProperties.h"
#include "platform/linux/input/InputEvent.h"
#include "platform/linux/input/NodeWatch.h"
#include "support/CountingExpressLane.h"
#include "support/QtEventLoop.h"

using namespace kestrovane::platform;

using kestrovane::testing::waitUntil;

namespace {

class EvdevHidDeviceTest : public ::testing::Test {
protected:
    std::filesystem::path folder;
    std::shared_ptr<EvdevHidDevice> device;
    int writer = -1;

    void SetUp() override {
        char pattern[] = "/tmp/kr-evdev-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_EQ(::mkfifo((folder / "event7").c_str(), 0600), 0);
        EvdevNodeInfo info;
        info.devnode = (folder / "event7").string();
        info.registryEntryID = 8;
        info.elements = {EvdevDecoder::element({0x0C, 0xE9}), EvdevDecoder::element({0x0C, 0xCD})};
        device = std::make_shared<EvdevHidDevice>(std::move(info));
        device->setInputValueMatching({{HidElementType::inputButton, 0x0C, 0xE9}});
    }
    void TearDown() override {
        device.reset();
        if (writer >= 0) ::close(writer);
        QCoreApplication::processEvents();   // lets deleted notifiers go
        std::filesystem::remove_all(folder);
    }
    void openWithWriter() {
        ASSERT_EQ(device->open(HidDevice::OpenOption::shared), 0);
        writer = ::open(device->info().devnode.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
    }
    void write(const std::vector<input_event> &events) {
        const ssize_t size = static_cast<ssize_t>(events.size() * sizeof(input_event));
        ASSERT_EQ(::write(writer, events.data(), static_cast<size_t>(size)), size);
    }
};

TEST_F(EvdevHidDeviceTest, ValuesOfMatchingElementsReachTheCallback) {
    std::vector<std::pair<HidResult, HidValue>> received;
    device->setInputValueCallback([&](HidResult result, const HidValue &value) { received.push_back({result, value}); });
    openWithWriter();
    write({makeInputEvent(EV_MSC, MSC_SCAN, 0xC00CD), makeInputEvent(EV_KEY, KEY_PLAYPAUSE, 1), makeInputEvent(EV_SYN, SYN_REPORT, 0),
           makeInputEvent(EV_MSC, MSC_SCAN, 0xC00E9), makeInputEvent(EV_KEY, KEY_VOLUMEUP, 1), makeInputEvent(EV_SYN, SYN_REPORT, 0)});
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1u);   // play/pause is outside the matching
    EXPECT_EQ(received[0].first, 0);
    EXPECT_EQ(received[0].second.element, EvdevDecoder::element({0x0C, 0xE9}));
    EXPECT_EQ(received[0].second.integerValue, 1);
}

// With an express lane, the reader thread puts a press out itself while the main loop has caught
// up, marks it so the main loop won't, and the main loop settles each batch once it has handled it.
TEST_F(EvdevHidDeviceTest, TheReaderPutsAPressOutThroughTheLaneWhileTheMainLoopHasCaughtUp) {
    kestrovane::testing::CountingExpressLane counting(0xE9);
    const auto &lane = counting.lane;
    std::vector<HidValue> received;
    device->setInputValueCallback([&](HidResult, const HidValue &value) { received.push_back(value); });
    device->setExpressLane(lane);
    openWithWriter();
    // One batch at a time, each read before the next is written; the main loop runs only after.
    const std::vector<input_event> press{makeInputEvent(EV_MSC, MSC_SCAN, 0xC00E9), makeInputEvent(EV_KEY, KEY_VOLUMEUP, 1),
                                         makeInputEvent(EV_SYN, SYN_REPORT, 0)};
    const std::vector<input_event> release{makeInputEvent(EV_MSC, MSC_SCAN, 0xC00E9), makeInputEvent(EV_KEY, KEY_VOLUMEUP, 0),
                                           makeInputEvent(EV_SYN, SYN_REPORT, 0)};
    size_t batches = 0;
    for (const auto *batch : {&press, &release, &press}) {
        write(*batch);
        ++batches;
        ASSERT_TRUE(counting.waitForPending(batches));
    }
    EXPECT_EQ(counting.sent, 1);   // only the first: the others came before the main loop caught up
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }));
    EXPECT_TRUE(received[0].expressed);
    EXPECT_EQ(received[0].integerValue, 1);
    EXPECT_FALSE(received[1].expressed);
    EXPECT_FALSE(received[2].expressed);
    EXPECT_EQ(received[2].integerValue, 1);
    EXPECT_EQ(lane->pending(), 0u);

    // Batches queued but never read are settled by the close that drops them.
    write(release);
    ASSERT_TRUE(counting.waitForPending(1));
    device->close();
    EXPECT_EQ(lane->pending(), 0u);
}

TEST_F(EvdevHidDeviceTest, ClosingFromInsideItsOwnCallbackStopsDelivery) {
    int calls = 0;
    device->setInputValueCallback([&](HidResult, const HidValue &) {
        ++calls;
        device->setInputValueCallback(nullptr);
        device->close();
        device.reset();   // the last outside reference goes too
    });
    openWithWriter();
    write({makeInputEvent(EV_KEY, KEY_VOLUMEUP, 1), makeInputEvent(EV_KEY, KEY_VOLUMEUP, 0), makeInputEvent(EV_KEY, KEY_VOLUMEUP, 1)});
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(calls, 1);
}

TEST_F(EvdevHidDeviceTest, AGoneNodeClosesAndReportsRemoval) {
    int gone = 0;
    device->onGone = [&] { ++gone; };
    openWithWriter();
    ::close(writer);   // end of file, as a vanished node reads
    writer = -1;
    ASSERT_TRUE(waitUntil([&] { return gone > 0; }));
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(gone, 1);
}

TEST_F(EvdevHidDeviceTest, OpenResults) {
    // A FIFO can't be grabbed: the seize fails with the ioctl's error and leaves nothing open.
    EXPECT_EQ(device->open(HidDevice::OpenOption::seize), ENOTTY);
    EXPECT_FALSE(device->isOpen());
    std::filesystem::remove(device->info().devnode);
    EXPECT_EQ(device->open(HidDevice::OpenOption::shared), ENOENT);
}

// What the reader hands over with its output already out may wait a moment: the bell's timer rings
// it later, a plain ring still rings at once, and taking what is there silences both.
TEST(NodeBellTest, ASoonRingWaitsAndAPlainRingDoesNot) {
    NodeBell bell;
    ASSERT_GE(bell.timerFd(), 0);
    auto readable = [](int fd, int milliseconds) {
        pollfd wait{fd, POLLIN, 0};
        return ::poll(&wait, 1, milliseconds) == 1;
    };
    bell.ringSoon(200000);
    EXPECT_FALSE(readable(bell.timerFd(), 50));
    bell.ringSoon(1000);   // a ring already set stays as it was
    EXPECT_FALSE(readable(bell.timerFd(), 20));
    EXPECT_TRUE(readable(bell.timerFd(), 1000));
    bell.silence();
    EXPECT_FALSE(readable(bell.timerFd(), 0));
    bell.ringSoon(50000);
    bell.ring();
    EXPECT_TRUE(readable(bell.fd(), 0));
    bell.silence();   // takes everything: the timer set meanwhile is off too
    EXPECT_FALSE(readable(bell.fd(), 0));
    EXPECT_FALSE(readable(bell.timerFd(), 100));
    bell.ringSoon(1000);   // and a later soon ring sets it again
    EXPECT_TRUE(readable(bell.timerFd(), 1000));
}

TEST(UdevHidPropertiesTest, Pieces) {
    EXPECT_EQ(UdevHidProperties::vendorIDSource(BUS_BLUETOOTH), 1);
    EXPECT_EQ(UdevHidProperties::vendorIDSource(BUS_USB), 2);
    EXPECT_EQ(UdevHidProperties::vendorIDSource(BUS_I2C), std::nullopt);
    EXPECT_EQ(UdevHidProperties::transport(BUS_BLUETOOTH), "Bluetooth");
    EXPECT_EQ(UdevHidProperties::transport(BUS_USB), "USB");
    EXPECT_EQ(UdevHidProperties::parseHex("004c\n"), 0x4C);
    EXPECT_EQ(UdevHidProperties::parseHex("05ac"), 0x5AC);
    EXPECT_EQ(UdevHidProperties::parseHex(""), std::nullopt);
    EXPECT_EQ(UdevHidProperties::parseHex("4g"), std::nullopt);
    EXPECT_EQ(UdevHidProperties::registryEntryID("input0"), 1u);
    EXPECT_EQ(UdevHidProperties::registryEntryID("input17"), 18u);
    EXPECT_EQ(UdevHidProperties::registryEntryID("input"), 0u);
    EXPECT_EQ(UdevHidProperties::registryEntryID("mouse3"), 0u);

    EvdevNodeInfo info;
    info.properties["VendorIDSource"] = int64_t{2};
    info.properties["VendorID"] = int64_t{0x5AC};
    info.properties["ProductID"] = int64_t{0x315};
    EXPECT_TRUE(info.matches({{1, 0x4C, 0x315}, {2, 0x5AC, 0x315}}));
    EXPECT_FALSE(info.matches({{1, 0x4C, 0x315}}));
    info.properties.erase("VendorIDSource");
    EXPECT_FALSE(info.matches({{2, 0x5AC, 0x315}}));
}

} // namespace
