// The button capture against the kernel's HID layer: remotes made with uhid, found by udev,
// read and seized through evdev.
#include <iostream>
#include <map>

#include <gmock/gmock.h>

#include "kernel/support/RemoteCapture.h"

using namespace kestrovane;
using namespace kestrovane::kerneltest;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr uint16_t kConsumer = 0x0C;
constexpr uint16_t kPlayPause = 0xCD, kVolumeUp = 0xE9, kMicrophone = 0x04;

RemoteEdge pressed(RemoteButton button, bool exclusive) { return {button, ButtonTransition::pressed, exclusive}; }
RemoteEdge released(RemoteButton button, bool exclusive) { return {button, ButtonTransition::released, exclusive}; }

class ModelCaptureTest : public ::testing::TestWithParam<std::string> {};

// Each model's identity is recognised, every interface is found and seized, every usage arrives
// as its button, and removing the remote ends the capture.
TEST_P(ModelCaptureTest, CapturesEveryButtonOfTheModelUntilItIsRemoved) {
    const RemoteModel model = remoteModel(GetParam());
    UhidRemote remote(model);
    ASSERT_TRUE(remote.isCreated());
    ASSERT_EQ(remote.waitForEventNodes().size(), model.interfaces.size());

    CaptureHarness capture;
    capture.service().setMode(RemoteCaptureMode::mapping);
    ASSERT_TRUE(capture.waitForInterfaces(static_cast<int>(model.interfaces.size())));
    RemoteStatus status = capture.service().status();
    EXPECT_TRUE(status.isExclusive);
    ASSERT_TRUE(status.detectedModel.has_value());
    EXPECT_EQ(status.detectedModel->rawValue(), model.model);
    EXPECT_EQ(status.bluetoothAddress, model.identity.uniq);
    EXPECT_EQ(status.name, model.identity.name);
    EXPECT_THAT(status.errorMessage, ::testing::Eq(std::nullopt));

    std::vector<RemoteEdge> expected;
    for (const auto &interface : model.interfaces) {
        for (const RemoteUsage &usage : interface) {
            SCOPED_TRACE(::testing::Message() << std::hex << "usage " << usage.page << ":" << usage.usage);
            ASSERT_TRUE(remote.press(usage.page, usage.usage));
            expected.push_back(pressed(*usage.button, true));
            ASSERT_TRUE(capture.waitForEdges(expected.size())) << "no press";
            ASSERT_TRUE(remote.releaseAll(usage.page, usage.usage));
            expected.push_back(released(*usage.button, true));
            ASSERT_TRUE(capture.waitForEdges(expected.size())) << "no release";
        }
    }
    EXPECT_THAT(capture.edges, ElementsAreArray(expected));

    remote.destroy();
    ASSERT_TRUE(capture.waitUntil([&] { return capture.disconnects == 1; }));
    EXPECT_EQ(capture.service().status().interfaceCount, 0);
    EXPECT_EQ(capture.service().status().detectedModel, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelCaptureTest, ::testing::Values("A1513", "A1962", "A2540"),
                         [](const auto &test) { return test.param; });

class ThirdGenerationTest : public ::testing::TestWithParam<std::string> {};

// Buttons on a vendor-defined page make no key events: the kernel makes no input node at all. Over
// Bluetooth the capture takes the remote's hidraw node instead (its own report layout is decoded
// there, see the raw remote tests); these reports are none of that layout, so no button comes.
TEST_P(ThirdGenerationTest, VendorDefinedButtonsGiveNothing) {
    const RemoteModel model = remoteModel(GetParam());
    UhidRemote remote(model);
    ASSERT_TRUE(remote.isCreated());
    ASSERT_TRUE(remote.device(0).waitForDriver());
    EXPECT_THAT(remote.device(0).waitForEventNodes(1, 300ms), IsEmpty());

    CaptureHarness capture;
    capture.service().setMode(RemoteCaptureMode::mapping);
    for (const RemoteUsage &usage : model.interfaces[0]) {
        ASSERT_TRUE(remote.press(usage.page, usage.usage));
        ASSERT_TRUE(remote.releaseAll(usage.page, usage.usage));
    }
    CaptureHarness::spin(300ms);
    EXPECT_THAT(capture.edges, IsEmpty());
    const bool bluetooth = model.identity.bus == BUS_BLUETOOTH;
    EXPECT_EQ(capture.service().status().interfaceCount, bluetooth ? 1 : 0);
    EXPECT_EQ(capture.service().status().detectedModel.has_value(), bluetooth);
}

INSTANTIATE_TEST_SUITE_P(Models, ThirdGenerationTest, ::testing::Values("A2854", "A2854 USB"),
                         [](const auto &test) { return test.param == "A2854" ? "Bluetooth" : "USB"; });

struct ModeCase {
    RemoteCaptureMode mode;
    bool exclusive;
};

class CaptureModeTest : public ::testing::TestWithParam<ModeCase> {};

// Mapping takes the node from every other reader; monitoring leaves it to them.
TEST_P(CaptureModeTest, ASecondReaderSeesThePressOnlyWhenNotSeized) {
    UhidRemote remote(remoteModel("A1513"));
    std::vector<std::string> nodes = remote.waitForEventNodes();
    ASSERT_EQ(nodes.size(), 1u);

    CaptureHarness capture;
    capture.service().setMode(GetParam().mode);
    ASSERT_TRUE(capture.waitForInterfaces(1));
    EXPECT_EQ(capture.service().status().isExclusive, GetParam().exclusive);

    EvdevNode reader(nodes[0]);
    ASSERT_TRUE(reader.isOpen());
    ASSERT_TRUE(remote.press(kConsumer, kPlayPause));
    ASSERT_TRUE(remote.releaseAll(kConsumer, kPlayPause));
    ASSERT_TRUE(capture.waitForEdges(2));
    EXPECT_THAT(capture.edges, ElementsAreArray({pressed(RemoteButton::playPause, GetParam().exclusive),
                                                 released(RemoteButton::playPause, GetParam().exclusive)}));

    std::vector<KeyEdge> seen = keyEdges(reader.readFor(300ms));
    if (GetParam().exclusive) {
        EXPECT_THAT(seen, IsEmpty());
    } else {
        EXPECT_THAT(seen, ElementsAreArray({KeyEdge{KEY_PLAYPAUSE, 1}, KeyEdge{KEY_PLAYPAUSE, 0}}));
    }

    // Stopping gives the node back.
    capture.service().stop();
    ASSERT_TRUE(remote.press(kConsumer, kPlayPause));
    ASSERT_TRUE(remote.releaseAll(kConsumer, kPlayPause));
    EXPECT_THAT(keyEdges(reader.readFor(300ms)),
                ElementsAreArray({KeyEdge{KEY_PLAYPAUSE, 1}, KeyEdge{KEY_PLAYPAUSE, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Modes, CaptureModeTest,
                         ::testing::Values(ModeCase{RemoteCaptureMode::mapping, true},
                                           ModeCase{RemoteCaptureMode::monitoring, false}),
                         [](const auto &test) { return test.param.exclusive ? "Mapping" : "Monitoring"; });

// udevd announces a remote that connects while the capture runs.
TEST(CaptureTest, FindsARemoteThatConnectsWhileRunning) {
    CaptureHarness capture;
    capture.service().setMode(RemoteCaptureMode::mapping);
    EXPECT_EQ(capture.service().status().interfaceCount, 0);

    UhidRemote remote(remoteModel("A2540"));
    ASSERT_TRUE(remote.isCreated());
    const auto created = std::chrono::steady_clock::now();
    ASSERT_TRUE(capture.waitUntil([&] { return capture.service().status().interfaceCount == 2; }, 120s))
        << "udevd's announcement did not arrive";
    std::cout << "kernel-test: udevd announced the remote after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - created).count()
              << " ms\n";
    EXPECT_TRUE(capture.service().status().isExclusive);
    ASSERT_TRUE(remote.press(kConsumer, kMicrophone));
    ASSERT_TRUE(capture.waitForEdges(1));
    EXPECT_EQ(capture.edges[0], pressed(RemoteButton::siri, true));
}

// An interface that goes away releases what it held; the last one ends the session.
TEST(CaptureTest, RemovalReleasesHeldButtonsAndTheLastInterfaceDisconnects) {
    UhidRemote remote(remoteModel("A1962"));
    ASSERT_EQ(remote.waitForEventNodes().size(), 2u);
    CaptureHarness capture;
    capture.service().setMode(RemoteCaptureMode::mapping);
    ASSERT_TRUE(capture.waitForInterfaces(2));

    ASSERT_TRUE(remote.press(kConsumer, kMicrophone));
    ASSERT_TRUE(capture.waitForEdges(1));
    remote.device(0).destroy();
    ASSERT_TRUE(capture.waitForEdges(2));
    // Read from the node before it went, or made up by the removal: released either way.
    EXPECT_EQ(capture.edges[1].button, RemoteButton::siri);
    EXPECT_EQ(capture.edges[1].transition, ButtonTransition::released);
    ASSERT_TRUE(capture.waitForInterfaces(1));
    EXPECT_EQ(capture.disconnects, 0);

    remote.device(1).destroy();
    ASSERT_TRUE(capture.waitUntil([&] { return capture.disconnects == 1; }));
    EXPECT_EQ(capture.service().status().interfaceCount, 0);
}

// When the reader falls behind, events are dropped and the drop is announced (by the kernel to
// a reader that doesn't read, by the capture's own bounded queue to its decoder); the capture
// reads the key state back, so a release lost in the drop still arrives.
TEST(CaptureTest, ReleaseLostToAnOverflowStillArrives) {
    UhidRemote remote(remoteModel("A1513"));
    std::vector<std::string> nodes = remote.waitForEventNodes();
    ASSERT_EQ(nodes.size(), 1u);
    CaptureHarness capture;
    capture.service().setMode(RemoteCaptureMode::monitoring);
    ASSERT_TRUE(capture.waitForInterfaces(1));
    EvdevNode witness(nodes[0]);   // overflows alike and shows that events were dropped

    ASSERT_TRUE(remote.press(kConsumer, kPlayPause));
    ASSERT_TRUE(capture.waitForEdges(1));
    // The main loop doesn't turn while these go in: far more than an evdev client's buffer and
    // the capture's queue (64 KiB of events) hold.
    ASSERT_TRUE(remote.releaseAll(kConsumer, kPlayPause));
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(remote.press(kConsumer, kVolumeUp));
        ASSERT_TRUE(remote.releaseAll(kConsumer, kVolumeUp));
    }
    bool dropped = false;
    for (const input_event &event : witness.readFor(200ms)) {
        dropped = dropped || (event.type == EV_SYN && event.code == SYN_DROPPED);
    }
    ASSERT_TRUE(dropped) << "the kernel dropped nothing; the overflow was not provoked";

    size_t before = 0;
    while (capture.edges.size() != before || before == 0) {
        before = capture.edges.size();
        CaptureHarness::spin(300ms);
    }
    std::map<RemoteButton, int> held;
    for (const RemoteEdge &edge : capture.edges) {
        held[edge.button] += edge.transition == ButtonTransition::pressed ? 1 : -1;
        EXPECT_GE(held[edge.button], 0) << describe(edge);
        EXPECT_LE(held[edge.button], 1) << describe(edge);
    }
    EXPECT_EQ(capture.edges.front(), pressed(RemoteButton::playPause, false));
    EXPECT_EQ(held[RemoteButton::playPause], 0) << "play/pause stuck down";
    EXPECT_EQ(held[RemoteButton::volumeUp], 0) << "volume up stuck down";
}

} // namespace
