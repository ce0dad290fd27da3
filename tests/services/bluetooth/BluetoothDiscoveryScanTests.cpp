/*
 * Drives BluetoothDiscoveryService with a fake central, fake peripherals and a hand-moved clock,
 * so that radio events and time-outs happen exactly when a test says so. Most tests start a scan,
 * report power on, send advertisements and then answer the connection the service opens by itself,
 * step by step as a real peripheral would. Results are read in two ways: the service's current
 * snapshot, and the list of copies its change hook received. The order of events matters, because
 * the service ignores advertisements before power on and callbacks from objects it no longer
 * remembers.
 */
#include <utility>

#include <gtest/gtest.h>

#include "app/services/bluetooth/BluetoothDiscoveryService.h"
#include "support/FakeBluetoothCentral.h"
#include "support/FakeScheduler.h"

namespace kestrovane {
namespace {

using platform::BluetoothAdvertisement;
using platform::BluetoothAttError;
using platform::BluetoothCharacteristic;
using platform::BluetoothGattService;
using platform::BluetoothLEError;
using platform::BluetoothManagerState;
using platform::BluetoothUUID;
using testing::FakeBluetoothCentral;
using testing::FakeBluetoothPeripheral;
using testing::peripheralID;
using Kind = BluetoothConnectionState::Kind;

// Sets the local name and nothing else. With the name "Siri Remote" this is enough for the service
// to list the device as a candidate and to connect to it.
BluetoothAdvertisement named(std::string name) {
    BluetoothAdvertisement advertisement;
    advertisement.localName = std::move(name);
    return advertisement;
}

// Readable and without a value unless told otherwise, as a characteristic looks after discovery.
// Tests pass a value only when they play the answer to a read.
BluetoothCharacteristic characteristic(std::string uuid, uint32_t properties = BluetoothCharacteristic::read,
                                       std::optional<std::vector<uint8_t>> value = std::nullopt) {
    return {BluetoothUUID(uuid), properties, std::move(value)};
}

// Copies the characters alone; the range of a string_view has no terminating zero that could end
// up in the value.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Comparing with this checks the reason as well as the failure, where comparing with a Kind checks
// the kind of state alone.
BluetoothConnectionState failed(LocalizedMessage message) {
    return BluetoothConnectionState::failedBecause(std::move(message));
}

// The clock, the scheduler and the service must stay declared in this order, since each is
// constructed from the ones before it.
class BluetoothDiscoveryScanTest : public ::testing::Test {
protected:
    // The body runs after the members are constructed, so the hook can use the list declared below
    // the service. It is in place before a test starts, which lets tests count publications from
    // the very first one.
    BluetoothDiscoveryScanTest() : scheduler(clock) {
        service.onChange = [this](const BluetoothDiscoverySnapshot &snapshot) { published.push_back(snapshot); };
    }

    // Each call makes a new object. Two calls with the same id give two objects for one device,
    // which the replacement test needs.
    std::shared_ptr<FakeBluetoothPeripheral> device(uint8_t id, std::optional<std::string> name = std::nullopt) {
        return std::make_shared<FakeBluetoothPeripheral>(peripheralID(id), std::move(name));
    }

    // A powered-on scan.
    void startScanning() {
        // The service becomes the central's delegate here, so the power report has to come after
        // this call. What was published on the way is dropped, and tests count from a running
        // scan.
        service.startScan(central);
        central->sendState(BluetoothManagerState::poweredOn);
        published.clear();
    }

    const BluetoothDiscoverySnapshot &snapshot() const { return service.snapshot(); }
    // The result refers into the service's current snapshot, so fetch it again after each event
    // instead of keeping it. A missing candidate throws, which ends the test as a failure instead
    // of reading past the list.
    const BluetoothCandidate &candidate(uint8_t id) const {
        for (const auto &candidate : snapshot().candidates) {
            if (candidate.id == peripheralID(id)) return candidate;
        }
        throw std::out_of_range("no such candidate");
    }
    // Empty when there is no attempt, so a comparison with an expected state fails cleanly instead
    // of reading an empty optional.
    std::optional<BluetoothConnectionState> attemptState() const {
        return snapshot().connection ? std::optional(snapshot().connection->state) : std::nullopt;
    }

