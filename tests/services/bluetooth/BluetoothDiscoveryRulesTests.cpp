/*
 * Checks the rules that turn Bluetooth advertisements into remote candidates, with no radio or
 * clock: tests build advertisements by hand and pass the time in. An advertisement goes into
 * discover, which counts it, keeps the device as an observation and, given evidence from name,
 * manufacturer data or services, as a candidate. From the candidates, beginNextVerification or
 * beginConnection opens the snapshot's single connection attempt, and later calls for names,
 * information, errors and manager states act on what is then there. The snapshot has to be
 * scanning before discover has an effect, and an attempt has to be open before information or a
 * security error counts.
 */
#include <gtest/gtest.h>

#include "app/services/bluetooth/BluetoothDiscoverySnapshot.h"
#include "support/FakeBluetoothCentral.h"

namespace kestrovane {
namespace {

using platform::BluetoothAdvertisement;
using platform::BluetoothLEError;
using platform::BluetoothManagerState;
using platform::BluetoothUUID;
using testing::peripheralID;
using Evidence = BluetoothCandidate::Evidence;
using Name = std::optional<std::string>;

// Times are offsets from this base, so a candidate's age is plain subtraction: seen at t0 and
// checked at t0 + 10.5, it is 10.5 old.
constexpr BluetoothDate t0 = 1.8e9;

// Absent and empty are different inputs here. No manufacturer data is nullopt, while an empty
// vector is data that was present with no bytes; an empty service list leaves serviceUUIDs unset
// rather than set to an empty list.
BluetoothAdvertisement advertisement(std::optional<std::vector<uint8_t>> manufacturer,
                                     std::vector<std::string> services = {}, std::optional<bool> connectable = {}) {
    BluetoothAdvertisement result;
    result.manufacturerData = std::move(manufacturer);
    if (!services.empty()) {
        // The optional has to hold a vector before the loop reaches through it; dereferencing an
        // empty optional is undefined.
        result.serviceUUIDs.emplace();
        for (const auto &service : services) result.serviceUUIDs->emplace_back(service);
    }
    result.isConnectable = connectable;
    return result;
}

// Without a name, this one matches as applePairing and hid as appleHID. The third, nothing, gives
// no evidence by itself, so in tests that use it the name alone decides.
const BluetoothAdvertisement pairing = advertisement(std::vector<uint8_t>{0x4C, 0x00, 0x07, 0x0D, 0x01});
const BluetoothAdvertisement hid = advertisement(std::nullopt, {"1812"});
const BluetoothAdvertisement nothing;

// A default snapshot won't do as a start: discover and record leave it untouched in any state
// tested other than scanning.
BluetoothDiscoverySnapshot scanning() {
    BluetoothDiscoverySnapshot snapshot;
    snapshot.state = BluetoothScanState::scanning;
    return snapshot;
}

// Keeps the candidates' own order and the missing values, so a comparison shows where a device
// without a signal reading is sorted.
std::vector<std::optional<int>> rssis(const BluetoothDiscoverySnapshot &snapshot) {
    std::vector<std::optional<int>> result;
    for (const auto &candidate : snapshot.candidates) result.push_back(candidate.rssi);
    return result;
}

// The order is peripheral, advertised, previous, and the winner comes back trimmed. In the first
// row the peripheral name is only spaces, so the advertised one wins over "Old" and loses its tab
// and newline. Control characters are trimmed like spaces: " Remote \x01" gives "Remote".
TEST(BluetoothCandidateTest, ResolvesTheFirstNameThatIsNotBlank) {
    struct Case {
        Name peripheral, advertised, previous, expected;
    };
    const Case cases[] = {
        {"   ", "\tSiri Remote\n", "Old", "Siri Remote"},
        {std::nullopt, "", std::nullopt, std::nullopt},
        {" Remote \x01", "Ad", "Old", "Remote"},
        {std::nullopt, std::nullopt, " Old ", "Old"},
        {"\xE3\x80\x80\xE2\x80\x8B", std::nullopt, "Old", "Old"},   // ideographic space, zero-width space
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BluetoothCandidate::resolveName(c.peripheral, c.advertised, c.previous), c.expected)
            << c.peripheral.value_or("<none>");
    }
}

// Remote names are compared whole, after trimming and without regard to case, so "Siri Remote2"
// fails. Known names must be equal to the byte: " Living Room" with its leading space is not
// known. A name that matches neither falls through to the data, as "Keyboard" with service 1812
// shows.
TEST(BluetoothCandidateTest, MatchesEvidenceByNameThenManufacturerDataThenServices) {
    const std::set<std::string> known = {"Living Room"};
    struct Case {
        std::string name;
        BluetoothAdvertisement advertisement;
        std::optional<Evidence> expected;
    };
    // Service 1812 is enough when manufacturer data is absent or empty. Data that is there can
    // veto it: the row starting with 0x75 and the one with a single byte both give no evidence
    // despite the service.
    const Case cases[] = {
        {"  sIRI rEMOTE ", nothing, Evidence::remoteName},
        {"Apple TV Remote", nothing, Evidence::remoteName},
        {"Siri Remote2", nothing, std::nullopt},
        {"Living Room", nothing, Evidence::knownName},
        {" Living Room", nothing, std::nullopt},
        {"", nothing, std::nullopt},
        {"", pairing, Evidence::applePairing},
        {"", advertisement(std::vector<uint8_t>{0x4C, 0x00, 0x10, 0x05}, {"1812"}), Evidence::appleHID},
        {"", advertisement(std::vector<uint8_t>{0x75, 0x00, 0x01}, {"1812"}), std::nullopt},
        {"", advertisement(std::vector<uint8_t>{}, {"1812"}), Evidence::appleHID},
        {"", advertisement(std::vector<uint8_t>{0x4C}, {"1812"}), std::nullopt},
        {"", advertisement(std::nullopt, {"180F"}), std::nullopt},
        {"Keyboard", hid, Evidence::appleHID},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BluetoothCandidate::match(c.name, c.advertisement, known), c.expected) << "'" << c.name << "'";
    }
    // The long form is the same UUID as the short 1812 on the Bluetooth base, and the overflow
    // list has to count like the ordinary one.
    BluetoothAdvertisement overflow;
    overflow.overflowServiceUUIDs = std::vector<BluetoothUUID>{BluetoothUUID("00001812-0000-1000-8000-00805F9B34FB")};
    EXPECT_EQ(BluetoothCandidate::match("", overflow, {}), Evidence::appleHID);
    // The empty name never counts as known, even when the set holds it.
    EXPECT_EQ(BluetoothCandidate::match("", nothing, {""}), std::nullopt);
}

