#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovane::platform {

// The identifier the Bluetooth LE stack gives a peripheral (a 128-bit UUID).
struct BluetoothPeripheralID {
    std::array<uint8_t, 16> bytes{};

    // Canonical text: upper-case hexadecimal with hyphens (8-4-4-4-12).
    std::string text() const;
    // Accepts the canonical form in either letter case.
    static std::optional<BluetoothPeripheralID> fromText(std::string_view text);

    // Byte order equals the order of the canonical texts.
    friend auto operator<=>(const BluetoothPeripheralID &, const BluetoothPeripheralID &) = default;
};

// A GATT UUID, kept as upper-case text; a UUID on the Bluetooth SIG base is shortened to its
// 16-bit form, so "180a" and "0000180A-0000-1000-8000-00805F9B34FB" are the same value.
class BluetoothUUID {
public:
    BluetoothUUID() = default;
    explicit BluetoothUUID(std::string_view text);
    const std::string &text() const { return text_; }
    friend auto operator<=>(const BluetoothUUID &, const BluetoothUUID &) = default;

private:
    std::string text_;
};

// The central manager's state, with the stack's raw values.
enum class BluetoothManagerState : int {
    unknown = 0,
    resetting = 1,
    unsupported = 2,
    unauthorized = 3,
    poweredOff = 4,
    poweredOn = 5,
};

// Codes of the attribute protocol's error domain that mean the link lacks security.
enum class BluetoothAttError : int {
    insufficientAuthentication = 5,
    insufficientAuthorization = 8,
    insufficientEncryptionKeySize = 12,
    insufficientEncryption = 15,
};

// Codes of the general Bluetooth LE error domain that concern pairing.
enum class BluetoothCentralErrorCode : int {
    peerRemovedPairingInformation = 14,
    encryptionTimedOut = 15,
};

// An error reported by the stack: its domain, its code within that domain and a readable text.
struct BluetoothLEError {
    enum class Domain { att, central, other };
    Domain domain = Domain::other;
    int code = 0;
    std::string description;

    static BluetoothLEError att(BluetoothAttError code, std::string description = {}) {
        return {Domain::att, static_cast<int>(code), std::move(description)};
    }
    static BluetoothLEError central(BluetoothCentralErrorCode code, std::string description = {}) {
        return {Domain::central, static_cast<int>(code), std::move(description)};
    }
    friend bool operator==(const BluetoothLEError &, const BluetoothLEError &) = default;
};

// What one advertisement carried. A field the advertisement lacks, or sent in a form the
// backend could not read, is absent.
struct BluetoothAdvertisement {
    std::optional<std::string> localName;
    std::optional<std::vector<BluetoothUUID>> serviceUUIDs;
    std::optional<std::vector<BluetoothUUID>> overflowServiceUUIDs;
    std::optional<std::vector<uint8_t>> manufacturerData;
    std::optional<bool> isConnectable;
};

struct BluetoothCharacteristic {
    enum Property : uint32_t { read = 0x02, writeWithoutResponse = 0x04, write = 0x08, notify = 0x10 };
    BluetoothUUID uuid;
    uint32_t properties = 0;
    std::optional<std::vector<uint8_t>> value;
};

struct BluetoothGattService {
    BluetoothUUID uuid;
    std::vector<BluetoothCharacteristic> characteristics;   // as discovered so far
};

class BluetoothPeripheral;
class BluetoothCentral;

// Receives a peripheral's GATT results. Called on the main thread.
class BluetoothPeripheralDelegate {
public:
    virtual ~BluetoothPeripheralDelegate() = default;
    virtual void peripheralDidUpdateName(BluetoothPeripheral &peripheral) = 0;
    virtual void peripheralDidDiscoverServices(BluetoothPeripheral &peripheral,
                                               const std::optional<BluetoothLEError> &error) = 0;
    virtual void peripheralDidDiscoverCharacteristics(BluetoothPeripheral &peripheral,
                                                      const BluetoothGattService &service,
                                                      const std::optional<BluetoothLEError> &error) = 0;
    virtual void peripheralDidUpdateValue(BluetoothPeripheral &peripheral,
                                          const BluetoothCharacteristic &characteristic,
                                          const std::optional<BluetoothLEError> &error) = 0;
};

// A remote device as the central sees it. The delegate is not owned; whoever installs it
// clears it before going away.
class BluetoothPeripheral {
public:
    enum class State { disconnected, connecting, connected, disconnecting };

    virtual ~BluetoothPeripheral() = default;
    virtual BluetoothPeripheralID identifier() const = 0;
    virtual std::optional<std::string> name() const = 0;
    virtual State state() const = 0;
    virtual void setDelegate(BluetoothPeripheralDelegate *delegate) = 0;
    virtual std::vector<BluetoothGattService> services() const = 0;
    // Results arrive through the delegate.
    virtual void discoverServices(const std::vector<BluetoothUUID> &uuids) = 0;
    virtual void discoverCharacteristics(const std::vector<BluetoothUUID> &uuids,
                                         const BluetoothUUID &service) = 0;
    virtual void readValue(const BluetoothUUID &service, const BluetoothUUID &characteristic) = 0;
};

// Receives the central's state, advertisements and connection events. Called on the main thread.
class BluetoothCentralDelegate {
public:
    virtual ~BluetoothCentralDelegate() = default;
    virtual void centralDidUpdateState(BluetoothCentral &central) = 0;
    virtual void centralDidDiscover(BluetoothCentral &central, const std::shared_ptr<BluetoothPeripheral> &peripheral,
                                    const BluetoothAdvertisement &advertisement, double rssi) = 0;
    virtual void centralDidConnect(BluetoothCentral &central, BluetoothPeripheral &peripheral) = 0;
    virtual void centralDidFailToConnect(BluetoothCentral &central, BluetoothPeripheral &peripheral,
                                         const std::optional<BluetoothLEError> &error) = 0;
    virtual void centralDidDisconnect(BluetoothCentral &central, BluetoothPeripheral &peripheral,
                                      const std::optional<BluetoothLEError> &error) = 0;
};

// A Bluetooth LE central manager. After a delegate is installed the central reports its state
// through centralDidUpdateState (later, never inside setDelegate).
class BluetoothCentral {
public:
    virtual ~BluetoothCentral() = default;
    virtual BluetoothManagerState state() const = 0;
    virtual bool isScanning() const = 0;
    virtual void setDelegate(BluetoothCentralDelegate *delegate) = 0;
    // Scans for every service; with `allowDuplicates` each advertisement is reported.
    virtual void scanForPeripherals(bool allowDuplicates) = 0;
    virtual void stopScan() = 0;
    virtual void connect(BluetoothPeripheral &peripheral) = 0;
    virtual void cancelConnection(BluetoothPeripheral &peripheral) = 0;
};

} // namespace kestrovane::platform
