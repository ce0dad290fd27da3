#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/services/BluetoothDiscoverySnapshot.h"
#include "platform/BluetoothCentral.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace kestrovane {

// Bluetooth LE side of remote discovery: would scan for advertisements, keep the devices that look
// like remotes as ranked candidates and verify them one at a time by reading their Device
// Information service. The application creates it and only ever stops it. Main thread only.
class BluetoothDiscoveryService final {
public:
    using KnownNames = std::function<std::set<std::string>()>;

    // Receives a copy of every published snapshot.
    std::function<void(const BluetoothDiscoverySnapshot &)> onChange;

    BluetoothDiscoveryService(platform::Scheduler &scheduler, platform::Clock &clock);
    ~BluetoothDiscoveryService();
    BluetoothDiscoveryService(const BluetoothDiscoveryService &) = delete;
    BluetoothDiscoveryService &operator=(const BluetoothDiscoveryService &) = delete;

    // Ends whatever discovery work exists and publishes. Any number of times, in any state.
    void stop();

    const BluetoothDiscoverySnapshot &snapshot() const { return snapshot_; }

private:
    void publish();
    void releaseCentral();
    void releaseCurrentConnection();

    platform::Scheduler &scheduler_;
    platform::Clock &clock_;
    std::shared_ptr<platform::BluetoothCentral> central_;
    platform::TimerHandle scanTimeout_;
    platform::TimerHandle verificationTimeout_;
    BluetoothDiscoverySnapshot snapshot_;
    KnownNames knownNames_;
    std::map<BluetoothPeripheralID, std::shared_ptr<platform::BluetoothPeripheral>> peripherals_;
    std::set<platform::BluetoothUUID> pendingInformation_;
    BluetoothDate lastObservationPublish_ = bluetoothDistantPast;
    // PnP ID, Model Number String, Serial Number String, in this order.
    const std::vector<platform::BluetoothUUID> informationUUIDs_;
};

} // namespace kestrovane
