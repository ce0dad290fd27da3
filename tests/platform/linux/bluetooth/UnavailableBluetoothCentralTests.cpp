// The Linux central without a Bluetooth LE stack, driven by the discovery service: a scan turns
// unavailable one turn after it starts, and nothing reaches a delegate that went away meanwhile.
#include <gtest/gtest.h>

#include "app/services/bluetooth/BluetoothDiscoveryService.h"
#include "platform/linux/bluetooth/UnavailableBluetoothCentral.h"
#include "support/FakeScheduler.h"

using namespace kestrovane;
using platform::BluetoothCentral;
using platform::BluetoothLEError;
using platform::BluetoothPeripheral;
using platform::UnavailableBluetoothCentral;
using kestrovane::testing::FakeClock;
using kestrovane::testing::FakeScheduler;

namespace {

class CountingDelegate final : public platform::BluetoothCentralDelegate {
public:
    int updates = 0;
    void centralDidUpdateState(BluetoothCentral &) override { ++updates; }
    void centralDidDiscover(BluetoothCentral &, const std::shared_ptr<BluetoothPeripheral> &,
                            const platform::BluetoothAdvertisement &, double) override {}
    void centralDidConnect(BluetoothCentral &, BluetoothPeripheral &) override {}
    void centralDidFailToConnect(BluetoothCentral &, BluetoothPeripheral &,
                                 const std::optional<BluetoothLEError> &) override {}
    void centralDidDisconnect(BluetoothCentral &, BluetoothPeripheral &,
                              const std::optional<BluetoothLEError> &) override {}
};

TEST(UnavailableBluetoothCentralTest, AScanTurnsUnavailableAfterOneTurn) {
    FakeClock clock;
    FakeScheduler scheduler(clock);
    BluetoothDiscoveryService service(scheduler, clock);
    std::vector<BluetoothDiscoverySnapshot> published;
    service.onChange = [&](const BluetoothDiscoverySnapshot &snapshot) { published.push_back(snapshot); };

    service.startScan(std::make_shared<UnavailableBluetoothCentral>(scheduler));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].state, BluetoothScanState::starting);   // never from inside setDelegate

    scheduler.runPosted();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[1].state,
              BluetoothScanState::unavailableBecause(msg("此 Mac 无法使用低功耗蓝牙扫描，请前往系统蓝牙设置配对。")));
    EXPECT_EQ(scheduler.pendingTimers(), 0u);   // the scan's time limit went with it
}

TEST(UnavailableBluetoothCentralTest, NothingReachesADelegateThatWentAway) {
    FakeClock clock;
    FakeScheduler scheduler(clock);
    auto central = std::make_shared<UnavailableBluetoothCentral>(scheduler);
    CountingDelegate first;
    CountingDelegate second;

    central->setDelegate(&first);
    central->setDelegate(&second);
    scheduler.runPosted();
    EXPECT_EQ(first.updates, 0);
    EXPECT_EQ(second.updates, 1);

    central->setDelegate(&first);
    central->setDelegate(nullptr);
    central->setDelegate(&first);
    central.reset();   // destroyed before its turn
    scheduler.runPosted();
    EXPECT_EQ(first.updates, 0);

    // A service destroyed before the turn, while the central lives on or goes with it (under
    // AddressSanitizer a late call would be a use after free).
    auto shared = std::make_shared<UnavailableBluetoothCentral>(scheduler);
    {
        BluetoothDiscoveryService service(scheduler, clock);
        service.startScan(shared);
        BluetoothDiscoveryService owning(scheduler, clock);
        owning.startScan(std::make_shared<UnavailableBluetoothCentral>(scheduler));
    }
    scheduler.runPosted();
    EXPECT_EQ(scheduler.pendingPosts(), 0u);
    shared->setDelegate(&second);
    scheduler.runPosted();
    EXPECT_EQ(second.updates, 2);
}

} // namespace
