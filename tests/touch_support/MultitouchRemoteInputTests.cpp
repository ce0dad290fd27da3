/*
 * Drives MultitouchRemoteInput from a temporary sysfs tree and a fake provider through to the
 * frames its handler receives. A device is described in both places under one ID, start picks the
 * one whose identity matches the given text, and raw records handed to the fake come back as
 * converted frames. The registry root and the fake's state outlive a single test, so set-up and
 * tear-down reset both. A fake clock decides when a confirmed identity is read again.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/services/touch/MultitouchRemoteInput.h"
#include "support/FakeScheduler.h"
#include "support/TemporaryDirectory.h"
#include "touch_support/FakeProviderControls.h"
#include "touch_support/KRTouchRegistry.h"

using namespace kestrovane;
using kestrovane::testing::FakeProvider;
using kestrovane::testing::TemporaryDirectory;
using InputError = MultitouchRemoteInput::InputError;

namespace {

class MultitouchRemoteInputTest : public ::testing::Test {
protected:
    TemporaryDirectory sys{"kestrovane-sysfs"};
    FakeProvider fake;
    kestrovane::testing::FakeClock clock;
    std::mutex lock;
    std::vector<RemoteTouchFrame> frames;

    void SetUp() override {
        ASSERT_NE(fake.handle, nullptr);
        fake.reset();
        KRTouchRegistrySetRoot(sys.path().c_str());
    }
    void TearDown() override {
        fake.reset();
        KRTouchRegistrySetRoot(nullptr);
    }
    void addDevice(uint64_t id, const std::string &vendor, const std::string &product, const std::string &uniq) {
        // The input directory carries the ID less one, so device 19 lives in hid19/input/input18.
        // The identity test below rewrites uniq under exactly that path.
        std::string input = "bus/hid/devices/hid" + std::to_string(id) + "/input/input" + std::to_string(id - 1) + "/";
        sys.write(input + "id/bustype", "0005\n");
        sys.write(input + "id/vendor", vendor + "\n");
        sys.write(input + "id/product", product + "\n");
        sys.write(input + "uniq", uniq + "\n");
        sys.write(input + "capabilities/abs", kestrovane::testing::multitouchAbs);
        fake.addDevice(id, false);
    }
    // The handler keeps a pointer to the fixture and must not outlive it; the inputs it is given
    // to are locals of the test bodies, so they are gone first.
    RemoteTouchInput::FrameHandler recorder() {
        return [this](const RemoteTouchFrame &frame) {
            std::lock_guard guard(lock);
            frames.push_back(frame);
        };
    }
    // Gives nothing both for success and for an error of another type, so comparing with one value
    // also checks the error's dynamic type.
    static std::optional<InputError::Value> errorOf(const std::expected<void, RemoteTouchInput::StartError> &result) {
        if (result) return std::nullopt;
        auto *error = dynamic_cast<const InputError *>(result.error().get());
        return error ? std::optional<InputError::Value>(*error) : std::nullopt;
    }
};

TEST_F(MultitouchRemoteInputTest, StartsTheSurfaceOfTheSameRemoteAndLabelsItsFrames) {
    addDevice(18, "004c", "0266", "11:11");   // another remote
    addDevice(19, "004c", "0314", "22:22");
    MultitouchRemoteInput input(clock, KR_FAKE_MULTITOUCH_PATH);
    EXPECT_FALSE(input.isConnected());
    ASSERT_TRUE(input.start("serial:Bluetooth:22:22", recorder()));
    EXPECT_TRUE(input.isConnected());

    // State 4 is a finger on the surface, state 5 one that has left it. The first delivery
    // therefore keeps one contact of two, and the second, which starts at records + 1, keeps none
    // but still makes a frame.
    KRMTContact records[2] = {};
    records[0].state = 4;
    records[0].identifier = 9;
    records[0].x = 0.5f;
    records[0].y = 0.25f;
    records[1].state = 5;
    ASSERT_TRUE(fake.deliver(19, records, 2, 3.5, false, nullptr));
    ASSERT_TRUE(fake.deliver(19, records + 1, 1, 3.75, false, nullptr));
    ASSERT_EQ(frames.size(), 2u);
    // The source 1 comes from bus type 0005 and the generation from product 0314. The positions
    // 0.5 and 0.25 are exact in float and double, so comparing whole frames with equality works.
    RemoteTouchFrame expected{19, SiriRemoteIdentity::Generation::second, 3.5, {{9, 0.5, 0.25}}, false,
                              RemoteTouchDeviceIdentity{1, 0x4c, 0x314, SiriRemoteIdentity::Generation::second}};
    EXPECT_EQ(frames[0], expected);
    EXPECT_TRUE(frames[1].contacts.empty());
    EXPECT_EQ(frames[1].timestamp, 3.75);

    input.stop();
    EXPECT_FALSE(input.isConnected());
    EXPECT_FALSE(fake.deliver(19, records, 1, 4.0, false, nullptr));
    EXPECT_EQ(fake.extraReferences(19), 0);
}

TEST_F(MultitouchRemoteInputTest, FailuresNameTheirCause) {
    MultitouchRemoteInput missing(clock, "/nonexistent/libnothing.so");
    // The name "x" matches no device either, but without a usable library that is the cause
    // reported.
    EXPECT_EQ(errorOf(missing.start("x", recorder())), InputError::frameworkUnavailable);
    MultitouchRemoteInput incomplete(clock, KR_FAKE_MULTITOUCH_INCOMPLETE_PATH);
    EXPECT_EQ(errorOf(incomplete.start("x", recorder())), InputError::frameworkUnavailable);

    addDevice(18, "004c", "0999", "11:11");   // the right remote, but no supported model
    MultitouchRemoteInput input(clock, KR_FAKE_MULTITOUCH_PATH);
    // Device 18 has the wanted address and an unsupported product, while 99:99 belongs to no
    // device; both give the same error.
    EXPECT_EQ(errorOf(input.start("serial:Bluetooth:11:11", recorder())), InputError::surfaceUnavailable);
    EXPECT_EQ(errorOf(input.start("serial:Bluetooth:99:99", recorder())), InputError::surfaceUnavailable);
    EXPECT_FALSE(input.isConnected());

    addDevice(20, "004c", "0315", "33:33");
    // This device is found and supported, so the non-zero start result is the one thing that
    // fails. The reference taken on the way must be given back here too.
    fake.setStartResult(20, 5);
    EXPECT_EQ(errorOf(input.start("serial:Bluetooth:33:33", recorder())), InputError::startFailed);
    EXPECT_FALSE(input.isConnected());
    EXPECT_EQ(fake.extraReferences(20), 0);
}

// Frames ask on every frame: the device's identity is read from sysfs at most once per lifetime,
// while an ended reading counts at once.
TEST_F(MultitouchRemoteInputTest, AConfirmedIdentityHoldsForItsLifetimeButAnEndedReadingDoesNot) {
    addDevice(19, "004c", "0314", "22:22");
    MultitouchRemoteInput input(clock, KR_FAKE_MULTITOUCH_PATH);
    ASSERT_TRUE(input.start("serial:Bluetooth:22:22", recorder()));
    EXPECT_TRUE(input.isConnected());

    sys.write("bus/hid/devices/hid19/input/input18/uniq", "33:33\n");   // another remote took its place
    // Half the lifetime later the earlier confirmation still answers and the changed file goes
    // unseen. The second half brings the age to exactly the lifetime, which already counts as
    // expired.
    clock.advance(MultitouchRemoteInput::identityLifetime / 2);
    EXPECT_TRUE(input.isConnected());
    clock.advance(MultitouchRemoteInput::identityLifetime / 2);
    EXPECT_FALSE(input.isConnected());
    EXPECT_FALSE(input.isConnected()) << "a failed identity is not held";

    sys.write("bus/hid/devices/hid19/input/input18/uniq", "22:22\n");
    // No time has passed since the failed check, so true here shows that a failure is read anew
    // while a success is kept.
    EXPECT_TRUE(input.isConnected());
    fake.setRunning(19, false);
    EXPECT_FALSE(input.isConnected());
    fake.setRunning(19, true);
    EXPECT_TRUE(input.isConnected());
    // The confirmation now lies in the future and its age is negative, which a bare "less than the
    // lifetime" check would take for fresh. The file has to be read again, and it names 33:33.
    clock.set(clock.uptime() - 10);   // a clock that went back does not stretch the hold
    sys.write("bus/hid/devices/hid19/input/input18/uniq", "33:33\n");
    EXPECT_FALSE(input.isConnected());
}

} // namespace