    // Connects `remote` and reports its Device Information service with these characteristics.
    void connectWithInformation(FakeBluetoothPeripheral &remote, std::vector<BluetoothCharacteristic> characteristics) {
        // The device must already be the one the service is connecting to: the two later calls go
        // through its delegate, which is null otherwise. The 180F service comes first, so the
        // wanted service is not the first in the list and has index 1 below.
        central->sendConnected(remote);
        remote.setServices({{BluetoothUUID("180F"), {}}, {BluetoothUUID("180A"), characteristics}});
        remote.delegate()->peripheralDidDiscoverServices(remote, std::nullopt);
        remote.delegate()->peripheralDidDiscoverCharacteristics(remote, remote.services()[1], std::nullopt);
    }

    testing::FakeClock clock;
    testing::FakeScheduler scheduler;
    BluetoothDiscoveryService service{scheduler, clock};
    // The test keeps its own share, so the counters and the delegate can still be checked after
    // the service has let go of the central.
    std::shared_ptr<FakeBluetoothCentral> central = std::make_shared<FakeBluetoothCentral>();
    // One copy for each call of the hook. Tests clear it just before the event whose publications
    // they count.
    std::vector<BluetoothDiscoverySnapshot> published;
};

TEST_F(BluetoothDiscoveryScanTest, WaitsForPowerThenScansEveryServiceWithDuplicates) {
    service.startScan(central);
    // The delegate is set before power is known, because the power state itself arrives through
    // the delegate.
    EXPECT_EQ(central->delegate(), &service);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.back().state, BluetoothScanState::starting);

    // A power report publishes even when the state stays the same, hence two publications with
    // both showing starting.
    central->sendState(BluetoothManagerState::unknown);   // still waiting
    EXPECT_EQ(published.size(), 2u);
    EXPECT_EQ(snapshot().state, BluetoothScanState::starting);
    // Advertisements sent before power on are dropped and not counted, so the total below stays at
    // 0.
    central->sendAdvertisement(device(1), named("Siri Remote"));   // not scanning yet
    EXPECT_EQ(snapshot().advertisements, 0);