TEST(BluetoothDiscoveryRulesTest, ADeviceWithoutEvidenceIsOnlyObservedUnlessAlreadyACandidate) {
    auto snapshot = scanning();
    snapshot.discover(peripheralID(1), "Mouse", nothing, -70, {}, t0);
    EXPECT_TRUE(snapshot.candidates.empty());
    ASSERT_EQ(snapshot.observations.size(), 1u);
    EXPECT_EQ(snapshot.observations.at(peripheralID(1)).name, "Mouse");

    // The second advertisement carries no evidence, yet updates the candidate because the first
    // made it one. Its missing signal replaces -60 instead of leaving an outdated reading, while
    // the applePairing evidence stays. With the mouse above, the count comes to 3.
    snapshot.discover(peripheralID(2), std::nullopt, pairing, -60, {}, t0);
    snapshot.discover(peripheralID(2), std::nullopt, advertisement(std::nullopt, {}, false), std::nullopt, {}, t0 + 1);
    ASSERT_EQ(snapshot.candidates.size(), 1u);
    const auto &candidate = snapshot.candidates[0];
    EXPECT_EQ(candidate.evidence, Evidence::applePairing);
    EXPECT_EQ(candidate.rssi, std::nullopt);
    EXPECT_FALSE(candidate.isConnectable);
    EXPECT_EQ(candidate.lastSeen, t0 + 1);
    EXPECT_EQ(snapshot.advertisements, 3);
}

