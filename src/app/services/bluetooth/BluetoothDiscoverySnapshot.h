#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/remote/SiriRemoteIdentity.h"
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

    // The scan state a central's manager state allows.
    static BluetoothScanState fromManagerState(platform::BluetoothManagerState managerState);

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

    // Fails the attempt when the central's state ends its connection; unknown and resetting do
    // so only when a peripheral was remembered.
    void receiveManagerState(platform::BluetoothManagerState managerState, bool hasPeripheral);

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

    // The first of the three names that is not empty once trimmed, trimmed.
    static std::optional<std::string> resolveName(const std::optional<std::string> &peripheral,
                                                  const std::optional<std::string> &advertised,
                                                  const std::optional<std::string> &previous);
    // Why an advertisement looks like a remote's, or none.
    static std::optional<Evidence> match(const std::string &name, const platform::BluetoothAdvertisement &advertisement,
                                         const std::set<std::string> &knownNames);
    // Display order: stronger signal first (none counts as -128), then by identifier text.
    static bool displaysBefore(const BluetoothCandidate &a, const BluetoothCandidate &b);
    // Verification order: by the evidence's rank, then in display order.
    static bool verifiesBefore(const BluetoothCandidate &a, const BluetoothCandidate &b);
    // Seen at most 10 s before `now`.
    bool isFresh(BluetoothDate now) const;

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

    // Records one advertisement while scanning: the observation table, and the candidate when
    // the advertisement (or the device's earlier one) gives evidence. `name` already holds the
    // advertised local name where the peripheral had none.
    void discover(const BluetoothPeripheralID &id, const std::optional<std::string> &name,
                  const platform::BluetoothAdvertisement &advertisement, std::optional<int> rssi,
                  const std::set<std::string> &knownNames, BluetoothDate seenAt);
    // Adds or updates a candidate while scanning, keeping what verification found.
    void record(BluetoothCandidate candidate);
    // Starts an attempt on the best fresh candidate not yet tried; fails stale ones once the
    // scan is over. Returns the candidate whose attempt began.
    std::optional<BluetoothPeripheralID> beginNextVerification(BluetoothDate now);
    // Starts an attempt on `to`; a stale target gives a failed attempt and false.
    bool beginConnection(const BluetoothPeripheralID &to, BluetoothDate now);
    void updateName(const BluetoothPeripheralID &id, const std::optional<std::string> &name);
    // Stores a Device Information value read during `id`'s attempt.
    void receiveInformation(const BluetoothPeripheralID &id, std::string_view uuid, std::span<const uint8_t> data);
    // Drops the device of the active attempt when `error` says it needs encryption or
    // authentication; returns whether it was dropped.
    bool ignoreIfSecurityRequired(const BluetoothPeripheralID &id, const std::optional<platform::BluetoothLEError> &error);

    static constexpr size_t maximumObservations = 64;
    static constexpr double freshness = 10.0;

    friend bool operator==(const BluetoothDiscoverySnapshot &, const BluetoothDiscoverySnapshot &) = default;
};

} // namespace kestrovane
