// The touch surface through hid-multitouch: a uhid touchpad under a remote's identity, read by
// our provider library and brought to the main thread by the touch service.
#include <gmock/gmock.h>

#include "app/services/touch/MultitouchRemoteInput.h"
#include "app/services/touch/RemoteTouchService.h"
#include "kernel/support/RemoteCapture.h"

using namespace kestrovane;
using namespace kestrovane::kerneltest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr int32_t kAxisMax = 4095;

// A precision-touchpad style surface: two fingers (tip, contact ID, X, Y) and a contact count,
// without feature reports, so hid-multitouch asks the device nothing. With a single button it is
// a clickpad: the button sits under the surface and comes as BTN_LEFT on the same node.
std::vector<uint8_t> touchpadDescriptor(bool clickpad = false) {
    HidDescriptor d;
    d.usagePage(0x0D).usage(0x05).collection(0x01).reportID(1);
    for (int finger = 0; finger < 2; ++finger) {
        d.usagePage(0x0D).usage(0x22).collection(0x02);
        d.usage(0x42).logical(0, 1).size(1, 1).input(0x02);
        d.size(7, 1).input(0x03);
        d.usage(0x51).logical(0, 127).size(8, 1).input(0x02);
        d.usagePage(0x01).usage(0x30).logical(0, kAxisMax).size(16, 1).input(0x02);
        d.usage(0x31).input(0x02);
        d.endCollection();
    }
    d.usagePage(0x0D).usage(0x54).logical(0, 127).size(8, 1).input(0x02);
    if (clickpad) d.usagePage(0x09).usage(0x01).logical(0, 1).size(1, 1).input(0x02).size(7, 1).input(0x03);
    d.endCollection();
    return d.bytes();
}

struct Contact {
    uint8_t id;
    uint16_t x;
    uint16_t y;
};

// One report: the touching contacts, then lifted ones with their tip cleared; a clickpad's report
// ends with its button.
std::vector<uint8_t> touchReport(std::vector<Contact> touching, std::vector<uint8_t> lifted = {},
                                 std::optional<bool> button = std::nullopt) {
    std::vector<uint8_t> report{1};
    size_t filled = 0;
    auto add = [&](bool tip, uint8_t id, uint16_t x, uint16_t y) {
        report.insert(report.end(), {static_cast<uint8_t>(tip ? 1 : 0), id, static_cast<uint8_t>(x & 0xFF),
                                     static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y & 0xFF),
                                     static_cast<uint8_t>(y >> 8)});
        ++filled;
    };
    for (const Contact &c : touching) add(true, c.id, c.x, c.y);
    for (uint8_t id : lifted) add(false, id, 0, 0);
    const uint8_t count = static_cast<uint8_t>(filled);
    while (filled < 2) add(false, 0, 0, 0);
    report.push_back(count);
    if (button) report.push_back(*button ? 1 : 0);
    return report;
}

class TouchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(buttons.waitForEventNodes().size(), 1u);
        ASSERT_EQ(touchpad.waitForEventNodes().size(), 1u);
        capture.service().setMode(RemoteCaptureMode::monitoring);
        // The touchpad shares the remote's identity: one more interface, with no button to open.
        ASSERT_TRUE(capture.waitForInterfaces(2));
        touch.onFrame = [this](const RemoteTouchFrame &frame) { frames.push_back(frame); };
        touch.onError = [this](const LocalizedMessage &message) { errors.push_back(tr(message)); };
    }

    bool waitForFrames(size_t count) {
        return CaptureHarness::waitUntil([&] { return frames.size() >= count; });
    }

    RemoteModel model = remoteModel("A1513");
    UhidRemote buttons{model};
    UhidDevice touchpad{model.identity, touchpadDescriptor()};
    CaptureHarness capture;
    platform::QtScheduler scheduler;
    platform::SystemClock clock;
    std::vector<RemoteTouchFrame> frames;
    std::vector<std::string> errors;
    RemoteTouchService touch{scheduler, std::make_unique<MultitouchRemoteInput>(clock)};
};

