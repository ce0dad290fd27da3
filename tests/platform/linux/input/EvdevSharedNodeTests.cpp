// A remote whose touch surface and a button (a clickpad's BTN_LEFT) share one evdev node: the
// button capture and the touch provider both read it, through the process's node share, with
// fake nodes standing in for the kernel's.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/input/EvdevDecoder.h"
#include "platform/linux/input/EvdevHidDevice.h"
#include "support/FakeEvdevNodes.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"
#include "touch_support/KREvdevNodeShare.h"
#include "touch_support/KRMultitouchProvider.h"

using namespace kestrovane::platform;
using kestrovane::testing::FakeEvdevNodes;
using kestrovane::testing::TemporaryDirectory;
using kestrovane::testing::waitUntil;

namespace {

constexpr const char *node = "/dev/input/event906";
const HidElement leftButton = EvdevDecoder::element({0x09, 0x01});

class EvdevSharedNodeTest : public ::testing::Test {
protected:
    FakeEvdevNodes nodes;
    TemporaryDirectory sys{"kestrovane-shared-node"};
    void *provider = dlopen(KR_TOUCH_PROVIDER_PATH, RTLD_NOW | RTLD_LOCAL);
    std::shared_ptr<EvdevHidDevice> buttons;
    std::vector<HidValue> values;
    KRMTDeviceList *list = nullptr;
    MTDeviceRef surface = nullptr;
    std::mutex mutex;
    std::vector<std::vector<int32_t>> frames;   // the identifiers of each frame's touching contacts

    template <typename F> F get(const char *name) {
        void *symbol = dlsym(provider, name);
        F function;
        std::memcpy(&function, &symbol, sizeof function);
        return function;
    }

    void SetUp() override {
        ASSERT_NE(provider, nullptr) << dlerror();
        nodes.addTouchNode(node);
        // The provider lists the node from sysfs: a Bluetooth input device with multitouch axes.
        const std::filesystem::path input = "devices/hid/input/input905";
        sys.write(input / "id/bustype", "0005\n");
        sys.write(input / "capabilities/abs", "260800000000003\n");
        std::filesystem::create_directories(sys / "class/input/event906");
        std::filesystem::create_directory_symlink(sys / input, sys / "class/input/event906/device");
        get<void (*)(const char *)>("KRMultitouchProviderSetSysfsRoot")(sys.path().c_str());
        get<void (*)(const KREvdevShareFunctions *)>("KRMultitouchProviderUseNodeShare")(KREvdevShareProcessFunctions());
        list = get<MTDeviceCreateListFunction>("MTDeviceCreateList")();
        ASSERT_TRUE(list != nullptr && list->count == 1);
        surface = list->devices[0];
        get<MTRegisterContactFrameCallbackWithRefconFunction>("MTRegisterContactFrameCallbackWithRefcon")(surface, receive, this);

        EvdevNodeInfo info;
        info.devnode = node;
        info.registryEntryID = 906;
        info.elements = {leftButton};
        buttons = std::make_shared<EvdevHidDevice>(std::move(info));
        buttons->setInputValueMatching({{HidElementType::inputButton, 0x09, 0x01}});
        buttons->setInputValueCallback([this](HidResult, const HidValue &value) { values.push_back(value); });
    }
    void TearDown() override {
        if (list != nullptr) {
            get<MTDeviceStopFunction>("MTDeviceStop")(surface);
            list->object.release(&list->object);
        }
        buttons.reset();
        get<void (*)(const KREvdevShareFunctions *)>("KRMultitouchProviderUseNodeShare")(nullptr);
        get<void (*)(const char *)>("KRMultitouchProviderSetSysfsRoot")(nullptr);
        if (provider != nullptr) dlclose(provider);
        QCoreApplication::processEvents();
    }

    static void receive(MTDeviceRef, const void *records, int32_t count, double, int32_t, void *refcon) {
        auto *self = static_cast<EvdevSharedNodeTest *>(refcon);
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < count; i++) {
            const auto *record = reinterpret_cast<const KRMTContact *>(static_cast<const char *>(records) + i * KRMTContactStride);
            if (record->state == KRMTContactStateTouching) ids.push_back(record->identifier);
        }
        std::lock_guard lock(self->mutex);
        self->frames.push_back(ids);
    }
    size_t frameCount() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    int32_t startTouch() { return get<MTDeviceStartFunction>("MTDeviceStart")(surface, 0); }
    void stopTouch() { get<MTDeviceStopFunction>("MTDeviceStop")(surface); }

