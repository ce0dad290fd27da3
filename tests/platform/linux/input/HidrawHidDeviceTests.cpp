// A remote read as raw reports: the device on the main loop with a packet socket standing in for its
// hidraw node (one read, one report), and what its report map tells of the kernel's drops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/hidraw.h>

#include <QCoreApplication>

#include "platform/linux/input/HidReportDescriptor.h"
#include "platform/linux/input/HidrawHidDevice.h"
#include "support/CountingExpressLane.h"
#include "support/QtEventLoop.h"
#include "touch_support/KREvdevNodeShare.h"

using namespace kestrovane::platform;
using kestrovane::testing::waitUntil;

namespace {

using Bytes = std::vector<uint8_t>;

// The report maps real remotes carry, and the one the kernel module gives them.
const Bytes firstGenerationMap{0x06, 0x00, 0xff, 0x09, 0x0b, 0xa1, 0x01, 0x09, 0x01, 0x85, 0xfc, 0x75, 0x08, 0x95, 0x14,
                               0x82, 0x03, 0x01, 0x09, 0x02, 0x85, 0xf0, 0x75, 0x08, 0x95, 0xd0, 0xb2, 0x02, 0x01, 0xc0};
const Bytes laterGenerationMap{0x06, 0x00, 0xff, 0x09, 0x0b, 0xa1, 0x01, 0x06, 0x00, 0xff, 0x09, 0x0b, 0x15, 0x00,
                               0x26, 0xff, 0x00, 0x75, 0x32, 0x96, 0x06, 0x00, 0x85, 0xb8, 0xb2, 0x01, 0x00, 0x85,
                               0x04, 0x75, 0x08, 0x96, 0x11, 0x00, 0x82, 0x22, 0x01, 0xc0};
// 0xFB two bytes, 0xFC eleven, 0xFA one, as inputs.
const Bytes fixedLaterMap{0x06, 0x00, 0xff, 0x09, 0x0b, 0xa1, 0x01, 0x75, 0x08, 0x85, 0xfb, 0x95, 0x02, 0x81, 0x02,
                          0x85, 0xfc, 0x95, 0x0b, 0x81, 0x02, 0x85, 0xfa, 0x95, 0x01, 0x81, 0x02, 0xc0};
const Bytes fixedFirstMap{0x06, 0x00, 0xff, 0x09, 0x0b, 0xa1, 0x01, 0x75, 0x08, 0x85, 0xfc, 0x95, 0x01, 0x81, 0x02, 0xc0};

TEST(HidReportDescriptorTest, DeclarationsOfTheRemotesMaps) {
    const auto first = readReportDeclarations(firstGenerationMap);
    EXPECT_FALSE(first.malformed);
    EXPECT_EQ(first.inputBytes, (std::map<uint8_t, size_t>{{0xFC, 20}}));
    EXPECT_EQ(first.featureBytes, (std::map<uint8_t, size_t>{{0xF0, 208}}));
    const auto later = readReportDeclarations(laterGenerationMap);
    EXPECT_EQ(later.inputBytes, (std::map<uint8_t, size_t>{{0x04, 17}}));
    EXPECT_EQ(later.featureBytes, (std::map<uint8_t, size_t>{{0xB8, 38}}));   // 6 fields of 50 bits

    // Which maps let every report of a layout through.
    EXPECT_FALSE(UdevHidProperties::reportMapPassesInput(KRRemoteLayoutFirstGeneration, firstGenerationMap));
    EXPECT_TRUE(UdevHidProperties::reportMapPassesInput(KRRemoteLayoutFirstGeneration, fixedFirstMap));
    EXPECT_FALSE(UdevHidProperties::reportMapPassesInput(KRRemoteLayoutLaterGeneration, laterGenerationMap));
    EXPECT_TRUE(UdevHidProperties::reportMapPassesInput(KRRemoteLayoutLaterGeneration, fixedLaterMap));
    EXPECT_FALSE(UdevHidProperties::reportMapPassesInput(KRRemoteLayoutLaterGeneration, fixedFirstMap));
}

TEST(HidReportDescriptorTest, HostileMapsEndInTime) {
    // Cut inside an item, a long item running past the end, pops without pushes, endless pushes.
    Bytes cut = firstGenerationMap;
    cut.resize(14);
    EXPECT_TRUE(readReportDeclarations(cut).malformed);
    EXPECT_TRUE(readReportDeclarations(Bytes{0xFE, 0xFF, 0x00}).malformed);
    EXPECT_TRUE(readReportDeclarations(Bytes{0xB4}).malformed);
    EXPECT_TRUE(readReportDeclarations(Bytes(4096, 0xA4)).malformed);
    // Push keeps the size; pop restores it; a long item is skipped whole.
    const Bytes pushed{0x75, 0x08, 0x95, 0x02, 0x85, 0x01, 0xA4, 0x75, 0x10, 0xB4, 0xFE, 0x01, 0x00, 0x81, 0x81, 0x02};
    const auto declared = readReportDeclarations(pushed);
    EXPECT_FALSE(declared.malformed);
    EXPECT_EQ(declared.inputBytes, (std::map<uint8_t, size_t>{{0x01, 2}}));
    // Counts that would wrap saturate instead.
    const Bytes huge{0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81, 0x02};
    EXPECT_GT(readReportDeclarations(huge).inputBytes.at(0), size_t{1} << 30);
}

TEST(HidReportDescriptorTest, RegistryIDsComeFromTheHidSequenceApartFromEvdevOnes) {
    EXPECT_EQ(UdevHidProperties::hidRegistryEntryID("0005:004C:0266.000A"), (uint64_t{1} << 32) + 10);
    EXPECT_EQ(UdevHidProperties::hidRegistryEntryID("0005:004C:0315.1F2E3"), (uint64_t{1} << 32) + 0x1F2E3);
    EXPECT_EQ(UdevHidProperties::hidRegistryEntryID("0005:004C:0266"), 0u);
    EXPECT_EQ(UdevHidProperties::hidRegistryEntryID("0005:004C:0266."), 0u);
    EXPECT_EQ(UdevHidProperties::hidRegistryEntryID("0005:004C:0266.00G1"), 0u);
    EXPECT_EQ(UdevHidProperties::hidRegistryEntryID("0005:004C:0266.100000000"), 0u);
}

// Stands in for the kernel: the share opens the test's end of a packet socket pair for the node and
// records the feature reports written to it.
struct FakeHidraw {
    static inline std::mutex mutex;
    static inline int deviceEnd = -1;
    static inline std::vector<Bytes> features;
    static inline int opens = 0;

