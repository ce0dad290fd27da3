#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrovane {

// The identity fields shared by HID, the touch layer, the Bluetooth report and the Device
// Information service.
struct SiriRemoteIdentity {
    class Generation {
    public:
        enum Value : uint8_t { first, second, third };
        constexpr Generation(Value value) : value_(value) {}
        constexpr operator Value() const { return value_; }
        static std::optional<Generation> fromRawValue(std::string_view raw);
        std::string_view rawValue() const;

    private:
        Value value_;
    };

    class Model {
    public:
        enum Value : uint8_t { a1513, a1962, a2540, a2854 };
        constexpr Model(Value value) : value_(value) {}
        constexpr operator Value() const { return value_; }
        static std::optional<Model> fromRawValue(std::string_view raw);
        std::string_view rawValue() const;
        Generation generation() const;

    private:
        Value value_;
    };

    uint8_t vendorIDSource = 0;   // 1 = Bluetooth SIG, 2 = USB
    uint16_t vendorID = 0;
    uint16_t productID = 0;
    uint16_t productVersion = 0;

    // The model of a (vendor source, vendor, product) triple, or none.
    static std::optional<Model> model(int64_t source, int64_t vendor, int64_t product);
    // Decodes a PnP ID characteristic: 7 bytes, source 1 or 2, then little-endian fields.
    static std::optional<SiriRemoteIdentity> fromPnpID(std::span<const uint8_t> pnpID);

    friend bool operator==(const SiriRemoteIdentity &, const SiriRemoteIdentity &) = default;
};

// What has been read from one remote's Device Information service.
struct BluetoothDeviceInformation {
    std::optional<SiriRemoteIdentity> identity;
    std::optional<std::string> modelNumber;
    std::optional<std::string> serialNumber;

    // Stores a characteristic value by its UUID ("2A50", "2A24", "2A25", short or full form);
    // other characteristics are ignored.
    void receive(std::string_view uuid, std::span<const uint8_t> data);

    friend bool operator==(const BluetoothDeviceInformation &, const BluetoothDeviceInformation &) = default;
};

} // namespace kestrovane