    central->sendState(BluetoothManagerState::poweredOn);
    EXPECT_EQ(snapshot().state, BluetoothScanState::scanning);
    EXPECT_EQ(central->scanStarts, 1);
    // Repeated advertisements must get through: they update the signal strength and keep a waiting
    // candidate's record fresh.
    EXPECT_TRUE(central->lastAllowDuplicates);
}

TEST_F(BluetoothDiscoveryScanTest, IgnoresCallbacksOfAnotherCentral) {
    startScanning();
    // This central is powered on and would start a scan if the service took it for its own.
    // Nothing made the service its delegate, so the callbacks are called directly.
    FakeBluetoothCentral other(BluetoothManagerState::poweredOn);
    auto remote = device(1);
    service.centralDidDiscover(other, remote, named("Siri Remote"), -40);
    service.centralDidUpdateState(other);
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(snapshot().advertisements, 0);

    // After stop() even the central used a moment ago counts as a stranger, so late callbacks from
    // it publish nothing.
    service.stop();
    published.clear();
    service.centralDidUpdateState(*central);   // no central at all
    service.centralDidDiscover(*central, remote, named("Siri Remote"), -40);
    EXPECT_TRUE(published.empty());
}

TEST_F(BluetoothDiscoveryScanTest, ThrottlesPublishingOfAdvertisementsThatChangeNoCandidate) {
    startScanning();
    // With this name the device is observed but is no candidate, so its repeats fall under the
    // throttle.
    auto mouse = device(1, "Mouse");
    central->sendAdvertisement(mouse, {}, -60);   // a new observation publishes at once
    clock.advance(0.1);
    central->sendAdvertisement(mouse, {}, -61);
    // At 0.1 s after the last publication the hook stays silent, yet the snapshot already holds
    // the second advertisement and its -61. Throttling delays the hook, not the data.
    EXPECT_EQ(published.size(), 1u);
    EXPECT_EQ(snapshot().advertisements, 2);
    EXPECT_EQ(snapshot().observations.at(peripheralID(1)).rssi, -61);
    clock.advance(0.1);
    // Now 0.2 s have passed since the last publication and the hook runs again. The interval
    // therefore lies above 0.1 s and is at most 0.2 s.
    central->sendAdvertisement(mouse, {}, -62);
    EXPECT_EQ(published.size(), 2u);

    // A new candidate, and every advertisement of a candidate, publish at once.
    auto remote = device(2);
    remote->setState(platform::BluetoothPeripheral::State::disconnected);
    central->sendAdvertisement(remote, named("Siri Remote"), -40);
    // Remembered instead of fixed, because a new candidate also starts a connection, and the
    // number of publications for that is not what is tested.
    const auto afterCandidate = published.size();
    EXPECT_GT(afterCandidate, 2u);
    // Half of the 0.1 s that was too short for the mouse, so a publication after it can only come
    // from the exemption of candidates.
    clock.advance(0.05);
    central->sendAdvertisement(remote, named("Siri Remote"), -40);
    EXPECT_GT(published.size(), afterCandidate);
}

TEST_F(BluetoothDiscoveryScanTest, PassesOnlyPlausibleSignalStrengths) {
    startScanning();
    // The accepted range is -127 to 20 with both ends included; -128 and 21 are the first values
    // outside. Fractions are cut towards zero, so -40.7 becomes -40 and not -41.
    const std::vector<std::pair<double, std::optional<int>>> cases = {
        {-127, -127}, {20, 20}, {-128, std::nullopt}, {21, std::nullopt}, {127, std::nullopt}, {-40.7, -40}};
    uint8_t id = 1;
    for (const auto &[rssi, expected] : cases) {
        // A new device for each case, so no earlier strength can remain. A refused strength still
        // leaves an observation; without one, at() would throw below.
        central->sendAdvertisement(device(id), {}, rssi);
        EXPECT_EQ(snapshot().observations.at(peripheralID(id)).rssi, expected) << rssi;
        ++id;
    }
}

TEST_F(BluetoothDiscoveryScanTest, VerifiesACandidateByReadingItsDeviceInformation) {
    startScanning();
    auto remote = device(1);
    central->sendAdvertisement(remote, named("Siri Remote"), -40);
    // The advertisement alone starts the connection; no call asks for it.
    ASSERT_EQ(central->connects, std::vector{peripheralID(1)});
    EXPECT_EQ(remote->delegate(), &service);
    EXPECT_EQ(candidate(1).verification, Kind::connecting);
    // The latest timer request belongs to the attempt: it has 20 seconds from the moment of
    // connecting.
    EXPECT_EQ(scheduler.requests().back().seconds, 20.0);

    // The new name is set without a name callback, so the candidate can only have picked it up
    // from the peripheral when the connection was reported.
    remote->setName("Den Remote");
    central->sendConnected(*remote);
    EXPECT_EQ(attemptState(), Kind::readingInformation);
    EXPECT_EQ(candidate(1).name, "Den Remote");
    ASSERT_EQ(remote->serviceDiscoveries.size(), 1u);
    // Discovery is limited to the one service that is read.
    EXPECT_EQ(remote->serviceDiscoveries[0], std::vector{BluetoothUUID("180A")});

    // The list mixes the cases: 2A29 is readable but not wanted, 2A24 is wanted but only notifies,
    // and 2A25 and 2A50 are both wanted and readable.
    remote->setServices({{BluetoothUUID("180A"),
                          {characteristic("2A29"), characteristic("2A25"), characteristic("2A50"),
                           characteristic("2A24", BluetoothCharacteristic::notify)}}});
    remote->delegate()->peripheralDidDiscoverServices(*remote, std::nullopt);
    ASSERT_EQ(remote->characteristicDiscoveries.size(), 1u);
    // The request names the wanted characteristics in the service's own order, whatever the device
    // offers, so 2A29 is absent.
    EXPECT_EQ(remote->characteristicDiscoveries[0],
              (std::vector{BluetoothUUID("2A50"), BluetoothUUID("2A24"), BluetoothUUID("2A25")}));
    remote->delegate()->peripheralDidDiscoverCharacteristics(*remote, remote->services()[0], std::nullopt);
    // The reads follow the order in which the device listed its characteristics, so 2A25 comes
    // before 2A50 here although the request named them the other way round.
    EXPECT_EQ(remote->reads, (std::vector{BluetoothUUID("2A25"), BluetoothUUID("2A50")}));   // readable, in order

    // A value that was not asked for changes nothing.
    published.clear();
    service.peripheralDidUpdateValue(*remote, characteristic("2A24", 2, bytes("A2854")), std::nullopt);
    EXPECT_TRUE(published.empty());
    // The trailing blank is trimmed from the value. One read is still open, so the attempt stays
    // in the reading state, but the candidate already shows what has arrived.
    service.peripheralDidUpdateValue(*remote, characteristic("2A25", 2, bytes("SERIAL1 ")), std::nullopt);
    EXPECT_EQ(attemptState(), Kind::readingInformation);
    EXPECT_EQ(candidate(1).information.serialNumber, "SERIAL1");
    // The last open read ends the attempt without a further event. The product number is stored
    // low byte first, so 0x15, 0x03 gives 0x0315.
    service.peripheralDidUpdateValue(
        *remote, characteristic("2A50", 2, std::vector<uint8_t>{0x02, 0xAC, 0x05, 0x15, 0x03, 0x00, 0x01}), std::nullopt);

    EXPECT_EQ(attemptState(), Kind::finished);
    EXPECT_EQ(candidate(1).verification, Kind::finished);
    ASSERT_TRUE(candidate(1).information.identity);
    EXPECT_EQ(candidate(1).information.identity->productID, 0x0315);
    // A finished attempt lets go of the peripheral and cancels the link, so the device is not kept
    // connected after its information has been read.
    EXPECT_EQ(remote->delegate(), nullptr);
    EXPECT_EQ(central->cancels, std::vector{peripheralID(1)});
    EXPECT_EQ(scheduler.pendingTimers(), 1u);   // only the scan timer is left
}

TEST_F(BluetoothDiscoveryScanTest, FinishesWithEmptyInformationWhenThereIsNothingToRead) {
    startScanning();
    auto remote = device(1);
    central->sendAdvertisement(remote, named("Siri Remote"), -40);
    central->sendConnected(*remote);
    // Without the 180A service there is nothing to read, and the attempt finishes at once. That
    // counts as success with empty information, not as a failure.
    remote->setServices({{BluetoothUUID("180F"), {}}});
    remote->delegate()->peripheralDidDiscoverServices(*remote, std::nullopt);
    EXPECT_EQ(candidate(1).verification, Kind::finished);
    EXPECT_EQ(candidate(1).information, BluetoothDeviceInformation{});

    // A read error finishes too, keeping what was read before it.
    auto second = device(2);
    // The first attempt is over, so this candidate is connected straight away and the helper can
    // report its connection.
    central->sendAdvertisement(second, named("Siri Remote"), -50);
    connectWithInformation(*second, {characteristic("2A24"), characteristic("2A25")});
    service.peripheralDidUpdateValue(*second, characteristic("2A24", 2, bytes("A2540")), std::nullopt);
    // This error ends the reading but not the verification, unlike the security error in the next
    // test. The model number read before it stays, and the serial number stays empty.
    service.peripheralDidUpdateValue(*second, characteristic("2A25"), BluetoothLEError{BluetoothLEError::Domain::att, 2, "x"});
    EXPECT_EQ(candidate(2).verification, Kind::finished);
    EXPECT_EQ(candidate(2).information.modelNumber, "A2540");
}

TEST_F(BluetoothDiscoveryScanTest, ASecurityErrorDropsTheDeviceAndMovesOn) {
    startScanning();
    auto first = device(1);
    auto second = device(2);
    central->sendAdvertisement(first, named("Siri Remote"), -40);
    central->sendAdvertisement(second, named("Siri Remote"), -50);
    // Only one attempt runs at a time; the second candidate waits although it is already known.
    ASSERT_EQ(central->connects, std::vector{peripheralID(1)});

    // One callback does several things: it removes the first candidate, puts its identifier on the
    // ignored list, releases the peripheral and starts the next attempt. The snapshot afterwards
    // already describes the second device.
    central->sendFailedToConnect(*first, BluetoothLEError::att(BluetoothAttError::insufficientAuthentication, "auth"));
    EXPECT_EQ(attemptState(), Kind::connecting);
    EXPECT_EQ(snapshot().connection->id, peripheralID(2));
    EXPECT_EQ(snapshot().candidates.size(), 1u);
    EXPECT_TRUE(snapshot().ignoredIDs.contains(peripheralID(1)));
    EXPECT_EQ(first->delegate(), nullptr);
    EXPECT_EQ(central->connects, (std::vector{peripheralID(1), peripheralID(2)}));

    // Its later callbacks and advertisements count for nothing.
    published.clear();
    // Called on the service directly, because the dropped peripheral has no delegate left to go
    // through.
    service.peripheralDidUpdateName(*first);
    EXPECT_TRUE(published.empty());
    // A stronger signal does not bring the device back; the one candidate left is the second
    // device.
    central->sendAdvertisement(first, named("Siri Remote"), -30);
    EXPECT_EQ(snapshot().candidates.size(), 1u);
}

TEST_F(BluetoothDiscoveryScanTest, AConnectionFailureSaysWhy) {
    startScanning();
    auto first = device(1);
    auto second = device(2);
    central->sendAdvertisement(first, named("Siri Remote"), -40);
    central->sendAdvertisement(second, named("Siri Remote"), -50);
    // Without an error the service supplies a general reason. The failure also frees the attempt
    // for the second candidate, which the next failure relies on.
    central->sendFailedToConnect(*first, std::nullopt);
    EXPECT_EQ(candidate(1).verification, failed(msg("连接失败：", msg("设备未响应，请重试或前往系统配对。"))));
    // The reason is kept as a template with its argument beside it, so the outer text and the
    // nested one can be translated separately.
    EXPECT_EQ(candidate(1).verification->reason()->key(), "连接失败：{0}");
    // Text that comes with the error is inserted as it is and not treated as a message to
    // translate.
    central->sendFailedToConnect(*second, BluetoothLEError{BluetoothLEError::Domain::central, 3, "Link lost"});
    EXPECT_EQ(candidate(2).verification, failed(msg("连接失败：", LocalizedMessage::verbatim("Link lost"))));
}

TEST_F(BluetoothDiscoveryScanTest, ADisconnectionFailsOnlyAnActiveAttempt) {
    startScanning();
    auto remote = device(1);
    central->sendAdvertisement(remote, named("Siri Remote"), -40);
    central->sendConnected(*remote);
    central->sendDisconnected(*remote, std::nullopt);
    const auto lost = failed(msg("蓝牙连接已断开，请重试或前往系统配对。"));
    EXPECT_EQ(candidate(1).verification, lost);

    published.clear();
    // The attempt has already failed, so a second report of the same loss has nothing to act on.
    // It must neither publish nor replace the reason.
    central->sendDisconnected(*remote, std::nullopt);
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(candidate(1).verification, lost);
}

TEST_F(BluetoothDiscoveryScanTest, TimingOutFailsAnUnconnectedAttemptAndFinishesAConnectedOne) {
    startScanning();
    auto slow = device(1);
    auto reading = device(2);
    central->sendAdvertisement(slow, named("Siri Remote"), -40);
    central->sendAdvertisement(reading, named("Siri Remote"), -50);
    // The second candidate waits for the whole 20 s of the first attempt. Sent again at 15 s, its
    // advertisement is only 5 s old when its turn comes.
    scheduler.advance(15.0);
    central->sendAdvertisement(reading, named("Siri Remote"), -50);   // still fresh at the time-out
    scheduler.advance(5.0);
    EXPECT_EQ(candidate(1).verification, failed(msg("核验连接超时，请重新发起配对并扫描，也可先前往系统配对。")));
    // The pending connection is cancelled as well, otherwise the central could still complete it
    // after the time-out.
    EXPECT_EQ(central->cancels, std::vector{peripheralID(1)});

    // The time-out that failed the first attempt also started this one, so its own 20 s run from
    // here.
    ASSERT_EQ(snapshot().connection->id, peripheralID(2));
    connectWithInformation(*reading, {characteristic("2A24"), characteristic("2A25")});
    service.peripheralDidUpdateValue(*reading, characteristic("2A24", 2, bytes("A2854")), std::nullopt);
    // The device is connected and one of its two reads is still open. The time-out then finishes
    // the attempt with what has arrived instead of failing it.
    scheduler.advance(20.0);
    EXPECT_EQ(candidate(2).verification, Kind::finished);
    EXPECT_EQ(candidate(2).information.modelNumber, "A2854");
}

TEST_F(BluetoothDiscoveryScanTest, PoweringOffEndsTheScanAndEveryVerification) {
    startScanning();
    auto notConnectable = named("Siri Remote");
    // Such a device is still listed as a candidate but cannot be attempted, so it has no
    // verification state until the scan ends.
    notConnectable.isConnectable = false;
    auto first = device(1);
    central->sendAdvertisement(first, named("Siri Remote"), -40);
    central->sendAdvertisement(device(2), named("Siri Remote"), -50);
    central->sendAdvertisement(device(3), notConnectable, -60);

    central->sendState(BluetoothManagerState::poweredOff);

    // The reason goes to the scan and to the running attempt. Candidates that were never attempted
    // get the general message that verification has stopped.
    const auto off = msg("蓝牙已关闭，请打开蓝牙后重新扫描。");
    const auto stopped = failed(msg("自动核验已停止，请重新扫描。"));
    EXPECT_EQ(snapshot().state, BluetoothScanState::unavailableBecause(off));
    EXPECT_EQ(attemptState(), failed(off));
    EXPECT_EQ(candidate(1).verification, failed(off));
    EXPECT_EQ(candidate(2).verification, stopped);
    EXPECT_EQ(candidate(3).verification, stopped);
    EXPECT_EQ(central->delegate(), nullptr);
    EXPECT_EQ(first->delegate(), nullptr);
    // Both the scan timer and the attempt's time-out must be gone, or they would fire into a scan
    // that is over.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    // The owner's last copy matches the final snapshot, so no change was made after the last
    // publication.
    EXPECT_EQ(published.back(), snapshot());
}

TEST_F(BluetoothDiscoveryScanTest, AResetInterruptsTheScanButOnlyRepublishesBeforeTheFirstPowerOn) {
    startScanning();
    central->sendAdvertisement(device(1), named("Siri Remote"), -40);
    central->sendState(BluetoothManagerState::resetting);
    // The attempt and the scan get different messages for the same reset.
    EXPECT_EQ(attemptState(), failed(msg("蓝牙连接已中断，请重新扫描后再连接。")));
    EXPECT_EQ(snapshot().state, BluetoothScanState::unavailableBecause(msg("蓝牙已重置，请重新扫描。")));
    EXPECT_EQ(central->delegate(), nullptr);

    // A new central is needed because the service has let go of the first one.
    auto fresh = std::make_shared<FakeBluetoothCentral>();
    service.startScan(fresh);
    published.clear();
    // Before the first power on there is no scan to interrupt. The service publishes the unchanged
    // starting state and stays the delegate, so a later power on can still reach it.
    fresh->sendState(BluetoothManagerState::resetting);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].state, BluetoothScanState::starting);
    EXPECT_EQ(fresh->delegate(), &service);
}

