#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/bluetooth/BluetoothDiscoverySnapshot.h"
#include "platform/BluetoothCentral.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace kestrovane {

// Bluetooth LE side of remote discovery: would scan for advertisements, keep the devices that look
// like remotes as ranked candidates and verify them one at a time by reading their Device
// Information service. The application creates it and only ever stops it. Main thread only.
class BluetoothDiscoveryService final : public platform::BluetoothCentralDelegate,
                                        public platform::BluetoothPeripheralDelegate {
public:
    using KnownNames = std::function<std::set<std::string>()>;

    static constexpr double defaultScanDuration = 30.0;
    static constexpr double verificationTimeout = 20.0;
    // Advertisements that change no candidate, attempt, scan state or observed list are
    // published at most this often.
    static constexpr double observationPublishInterval = 0.2;

    // Receives a copy of every published snapshot.
    std::function<void(const BluetoothDiscoverySnapshot &)> onChange;

    BluetoothDiscoveryService(platform::Scheduler &scheduler, platform::Clock &clock);
    ~BluetoothDiscoveryService() override;
    BluetoothDiscoveryService(const BluetoothDiscoveryService &) = delete;
    BluetoothDiscoveryService &operator=(const BluetoothDiscoveryService &) = delete;

    // Ends whatever discovery work exists and publishes. Any number of times, in any state.
    void stop();

    // Starts a fresh scan on `central` (the application never does): the snapshot starts over
    // in `starting` and the scan runs once the central reports that it is powered on, for
    // `duration` seconds. `knownNames` names remotes seen before; none means no names.
    void startScan(std::shared_ptr<platform::BluetoothCentral> central, KnownNames knownNames = {},
                   double duration = defaultScanDuration);

    // Central events; only those of the current central count.
    void centralDidUpdateState(platform::BluetoothCentral &central) override;
    void centralDidDiscover(platform::BluetoothCentral &central,
                            const std::shared_ptr<platform::BluetoothPeripheral> &peripheral,
                            const platform::BluetoothAdvertisement &advertisement, double rssi) override;
    void centralDidConnect(platform::BluetoothCentral &central, platform::BluetoothPeripheral &peripheral) override;
    void centralDidFailToConnect(platform::BluetoothCentral &central, platform::BluetoothPeripheral &peripheral,
                                 const std::optional<platform::BluetoothLEError> &error) override;
    void centralDidDisconnect(platform::BluetoothCentral &central, platform::BluetoothPeripheral &peripheral,
                              const std::optional<platform::BluetoothLEError> &error) override;

    // Peripheral events; only those of remembered peripherals count.
    void peripheralDidUpdateName(platform::BluetoothPeripheral &peripheral) override;
    void peripheralDidDiscoverServices(platform::BluetoothPeripheral &peripheral,
                                       const std::optional<platform::BluetoothLEError> &error) override;
    void peripheralDidDiscoverCharacteristics(platform::BluetoothPeripheral &peripheral,
                                              const platform::BluetoothGattService &service,
                                              const std::optional<platform::BluetoothLEError> &error) override;
    void peripheralDidUpdateValue(platform::BluetoothPeripheral &peripheral,
                                  const platform::BluetoothCharacteristic &characteristic,
                                  const std::optional<platform::BluetoothLEError> &error) override;

    const BluetoothDiscoverySnapshot &snapshot() const { return snapshot_; }

private:
    void publish();
    void releaseCentral();
    void releaseCurrentConnection();
    void finishScan(BluetoothScanState state);
    void startNextVerification();
    void verificationTimedOut(const BluetoothPeripheralID &id);
    void failConnection(LocalizedMessage message);
    void finishVerification(platform::BluetoothPeripheral &peripheral);
    bool ignoreIfSecurityRequired(platform::BluetoothPeripheral &peripheral,
                                  const std::optional<platform::BluetoothLEError> &error);
    bool isReadingInformation(const platform::BluetoothPeripheral &peripheral) const;
    bool isCurrent(const platform::BluetoothCentral &central) const { return central_ && central_.get() == &central; }
    bool isRemembered(const platform::BluetoothPeripheral &peripheral) const;
    bool isActiveAttempt(const BluetoothPeripheralID &id) const;
    // Held for the length of a handler, so that releasing the service's own reference cannot
    // destroy the peripheral that is calling.
    std::shared_ptr<platform::BluetoothPeripheral> rememberedPeripheral(const platform::BluetoothPeripheral &peripheral) const;
    BluetoothDate now() const { return clock_.wallTime(); }

    platform::Scheduler &scheduler_;
    platform::Clock &clock_;
    std::shared_ptr<platform::BluetoothCentral> central_;
    platform::TimerHandle scanTimeout_;
    platform::TimerHandle verificationTimeout_;
    BluetoothDiscoverySnapshot snapshot_;
    KnownNames knownNames_;
    std::map<BluetoothPeripheralID, std::shared_ptr<platform::BluetoothPeripheral>> peripherals_;
    std::set<platform::BluetoothUUID> pendingInformation_;
    // Uptime, so a wall-clock change cannot hold publishing back.
    double lastObservationPublish_ = bluetoothDistantPast;
    // PnP ID, Model Number String, Serial Number String, in this order.
    const std::vector<platform::BluetoothUUID> informationUUIDs_;
    // Lets timers find out that the service is gone.
    std::shared_ptr<BluetoothDiscoveryService *> token_;
};

} // namespace kestrovane
