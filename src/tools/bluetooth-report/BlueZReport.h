#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What the report program reads from the system bus, as plain data, and the two texts it prints.
// Kept apart from D-Bus so the texts can be built and checked from a given object tree.
namespace kestrovane::bluetooth_report {

// The property values the program uses; object paths arrive as strings.
using PropertyValue = std::variant<bool, int64_t, double, std::string>;
using Properties = std::map<std::string, PropertyValue, std::less<>>;
using Interfaces = std::map<std::string, Properties, std::less<>>;
// Object path -> interface name -> properties, as org.freedesktop.DBus.ObjectManager returns them.
using ObjectTree = std::map<std::string, Interfaces, std::less<>>;

// A device identifier from a Modalias such as "bluetooth:v004Cp0266d0110".
struct DeviceID {
    std::string source;   // "bluetooth" or "usb"
    uint16_t vendor = 0;
    uint16_t product = 0;
};
std::optional<DeviceID> parseModalias(std::string_view modalias);

// The Bluetooth report (JSON) from BlueZ's objects: one controller per adapter, its paired or
// connected devices in the connected and not-connected sections. None when BlueZ has no adapter.
std::optional<std::string> buildReport(const ObjectTree &bluez);

// The power report's lines from UPower's devices (object path -> "org.freedesktop.UPower.Device"):
// one line per peripheral that has a model name and a percentage.
std::string buildPowerReport(const ObjectTree &upower);

} // namespace kestrovane::bluetooth_report
