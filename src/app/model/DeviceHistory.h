#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/bluetooth/BluetoothSnapshot.h"

namespace kestrovane {

// Every remote ever seen connected, as "device-history.json" keeps it.
struct DeviceHistory {
    // Larger files are not read: the history of a few remotes is a few kilobytes.
    static constexpr size_t maximumFileSize = 4 * 1024 * 1024;
    static constexpr size_t maximumNesting = 16;

    std::map<std::string, BluetoothDevice> devices;   // stored records are never connected
    std::set<std::string> removedIDs;
    std::optional<std::vector<std::string>> recentIDs;   // most recently connected first
    std::optional<std::vector<std::string>> usedIDs;     // most recently used first

    enum class Form : unsigned char { current, legacy, unreadable };
    struct Decoding;

    // The current form, else the legacy bare map of devices, else nothing.
    static Decoding decode(std::string_view data);
    // Compact JSON of the current form.
    std::string encode() const;

    friend bool operator==(const DeviceHistory &, const DeviceHistory &) = default;
};

struct DeviceHistory::Decoding {
    Form form = Form::unreadable;
    DeviceHistory history;   // empty when unreadable
    std::string error;       // why it was unreadable
};

} // namespace kestrovane
