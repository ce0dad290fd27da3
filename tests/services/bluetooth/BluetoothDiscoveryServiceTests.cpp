/*
 * Checks the parts of Bluetooth discovery that need no radio: stopping a service that never
 * scanned, the snapshot's own rules for changing state, and the text forms of identifiers. The
 * snapshot tests build a state by hand, apply one operation and compare the result, with no
 * service involved. The rules tested there keep the connection attempt and the matching candidate
 * in step, and let an outcome that is already settled stand.
 */
#include "app/services/bluetooth/BluetoothDiscoveryService.h"

#include <gtest/gtest.h>

#include "support/FakeBluetoothCentral.h"
#include "support/FakeScheduler.h"

namespace kestrovane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;
using testing::peripheralID;

// The reason that cancelVerifications() gives to whatever it ends.
const LocalizedMessage stopped = msg("自动核验已停止，请重新扫描。");

// An empty verification means that the candidate has not been attempted yet, which cancelling
// treats differently from a finished one.
BluetoothCandidate candidate(uint8_t id, std::optional<BluetoothConnectionState> verification = std::nullopt) {
    BluetoothCandidate result;
    result.id = peripheralID(id);
    result.verification = std::move(verification);
    return result;
}

TEST(BluetoothDiscoveryServiceTest, StopOnANewServicePublishesTheIdleSnapshotEachTime) {
    FakeClock clock;
    FakeScheduler scheduler(clock);
    BluetoothDiscoveryService service(scheduler, clock);
    std::vector<BluetoothDiscoverySnapshot> published;
    service.onChange = [&](const BluetoothDiscoverySnapshot &snapshot) { published.push_back(snapshot); };

    // Nothing changes, but each call still publishes, so an owner can count on hearing back. The
    // state stays idle and does not become finished, since no scan was running.
    service.stop();
    service.stop();

    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0], BluetoothDiscoverySnapshot{});
    EXPECT_EQ(published[1], BluetoothDiscoverySnapshot{});
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(BluetoothDiscoveryServiceTest, StopWithoutAHookChangesNothing) {
    FakeClock clock;
    FakeScheduler scheduler(clock);
    BluetoothDiscoveryService service(scheduler, clock);
    // No hook is set here, so the service has to check for one before it publishes.
    service.stop();
    EXPECT_EQ(service.snapshot(), BluetoothDiscoverySnapshot{});
}

TEST(BluetoothDiscoverySnapshotTest, CancellingFailsTheActiveAttemptAndTheUnattemptedCandidates) {
    BluetoothDiscoverySnapshot snapshot;
    snapshot.state = BluetoothScanState::scanning;
    // One candidate of each sort: verified, being read, and two not yet attempted. The second is
    // also the device of the attempt below, so both entries have to change together.
    snapshot.candidates = {candidate(1, BluetoothConnectionState::finished),
                           candidate(2, BluetoothConnectionState::readingInformation), candidate(3), candidate(4)};
    snapshot.connection = BluetoothConnectionAttempt{peripheralID(2), BluetoothConnectionState::readingInformation};

    snapshot.cancelVerifications();

    const auto failed = BluetoothConnectionState::failedBecause(stopped);
    EXPECT_EQ(snapshot.state, BluetoothScanState::finished);
    EXPECT_EQ(snapshot.connection->state, failed);
    // A result already reached is kept; only open verifications turn into failures.
    EXPECT_EQ(snapshot.candidates[0].verification, BluetoothConnectionState::finished);
    EXPECT_EQ(snapshot.candidates[1].verification, failed);
    EXPECT_EQ(snapshot.candidates[2].verification, failed);
    EXPECT_EQ(snapshot.candidates[3].verification, failed);
}

TEST(BluetoothDiscoverySnapshotTest, CancellingEndsOnlyAScanInProgress) {
    const auto unavailable = BluetoothScanState::unavailableBecause(msg("蓝牙已关闭，请打开蓝牙后重新扫描。"));
    // Starting and scanning become finished. Idle stays idle, and an unavailable state keeps its
    // reason, so the user still learns why there was no scan.
    const std::vector<std::pair<BluetoothScanState, BluetoothScanState>> cases = {
        {BluetoothScanState::idle, BluetoothScanState::idle},
        {BluetoothScanState::starting, BluetoothScanState::finished},
        {BluetoothScanState::scanning, BluetoothScanState::finished},
        {BluetoothScanState::finished, BluetoothScanState::finished},
        {unavailable, unavailable},
    };
    for (const auto &[before, after] : cases) {
        BluetoothDiscoverySnapshot snapshot;
        snapshot.state = before;
        snapshot.cancelVerifications();
        EXPECT_EQ(snapshot.state, after) << int(before.kind());
    }
}

TEST(BluetoothDiscoverySnapshotTest, CancellingLeavesAnAttemptThatIsOver) {
    BluetoothDiscoverySnapshot snapshot;
    // A failure with a different reason than the one cancelling gives, so overwriting it would
    // show up.
    const auto earlier = BluetoothConnectionState::failedBecause(msg("设备已不可用，请重新扫描。"));
    snapshot.connection = BluetoothConnectionAttempt{peripheralID(1), earlier};
    snapshot.candidates = {candidate(1, earlier)};
    snapshot.cancelVerifications();
    EXPECT_EQ(snapshot.connection->state, earlier);
    EXPECT_EQ(snapshot.candidates[0].verification, earlier);
}

TEST(BluetoothDiscoverySnapshotTest, UpdateConnectionOfAnotherDeviceChangesNothing) {
    BluetoothDiscoverySnapshot snapshot;
    snapshot.candidates = {candidate(1), candidate(2)};
    snapshot.connection = BluetoothConnectionAttempt{peripheralID(1), BluetoothConnectionState::connecting};
    const auto before = snapshot;

    // The identifier is compared with the attempt's device, not just looked up among the
    // candidates. Device 2 is a candidate but not the one being connected, so a late update for it
    // changes nothing.
    snapshot.updateConnection(peripheralID(2), BluetoothConnectionState::finished);
    EXPECT_EQ(snapshot, before);

    // For the right device the attempt and its candidate change in one call.
    snapshot.updateConnection(peripheralID(1), BluetoothConnectionState::readingInformation);
    EXPECT_EQ(snapshot.connection->state, BluetoothConnectionState::readingInformation);
    EXPECT_EQ(snapshot.candidates[0].verification, BluetoothConnectionState::readingInformation);
    EXPECT_EQ(snapshot.candidates[1].verification, std::nullopt);
}

TEST(BluetoothPeripheralIDTest, CanonicalTextRoundTrips) {
    // Lower case is accepted, and the text comes back in upper case.
    const auto id = platform::BluetoothPeripheralID::fromText("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    // This text has the right length of 36 and four dashes, but in the wrong places, so checking
    // the counts alone would let it through.
    EXPECT_FALSE(platform::BluetoothPeripheralID::fromText("0A1B2C3D4E5F-6789-ABCD-EF0123456789-"));
    // Only the last character is wrong: G is no hexadecimal digit.
    EXPECT_FALSE(platform::BluetoothPeripheralID::fromText("0A1B2C3D-4E5F-6789-ABCD-EF012345678G"));
    // A short identifier stands for the long one built on the Bluetooth base UUID, so both forms
    // must compare equal, whatever their case.
    EXPECT_EQ(platform::BluetoothUUID("0000180a-0000-1000-8000-00805f9b34fb"), platform::BluetoothUUID("180A"));
}

} // namespace
} // namespace kestrovane
