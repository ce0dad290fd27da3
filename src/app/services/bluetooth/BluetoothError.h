#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/LocalizedMessage.h"

namespace kestrovane {

// Why a Bluetooth status query produced no report.
class BluetoothError {
public:
    enum Value : uint8_t { invalidSnapshot, failed, cancelled, timedOut, oversized };
    constexpr BluetoothError(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    LocalizedMessage description() const;

private:
    Value value_;
};

// A report tool's standard output, or why there is none.
using BluetoothOutput = std::expected<std::string, BluetoothError>;

} // namespace kestrovane