TEST_F(BluetoothDiscoveryScanTest, TheScanTimerEndsTheScanAndTheCentralGoesOnceNothingIsLeft) {
    // The scan lasts 18 s, less than the 20 s of an attempt, so the attempt that begins at once is
    // still open when the scan ends.
    service.startScan(central, {}, 18);
    central->sendState(BluetoothManagerState::poweredOn);
    auto remote = device(1);
    central->sendAdvertisement(remote, named("Siri Remote"), -40);
    central->sendConnected(*remote);
    scheduler.advance(5);
    central->sendAdvertisement(device(2), named("Apple TV Remote"), -50);   // waits for the first
    // 5 s and 13 s make the full 18 s, and the scan timer fires. The attempt's time-out is still 2
    // s away.
    scheduler.advance(13);

    EXPECT_EQ(snapshot().state, BluetoothScanState::finished);
    EXPECT_EQ(central->scanStops, 1);
    EXPECT_EQ(central->delegate(), &service);   // the attempt goes on after the scan

    // The fake has been given no services, so the attempt finishes here. The waiting candidate's
    // only advertisement is 13 s old by then, and it fails as expired instead of being connected.
    remote->delegate()->peripheralDidDiscoverServices(*remote, std::nullopt);
    EXPECT_EQ(candidate(1).verification, Kind::finished);
    EXPECT_EQ(candidate(2).verification, failed(msg("扫描记录已过期，请重新扫描后自动核验。")));
    // The central is released by the last attempt, not by the scan timer, because a running
    // attempt still needs its callbacks.
    EXPECT_EQ(central->delegate(), nullptr);
}

