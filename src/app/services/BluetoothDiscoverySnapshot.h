#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/SiriRemoteIdentity.h"
#include "core/LocalizedMessage.h"
#include "platform/BluetoothCentral.h"

namespace kestrovane {

using BluetoothPeripheralID = platform::BluetoothPeripheralID;

// Seconds since the Unix epoch, as platform::Clock::wallTime gives them.
using BluetoothDate = double;
inline constexpr BluetoothDate bluetoothDistantPast = -std::numeric_limits<double>::infinity();

// Where the Bluetooth LE scan stands. `unavailable` carries why.
class BluetoothScanState {
public:
    enum Kind : uint8_t { unavailable, idle, starting, scanning, finished };

    BluetoothScanState(Kind kind = idle) : kind_(kind) {}
    static BluetoothScanState unavailableBecause(LocalizedMessage reason) {
        BluetoothScanState state(unavailable);
        state.reason_ = std::move(reason);
        return state;
    }

    Kind kind() const { return kind_; }
    // The reason of an `unavailable` state.
    const std::optional<LocalizedMessage> &reason() const { return reason_; }

    friend bool operator==(const BluetoothScanState &, const BluetoothScanState &) = default;

private:
    Kind kind_;
    std::optional<LocalizedMessage> reason_;
};

// Where one verification attempt stands. `failed` carries why.
class BluetoothConnectionState {
public:
    enum Kind : uint8_t { failed, connecting, readingInformation, finished };

    BluetoothConnectionState(Kind kind) : kind_(kind) {}
    static BluetoothConnectionState failedBecause(LocalizedMessage reason) {
        BluetoothConnectionState state(failed);
        state.reason_ = std::move(reason);
        return state;
    }

    Kind kind() const { return kind_; }
    const std::optional<LocalizedMessage> &reason() const { return reason_; }
    bool isActive() const { return kind_ == connecting || kind_ == readingInformation; }

    friend bool operator==(const BluetoothConnectionState &, const BluetoothConnectionState &) = default;

private:
    Kind kind_;
    std::optional<LocalizedMessage> reason_;
};

// The verification attempt in progress or last made.
struct BluetoothConnectionAttempt {
    BluetoothPeripheralID id;
    BluetoothConnectionState state = BluetoothConnectionState::connecting;

    friend bool operator==(const BluetoothConnectionAttempt &, const BluetoothConnectionAttempt &) = default;
};

// Any advertising device seen while scanning.
struct BluetoothObservedDevice {
    BluetoothPeripheralID id;
    std::optional<std::string> name;
    std::optional<int> rssi;   // dBm, within -127...20
    BluetoothDate lastSeen = 0;

    friend bool operator==(const BluetoothObservedDevice &, const BluetoothObservedDevice &) = default;
};

// An advertising device that looks like a remote.
struct BluetoothCandidate {
    // Why the device counts as a remote.
    enum class Evidence : uint8_t { remoteName, knownName, appleHID, applePairing };

    BluetoothPeripheralID id;
    std::optional<std::string> name;
    Evidence evidence = Evidence::remoteName;
    std::optional<int> rssi;
    bool isConnectable = true;
    BluetoothDate lastSeen = 0;
    BluetoothDeviceInformation information;
    // None until an attempt has been made on this candidate; then follows the attempt.
    std::optional<BluetoothConnectionState> verification;

    friend bool operator==(const BluetoothCandidate &, const BluetoothCandidate &) = default;
};

// The whole published state of Bluetooth LE discovery.
struct BluetoothDiscoverySnapshot {
    BluetoothScanState state = BluetoothScanState::idle;
    std::vector<BluetoothCandidate> candidates;   // display order
    std::optional<BluetoothConnectionAttempt> connection;
    // Devices that demanded encryption or authentication; never candidates again in this snapshot.
    std::set<BluetoothPeripheralID> ignoredIDs;
    int64_t advertisements = 0;
    std::map<BluetoothPeripheralID, BluetoothObservedDevice> observations;
    std::vector<BluetoothPeripheralID> observationOrder;   // first-seen order, at most 64

    // Ends the scan (`starting`/`scanning` become `finished`) and fails the active attempt and
    // every candidate never attempted; candidates already attempted keep their state.
    void cancelVerifications();
    // Sets the state of the current attempt, and of its candidate, when the attempt is `id`'s.
    void updateConnection(const BluetoothPeripheralID &id, const BluetoothConnectionState &state);

    friend bool operator==(const BluetoothDiscoverySnapshot &, const BluetoothDiscoverySnapshot &) = default;
};

} // namespace kestrovane
