#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HidManager.h"

struct udev_device;

namespace kestrovane::platform {

// What the HID layer knows of one evdev node, read from udev and sysfs without opening it,
// so that a node the user may not read still shows whose it is.
struct EvdevNodeInfo {
    std::string devnode;   // /dev/input/eventN
    std::string syspath;
    uint64_t registryEntryID = 0;
    std::map<std::string, HidProperty, std::less<>> properties;
    std::vector<HidElement> elements;

    HidProperty property(std::string_view key) const;
    // Whether the vendor numbers equal one entry of `matching`.
    bool matches(const std::vector<HidDeviceMatch> &matching) const;
};

namespace UdevHidProperties {

// The node's information; none unless it is an evdev node ("eventN") under an input device.
// Properties: "VendorIDSource" from the bus (Bluetooth 1, USB 2), "VendorID", "ProductID",
// "SerialNumber" (the input device's unique ID: the address for Bluetooth HID), "Product"
// (the HID device's name, else the input device's), "Transport" ("Bluetooth", "USB") and,
// for a USB device without a serial number, "PhysicalDeviceUniqueID" = "usb:" + its port path.
// The registry entry ID is N + 1 for the parent "inputN", which the kernel never reuses.
std::optional<EvdevNodeInfo> read(udev_device *eventNode);

// Pieces of the above, kept apart so they can be checked without a device.
std::optional<int64_t> vendorIDSource(uint16_t bus);
std::optional<std::string> transport(uint16_t bus);
std::optional<int64_t> parseHex(std::string_view text);
// "input17" -> 18; 0 when the name is not of that form.
uint64_t registryEntryID(std::string_view inputSysname);

} // namespace UdevHidProperties

} // namespace kestrovane::platform