TEST(BluetoothDiscoveryRulesTest, KeepsTheNameVerificationAndInformationOfAnUpdatedCandidate) {
    auto snapshot = scanning();
    snapshot.discover(peripheralID(1), "Siri Remote", nothing, -60, {}, t0);
    // Written straight into the candidate, so no attempt is needed. The next discover must update
    // this entry in place: a rebuilt one would lose both fields and be verified again.
    snapshot.candidates[0].verification = BluetoothConnectionState::finished;
    snapshot.candidates[0].information.modelNumber = "A2854";
    // A nameless advertisement keeps the observed name and the evidence it gave.
    snapshot.discover(peripheralID(1), std::nullopt, nothing, -50, {}, t0 + 1);
    ASSERT_EQ(snapshot.candidates.size(), 1u);
    EXPECT_EQ(snapshot.candidates[0].name, "Siri Remote");
    EXPECT_EQ(snapshot.candidates[0].verification, BluetoothConnectionState::finished);
    EXPECT_EQ(snapshot.candidates[0].information.modelNumber, "A2854");
    EXPECT_EQ(snapshot.candidates[0].rssi, -50);
}

TEST(BluetoothDiscoveryRulesTest, CountsAndRecordsOnlyWhileScanning) {
    for (auto state : {BluetoothScanState::idle, BluetoothScanState::starting, BluetoothScanState::finished}) {
        BluetoothDiscoverySnapshot snapshot;
        snapshot.state = state;
        snapshot.discover(peripheralID(1), "Siri Remote", nothing, -50, {}, t0);
        BluetoothCandidate candidate;
        candidate.id = peripheralID(2);
        // record is a second way to add a candidate, so it needs the same check on the state as
        // discover.
        snapshot.record(candidate);
        EXPECT_EQ(snapshot.advertisements, 0);
        EXPECT_TRUE(snapshot.observations.empty());
        EXPECT_TRUE(snapshot.candidates.empty());
    }
    auto snapshot = scanning();
    // Repeats raise the advertisement count each time, but the device keeps one place in the
    // observation order.
    for (int i = 0; i < 3; ++i) snapshot.discover(peripheralID(1), "Mouse", nothing, -50, {}, t0 + i);
    EXPECT_EQ(snapshot.advertisements, 3);
    EXPECT_EQ(snapshot.observationOrder.size(), 1u);
}

TEST(BluetoothDiscoveryRulesTest, EvictsTheDeviceSeenLongestAgoButNeverTheOneAdvertising) {
    auto snapshot = scanning();
    // Device 0 is seen last of all the first 64 but advertises again first, so device 1 is oldest.
    for (uint8_t i = 0; i < 64; ++i) snapshot.discover(peripheralID(i), std::nullopt, nothing, -50, {}, t0 + i);
    snapshot.discover(peripheralID(0), std::nullopt, nothing, -50, {}, t0 + 100);
    // The 65th device exceeds the limit of 64. Its date is older than all the others, so choosing
    // by date alone would drop the device just heard; leaving it out makes device 1, seen at t0 +
    // 1, the oldest.
    snapshot.discover(peripheralID(64), std::nullopt, nothing, -50, {}, t0 - 1000);

    EXPECT_EQ(snapshot.observationOrder.size(), 64u);
    EXPECT_EQ(snapshot.observations.size(), 64u);
    EXPECT_FALSE(snapshot.observations.contains(peripheralID(1)));
    EXPECT_TRUE(snapshot.observations.contains(peripheralID(64)));   // oldest date, but it just advertised
    // The order is that of first sighting: advertising again at t0 + 100 saved device 0 from
    // eviction but did not move it to the back.
    EXPECT_EQ(snapshot.observationOrder.front(), peripheralID(0));
    EXPECT_EQ(snapshot.observationOrder.back(), peripheralID(64));
}

