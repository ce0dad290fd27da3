/*
 * Builds two texts from trees of D-Bus objects: a JSON report of Bluetooth adapters with their
 * devices, and a line per peripheral battery. Both builders walk the tree, pick out objects by the
 * interface they carry, and read properties through lookups that give nothing when an interface, a
 * name or the expected type is absent. Each caller then decides what absence means: a default, an
 * omitted key or a skipped object. No state outlives a call, and since the trees are sorted maps,
 * output follows the order of the object paths.
 */
#include "tools/bluetooth-report/BlueZReport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrovane::bluetooth_report {

namespace {

constexpr std::string_view adapterInterface = "org.bluez.Adapter1";
constexpr std::string_view deviceInterface = "org.bluez.Device1";
constexpr std::string_view batteryInterface = "org.bluez.Battery1";
constexpr std::string_view upowerDeviceInterface = "org.freedesktop.UPower.Device";

// Accepts a null map, so the result of interface() can be passed in unchecked. The stored type
// must match T, except that an integer also satisfies a request for a double: a stored 80 reads as
// 80.0. The reverse is not converted, so a stored double gives nothing for int64_t.
template <typename T>
std::optional<T> property(const Properties *properties, std::string_view name) {
    if (properties == nullptr) return std::nullopt;
    auto it = properties->find(name);
    if (it == properties->end()) return std::nullopt;
    if (const T *value = std::get_if<T>(&it->second)) return *value;
    if constexpr (std::is_same_v<T, double>) {
        if (const auto *integer = std::get_if<int64_t>(&it->second)) return static_cast<double>(*integer);
    }
    return std::nullopt;
}

const Properties *interface(const Interfaces &interfaces, std::string_view name) {
    auto it = interfaces.find(name);
    return it == interfaces.end() ? nullptr : &it->second;
}

std::optional<uint16_t> hex4(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    uint16_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + 4, value, 16);
    // from_chars stops at the first character that is no hex digit and still reports success:
    // "12G4" would give 0x12. Comparing the end pointer rejects such text.
    if (error != std::errc() || end != text.data() + 4) return std::nullopt;
    return value;
}

std::string hexIdentifier(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

} // namespace

std::optional<DeviceID> parseModalias(std::string_view modalias) {
    // <source>:vVVVVpPPPPdDDDD
    size_t colon = modalias.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view rest = modalias.substr(colon + 1);
    // Ten characters cover 'v', four digits, 'p' and four digits, at offsets 0, 1, 5 and 6.
    // "bluetooth:v004Cp0266d0110" thus gives vendor 0x004C and product 0x0266; whatever follows
    // the product is not looked at.
    if (rest.size() < 10 || rest[0] != 'v' || rest[5] != 'p') return std::nullopt;
    auto vendor = hex4(rest.substr(1, 4));
    auto product = hex4(rest.substr(6, 4));
    if (!vendor || !product) return std::nullopt;
    return DeviceID{std::string(modalias.substr(0, colon)), *vendor, *product};
}

std::optional<std::string> buildReport(const ObjectTree &bluez) {
    using Json = nlohmann::ordered_json;
    // ordered_json keeps keys in the order they are inserted, so the order of the assignments
    // below is the order in the output.
    Json controllers = Json::array();
    for (const auto &[adapterPath, adapterInterfaces] : bluez) {
        const Properties *adapter = interface(adapterInterfaces, adapterInterface);
        if (adapter == nullptr) continue;
        Json properties = Json::object();
        if (auto address = property<std::string>(adapter, "Address")) properties["controller_address"] = *address;
        // An adapter that doesn't state its power is reported as off.
        properties["controller_state"] = property<bool>(adapter, "Powered").value_or(false) ? "attrib_on" : "attrib_off";

        Json connected = Json::array();
        Json notConnected = Json::array();
        for (const auto &[devicePath, deviceInterfaces] : bluez) {
            const Properties *device = interface(deviceInterfaces, deviceInterface);
            // BlueZ lists devices beside adapters in one flat tree, so each adapter scans the
            // whole tree for the devices that name its path. A device without an Adapter property
            // compares unequal and is skipped.
            if (device == nullptr || property<std::string>(device, "Adapter") != adapterPath) continue;
            const bool isConnected = property<bool>(device, "Connected").value_or(false);
            // Devices merely seen nearby are not known to the system; paired or connected ones are.
            if (!isConnected && !property<bool>(device, "Paired").value_or(false)) continue;

            auto address = property<std::string>(device, "Address");
            // The alias is the name the desktop lists and renames the device by (and the name
            // UPower gives its battery); BlueZ falls back to the device's own name for it.
            std::string name = property<std::string>(device, "Alias")
                                   .or_else([&] { return property<std::string>(device, "Name"); })
                                   .value_or(address.value_or(devicePath));
            Json entry = Json::object();
            if (address) entry["device_address"] = *address;
            // Only a Bluetooth SIG vendor identifier means what the report's vendor key means;
            // without one the reader asks the kernel's HID devices instead.
            auto id = parseModalias(property<std::string>(device, "Modalias").value_or(""));
            if (id && id->source == "bluetooth") {
                entry["device_vendorID"] = hexIdentifier(id->vendor);
                entry["device_productID"] = hexIdentifier(id->product);
            }
            // Without a battery interface the lookup gets null and the key is left out, so an
            // unknown level is never shown as 0%.
            if (auto level = property<int64_t>(interface(deviceInterfaces, batteryInterface), "Percentage")) {
                entry["device_batteryLevelMain"] = std::to_string(*level) + "%";
            }
            // Each device is an object of its own with the name as its single key, so two devices
            // of the same name both stay in the list.
            Json named = Json::object();
            named[name] = std::move(entry);
            (isConnected ? connected : notConnected).push_back(std::move(named));
        }

        Json controller = Json::object();
        controller["controller_properties"] = std::move(properties);
        if (!connected.empty()) controller["device_connected"] = std::move(connected);
        if (!notConnected.empty()) controller["device_not_connected"] = std::move(notConnected);
        controllers.push_back(std::move(controller));
    }
    if (controllers.empty()) return std::nullopt;
    Json report = Json::object();
    report["SPBluetoothDataType"] = std::move(controllers);
    // By default dump throws on text that is not valid UTF-8; with replace, a malformed device
    // name gets replacement characters and the report is still produced.
    return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string buildPowerReport(const ObjectTree &upower) {
    std::string text;
    int id = 0;
    for (const auto &[path, interfaces] : upower) {
        const Properties *device = interface(interfaces, upowerDeviceInterface);
        if (device == nullptr) continue;
        // PowerSupply marks the computer's own batteries and mains; the rest are peripherals.
        if (property<bool>(device, "PowerSupply").value_or(true)) continue;
        auto model = property<std::string>(device, "Model");
        auto percentage = property<double>(device, "Percentage");
        // The finite check has to come before lround, whose result for NaN or infinity is
        // unspecified.
        if (!model || model->empty() || !percentage || !std::isfinite(*percentage)) continue;
        std::string name = *model;
        // A line break inside the model name would split the device's entry over two lines.
        std::replace_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        // Rounded first, then limited: 79.6 becomes 80 and 104 becomes 100.
        const long level = std::clamp(std::lround(*percentage), 0L, 100L);
        // The id goes up only here, so the printed lines count 1, 2, 3 with no gaps for skipped
        // devices.
        text += "-" + name + " (id=" + std::to_string(++id) + ")\t" + std::to_string(level) +
                "%; discharging; (no estimate) present: true\n";
    }
    return text;
}

} // namespace kestrovane::bluetooth_report
