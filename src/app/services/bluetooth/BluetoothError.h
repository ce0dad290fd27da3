#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/LocalizedMessage.h"

namespace kestrovane {

// Why a Bluetooth status query produced no report. The report tool's exit status tells a
// missing Bluetooth service or adapter apart, and the descriptions of those say what to do.
class BluetoothError {
public:
    enum Value : uint8_t {
        invalidSnapshot, failed, cancelled, timedOut, oversized,
        serviceUnavailable,   // no system bus, or BlueZ not running
        noAdapter,            // BlueZ runs but knows no adapter
        toolMissing,          // the report tool could not be started
    };
    // The report tool's exit statuses for the first two.
    static constexpr int serviceUnavailableExitStatus = 2;
    static constexpr int noAdapterExitStatus = 3;
    // The failure a report tool's exit status stands for (0 is not a failure).
    static BluetoothError forExitStatus(int status);
    constexpr BluetoothError(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // What went wrong, and, where the user can mend it, what to do.
    LocalizedMessage description() const;
    std::optional<LocalizedMessage> advice() const;

private:
    Value value_;
};

// A report tool's standard output, or why there is none.
using BluetoothOutput = std::expected<std::string, BluetoothError>;

} // namespace kestrovane