TEST(BluetoothDiscoveryRulesTest, OrdersForDisplayBySignalAndForVerificationByEvidence) {
    auto snapshot = scanning();
    // Added neither in signal order nor in identifier order, so the expected result can only come
    // from sorting: strongest first, no reading last.
    snapshot.discover(peripheralID(3), std::nullopt, hid, -40, {}, t0);
    snapshot.discover(peripheralID(2), std::nullopt, hid, std::nullopt, {}, t0);
    snapshot.discover(peripheralID(1), std::nullopt, hid, -60, {}, t0);
    EXPECT_EQ(rssis(snapshot), (std::vector<std::optional<int>>{-40, -60, std::nullopt}));

    snapshot.discover(peripheralID(5), std::nullopt, hid, -60, {}, t0);
    EXPECT_EQ(snapshot.candidates[1].id, peripheralID(1));   // equal signal: identifier text ascending
    EXPECT_EQ(snapshot.candidates[2].id, peripheralID(5));

    // Evidence outranks signal when choosing what to verify: applePairing at -80 goes before
    // appleHID at -30, and then a remote's name at -90 goes before that same -30.
    auto ranked = scanning();
    ranked.discover(peripheralID(1), std::nullopt, hid, -30, {}, t0);
    ranked.discover(peripheralID(2), std::nullopt, pairing, -80, {}, t0);
    EXPECT_EQ(ranked.beginNextVerification(t0), peripheralID(2));
    ranked.discover(peripheralID(3), "Siri Remote", nothing, -90, {}, t0);
    // An attempt still connecting blocks the next one, so it has to be ended before the second
    // call can choose.
    ranked.connection->state = BluetoothConnectionState::finished;
    EXPECT_EQ(ranked.beginNextVerification(t0), peripheralID(3));
}

TEST(BluetoothDiscoveryRulesTest, AttemptsOnlyFreshConnectableCandidatesAndExpiresStaleOnesOnceFinished) {
    auto snapshot = scanning();
    // This advertisement doesn't say whether it is connectable, and that counts as yes; only the
    // explicit false of device 2 rules it out. Device 2 has the stronger signal, so it is
    // candidates[0] and device 1 is candidates[1].
    snapshot.discover(peripheralID(1), "Siri Remote", nothing, -40, {}, t0);
    snapshot.discover(peripheralID(2), "Siri Remote", advertisement(std::nullopt, {}, false), -30, {}, t0 - 100);

    EXPECT_EQ(snapshot.beginNextVerification(t0 + 10.5), std::nullopt);
    EXPECT_EQ(snapshot.candidates[0].verification, std::nullopt);   // stale, but the scan goes on

    // A copy, so the attempt opened here doesn't block the later checks on snapshot. An age of
    // exactly 10 is still fresh, 10.5 is not.
    auto fresh = snapshot;
    EXPECT_EQ(fresh.beginNextVerification(t0 + 10), peripheralID(1));
    EXPECT_EQ(fresh.connection, (BluetoothConnectionAttempt{peripheralID(1), BluetoothConnectionState::connecting}));
    // Comparing whole snapshots shows that a refused call changes nothing at all.
    const auto busy = fresh;
    EXPECT_EQ(fresh.beginNextVerification(t0 + 10), std::nullopt);
    EXPECT_EQ(fresh, busy);

    // While scanning, a new advertisement could still refresh a stale candidate. Once the scan has
    // finished none is recorded, so the stale one is marked failed instead of waiting.
    snapshot.state = BluetoothScanState::finished;
    EXPECT_EQ(snapshot.beginNextVerification(t0 + 10.5), std::nullopt);
    const auto expired = BluetoothConnectionState::failedBecause(msg("扫描记录已过期，请重新扫描后自动核验。"));
    EXPECT_EQ(snapshot.candidates[1].verification, expired);
    EXPECT_EQ(snapshot.candidates[0].verification, std::nullopt);   // never connectable, never stale
    EXPECT_EQ(snapshot.connection, std::nullopt);

    snapshot.state = BluetoothScanState::unavailableBecause(msg("蓝牙暂不可用，请稍后重试。"));
    // Cleared and seen at the very time of the check, device 1 would qualify in every other
    // respect; only the unavailable state holds it back.
    snapshot.candidates[1].verification.reset();
    snapshot.candidates[1].lastSeen = t0 + 20;
    EXPECT_EQ(snapshot.beginNextVerification(t0 + 20), std::nullopt);
}