TEST_F(BluetoothDiscoveryScanTest, StopEndsTheScanAndReleasesEverything) {
    startScanning();
    auto reading = device(1);
    central->sendAdvertisement(reading, named("Siri Remote"), -40);
    auto waiting = device(2);
    central->sendAdvertisement(waiting, named("Siri Remote"), -50);
    central->sendConnected(*reading);

    service.stop();

    const auto stopped = failed(msg("自动核验已停止，请重新扫描。"));
    EXPECT_EQ(snapshot().state, BluetoothScanState::finished);
    EXPECT_EQ(candidate(1).verification, stopped);
    EXPECT_EQ(candidate(2).verification, stopped);
    // Only the device with a connection is cancelled. The waiting one was never connected, but its
    // delegate has to be cleared too.
    EXPECT_EQ(central->cancels, std::vector{peripheralID(1)});
    EXPECT_EQ(central->scanStops, 1);
    EXPECT_EQ(central->delegate(), nullptr);
    EXPECT_EQ(reading->delegate(), nullptr);
    EXPECT_EQ(waiting->delegate(), nullptr);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_EQ(published.back(), snapshot());
}

TEST_F(BluetoothDiscoveryScanTest, TheOwnerMayStopFromItsHook) {
    startScanning();
    bool stopped = false;
    service.onChange = [&](const BluetoothDiscoverySnapshot &) {
        // stop() publishes and so calls this hook again from inside itself. The flag is set before
        // the call, which ends the recursion after one level.
        if (!std::exchange(stopped, true)) service.stop();
    };
    central->sendAdvertisement(device(1), named("Siri Remote"), -40);
    // The hook ran in the middle of handling the advertisement. Once it returns, the service must
    // notice that it was stopped and not open the connection it was about to make.
    EXPECT_TRUE(central->connects.empty());
    EXPECT_EQ(central->delegate(), nullptr);
}

