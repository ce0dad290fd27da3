/*
 * Tests the built multitouch provider through the C functions it exports, looked up by name after
 * dlopen. The first fixture gives it a made-up sysfs tree and checks which devices it lists. The
 * second adds fake evdev nodes, starts a device and collects the frames that arrive on the reading
 * thread, handing them to the test under a mutex. Order matters: the sysfs root is set before
 * devices are listed, the callback is registered before the start, and the device is stopped
 * before its list is released and the library closed.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeEvdevNodes.h"
#include "support/TemporaryDirectory.h"
#include "touch_support/FakeProviderControls.h"
#include "touch_support/KRMultitouchProvider.h"
#include "touch_support/KRTouchSupport.h"

namespace fs = std::filesystem;
using kestrovane::testing::FakeEvdevNodes;
using kestrovane::testing::TemporaryDirectory;

namespace {

// The provider built for the program, listing devices from a sysfs tree of the test's own.
class EvdevProviderTest : public ::testing::Test {
protected:
    TemporaryDirectory sys{"kestrovane-provider"};
    // RTLD_NOW resolves functions at load, so one that is missing shows up in `SetUp` rather than
    // in the middle of a test; RTLD_LOCAL keeps the provider's symbols out of the test program's
    // lookups.
    void *handle = dlopen(KR_TOUCH_PROVIDER_PATH, RTLD_NOW | RTLD_LOCAL);

    template <typename F> F get(const char *name) {
        void *symbol = dlsym(handle, name);
        F function;
        // Copies the pointer's bits, because C++ does not promise a plain conversion from an
        // object pointer to a function pointer.
        std::memcpy(&function, &symbol, sizeof function);
        return function;
    }

    void SetUp() override {
        ASSERT_NE(handle, nullptr) << dlerror();
        get<void (*)(const char *)>("KRMultitouchProviderSetSysfsRoot")(sys.path().c_str());
    }
    void TearDown() override {
        // Done while the library is still open and the tree still there: `sys` is removed only
        // when the fixture is destroyed.
        get<void (*)(const char *)>("KRMultitouchProviderSetSysfsRoot")(nullptr);
        dlclose(handle);
    }

    // class/input/eventN/device -> the input device "inputM" somewhere under devices/.
    void addNode(int event, int input, const std::string &bus, const char *abs) {
        fs::path device = fs::path("devices/hid/input") / ("input" + std::to_string(input));
        sys.write(device / "id/bustype", bus + "\n");
        sys.write(device / "capabilities/abs", abs);
        // Making a symlink does not create its parent folders, so the event's folder has to come
        // first.
        fs::create_directories(sys / "class/input" / ("event" + std::to_string(event)));
        fs::create_directory_symlink(sys / device, sys / "class/input" / ("event" + std::to_string(event)) / "device");
    }
};

TEST_F(EvdevProviderTest, ListsMultitouchNodesWithTheirInputDeviceAsID) {
    addNode(905, 17, "0005", kestrovane::testing::multitouchAbs);
    addNode(906, 20, "0018", kestrovane::testing::multitouchAbs);   // I2C: a laptop's own touchpad
    addNode(907, 21, "0005", "3\n");                                 // a plain absolute device
    addNode(908, 22, "0003", "60800000000003\n");                    // slots without tracking IDs

    auto createList = get<MTDeviceCreateListFunction>("MTDeviceCreateList");
    auto getID = get<MTDeviceGetDeviceIDFunction>("MTDeviceGetDeviceID");
    auto isBuiltIn = get<MTDeviceIsBuiltInFunction>("MTDeviceIsBuiltIn");
    auto isRunning = get<MTDeviceIsRunningFunction>("MTDeviceIsRunning");
    auto start = get<MTDeviceStartFunction>("MTDeviceStart");
    KRMTDeviceList *list = createList();
    ASSERT_NE(list, nullptr);
    // Keyed by ID, so the order of the list does not matter.
    std::map<uint64_t, bool> builtIn;
    for (size_t i = 0; i < list->count; i++) {
        uint64_t id = 0;
        ASSERT_EQ(getID(list->devices[i], &id), 0);
        builtIn[id] = isBuiltIn(list->devices[i]);
        EXPECT_FALSE(isRunning(list->devices[i]));
        // No /dev/input/event905 stands behind this tree: start fails and nothing runs.
        if (id == 18) {
            // Tried only on the device made from event905, the node named above.
            EXPECT_NE(start(list->devices[i], 0), 0);
        }
        EXPECT_FALSE(isRunning(list->devices[i]));
    }
    // The ID is the input device's number plus one: input17 gives 18 and input20 gives 21.
    // Comparing the whole map also shows that event907 and event908 were left out.
    EXPECT_EQ(builtIn, (std::map<uint64_t, bool>{{18, false}, {21, true}}));
    list->object.release(&list->object);
}

struct Contact {
    int32_t state, id;
    float x, y;
    friend bool operator==(const Contact &, const Contact &) = default;
};

// The provider's reading itself, with the node share's system calls answered by fake nodes: the
// frames a started device delivers on the share's thread, and how that thread ends.
class ProviderReaderTest : public EvdevProviderTest {
protected:
    FakeEvdevNodes nodes;
    const std::string path = "/dev/input/event905";
    // Through the layer, as the program loads it: the layer hands the provider the program's share.
    KRTouchClient *layer = nullptr;
    MTDeviceRef device = nullptr;
    KRMTDeviceList *list = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<Contact>> frames;
    std::function<void()> duringFrame;

    void SetUp() override {
        // The base comes first: it loads the library and sets the sysfs root that the device list
        // is built from.
        EvdevProviderTest::SetUp();
        // Opening the same library file twice yields one loaded copy, so what the layer sets up
        // also holds for functions found through `handle`.
        layer = KRTouchClientCreateWithLibraryPath(KR_TOUCH_PROVIDER_PATH);
        ASSERT_NE(layer, nullptr);
        addNode(905, 17, "0005", kestrovane::testing::multitouchAbs);
        nodes.addTouchNode(path);
        list = get<MTDeviceCreateListFunction>("MTDeviceCreateList")();
        ASSERT_NE(list, nullptr);
        // The tree holds one node, so the first device is the one behind `path`.
        ASSERT_EQ(list->count, 1u);
        device = list->devices[0];
        get<MTRegisterContactFrameCallbackWithRefconFunction>("MTRegisterContactFrameCallbackWithRefcon")(device, receive, this);
    }
    void TearDown() override {
        // `list` is still null when `SetUp` gave up early. After a test that stopped the device
        // itself, this is a second stop.
        if (list != nullptr) {
            stop();
            list->object.release(&list->object);
        }
        KRTouchClientDestroy(layer);
        EvdevProviderTest::TearDown();
    }

    int32_t start() { return get<MTDeviceStartFunction>("MTDeviceStart")(device, 0); }
    void stop() { get<MTDeviceStopFunction>("MTDeviceStop")(device); }
    bool running() { return get<MTDeviceIsRunningFunction>("MTDeviceIsRunning")(device); }

    // Runs on the reading thread, with the fixture as its `refcon`. It turns the raw records into
    // contacts and wakes `waitForFrames`.
    static void receive(MTDeviceRef, const void *records, int32_t count, double, int32_t, void *refcon) {
        auto *self = static_cast<ProviderReaderTest *>(refcon);
        std::vector<Contact> contacts;
        for (int32_t i = 0; i < count; i++) {
            // Records lie KRMTContactStride bytes apart, so the step is counted in bytes and not
            // in the size of KRMTContact.
            const auto *record = reinterpret_cast<const KRMTContact *>(static_cast<const char *>(records) + i * KRMTContactStride);
            contacts.push_back({record->state, record->identifier, record->x, record->y});
        }
        // Called before the mutex is taken, so a hook that blocks does not hold up a test looking
        // at `frames`.
        if (self->duringFrame) self->duringFrame();
        std::lock_guard lock(self->mutex);
        self->frames.push_back(contacts);
        self->changed.notify_all();
    }
    // Gives up after five seconds and returns whether enough frames came. Tests then read `frames`
    // without the mutex, so `count` should cover every frame their events produce.
    bool waitForFrames(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return frames.size() >= count; });
    }
    // Polls every millisecond for up to five seconds, for conditions such as `running` that
    // nothing announces.
    static bool eventually(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static input_event abs(uint16_t code, int32_t value) { return FakeEvdevNodes::event(EV_ABS, code, value); }
    static input_event report() { return FakeEvdevNodes::event(EV_SYN, SYN_REPORT, 0); }
};

TEST_F(ProviderReaderTest, FingersAlreadyDownAtStartArriveWhereTheyAreAndTheNodeIsGrabbedMeanwhile) {
    // Both fingers are set in the node before the start and no events are sent for them, so the
    // provider can learn of them only by reading the slots.
    nodes.setSlot(path, 0, 7, 250, 750);
    nodes.setSlot(path, 2, 9, 1000, 0);
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(running());
    // The node records each grab call: 1 takes it, and the 0 expected after `stop` gives it back.
    EXPECT_EQ(nodes.grabs(path), std::vector<int>{1});
    // Only slot 0 moves; both fingers come with their real places and identifiers.
    ASSERT_TRUE(nodes.write(path, {abs(ABS_MT_POSITION_X, 300), report()}));
    ASSERT_TRUE(waitForFrames(1));
    // Slot 0 has moved to 300 / 1000 = 0.3 and keeps its Y of 0.75; slot 2 is unchanged, and the
    // empty slot 1 does not appear.
    EXPECT_EQ(frames[0], (std::vector<Contact>{{4, 7, 0.3f, 0.75f}, {4, 9, 1.0f, 0.0f}}));
    stop();
    EXPECT_EQ(nodes.grabs(path), (std::vector<int>{1, 0}));
    EXPECT_FALSE(running());
}

TEST_F(ProviderReaderTest, ADropIsResynchronisedAtOnceSoALiftIsNotLostAndNoGhostComesBack) {
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(nodes.write(path, {abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 100),
                                   abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, 2), abs(ABS_MT_POSITION_X, 500),
                                   report()}));
    ASSERT_TRUE(waitForFrames(1));
    // Meanwhile finger 2 lifted and finger 1 moved; the queue overflowed and says so.
    nodes.setSlot(path, 0, 1, 200, 0);
    // The slots change before the drop is written, because the reading thread may read them again
    // as soon as it sees it.
    nodes.setSlot(path, 1, -1, 500, 0);
    ASSERT_TRUE(nodes.write(path, {FakeEvdevNodes::event(EV_SYN, SYN_DROPPED, 0), abs(ABS_MT_POSITION_X, 900), report(),
                                   abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_X, 300), report()}));
    // One frame from before the drop, one from the slots read again and one from the move after
    // it. The stale X of 900 must show up in none of them.
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(frames[1], (std::vector<Contact>{{4, 1, 0.2f, 0.0f}, {5, -1, 0.5f, 0.0f}}));
    EXPECT_EQ(frames[2], (std::vector<Contact>{{4, 1, 0.3f, 0.0f}}));
}

TEST_F(ProviderReaderTest, ARemovedNodeEndsTheReaderInsteadOfSpinning) {
    ASSERT_EQ(start(), 0);
    nodes.remove(path);   // the hang-up stays readable for good
    // Nobody has called `stop` yet, so the reader has to notice the removal and end by itself.
    EXPECT_TRUE(eventually([&] { return !running(); }));
    stop();
    // Plugged in again, the same path is a new node.
    ASSERT_EQ(start(), 0);
    // One open for each start: the second start must not go on using the descriptor of the removed
    // node.
    EXPECT_EQ(nodes.node(path).opens, 2);
    EXPECT_TRUE(running());
}

class ProviderStopTest : public ProviderReaderTest, public ::testing::WithParamInterface<bool> {};

// Alone, the provider's stop ends the node's reader; with another reader of the node (the button
// capture) the reader goes on and only the provider leaves.
TEST_P(ProviderStopTest, StopWaitsForAFrameUnderWayAndNoFrameFollowsIt) {
    // Stays null in the run without a second reader.
    KREvdevShare *other = nullptr;
    if (GetParam()) {
        auto ignore = [](void *, const input_event *, size_t) {};
        auto ended = [](void *, int) {};
        ASSERT_EQ(KREvdevShareOpen(path.c_str(), false, ignore, ended, nullptr, &other), 0);
    }
    std::mutex gate;
    std::condition_variable opened;
    bool entered = false, release = false;
    std::atomic<bool> stopped = false, lateFrame = false;
    // Holds the reading thread inside the callback until `release` is set. A call that begins
    // after `stop` has returned is recorded in `lateFrame`.
    duringFrame = [&] {
        if (stopped) lateFrame = true;
        std::unique_lock lock(gate);
        entered = true;
        opened.notify_all();
        opened.wait(lock, [&] { return release; });
    };
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(nodes.write(path, {abs(ABS_MT_TRACKING_ID, 1), report()}));
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(5), [&] { return entered; }));
    }
    // Queues another report while the first frame is held, so there is something that could
    // wrongly be delivered after the stop.
    ASSERT_TRUE(nodes.write(path, {abs(ABS_MT_POSITION_X, 10), report()}));
    std::thread stopper([&] {
        stop();
        stopped = true;
    });
    // Gives the other thread time to get into `stop` and, if that did not wait for the callback,
    // to return from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped);   // still inside the callback
    {
        std::lock_guard lock(gate);
        // `release` stays true, so a frame that still comes before the stop takes effect passes
        // through without blocking.
        release = true;
        opened.notify_all();
    }
    stopper.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(lateFrame);
    EXPECT_FALSE(running());
    // Closed last, so in the shared run the other reader was there throughout the stop and
    // `running` spoke for the provider alone.
    KREvdevShareClose(other);
}

// Runs the test with false, the provider alone, and with true, the node shared with a second
// reader.
INSTANTIATE_TEST_SUITE_P(AloneAndShared, ProviderStopTest, ::testing::Bool());

} // namespace
