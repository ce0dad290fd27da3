#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/input/EvdevPermissionProbe.h"
#include "platform/linux/input/UdevHidManager.h"
#include "support/FakeScheduler.h"

using namespace kestrovane::platform;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class EvdevPermissionProbeTest : public ::testing::Test {
protected:
    fs::path root;
    kestrovane::testing::FakeClock clock;
    void SetUp() override {
        char pattern[] = "/tmp/kr-probe-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // A second-generation remote over Bluetooth, and a mouse.
        writeFile(root / "sys/event3/device/id/bustype", "0005\n");
        writeFile(root / "sys/event3/device/id/vendor", "004c\n");
        writeFile(root / "sys/event3/device/id/product", "0314\n");
        writeFile(root / "sys/event4/device/id/bustype", "0003\n");
        writeFile(root / "sys/event4/device/id/vendor", "046d\n");
        writeFile(root / "sys/event4/device/id/product", "c077\n");
        writeFile(root / "sys/mouse0/device/id/bustype", "0005\n");
        writeFile(root / "dev/event3", "");
        writeFile(root / "dev/event4", "");
        writeFile(root / "dev/uinput", "");
    }
    void TearDown() override { fs::remove_all(root); }
    EvdevPermissionProbe probe() const {
        return EvdevPermissionProbe({{1, 0x4C, 0x314}, {2, 0x5AC, 0x315}}, clock, (root / "sys").string(),
                                    (root / "dev").string(), {(root / "dev/uinput").string()});
    }
};

TEST_F(EvdevPermissionProbeTest, InputMonitoringLooksAtTheRemotesNodesOnly) {
    auto p = probe();
    EXPECT_TRUE(p.inputMonitoringGranted());
    EXPECT_EQ(p.remoteNodes(), std::vector<std::string>{(root / "dev/event3").string()});
    EXPECT_TRUE(p.accessibilityGranted());

    const auto later = [&] { clock.advance(EvdevPermissionProbe::answerLifetime); };
    if (::geteuid() != 0) {
        ::chmod((root / "dev/event4").c_str(), 0);   // not a remote: denies nothing
        later();
        EXPECT_TRUE(p.inputMonitoringGranted());
        ::chmod((root / "dev/event3").c_str(), 0);
        later();
        EXPECT_FALSE(p.inputMonitoringGranted());
        ::chmod((root / "dev/uinput").c_str(), 0400);
        later();
        EXPECT_FALSE(p.accessibilityGranted());
    }
    // A node that vanished since the last scan denies nothing; no uinput node denies posting.
    fs::remove(root / "dev/event3");
    later();
    EXPECT_TRUE(p.inputMonitoringGranted());
    fs::remove(root / "dev/uinput");
    later();
    EXPECT_FALSE(p.accessibilityGranted());
}

// A burst of values asks the nodes once: an answer holds for its lifetime, then the nodes are
// looked at again (also when the clock went back).
TEST_F(EvdevPermissionProbeTest, AnAnswerHoldsForItsLifetime) {
    auto p = probe();
    EXPECT_TRUE(p.inputMonitoringGranted());
    EXPECT_TRUE(p.accessibilityGranted());
    fs::remove(root / "dev/uinput");
    clock.advance(EvdevPermissionProbe::answerLifetime / 2);
    EXPECT_TRUE(p.accessibilityGranted());
    clock.advance(EvdevPermissionProbe::answerLifetime / 2);
    EXPECT_FALSE(p.accessibilityGranted());
    writeFile(root / "dev/uinput", "");
    clock.advance(-1);
    EXPECT_TRUE(p.accessibilityGranted());
}

TEST_F(EvdevPermissionProbeTest, NoRemoteMeansNothingIsDenied) {
    fs::remove_all(root / "sys/event3");
    auto p = probe();
    EXPECT_TRUE(p.inputMonitoringGranted());
    EXPECT_TRUE(p.remoteNodes().empty());
}

// A remote read as raw reports counts through its hidraw node; another vendor's hidraw node, a remote
// over USB and one the kernel makes input devices of do not.
TEST_F(EvdevPermissionProbeTest, RemotesReadAsRawReportsCountThroughTheirHidrawNodes) {
    writeFile(root / "hidraw/hidraw2/device/uevent", "DRIVER=hid-generic\nHID_ID=0005:0000004C:00000314\nHID_UNIQ=aa:bb\n");
    writeFile(root / "hidraw/hidraw5/device/uevent", "HID_ID=0005:0000046D:00000314\n");
    writeFile(root / "hidraw/hidraw6/device/uevent", "HID_ID=0003:000005AC:00000315\n");
    writeFile(root / "hidraw/hidraw7/device/uevent", "HID_ID=garbage\n");
    // A remote whose map the kernel understands counts through its event nodes instead.
    writeFile(root / "hidraw/hidraw8/device/uevent", "HID_ID=0005:0000004C:00000314\n");
    writeFile(root / "hidraw/hidraw8/device/input/input9/name", "Siri Remote\n");
    for (const char *node : {"hidraw2", "hidraw5", "hidraw6", "hidraw7", "hidraw8"}) writeFile(root / node, "");
    auto p = probe();
    EXPECT_TRUE(p.inputMonitoringGranted());
    EXPECT_EQ(p.remoteNodes(), (std::vector<std::string>{(root / "dev/event3").string(), (root / "hidraw2").string()}));
    if (::geteuid() != 0) {
        ::chmod((root / "hidraw5").c_str(), 0);
        clock.advance(EvdevPermissionProbe::answerLifetime);
        EXPECT_TRUE(p.inputMonitoringGranted());
        ::chmod((root / "hidraw2").c_str(), 0);
        clock.advance(EvdevPermissionProbe::answerLifetime);
        EXPECT_FALSE(p.inputMonitoringGranted());
    }
}

TEST(UdevHidManagerTest, OpensListsAndClosesCleanly) {
    UdevHidManager manager;
    manager.setDeviceMatching({{1, 0x4C, 0x314}});
    int matched = 0;
    manager.setDeviceMatchingCallback([&](const auto &) { ++matched; });
    ASSERT_EQ(manager.open(), 0);
    // Whatever this machine has, nothing in it is a Siri Remote.
    EXPECT_TRUE(manager.copyDevices().empty());
    manager.close();
    manager.close();
    EXPECT_EQ(matched, 0);
}

} // namespace