TEST_F(BluetoothDiscoveryScanTest, ANameChangeOfARememberedPeripheralIsPublished) {
    startScanning();
    auto remote = device(1);
    // This advertisement carries manufacturer data and no name, and still makes a candidate. The
    // name can therefore arrive later, through the peripheral.
    BluetoothAdvertisement pairing;
    pairing.manufacturerData = std::vector<uint8_t>{0x4C, 0x00, 0x07, 0x0D};
    central->sendAdvertisement(remote, pairing, -40);
    remote->setName("Siri Remote");
    published.clear();
    // The callback passes only the peripheral; the new name is read from the object, so it has to
    // be set before.
    remote->delegate()->peripheralDidUpdateName(*remote);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].candidates[0].name, "Siri Remote");
}

TEST_F(BluetoothDiscoveryScanTest, ANewObjectForTheSameDeviceReplacesTheOldOne) {
    startScanning();
    auto original = device(1);
    central->sendAdvertisement(original, named("Siri Remote"), -40);
    // The same identifier in a different object, as when the system hands out a new object for a
    // known device.
    auto replacement = device(1);
    central->sendAdvertisement(replacement, named("Siri Remote"), -40);
    EXPECT_EQ(original->delegate(), nullptr);
    EXPECT_EQ(replacement->delegate(), &service);

    // Only the remembered object's events count.
    service.centralDidConnect(*central, *original);
    // The old object has the right identifier but is no longer the remembered one, so its
    // connection report leaves the attempt waiting.
    EXPECT_EQ(attemptState(), Kind::connecting);
    central->sendConnected(*replacement);
    EXPECT_EQ(attemptState(), Kind::readingInformation);
}

TEST_F(BluetoothDiscoveryScanTest, DestroyingTheServiceLeavesNoDelegateBehind) {
    // Declared outside the block so that it outlives the service and its delegate can be checked
    // afterwards.
    auto remote = device(1);
    {
        BluetoothDiscoveryService local(scheduler, clock);
        local.startScan(central);
        central->sendState(BluetoothManagerState::poweredOn);
        central->sendAdvertisement(remote, named("Siri Remote"), -40);
        EXPECT_EQ(remote->delegate(), &local);
    }
    // The central and the peripheral hold plain pointers to their delegate and live on here. The
    // destructor has to clear them and cancel the timers, or a later event would reach a destroyed
    // object.
    EXPECT_EQ(central->delegate(), nullptr);
    EXPECT_EQ(remote->delegate(), nullptr);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

} // namespace
} // namespace kestrovane
