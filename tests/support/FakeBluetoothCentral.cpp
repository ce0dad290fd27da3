/*
 * Plays the Bluetooth stack for a test by recording requests and sending events on demand.
 * Requests go into public vectors and counters and get no answer by themselves; the test answers
 * by calling a send method. Where an event carries a state change, the state is stored first and
 * the delegate called second, so a handler that reads the state back sees the new value. Without a
 * delegate the state still changes and the event is dropped.
 */
#include "support/FakeBluetoothCentral.h"

namespace kestrovane::testing {

void FakeBluetoothPeripheral::discoverServices(const std::vector<platform::BluetoothUUID> &uuids) {
    serviceDiscoveries.push_back(uuids);
}

void FakeBluetoothPeripheral::discoverCharacteristics(const std::vector<platform::BluetoothUUID> &uuids,
                                                      const platform::BluetoothUUID &) {
    characteristicDiscoveries.push_back(uuids);
}

void FakeBluetoothPeripheral::readValue(const platform::BluetoothUUID &, const platform::BluetoothUUID &characteristic) {
    reads.push_back(characteristic);
}

void FakeBluetoothCentral::scanForPeripherals(bool allowDuplicates) {
    ++scanStarts;
    lastAllowDuplicates = allowDuplicates;
    scanning_ = true;
}

void FakeBluetoothCentral::stopScan() {
    ++scanStops;
    scanning_ = false;
}

// The peripheral stays in connecting until the test calls sendConnected or sendFailedToConnect. A
// peripheral of another class is recorded but its state is left alone.
void FakeBluetoothCentral::connect(platform::BluetoothPeripheral &peripheral) {
    connects.push_back(peripheral.identifier());
    if (auto *fake = dynamic_cast<FakeBluetoothPeripheral *>(&peripheral)) {
        fake->setState(platform::BluetoothPeripheral::State::connecting);
    }
}

// Goes straight to disconnected and does not call the delegate; a test that wants the callback
// follows with sendDisconnected.
void FakeBluetoothCentral::cancelConnection(platform::BluetoothPeripheral &peripheral) {
    cancels.push_back(peripheral.identifier());
    if (auto *fake = dynamic_cast<FakeBluetoothPeripheral *>(&peripheral)) {
        fake->setState(platform::BluetoothPeripheral::State::disconnected);
    }
}

void FakeBluetoothCentral::sendState(platform::BluetoothManagerState state) {
    state_ = state;
    // Losing power ends the scan without raising scanStops, and a later poweredOn does not resume
    // it.
    if (state != platform::BluetoothManagerState::poweredOn) scanning_ = false;
    if (delegate_) delegate_->centralDidUpdateState(*this);
}

void FakeBluetoothCentral::sendAdvertisement(const std::shared_ptr<FakeBluetoothPeripheral> &peripheral,
                                             const platform::BluetoothAdvertisement &advertisement, double rssi) {
    if (delegate_) {
        // The converted pointer shares ownership, so the peripheral outlives the callback even if
        // the handler drops the test's own pointer.
        const std::shared_ptr<platform::BluetoothPeripheral> base = peripheral;
        delegate_->centralDidDiscover(*this, base, advertisement, rssi);
    }
}

void FakeBluetoothCentral::sendConnected(FakeBluetoothPeripheral &peripheral) {
    peripheral.setState(platform::BluetoothPeripheral::State::connected);
    if (delegate_) delegate_->centralDidConnect(*this, peripheral);
}

void FakeBluetoothCentral::sendFailedToConnect(FakeBluetoothPeripheral &peripheral,
                                               std::optional<platform::BluetoothLEError> error) {
    peripheral.setState(platform::BluetoothPeripheral::State::disconnected);
    if (delegate_) delegate_->centralDidFailToConnect(*this, peripheral, error);
}

void FakeBluetoothCentral::sendDisconnected(FakeBluetoothPeripheral &peripheral,
                                            std::optional<platform::BluetoothLEError> error) {
    peripheral.setState(platform::BluetoothPeripheral::State::disconnected);
    if (delegate_) delegate_->centralDidDisconnect(*this, peripheral, error);
}

// The argument fills byte 15 alone, so peripheralID(1) and peripheralID(2) differ in that one
// byte.
platform::BluetoothPeripheralID peripheralID(uint8_t last) {
    platform::BluetoothPeripheralID id;
    id.bytes[15] = last;
    return id;
}

} // namespace kestrovane::testing
