#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/remote/SiriRemoteIdentity.h"

namespace kestrovane {

enum class BluetoothPowerState { on, off, unknown };

// A paired remote as the system's Bluetooth report lists it; also an entry of the device history.
struct BluetoothDevice {
    std::string id;   // upper-case colon address, or an "unaddressed:" identifier
    std::string name;
    bool connected = false;
    std::optional<int> batteryPercent;
    std::optional<SiriRemoteIdentity::Generation> generation;
    std::optional<SiriRemoteIdentity::Model> detectedModel;

    // The optional keys are omitted when none.
    nlohmann::json toJSON() const;
    // Needs "id", "name" and "connected"; an unknown generation or model is an error, unknown
    // keys are ignored. The error says which key was wrong.
    static std::expected<BluetoothDevice, std::string> fromJSON(const nlohmann::json &json);

    friend bool operator==(const BluetoothDevice &, const BluetoothDevice &) = default;
};

// The one connected remote the windows show.
struct BluetoothRemote {
    std::string name;
    std::optional<int> batteryPercent;
    std::optional<SiriRemoteIdentity::Generation> generation;

    friend bool operator==(const BluetoothRemote &, const BluetoothRemote &) = default;
};

// The result of one status query.
struct BluetoothSnapshot {
    std::optional<BluetoothRemote> remote;
    std::optional<std::string> errorMessage;   // already localized
    std::vector<BluetoothDevice> devices;
    BluetoothPowerState power = BluetoothPowerState::unknown;
    // With an error the user can mend (no Bluetooth service, no adapter): what to do, localized.
    std::optional<std::string> errorAdvice;

    friend bool operator==(const BluetoothSnapshot &, const BluetoothSnapshot &) = default;
};

} // namespace kestrovane