TEST_F(TouchTest, FramesOfTheCapturedRemotesSurfaceReachTheMainThread) {
    ASSERT_TRUE(capture.service().selectedPhysicalID());
    touch.start(*capture.service().selectedPhysicalID());
    ASSERT_TRUE(touch.isRunning()) << (errors.empty() ? "" : errors.front());

    ASSERT_TRUE(touchpad.send(touchReport({{5, 1024, 3072}})));
    ASSERT_TRUE(waitForFrames(1));
    ASSERT_TRUE(touchpad.send(touchReport({{5, 2048, 3072}, {6, 4095, 0}})));
    ASSERT_TRUE(waitForFrames(2));
    ASSERT_TRUE(touchpad.send(touchReport({}, {5, 6})));
    ASSERT_TRUE(waitForFrames(3));

    const double scale = 1.0 / kAxisMax;
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(frames[0].contacts.size(), 1u);
    EXPECT_NEAR(frames[0].contacts[0].x, 1024 * scale, 1e-6);
    EXPECT_NEAR(frames[0].contacts[0].y, 3072 * scale, 1e-6);
    ASSERT_EQ(frames[1].contacts.size(), 2u);
    EXPECT_NEAR(frames[1].contacts[0].x, 2048 * scale, 1e-6);
    EXPECT_NEAR(frames[1].contacts[1].x, 1.0, 1e-6);
    EXPECT_NEAR(frames[1].contacts[1].y, 0.0, 1e-6);
    EXPECT_EQ(frames[1].contacts[0].id, frames[0].contacts[0].id) << "one finger, one identity";
    EXPECT_NE(frames[1].contacts[1].id, frames[1].contacts[0].id);
    EXPECT_THAT(frames[2].contacts, IsEmpty());

    for (const RemoteTouchFrame &frame : frames) {
        EXPECT_FALSE(frame.isCancelled);
        EXPECT_EQ(frame.generation, SiriRemoteIdentity::Generation::first);
        ASSERT_TRUE(frame.identity);
        EXPECT_EQ(*frame.identity, (RemoteTouchDeviceIdentity{1, 0x4C, 0x266, SiriRemoteIdentity::Generation::first}));
    }
    EXPECT_LE(frames[0].timestamp, frames[2].timestamp);

    touch.stop();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_TRUE(frames[3].isCancelled);
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(TouchTest, AnotherRemotesSurfaceIsNotTaken) {
    touch.start("serial:Bluetooth:a4:83:e7:99:99:99");
    EXPECT_FALSE(touch.isRunning());
    EXPECT_EQ(errors.size(), 1u);
    ASSERT_TRUE(touchpad.send(touchReport({{1, 100, 100}})));
    CaptureHarness::spin(200ms);
    EXPECT_THAT(frames, IsEmpty());
}

TEST_F(TouchTest, RemovingTheSurfaceStopsTheServiceWithAnError) {
    touch.start(*capture.service().selectedPhysicalID());
    ASSERT_TRUE(touch.isRunning());
    ASSERT_TRUE(touchpad.send(touchReport({{1, 100, 100}})));
    ASSERT_TRUE(waitForFrames(1));
    touchpad.destroy();
    // The connection check runs every 0.75 s.
    ASSERT_TRUE(CaptureHarness::waitUntil([&] { return !touch.isRunning(); }));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(frames.back().isCancelled);
}

// A clickpad carries the surface and the centre button on one node. In mapping mode both the
// capture and the touch service read it, and the desktop gets neither until both let it go.
TEST(ClickpadTest, InMappingModeBothReadersGetTheNodeAndTheDesktopNothing) {
    const RemoteModel model = remoteModel("A2540");
    UhidDevice clickpad{model.identity, touchpadDescriptor(true)};
    std::vector<std::string> nodes = clickpad.waitForEventNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EvdevNode desktop(nodes[0]);
    ASSERT_TRUE(desktop.isOpen());
    EXPECT_THAT(desktop.declaredKeys(), ::testing::Contains(BTN_LEFT));

    CaptureHarness capture;
    capture.service().setMode(RemoteCaptureMode::mapping);
    ASSERT_TRUE(capture.waitForInterfaces(1));
    EXPECT_TRUE(capture.service().status().isExclusive);
    platform::QtScheduler scheduler;
    platform::SystemClock clock;
    std::vector<RemoteTouchFrame> frames;
    std::vector<std::string> errors;
    RemoteTouchService touch{scheduler, std::make_unique<MultitouchRemoteInput>(clock)};
    touch.onFrame = [&](const RemoteTouchFrame &frame) { frames.push_back(frame); };
    touch.onError = [&](const LocalizedMessage &message) { errors.push_back(tr(message)); };
    ASSERT_TRUE(capture.service().selectedPhysicalID());
    touch.start(*capture.service().selectedPhysicalID());
    ASSERT_TRUE(touch.isRunning()) << (errors.empty() ? "" : errors.front());

    ASSERT_TRUE(clickpad.send(touchReport({{3, 2048, 2048}}, {}, true)));
    ASSERT_TRUE(clickpad.send(touchReport({}, {3}, false)));
    ASSERT_TRUE(CaptureHarness::waitUntil([&] { return frames.size() >= 2 && capture.edges.size() >= 2; }));
    EXPECT_THAT(capture.edges, ElementsAre(RemoteEdge{RemoteButton::center, ButtonTransition::pressed, true},
                                           RemoteEdge{RemoteButton::center, ButtonTransition::released, true}));
    ASSERT_EQ(frames[0].contacts.size(), 1u);
    EXPECT_NEAR(frames[0].contacts[0].x, 2048.0 / kAxisMax, 1e-6);
    EXPECT_THAT(frames[1].contacts, IsEmpty());
    EXPECT_THAT(desktop.readFor(200ms), IsEmpty()) << "the desktop saw the clickpad while it was mapped";

    // Capture alone, shared: the touch service still reads, so the node stays taken.
    capture.service().setMode(RemoteCaptureMode::monitoring);
    ASSERT_TRUE(capture.waitForInterfaces(1));
    ASSERT_TRUE(clickpad.send(touchReport({{4, 100, 100}}, {}, true)));
    ASSERT_TRUE(clickpad.send(touchReport({}, {4}, false)));
    ASSERT_TRUE(CaptureHarness::waitUntil([&] { return frames.size() >= 4 && capture.edges.size() >= 4; }));
    EXPECT_THAT(desktop.readFor(200ms), IsEmpty());

    // Both let go: the desktop has the clickpad back.
    touch.stop();
    capture.service().stop();
    ASSERT_TRUE(clickpad.send(touchReport({{5, 100, 100}}, {}, true)));
    ASSERT_TRUE(clickpad.send(touchReport({}, {5}, false)));
    EXPECT_THAT(keyEdges(desktop.readFor(300ms)), ::testing::Contains(KeyEdge{BTN_LEFT, 1}));
}

} // namespace
