/*
 * Lets a test hold both ends of a Bluetooth conversation: code under test talks to the platform
 * interfaces, while the test sets the answers and reads the record. Public data members are that
 * record, and the private ones back the getters. Discovery and read requests change nothing in the
 * peripheral, so a test fills in services with setServices and then calls the peripheral's
 * delegate itself through delegate(). Central events are raised by the send methods instead.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BluetoothCentral.h"

namespace kestrovane::testing {

// A peripheral whose services, state and name a test sets, and which records what was asked.
class FakeBluetoothPeripheral final : public platform::BluetoothPeripheral {
public:
    // The identifier has no setter and stays fixed for the object's life, while the name can
    // change later, as it may when a fuller advertisement arrives.
    explicit FakeBluetoothPeripheral(platform::BluetoothPeripheralID id, std::optional<std::string> name = {})
        : id_(id), name_(std::move(name)) {}

    platform::BluetoothPeripheralID identifier() const override { return id_; }
    std::optional<std::string> name() const override { return name_; }
    State state() const override { return state_; }
    // The pointer is not owned, so the delegate must outlive its use here or be replaced with null
    // first.
    void setDelegate(platform::BluetoothPeripheralDelegate *delegate) override { delegate_ = delegate; }
    // Returns a copy of what setServices stored last; a discovery request does not fill it, so it
    // is empty until the test sets it.
    std::vector<platform::BluetoothGattService> services() const override { return services_; }
    void discoverServices(const std::vector<platform::BluetoothUUID> &uuids) override;
    void discoverCharacteristics(const std::vector<platform::BluetoothUUID> &uuids,
                                 const platform::BluetoothUUID &service) override;
    void readValue(const platform::BluetoothUUID &service, const platform::BluetoothUUID &characteristic) override;

    void setName(std::optional<std::string> name) { name_ = std::move(name); }
    // Changes the state silently, with no delegate call.
    void setState(State state) { state_ = state; }
    void setServices(std::vector<platform::BluetoothGattService> services) { services_ = std::move(services); }
    platform::BluetoothPeripheralDelegate *delegate() const { return delegate_; }

    // One entry per call, so the outer size is the number of requests and each inner vector holds
    // the UUIDs of one request.
    std::vector<std::vector<platform::BluetoothUUID>> serviceDiscoveries;
    // The service UUID passed along with the request is not kept, so equal requests on two
    // services look the same here.
    std::vector<std::vector<platform::BluetoothUUID>> characteristicDiscoveries;
    std::vector<platform::BluetoothUUID> reads;

private:
    platform::BluetoothPeripheralID id_;
    std::optional<std::string> name_;
    State state_ = State::disconnected;
    platform::BluetoothPeripheralDelegate *delegate_ = nullptr;
    std::vector<platform::BluetoothGattService> services_;
};

// A central whose state a test sets; it records scans and connection requests. Events reach the
// delegate only when the test sends them.
class FakeBluetoothCentral final : public platform::BluetoothCentral {
public:
    // Starts as unknown unless told otherwise, so code that waits for poweredOn needs a sendState
    // call or that state passed in here.
    explicit FakeBluetoothCentral(platform::BluetoothManagerState state = platform::BluetoothManagerState::unknown)
        : state_(state) {}

    platform::BluetoothManagerState state() const override { return state_; }
    bool isScanning() const override { return scanning_; }
    void setDelegate(platform::BluetoothCentralDelegate *delegate) override { delegate_ = delegate; }
    void scanForPeripherals(bool allowDuplicates) override;
    void stopScan() override;
    void connect(platform::BluetoothPeripheral &peripheral) override;
    void cancelConnection(platform::BluetoothPeripheral &peripheral) override;

    platform::BluetoothCentralDelegate *delegate() const { return delegate_; }

    // Changes the state and tells the delegate, as the stack does.
    void sendState(platform::BluetoothManagerState state);
    void sendAdvertisement(const std::shared_ptr<FakeBluetoothPeripheral> &peripheral,
                           const platform::BluetoothAdvertisement &advertisement, double rssi = -50);
    // Marks the peripheral connected and reports it.
    void sendConnected(FakeBluetoothPeripheral &peripheral);
    void sendFailedToConnect(FakeBluetoothPeripheral &peripheral, std::optional<platform::BluetoothLEError> error);
    void sendDisconnected(FakeBluetoothPeripheral &peripheral, std::optional<platform::BluetoothLEError> error);

    int scanStarts = 0;
    int scanStops = 0;
    // Keeps the value of the latest scan even after stopScan, so read it together with scanStarts:
    // false with zero starts means no scan was requested.
    bool lastAllowDuplicates = false;
    // Identifiers in call order, with repeats kept, so two attempts on one peripheral give two
    // entries.
    std::vector<platform::BluetoothPeripheralID> connects;
    std::vector<platform::BluetoothPeripheralID> cancels;

private:
    platform::BluetoothManagerState state_;
    bool scanning_ = false;
    platform::BluetoothCentralDelegate *delegate_ = nullptr;
};

platform::BluetoothPeripheralID peripheralID(uint8_t last);

} // namespace kestrovane::testing