TEST(BluetoothDiscoveryRulesTest, AStaleTargetGivesAFailedAttemptAndLeavesTheCandidate) {
    auto snapshot = scanning();
    snapshot.discover(peripheralID(1), "Siri Remote", nothing, -40, {}, t0);
    // Left over from an imagined earlier attempt. It shows below that a successful start clears
    // the information, so old and new readings don't mix.
    snapshot.candidates[0].information.serialNumber = "X";
    // At age 11 the failure goes to the attempt, not to the candidate, whose verification stays
    // unset. An unknown device is refused as well.
    EXPECT_FALSE(snapshot.beginConnection(peripheralID(1), t0 + 11));
    EXPECT_EQ(snapshot.connection->state, BluetoothConnectionState::failedBecause(
                                              msg("扫描记录已过期，请让遥控器进入配对状态后重新扫描。")));
    EXPECT_EQ(snapshot.candidates[0].verification, std::nullopt);
    EXPECT_FALSE(snapshot.beginConnection(peripheralID(9), t0));

    EXPECT_TRUE(snapshot.beginConnection(peripheralID(1), t0 + 1));
    EXPECT_EQ(snapshot.candidates[0].information, BluetoothDeviceInformation{});
}

TEST(BluetoothDiscoveryRulesTest, StoresInformationOnlyWhileReadingForThatAttempt) {
    auto snapshot = scanning();
    snapshot.discover(peripheralID(1), "Siri Remote", nothing, -40, {}, t0);
    const std::vector<uint8_t> model = {'A', '2', '8', '5', '4'};
    ASSERT_TRUE(snapshot.beginConnection(peripheralID(1), t0));
    // The attempt is only connecting here, so the value is dropped. After the change to
    // readingInformation it still has to come from the attempt's own device, which is why device
    // 2's copy is ignored too.
    snapshot.receiveInformation(peripheralID(1), "2A24", model);
    EXPECT_EQ(snapshot.candidates[0].information.modelNumber, std::nullopt);
    snapshot.updateConnection(peripheralID(1), BluetoothConnectionState::readingInformation);
    snapshot.receiveInformation(peripheralID(2), "2A24", model);
    EXPECT_EQ(snapshot.candidates[0].information.modelNumber, std::nullopt);
    snapshot.receiveInformation(peripheralID(1), "2A24", model);
    EXPECT_EQ(snapshot.candidates[0].information.modelNumber, "A2854");

    // A blank name must not wipe out a good one; a real one replaces it.
    snapshot.updateName(peripheralID(1), "  ");
    EXPECT_EQ(snapshot.candidates[0].name, "Siri Remote");
    snapshot.updateName(peripheralID(1), "Den Remote");
    EXPECT_EQ(snapshot.candidates[0].name, "Den Remote");
}

