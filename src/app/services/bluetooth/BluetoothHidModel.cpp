// Which remote model the kernel has attached under a Bluetooth address: each HID device in sysfs
// names its bus, vendor and product in HID_ID and its unique ID (the address) in HID_UNIQ.
#include "app/services/bluetooth/BluetoothService.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace kestrovane {

namespace {

namespace fs = std::filesystem;

// linux/input.h's bus numbers; the report's vendor-ID source follows the transport.
constexpr uint64_t busUSB = 0x03;
constexpr uint64_t busBluetooth = 0x05;

// Makes two spellings of an address comparable as text: "aa-bb-cc-dd-ee-0f" becomes
// "AA:BB:CC:DD:EE:0F". Nothing is validated; other characters pass through unchanged.
std::string canonicalAddress(std::string_view text) {
    std::string address(text);
    for (char &c : address) {
        if (c == '-') c = ':';
        else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return address;
}

// The whole field must be hexadecimal digits: "0000004C" gives 76, while an empty field, trailing
// characters or a value beyond 64 bits give none.
std::optional<uint64_t> hexField(std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct HidRecord {
    std::optional<uint64_t> bus, vendor, product;
    std::string uniqueID;
};

// A file that can't be opened gives an empty record, which the caller skips because its bus is
// unset.
HidRecord readUevent(const fs::path &file) {
    HidRecord record;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::string_view view(line);
        if (view.starts_with("HID_UNIQ=")) {
            record.uniqueID = view.substr(9);
        } else if (view.starts_with("HID_ID=")) {
            // HID_ID=BBBB:VVVVVVVV:PPPPPPPP, hexadecimal
            view.remove_prefix(7);
            size_t first = view.find(':');
            // With no first colon, `second` becomes npos as well, so the one check below covers
            // both missing separators.
            size_t second = first == std::string_view::npos ? first : view.find(':', first + 1);
            if (second == std::string_view::npos) continue;
            record.bus = hexField(view.substr(0, first));
            record.vendor = hexField(view.substr(first + 1, second - first - 1));
            record.product = hexField(view.substr(second + 1));
        }
    }
    return record;
}

} // namespace

std::optional<SiriRemoteIdentity::Model> BluetoothService::connectedHIDModel(std::string_view address) {
    return connectedHIDModel(address, "/sys/bus/hid/devices");
}

std::optional<SiriRemoteIdentity::Model> BluetoothService::connectedHIDModel(std::string_view address,
                                                                             const fs::path &hidDevicesFolder) {
    const std::string wanted = canonicalAddress(address);
    // Without this, an empty address would match any device whose HID_UNIQ is empty or absent.
    if (wanted.empty()) return std::nullopt;
    std::error_code error;
    std::vector<fs::path> entries;
    // The error_code overloads keep a missing or unreadable folder from throwing; the loop just
    // stops, and the entries gathered so far are still searched.
    for (fs::directory_iterator it(hidDevicesFolder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    std::ranges::sort(entries);   // sysfs lists in no fixed order; the first match must be stable
    for (const auto &entry : entries) {
        HidRecord record = readUevent(entry / "uevent");
        if (!record.bus || !record.vendor || !record.product) continue;
        if (canonicalAddress(record.uniqueID) != wanted) continue;
        // Bus 0005 gives source 1, bus 0003 gives 2, and any other bus 0.
        int64_t source = *record.bus == busBluetooth ? 1 : *record.bus == busUSB ? 2 : 0;
        // HID_ID has room for 32-bit numbers, but only IDs that fit 16 bits are looked up; a
        // larger one skips the entry.
        if (*record.vendor > 0xFFFF || *record.product > 0xFFFF) continue;
        auto model = SiriRemoteIdentity::model(source, static_cast<int64_t>(*record.vendor),
                                               static_cast<int64_t>(*record.product));
        // An entry with the right address but no known model doesn't end the search, since a later
        // entry may carry the same address.
        if (model) return model;
    }
    return std::nullopt;
}

} // namespace kestrovane
