/*
 * Tears down Bluetooth discovery and reports the outcome. stop first settles the snapshot, then
 * lets go of the platform objects and publishes last, so listeners see the final state; the
 * destructor releases without publishing. Absent objects are tolerated throughout, which is what
 * makes repeated stops possible.
 */
#include "app/services/BluetoothDiscoveryService.h"

namespace kestrovane {

namespace {

// Keeps knownNames_ callable at all times, since calling an empty std::function throws.
std::set<std::string> noKnownNames() { return {}; }

} // namespace

BluetoothDiscoveryService::BluetoothDiscoveryService(platform::Scheduler &scheduler, platform::Clock &clock)
    : scheduler_(scheduler),
      clock_(clock),
      knownNames_(noKnownNames),
      informationUUIDs_{platform::BluetoothUUID("2A50"), platform::BluetoothUUID("2A24"),
                        platform::BluetoothUUID("2A25")} {}

BluetoothDiscoveryService::~BluetoothDiscoveryService() {
    // Nothing the platform holds may still point at this object.
    releaseCentral();
}

void BluetoothDiscoveryService::stop() {
    snapshot_.cancelVerifications();
    releaseCentral();
    publish();
}

void BluetoothDiscoveryService::publish() {
    if (onChange) {
        // The listener gets a copy, so its argument stays the same even if snapshot_ changes
        // during the call.
        const BluetoothDiscoverySnapshot copy = snapshot_;
        onChange(copy);
    }
}

void BluetoothDiscoveryService::releaseCentral() {
    scanTimeout_.cancel();
    if (central_) central_->setDelegate(nullptr);
    // Has to run before central_ and peripherals_ are emptied, because it looks up the peripheral
    // and cancels through the central.
    releaseCurrentConnection();
    for (auto &[id, peripheral] : peripherals_) peripheral->setDelegate(nullptr);
    if (central_ && central_->state() == platform::BluetoothManagerState::poweredOn && central_->isScanning()) {
        central_->stopScan();
    }
    central_.reset();
    peripherals_.clear();
    knownNames_ = noKnownNames;
}

void BluetoothDiscoveryService::releaseCurrentConnection() {
    verificationTimeout_.cancel();
    pendingInformation_.clear();
    if (!snapshot_.connection) return;
    const auto found = peripherals_.find(snapshot_.connection->id);
    if (found == peripherals_.end()) return;
    platform::BluetoothPeripheral &peripheral = *found->second;
    peripheral.setDelegate(nullptr);
    // Asks the peripheral itself, because stop has already marked the attempt in the snapshot as
    // failed.
    const auto state = peripheral.state();
    if (central_ && central_->state() == platform::BluetoothManagerState::poweredOn &&
        (state == platform::BluetoothPeripheral::State::connecting ||
         state == platform::BluetoothPeripheral::State::connected)) {
        central_->cancelConnection(peripheral);
    }
}

} // namespace kestrovane