TEST(BluetoothDiscoveryRulesTest, ASecurityErrorIgnoresTheDeviceForTheSnapshotsLife) {
    struct Case {
        std::optional<BluetoothLEError> error;
        bool dropped;
    };
    using Domain = BluetoothLEError::Domain;
    // The code counts only together with its domain: 14 drops the device as a central error but
    // not as an att error, and 5 the other way round.
    const Case cases[] = {
        {BluetoothLEError{Domain::att, 5, ""}, true},      {BluetoothLEError{Domain::att, 8, ""}, true},
        {BluetoothLEError{Domain::att, 12, ""}, true},     {BluetoothLEError{Domain::att, 15, ""}, true},
        {BluetoothLEError{Domain::central, 14, ""}, true}, {BluetoothLEError{Domain::central, 15, ""}, true},
        {BluetoothLEError{Domain::att, 14, ""}, false},    {BluetoothLEError{Domain::central, 5, ""}, false},
        {BluetoothLEError{Domain::other, 5, ""}, false},   {std::nullopt, false},
    };
    for (const auto &c : cases) {
        auto snapshot = scanning();
        snapshot.discover(peripheralID(1), "Siri Remote", nothing, -40, {}, t0);
        ASSERT_TRUE(snapshot.beginConnection(peripheralID(1), t0));
        EXPECT_EQ(snapshot.ignoreIfSecurityRequired(peripheralID(1), c.error), c.dropped);
        if (!c.dropped) {
            EXPECT_EQ(snapshot.candidates.size(), 1u);
            continue;
        }
        EXPECT_TRUE(snapshot.candidates.empty());
        // The candidate is gone, but the attempt remains and carries the reason.
        EXPECT_EQ(snapshot.connection->state,
                  BluetoothConnectionState::failedBecause(msg("已忽略要求加密或认证的设备。")));
        // The name would normally make it a candidate again. It is observed only, so the device
        // stays ignored even after a fresh advertisement.
        snapshot.discover(peripheralID(1), "Siri Remote", nothing, -40, {}, t0 + 1);
        EXPECT_TRUE(snapshot.candidates.empty());
        EXPECT_TRUE(snapshot.observations.contains(peripheralID(1)));
    }
    // Only the active attempt's device can be dropped.
    auto snapshot = scanning();
    snapshot.discover(peripheralID(1), "Siri Remote", nothing, -40, {}, t0);
    // The same error that dropped the device above does nothing here, since no beginConnection
    // came first.
    EXPECT_FALSE(snapshot.ignoreIfSecurityRequired(peripheralID(1), BluetoothLEError{Domain::att, 5, ""}));
}

TEST(BluetoothDiscoveryRulesTest, MapsManagerStatesToScanAndAttemptStates) {
    const auto off = msg("蓝牙已关闭，请打开蓝牙后重新扫描。");
    const auto unsupported = msg("此 Mac 无法使用低功耗蓝牙扫描，请前往系统蓝牙设置配对。");
    const auto unauthorized = msg("未获蓝牙权限，请在系统设置的“隐私与安全性 → 蓝牙”中允许 Kestrovane 后重试。");
    const auto other = msg("蓝牙暂不可用，请稍后重试。");
    const auto interrupted = msg("蓝牙连接已中断，请重新扫描后再连接。");
    struct Case {
        BluetoothManagerState managerState;
        BluetoothScanState scan;
        std::optional<LocalizedMessage> withPeripheral, withoutPeripheral;   // none: unchanged
    };
    // Unknown and resetting may pass, so the scan goes back to starting, and an attempt fails only
    // if it already has a peripheral to lose. The unavailable states fail it either way. The value
    // 9, which no other row lists, gets the general message.
    const Case cases[] = {
        {BluetoothManagerState::unknown, BluetoothScanState::starting, interrupted, std::nullopt},
        {BluetoothManagerState::resetting, BluetoothScanState::starting, interrupted, std::nullopt},
        {BluetoothManagerState::unsupported, BluetoothScanState::unavailableBecause(unsupported), unsupported, unsupported},
        {BluetoothManagerState::unauthorized, BluetoothScanState::unavailableBecause(unauthorized), unauthorized, unauthorized},
        {BluetoothManagerState::poweredOff, BluetoothScanState::unavailableBecause(off), off, off},
        {BluetoothManagerState::poweredOn, BluetoothScanState::scanning, std::nullopt, std::nullopt},
        {BluetoothManagerState(9), BluetoothScanState::unavailableBecause(other), other, other},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.managerState));
        EXPECT_EQ(BluetoothScanState::fromManagerState(c.managerState), c.scan);
        for (bool hasPeripheral : {true, false}) {
            // Made anew for each pass, so a failure from the pass with a peripheral can't carry
            // over into the one without.
            BluetoothConnectionAttempt attempt{peripheralID(1), BluetoothConnectionState::connecting};
            attempt.receiveManagerState(c.managerState, hasPeripheral);
            const auto &expected = hasPeripheral ? c.withPeripheral : c.withoutPeripheral;
            EXPECT_EQ(attempt.state, expected ? BluetoothConnectionState::failedBecause(*expected)
                                              : BluetoothConnectionState(BluetoothConnectionState::connecting));
        }
    }
}

} // namespace
} // namespace kestrovane