    static int open(const char *, int) {
        std::lock_guard lock(mutex);
        opens++;
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return -1;
        if (deviceEnd >= 0) ::close(deviceEnd);
        deviceEnd = pair[1];
        return pair[0];
    }
    static int ioctl(int, unsigned long request, void *argument) {
        if (_IOC_TYPE(request) == 'H' && _IOC_NR(request) == _IOC_NR(HIDIOCSFEATURE(0))) {
            const auto *bytes = static_cast<const uint8_t *>(argument);
            std::lock_guard lock(mutex);
            features.emplace_back(bytes, bytes + _IOC_SIZE(request));
            return 0;
        }
        errno = ENOTTY;
        return -1;
    }
    static void send(const Bytes &report) {
        std::lock_guard lock(mutex);
        ASSERT_EQ(::send(deviceEnd, report.data(), report.size(), 0), static_cast<ssize_t>(report.size()));
    }
    static void hangUp() {
        std::lock_guard lock(mutex);
        ::close(deviceEnd);
        deviceEnd = -1;
    }
    static size_t featureCount() {
        std::lock_guard lock(mutex);
        return features.size();
    }
};

class HidrawHidDeviceTest : public ::testing::Test {
protected:
    std::shared_ptr<HidrawHidDevice> device;
    std::vector<std::pair<HidResult, HidValue>> received;

