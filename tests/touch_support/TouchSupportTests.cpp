/*
 * Exercises the C touch layer from loading the library to teardown: creating a client, listing
 * devices, starting one, converting its records and stopping it. A device exists twice, as files
 * in a temporary sysfs tree and as an entry in the fake provider, tied together by its ID; several
 * tests make the two disagree and expect a refusal. Delivered records pass through the client's
 * callback into a Recorder. The StartedClient tests begin with a client running on device 18, and
 * the last ones block a callback to see that stop and destroy wait for it.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services/remote/RemotePhysicalIdentity.h"
#include "support/TemporaryDirectory.h"
#include "touch_support/KRMultitouchProvider.h"
#include "touch_support/KRTouchRegistry.h"
#include "touch_support/KRTouchSupport.h"
#include "touch_support/FakeProviderControls.h"

namespace fs = std::filesystem;
using kestrovane::testing::FakeProvider;
using kestrovane::testing::multitouchAbs;
using kestrovane::testing::TemporaryDirectory;

namespace {

KRMTContact contact(int32_t state, int32_t id, float x, float y) {
    KRMTContact record{};
    record.state = state;
    record.identifier = id;
    record.x = x;
    record.y = y;
    return record;
}

// What the callback saw.
struct Frame {
    uint64_t deviceID;
    std::vector<std::pair<int32_t, std::pair<double, double>>> points;
    double timestamp;
};
// Serves as the context pointer given to start, so it has to live until that client is stopped.
// The points are copied into the frame instead of being kept by pointer, and the lock covers just
// the push.
struct Recorder {
    std::mutex lock;
    std::vector<Frame> frames;
    static void callback(void *context, uint64_t deviceID, const KRTouchPoint *points, size_t count, double timestamp) {
        auto *self = static_cast<Recorder *>(context);
        Frame frame{deviceID, {}, timestamp};
        for (size_t i = 0; i < count; i++) frame.points.push_back({points[i].id, {points[i].x, points[i].y}});
        std::lock_guard guard(self->lock);
        self->frames.push_back(frame);
    }
};

class TouchSupportTest : public ::testing::Test {
protected:
    TemporaryDirectory sys{"kestrovane-sysfs"};
    FakeProvider fake;
    Recorder recorder;

    void SetUp() override {
        ASSERT_NE(fake.handle, nullptr) << dlerror();
        fake.reset();
        KRTouchRegistrySetRoot(sys.path().c_str());
    }
    // Runs before the members are destroyed, so the registry stops pointing at the temporary tree
    // while that tree still exists.
    void TearDown() override {
        fake.reset();
        KRTouchRegistrySetRoot(nullptr);
    }

    // An input device "input<id - 1>" under a HID device, as the kernel lays it out.
    fs::path addInput(uint64_t id, const std::string &bus, const std::string &vendor, const std::string &product,
                      const std::string &uniq, const char *abs = multitouchAbs) {
        fs::path input = fs::path("bus/hid/devices") / ("hid" + std::to_string(id)) / "input" /
                         ("input" + std::to_string(id - 1));
        sys.write(input / "id/bustype", bus + "\n");
        sys.write(input / "id/vendor", vendor + "\n");
        sys.write(input / "id/product", product + "\n");
        sys.write(input / "uniq", uniq + "\n");
        sys.write(input / "capabilities/abs", abs);
        // The files are written by paths relative to the tree, while the returned path includes
        // its root.
        return sys / input;
    }
    void addRemote(uint64_t id, const std::string &address = "aa:bb:cc:dd:ee:ff") {
        addInput(id, "0005", "004c", "0266", address);
        fake.addDevice(id, false);
    }
    // The defaults match what addRemote writes, so a test can change a single field and know that
    // this field caused the refusal.
    static KRTouchDeviceInfo info(uint64_t id, const char *physical, uint32_t source = 1, uint32_t vendor = 0x4c,
                                  uint32_t product = 0x266) {
        KRTouchDeviceInfo record{};
        record.device_id = id;
        record.vendor_source = source;
        record.vendor_id = vendor;
        record.product_id = product;
        std::snprintf(record.physical_id, sizeof record.physical_id, "%s", physical);
        return record;
    }
    static constexpr const char *remoteID = "serial:Bluetooth:aa:bb:cc:dd:ee:ff";
};

TEST_F(TouchSupportTest, CreationFailsWithoutTheLibraryOrOneEntryPoint) {
    EXPECT_EQ(KRTouchClientCreateWithLibraryPath("/nonexistent/libnothing.so"), nullptr);
    EXPECT_EQ(KRTouchClientCreateWithLibraryPath(KR_FAKE_MULTITOUCH_INCOMPLETE_PATH), nullptr);
    KRTouchClient *client = KRTouchClientCreateWithLibraryPath(KR_FAKE_MULTITOUCH_PATH);
    EXPECT_NE(client, nullptr);
    KRTouchClientDestroy(client);
    // Destroying null is allowed, and the queries at the end answer a null client with 0 and
    // false.
    KRTouchClientDestroy(nullptr);
    // The provider built for the program, found without a path, exports every entry point.
    KRTouchClient *ours = KRTouchClientCreateWithLibraryPath(nullptr);
    EXPECT_NE(ours, nullptr);
    KRTouchClientDestroy(ours);
    EXPECT_EQ(KRTouchClientCopyDevices(nullptr, nullptr, 0), 0u);
    EXPECT_FALSE(KRTouchClientIsConnected(nullptr));
}

// Devices 18 and 21 are the two that qualify. Each of the others breaks one condition, named
// beside it; device 35 has complete files, but the provider fails to give its ID.
TEST_F(TouchSupportTest, ListsOnlyExternalDevicesWithARegistryIdentity) {
    addRemote(18);
    addInput(21, "0003", "05ac", "0315", "C0FFEE");
    fake.addDevice(21, false);
    addInput(30, "0005", "004c", "0266", "11:22:33:44:55:66");
    fake.addDevice(30, true);                                  // built in
    addInput(31, "0005", "004c", "0266", "");                  // no serial, no unique ID
    fake.addDevice(31, false);
    addInput(32, "0005", "004c", "0266", "11:22", "3\n");      // not multitouch
    fake.addDevice(32, false);
    addInput(33, "0018", "004c", "0266", "11:22");             // bus gives no vendor source
    fake.addDevice(33, false);
    fake.addDevice(34, false);                                 // nothing in the registry
    addInput(35, "0005", "004c", "0266", "x");
    fake.addDevice(35, false);
    fake.setIDFails(35, true);

    KRTouchClient *client = KRTouchClientCreateWithLibraryPath(KR_FAKE_MULTITOUCH_PATH);
    ASSERT_NE(client, nullptr);
    // The result is the number of devices found, not the number copied: no buffer and a capacity
    // of 1 both give 2. A caller can use it to size the array.
    EXPECT_EQ(KRTouchClientCopyDevices(client, nullptr, 0), 2u);
    KRTouchDeviceInfo one[1] = {};
    EXPECT_EQ(KRTouchClientCopyDevices(client, one, 1), 2u);
    EXPECT_EQ(one[0].device_id, 18u);
    KRTouchDeviceInfo two[2] = {};
    ASSERT_EQ(KRTouchClientCopyDevices(client, two, 2), 2u);
    // Bus type 0005 becomes source 1 and 0003 becomes source 2. The numbers are read as
    // hexadecimal, so the text "0266" is 0x266.
    EXPECT_EQ(two[0].vendor_source, 1u);
    EXPECT_EQ(two[0].vendor_id, 0x4cu);
    EXPECT_EQ(two[0].product_id, 0x266u);
    EXPECT_STREQ(two[0].physical_id, remoteID);
    EXPECT_EQ(two[1].device_id, 21u);
    EXPECT_EQ(two[1].vendor_source, 2u);
    EXPECT_STREQ(two[1].physical_id, "serial:USB:C0FFEE");
    // Devices that were skipped count as well: listing must give back every reference it takes.
    for (uint64_t id : {18, 21, 30, 31, 32, 33, 34, 35}) EXPECT_EQ(fake.extraReferences(id), 0) << id;

    // Without a list there is nothing to copy, and start fails too although device 18 still has
    // its files and its entry in the fake.
    fake.setListUnavailable(true);
    EXPECT_EQ(KRTouchClientCopyDevices(client, two, 2), 0u);
    KRTouchDeviceInfo wanted = info(18, remoteID);
    EXPECT_FALSE(KRTouchClientStart(client, &wanted, Recorder::callback, &recorder));
    KRTouchClientDestroy(client);
}

TEST_F(TouchSupportTest, AUsbRemoteWithoutSerialIsNamedByItsPortAsTheButtonCaptureNamesIt) {
    fs::path usb = sys / "devices/usb1/1-2";
    // With an empty uniq the name has to come from the port. This file marks the directory 1-2 as
    // the USB device, above the interface and HID directories.
    sys.write("devices/usb1/1-2/uevent", "MAJOR=189\nDEVTYPE=usb_device\n");
    fs::path input = fs::path("devices/usb1/1-2/1-2:1.0/0003:05AC:0315.0004/input/input40");
    sys.write(input / "id/bustype", "0003\n");
    sys.write(input / "id/vendor", "05ac\n");
    sys.write(input / "id/product", "0315\n");
    sys.write(input / "uniq", "\n");
    sys.write(input / "capabilities/abs", multitouchAbs);
    fs::create_directories(sys / "bus/hid/devices");
    // In sysfs the entries of bus/hid/devices are links into the device tree. The port is part of
    // the link's target and cannot be seen from the link's own path.
    fs::create_directory_symlink(sys / "devices/usb1/1-2/1-2:1.0/0003:05AC:0315.0004",
                                 sys / "bus/hid/devices/0003:05AC:0315.0004");

    KRTouchDeviceInfo record{};
    // An ID is the input number plus one: 41 finds input40, while 40 would need input39, which
    // does not exist.
    ASSERT_TRUE(KRTouchRegistryCopyIdentity(41, &record));
    auto expected = kestrovane::RemoteCapturePolicy::physicalID("usb:1-2", std::nullopt, "USB");
    EXPECT_EQ(std::string(record.physical_id), *expected);
    EXPECT_FALSE(KRTouchRegistryCopyIdentity(40, &record));
}

// The layer and the button capture must name a remote with the same text.
TEST_F(TouchSupportTest, PhysicalIdentifierRuleEqualsTheButtonCaptures) {
    // The rows mix null and empty values, since both must count as missing. The expected text
    // comes from the button capture's own rule, so a change to just one of the two rules fails
    // here.
    struct Case { const char *unique, *serial, *transport; } cases[] = {
        {"ABC", "aa:bb", "Bluetooth"}, {"", "aa:bb", "Bluetooth"}, {"", "aa:bb", ""},
        {nullptr, "aa:bb", nullptr},   {"", "", "USB"},            {nullptr, nullptr, nullptr},
    };
    auto optional = [](const char *text) { return text ? std::optional<std::string>(text) : std::nullopt; };
    for (const Case &c : cases) {
        char out[KRTouchPhysicalIDSize];
        bool written = KRTouchRegistryPhysicalID(c.unique, c.serial, c.transport, out, sizeof out);
        auto expected = kestrovane::RemoteCapturePolicy::physicalID(optional(c.unique), optional(c.serial),
                                                                    optional(c.transport));
        EXPECT_EQ(written, expected.has_value());
        // The buffer starts uninitialized and is read even when nothing was written, so a refusal
        // must still leave an empty string in it.
        EXPECT_EQ(std::string(out), expected.value_or(""));
    }
    std::string longSerial(600, 's');
    char out[KRTouchPhysicalIDSize];
    // A serial that does not fit is cut to 511 characters plus the terminator and still counts as
    // written.
    EXPECT_TRUE(KRTouchRegistryPhysicalID("", longSerial.c_str(), "USB", out, sizeof out));
    EXPECT_EQ(std::strlen(out), 511u);
}

// Adds a client already running on device 18. The base set-up has to come first, because it clears
// the fake and sets the root that addRemote and start depend on. Tear-down goes the other way and
// destroys the client before the fake is reset.
class StartedClient : public TouchSupportTest {
protected:
    KRTouchClient *client = nullptr;
    void SetUp() override {
        TouchSupportTest::SetUp();
        addRemote(18);
        client = KRTouchClientCreateWithLibraryPath(KR_FAKE_MULTITOUCH_PATH);
        ASSERT_NE(client, nullptr);
        KRTouchDeviceInfo wanted = info(18, remoteID);
        ASSERT_TRUE(KRTouchClientStart(client, &wanted, Recorder::callback, &recorder));
    }
    void TearDown() override {
        KRTouchClientDestroy(client);
        TouchSupportTest::TearDown();
    }
    // Returns how many frames one delivery caused, 1 if accepted and 0 if dropped. It counts as
    // soon as deliver returns, so it relies on the callback having run by then. An empty list goes
    // in as null with count 0.
    size_t delivered(const std::vector<KRMTContact> &records, double timestamp = 1.5) {
        size_t before = recorder.frames.size();
        fake.deliver(18, records.empty() ? nullptr : records.data(), static_cast<int32_t>(records.size()), timestamp,
                     false, nullptr);
        return recorder.frames.size() - before;
    }
};

TEST_F(StartedClient, DeliversContactsOnTheSurfaceInRecordOrder) {
    EXPECT_EQ(fake.extraReferences(18), 1);   // retained while started
    // States 4 and 3 are on the surface and state 1 is not, so contacts 7 and 9 remain in that
    // order. Contact 9 sits on the edges 1.0 and 0.0, which are valid positions.
    ASSERT_EQ(delivered({contact(4, 7, 0.25f, 0.5f), contact(1, 8, 0.1f, 0.1f), contact(3, 9, 1.0f, 0.0f)}, 2.25), 1u);
    const Frame &frame = recorder.frames.back();
    EXPECT_EQ(frame.deviceID, 18u);
    EXPECT_EQ(frame.timestamp, 2.25);
    ASSERT_EQ(frame.points.size(), 2u);
    EXPECT_EQ(frame.points[0], (std::pair<int32_t, std::pair<double, double>>{7, {0.25, 0.5}}));
    EXPECT_EQ(frame.points[1], (std::pair<int32_t, std::pair<double, double>>{9, {1.0, 0.0}}));

    // A lift: nothing on the surface is still a frame, with no points.
    ASSERT_EQ(delivered({contact(5, 7, 0.3f, 0.3f)}), 1u);
    EXPECT_TRUE(recorder.frames.back().points.empty());
    ASSERT_EQ(delivered({}), 1u);
    EXPECT_TRUE(recorder.frames.back().points.empty());
}

TEST_F(StartedClient, DropsInvalidFramesWhole) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One more than the limit of 32; the full list of 32 at the end of this test passes.
    std::vector<KRMTContact> many(33, contact(4, 1, 0.5f, 0.5f));
    EXPECT_EQ(delivered(many), 0u);
    EXPECT_EQ(delivered({contact(4, 1, 0.5f, 0.5f)}, inf), 0u);
    EXPECT_EQ(delivered({contact(4, 1, 0.5f, 0.5f)}, std::nan("")), 0u);
    // A count of 1 without records must be refused before anything is read through the pointer.
    // Null is accepted with a count of 0, as the test above shows.
    fake.deliver(18, nullptr, 1, 1.0, false, nullptr);
    EXPECT_TRUE(recorder.frames.empty());
    // The first two values lie just outside 0 to 1. NaN compares false with everything, so a check
    // written as "below 0 or above 1" would let it pass.
    for (float bad : {1.0001f, -0.0001f, nan}) {
        // The first contact is valid and is dropped along with the bad one.
        EXPECT_EQ(delivered({contact(4, 1, 0.5f, 0.5f), contact(4, 2, bad, 0.5f)}), 0u) << bad;
        EXPECT_EQ(delivered({contact(4, 2, 0.5f, bad)}), 0u) << bad;
    }
    // Out of range but lifted: not looked at.
    EXPECT_EQ(delivered({contact(5, 2, 7.0f, nan), contact(4, 1, 0.5f, 0.5f)}), 1u);
    std::vector<KRMTContact> full(32, contact(4, 1, 0.5f, 0.5f));
    EXPECT_EQ(delivered(full), 1u);
    EXPECT_EQ(recorder.frames.back().points.size(), 32u);
}

TEST_F(StartedClient, OneClientPerDeviceAndOnlyTheDeviceDescribed) {
    KRTouchClient *second = KRTouchClientCreateWithLibraryPath(KR_FAKE_MULTITOUCH_PATH);
    KRTouchDeviceInfo wanted = info(18, remoteID);
    // The refused start must leave the running client alone: it still holds the one reference,
    // stays connected and goes on receiving frames.
    EXPECT_FALSE(KRTouchClientStart(second, &wanted, Recorder::callback, &recorder));
    EXPECT_EQ(fake.extraReferences(18), 1);
    EXPECT_TRUE(KRTouchClientIsConnected(client));
    EXPECT_EQ(delivered({contact(4, 1, 0.5f, 0.5f)}), 1u);

    addRemote(50, "11:11:11:11:11:11");
    // Each description differs from device 50 in one field, so start has to compare it with the
    // registry and not go by the ID alone.
    KRTouchDeviceInfo wrongPhysical = info(50, remoteID);
    KRTouchDeviceInfo wrongProduct = info(50, "serial:Bluetooth:11:11:11:11:11:11", 1, 0x4c, 0x26d);
    EXPECT_FALSE(KRTouchClientStart(second, &wrongPhysical, Recorder::callback, &recorder));
    EXPECT_FALSE(KRTouchClientStart(second, &wrongProduct, Recorder::callback, &recorder));
    EXPECT_FALSE(KRTouchClientStart(second, nullptr, Recorder::callback, &recorder));
    KRTouchDeviceInfo right = info(50, "serial:Bluetooth:11:11:11:11:11:11");
    EXPECT_FALSE(KRTouchClientStart(second, &right, nullptr, &recorder));
    // The description is right now and the provider's start fails. The callback must be
    // unregistered and the reference returned, and the same client can then start once the
    // provider allows it.
    fake.setStartResult(50, 7);
    EXPECT_FALSE(KRTouchClientStart(second, &right, Recorder::callback, &recorder));
    EXPECT_EQ(fake.extraReferences(50), 0);
    EXPECT_EQ(fake.callback(50), nullptr);
    fake.setStartResult(50, 0);
    EXPECT_TRUE(KRTouchClientStart(second, &right, Recorder::callback, &recorder));
    KRTouchClientDestroy(second);
    EXPECT_EQ(fake.extraReferences(50), 0);
}

TEST_F(StartedClient, ConnectedOnlyWhileRunningWithTheSameRegistryIdentity) {
    EXPECT_TRUE(KRTouchClientIsConnected(client));
    fake.setRunning(18, false);
    EXPECT_FALSE(KRTouchClientIsConnected(client));
    fake.setRunning(18, true);
    // The device is running again, so the changed address is the one reason left for false. This
    // layer reads the registry at every call, whereas MultitouchRemoteInput holds a success for a
    // while.
    sys.write("bus/hid/devices/hid18/input/input17/uniq", "aa:bb:cc:dd:ee:00\n");   // another remote now
    EXPECT_FALSE(KRTouchClientIsConnected(client));
    sys.write("bus/hid/devices/hid18/input/input17/uniq", "aa:bb:cc:dd:ee:ff\n");
    EXPECT_TRUE(KRTouchClientIsConnected(client));
    fs::remove_all(sys / "bus/hid/devices/hid18");
    EXPECT_FALSE(KRTouchClientIsConnected(client));
}

TEST_F(StartedClient, StopEndsFramesAndALateCallbackOfAnEarlierStartFindsNoClient) {
    // Both are saved before the stop, so that a callback already on its way can be played back
    // afterwards.
    MTContactFrameCallback callback = fake.callback(18);
    void *oldRefcon = fake.lastRefcon(18);
    KRTouchClientStop(client);
    EXPECT_EQ(fake.stops(18), 1);
    EXPECT_EQ(fake.extraReferences(18), 0);
    EXPECT_FALSE(KRTouchClientIsConnected(client));
    KRMTContact record = contact(4, 1, 0.5f, 0.5f);
    fake.deliverLate(18, callback, &record, 1, 1.0, oldRefcon);
    EXPECT_TRUE(recorder.frames.empty());
    KRTouchClientStop(client);   // a second stop does nothing
    EXPECT_EQ(fake.stops(18), 1);

    KRTouchDeviceInfo wanted = info(18, remoteID);
    ASSERT_TRUE(KRTouchClientStart(client, &wanted, Recorder::callback, &recorder));
    // Each start gets a refcon of its own. The old one must reach nothing even though the same
    // client is running again on the same device.
    EXPECT_NE(fake.lastRefcon(18), oldRefcon);
    fake.deliverLate(18, callback, &record, 1, 1.0, oldRefcon);
    EXPECT_TRUE(recorder.frames.empty());
    // The same callback with the current refcon does deliver, so the silence above comes from the
    // old refcon and not from the callback.
    fake.deliverLate(18, callback, &record, 1, 1.0, fake.lastRefcon(18));
    EXPECT_EQ(recorder.frames.size(), 1u);
}

// A callback that blocks until released, on a thread of its own as the library's would be.
struct BlockingCallback {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> returned{false};
    static void callback(void *context, uint64_t, const KRTouchPoint *, size_t, double) {
        auto *self = static_cast<BlockingCallback *>(context);
        // A promise can be set once, so each object is good for a single frame; a second one would
        // throw here.
        self->entered.set_value();
        self->released.wait();
        // Set as the last step, so a true value means that the callback has nothing left to do.
        self->returned = true;
    }
};

// Holds a callback open on one thread, tears the client down on a second, and checks that the
// teardown came back only after the callback had finished. The flag chooses between destroy and
// stop.
void expectTeardownWaitsForTheCallback(TouchSupportTest &test, FakeProvider &fake, bool destroy) {
    KRTouchClient *client = KRTouchClientCreateWithLibraryPath(KR_FAKE_MULTITOUCH_PATH);
    KRTouchDeviceInfo wanted{};
    // Copies a single description, so the test has to add its device beforehand; the ID used below
    // comes from this record.
    KRTouchClientCopyDevices(client, &wanted, 1);
    BlockingCallback blocking;
    ASSERT_TRUE(KRTouchClientStart(client, &wanted, BlockingCallback::callback, &blocking));
    KRMTContact record = contact(4, 1, 0.5f, 0.5f);
    // Needs its own thread, because deliver does not return while the callback is blocked. The
    // wait below makes sure the callback is inside before the teardown begins.
    std::thread library([&] { fake.deliver(wanted.device_id, &record, 1, 1.0, false, nullptr); });
    blocking.entered.get_future().wait();

    std::atomic<bool> callbackHadReturned{false};
    std::thread stopper([&] {
        if (destroy) KRTouchClientDestroy(client);
        else KRTouchClientStop(client);
        // Read straight after the teardown returns: had it not waited, the callback could still be
        // blocked and the value false.
        callbackHadReturned = blocking.returned.load();
    });
    // Release the callback once the stop has reached the provider, i.e. is about to wait for it.
    while (fake.stops(wanted.device_id) == 0) std::this_thread::yield();
    blocking.release.set_value();
    // Both threads use locals of this function and must end before it returns.
    stopper.join();
    library.join();
    EXPECT_TRUE(callbackHadReturned);
    // In the other case the stopper thread has already destroyed the client.
    if (!destroy) KRTouchClientDestroy(client);
    (void)test;
}

TEST_F(TouchSupportTest, StopReturnsOnlyAfterARunningCallbackReturned) {
    addRemote(18);
    expectTeardownWaitsForTheCallback(*this, fake, false);
}

// Destroying a client that was never stopped must wait in the same way, since the callback still
// uses the context.
TEST_F(TouchSupportTest, DestroyWaitsForARunningCallback) {
    addRemote(18);
    expectTeardownWaitsForTheCallback(*this, fake, true);
}

} // namespace