    // A click of the clickpad with a finger down, then the finger lifting.
    void clickAndLift() {
        ASSERT_TRUE(nodes.write(node, {FakeEvdevNodes::event(EV_ABS, ABS_MT_TRACKING_ID, 3),
                                       FakeEvdevNodes::event(EV_MSC, MSC_SCAN, 0x90001),
                                       FakeEvdevNodes::event(EV_KEY, BTN_LEFT, 1),
                                       FakeEvdevNodes::event(EV_SYN, SYN_REPORT, 0),
                                       FakeEvdevNodes::event(EV_ABS, ABS_MT_TRACKING_ID, -1),
                                       FakeEvdevNodes::event(EV_MSC, MSC_SCAN, 0x90001),
                                       FakeEvdevNodes::event(EV_KEY, BTN_LEFT, 0),
                                       FakeEvdevNodes::event(EV_SYN, SYN_REPORT, 0)}));
    }
};

// Mapping mode: the capture seizes the node, so the desktop sees neither the button nor the
// touches; the provider still gets every frame and the capture every edge, from one descriptor.
TEST_F(EvdevSharedNodeTest, SeizedForTheButtonsTheNodeStillFeedsTheTouchSurface) {
    ASSERT_EQ(buttons->open(HidDevice::OpenOption::seize), 0);
    ASSERT_EQ(startTouch(), 0);
    EXPECT_EQ(nodes.node(node).opens, 1);
    EXPECT_EQ(nodes.grabs(node), std::vector<int>{1});
    clickAndLift();
    ASSERT_TRUE(waitUntil([&] { return values.size() == 2 && frameCount() == 2; }));
    EXPECT_EQ(values[0].element, leftButton);
    EXPECT_EQ(values[0].integerValue, 1);
    EXPECT_EQ(values[1].integerValue, 0);
    EXPECT_EQ(frames, (std::vector<std::vector<int32_t>>{{3}, {}}));

    // Touch stopping leaves the buttons seized; only the last exclusive reader lets go.
    stopTouch();
    EXPECT_EQ(nodes.grabs(node), std::vector<int>{1});
    clickAndLift();
    ASSERT_TRUE(waitUntil([&] { return values.size() == 4; }));
    buttons->close();
    EXPECT_EQ(nodes.grabs(node), (std::vector<int>{1, 0}));
}

// Monitoring mode opens the buttons shared; while the touch surface drives the pointer the node
// is grabbed for it, so the desktop does not move the pointer from the same surface too.
TEST_F(EvdevSharedNodeTest, TheTouchSurfaceHoldsTheGrabWhileItRunsAndTheButtonsStillArrive) {
    ASSERT_EQ(buttons->open(HidDevice::OpenOption::shared), 0);
    EXPECT_TRUE(nodes.grabs(node).empty());
    ASSERT_EQ(startTouch(), 0);
    EXPECT_EQ(nodes.grabs(node), std::vector<int>{1});
    clickAndLift();
    ASSERT_TRUE(waitUntil([&] { return values.size() == 2 && frameCount() == 2; }));
    stopTouch();
    EXPECT_EQ(nodes.grabs(node), (std::vector<int>{1, 0}));
    EXPECT_TRUE(buttons->isOpen());
}

// A node another program holds can't be grabbed: the touch start fails with the grab's error and
// the capture that shares the node reads on undisturbed.
TEST_F(EvdevSharedNodeTest, AFailedGrabLeavesTheOtherReaderAlone) {
    ASSERT_EQ(buttons->open(HidDevice::OpenOption::shared), 0);
    nodes.node(node).grabError = EBUSY;
    EXPECT_EQ(startTouch(), -EBUSY);
    EXPECT_TRUE(buttons->isOpen());
    clickAndLift();
    ASSERT_TRUE(waitUntil([&] { return values.size() == 2; }));
    EXPECT_EQ(frameCount(), 0u);
}

} // namespace