    void SetUp() override {
        static const KREvdevSystemCalls calls{FakeHidraw::open, FakeHidraw::ioctl};
        KREvdevShareSetSystemCalls(&calls);
        FakeHidraw::features.clear();
        FakeHidraw::opens = 0;
    }
    void TearDown() override {
        device.reset();
        QCoreApplication::processEvents();
        KREvdevShareSetSystemCalls(nullptr);
        if (FakeHidraw::deviceEnd >= 0) FakeHidraw::hangUp();
    }
    void make(KRRemoteLayout layout) {
        EvdevNodeInfo info;
        info.devnode = "/dev/hidraw-test";
        info.registryEntryID = (uint64_t{1} << 32) + 3;
        info.elements = HidrawHidDevice::elements(layout);
        device = std::make_shared<HidrawHidDevice>(std::move(info), layout);
        std::vector<HidElementMatch> matching;
        for (const HidElement &element : device->elements()) matching.push_back({element.type, element.usagePage, element.usage});
        device->setInputValueMatching(std::move(matching));
        device->setInputValueCallback([this](HidResult result, const HidValue &value) { received.push_back({result, value}); });
    }
    // (usage, value) pairs received so far.
    std::vector<std::pair<uint32_t, int64_t>> values() const {
        std::vector<std::pair<uint32_t, int64_t>> result;
        for (const auto &[r, value] : received) result.push_back({value.element.usage, value.integerValue});
        return result;
    }
};

TEST_F(HidrawHidDeviceTest, EachOpenEnablesTheRemoteFromTheReaderThread) {
    make(KRRemoteLayoutFirstGeneration);
    ASSERT_EQ(device->open(HidDevice::OpenOption::seize), 0);
    ASSERT_TRUE(waitUntil([] { return FakeHidraw::featureCount() == 1; }));
    EXPECT_EQ(FakeHidraw::features[0], (Bytes{0xF0, 0xAF}));
    device->close();
    ASSERT_EQ(device->open(HidDevice::OpenOption::shared), 0);
    ASSERT_TRUE(waitUntil([] { return FakeHidraw::featureCount() == 2; }));
    EXPECT_EQ(FakeHidraw::opens, 2);
}

TEST_F(HidrawHidDeviceTest, BitmapChangesBecomeOneValuePerButton) {
    make(KRRemoteLayoutLaterGeneration);
    ASSERT_EQ(device->open(HidDevice::OpenOption::seize), 0);
    FakeHidraw::send({0xFB, 0x02, 0x00});                                        // volume up
    FakeHidraw::send({0xFC, 0x32, 0, 0, 1, 0x5B, 0x6F, 0x0E, 0x5F, 0x50, 0x0A, 0xAB});   // touch: no buttons
    FakeHidraw::send({0xFB, 0x42, 0x01});                                        // + Back, play/pause
    FakeHidraw::send({0xFB, 0x42, 0x01});                                        // repeated: nothing
    FakeHidraw::send({0xFB, 0x00, 0x00});
    ASSERT_TRUE(waitUntil([&] { return received.size() >= 6; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(values(), (std::vector<std::pair<uint32_t, int64_t>>{
                            {0xE9, 1}, {0xCD, 1}, {0x40, 1}, {0xE9, 0}, {0xCD, 0}, {0x40, 0}}));
    for (const auto &[result, value] : received) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(value.element.usagePage, 0x0Cu);
        EXPECT_EQ(value.element.type, HidElementType::inputButton);
    }
}

TEST_F(HidrawHidDeviceTest, TheCentreClickInsideTouchReportsOfTheFirstGeneration) {
    make(KRRemoteLayoutFirstGeneration);
    ASSERT_EQ(device->open(HidDevice::OpenOption::seize), 0);
    const Bytes finger{0x10, 0x20, 0x30, 0x20, 0x20, 0x20, 0x04};
    Bytes pressed{0xFC, 0x01, 0x80, 0x32, 0x00, 0x00, 0x00};
    pressed.insert(pressed.end(), finger.begin(), finger.end());
    Bytes released = pressed;
    released[2] = 0x00;
    FakeHidraw::send(pressed);
    FakeHidraw::send(pressed);
    FakeHidraw::send(released);
    FakeHidraw::send({0xFC, 0xE0, 0xFF, 0x00, 0x00});   // the enable's answer holds no buttons
    ASSERT_TRUE(waitUntil([&] { return received.size() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(values(), (std::vector<std::pair<uint32_t, int64_t>>{{0x41, 1}, {0x41, 0}}));
}

TEST_F(HidrawHidDeviceTest, ANodeThatGoesAwayIsReportedGoneAndClosed) {
    make(KRRemoteLayoutLaterGeneration);
    bool gone = false;
    device->onGone = [&] { gone = true; };
    ASSERT_EQ(device->open(HidDevice::OpenOption::seize), 0);
    FakeHidraw::send({0xFB, 0x20, 0x00});
    FakeHidraw::hangUp();
    ASSERT_TRUE(waitUntil([&] { return gone; }));
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(values(), (std::vector<std::pair<uint32_t, int64_t>>{{0x04, 1}}));   // Siri, before the end
}

// The reader thread puts a press out through the express lane while the main loop has caught up,
// and marks it so the main loop won't; each bitmap counts as pending until the main loop handled it.
TEST_F(HidrawHidDeviceTest, TheReaderPutsAPressOutThroughTheLaneWhileTheMainLoopHasCaughtUp) {
    kestrovane::testing::CountingExpressLane counting(0x40);
    const auto &lane = counting.lane;
    auto &sent = counting.sent;
    make(KRRemoteLayoutLaterGeneration);
    device->setExpressLane(lane);
    ASSERT_EQ(device->open(HidDevice::OpenOption::seize), 0);
    // Back, up, Back again, then Back with volume up in one report: only the first is expressed.
    FakeHidraw::send({0xFB, 0x40, 0x00});
    ASSERT_TRUE(counting.waitForPending(1));
    FakeHidraw::send({0xFB, 0x00, 0x00});
    ASSERT_TRUE(counting.waitForPending(2));
    FakeHidraw::send({0xFB, 0x40, 0x00});
    ASSERT_TRUE(counting.waitForPending(3));
    EXPECT_EQ(sent, 1);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(values(), (std::vector<std::pair<uint32_t, int64_t>>{{0x40, 1}, {0x40, 0}, {0x40, 1}}));
    EXPECT_TRUE(received[0].second.expressed);
    EXPECT_FALSE(received[1].second.expressed);
    EXPECT_FALSE(received[2].second.expressed);
    EXPECT_EQ(lane->pending(), 0u);

    // Caught up again: two buttons down at once are not one press, one alone is.
    auto sendAndHandle = [&](const Bytes &report, size_t values) {
        FakeHidraw::send(report);
        return waitUntil([&] { return received.size() == values && lane->pending() == 0; });
    };
    ASSERT_TRUE(sendAndHandle({0xFB, 0x00, 0x00}, 4));
    ASSERT_TRUE(sendAndHandle({0xFB, 0x42, 0x00}, 6));
    EXPECT_EQ(sent, 1);
    ASSERT_TRUE(sendAndHandle({0xFB, 0x00, 0x00}, 8));
    ASSERT_TRUE(sendAndHandle({0xFB, 0x40, 0x00}, 9));
    EXPECT_EQ(sent, 2);
    EXPECT_TRUE(received[8].second.expressed);
}

// The main loop stuck while the reader queues more than the inbox holds behind an expressed
// press: the press is dropped, but the button still down in what follows is not pressed again.
TEST_F(HidrawHidDeviceTest, AnExpressedPressDroppedFromAFullInboxIsNotPutOutAgain) {
    kestrovane::testing::CountingExpressLane counting(0x40);
    make(KRRemoteLayoutLaterGeneration);
    device->setExpressLane(counting.lane);
    ASSERT_EQ(device->open(HidDevice::OpenOption::seize), 0);
    FakeHidraw::send({0xFB, 0x40, 0x00});   // Back, put out by the reader
    ASSERT_TRUE(counting.waitForPending(1));
    constexpr size_t flood = 1100;   // beyond the inbox: volume up toggling while Back is held
    for (size_t i = 0; i < flood; ++i) {
        FakeHidraw::send({0xFB, static_cast<unsigned char>(i % 2 == 0 ? 0x42 : 0x40), 0x00});
        if (i % 50 == 49 || i + 1 == flood) {
            ASSERT_TRUE(counting.waitForPending(i + 2));   // the socket's buffer
        }
    }
    EXPECT_EQ(counting.sent, 1);
    ASSERT_TRUE(waitUntil([&] { return counting.lane->pending() == 0; }));
    // Back's one press reaches the main loop marked as out already; nothing else is marked.
    size_t backPresses = 0;
    for (const auto &[result, value] : received) {
        const bool backPress = value.element.usage == 0x40 && value.integerValue == 1;
        backPresses += backPress ? 1 : 0;
        EXPECT_EQ(value.expressed, backPress) << value.element.usage;
    }
    EXPECT_EQ(backPresses, 1u);
}

TEST_F(HidrawHidDeviceTest, ClosingFromInsideItsOwnCallbackStopsDelivery) {
    make(KRRemoteLayoutLaterGeneration);
    int calls = 0;
    device->setInputValueCallback([&](HidResult, const HidValue &) {
        calls++;
        device->close();
    });
    ASSERT_EQ(device->open(HidDevice::OpenOption::seize), 0);
    FakeHidraw::send({0xFB, 0xFF, 0x01});
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

} // namespace
