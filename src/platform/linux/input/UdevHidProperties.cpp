/*
 * Turns an evdev node and its udev parents into the properties and button elements the HID layer
 * works with. The read function walks from the event node up to its input, HID and USB parents,
 * and the small helpers convert one text or number each. A missing or malformed attribute only
 * leaves out its property. The cost shows later in matches, which needs bus, vendor and product
 * all present.
 */
#include "platform/linux/input/UdevHidProperties.h"

#include <algorithm>
#include <charconv>

#include <libudev.h>
#include <linux/input.h>

#include "platform/linux/input/EvdevDecoder.h"

namespace kestrovane::platform {

HidProperty EvdevNodeInfo::property(std::string_view key) const {
    auto found = properties.find(key);
    return found == properties.end() ? HidProperty{} : found->second;
}

// For example, bus 0005, vendor 004c and product 0266 in sysfs become 1, 76 and 614, and all three
// must equal those of one entry. A node lacking any of them fits nothing, and an empty matching
// accepts no node.
bool EvdevNodeInfo::matches(const std::vector<HidDeviceMatch> &matching) const {
    auto number = [&](std::string_view key) -> std::optional<int64_t> {
        HidProperty value = property(key);
        // A property may hold text as well as a number; anything but an integer counts as absent.
        if (auto *n = std::get_if<int64_t>(&value)) return *n;
        return std::nullopt;
    };
    auto source = number(HidKeys::vendorIDSource);
    auto vendor = number(HidKeys::vendorID);
    auto product = number(HidKeys::productID);
    if (!source || !vendor || !product) return false;
    return std::any_of(matching.begin(), matching.end(), [&](const HidDeviceMatch &m) {
        return *source == m.vendorIDSource && *vendor == m.vendorID && *product == m.productID;
    });
}

namespace UdevHidProperties {

// Any other bus yields none, so its nodes get no source property and can never match.
std::optional<int64_t> vendorIDSource(uint16_t bus) {
    switch (bus) {
    case BUS_BLUETOOTH: return 1;
    case BUS_USB: return 2;
    default: return std::nullopt;
    }
}

std::optional<std::string> transport(uint16_t bus) {
    switch (bus) {
    case BUS_BLUETOOTH: return "Bluetooth";
    case BUS_USB: return "USB";
    default: return std::nullopt;
    }
}

// Reads the whole text as bare hex digits: "004c" followed by a newline gives 76, while "0x4c"
// stops at the x and gives none. Empty, overflowing and negative text gives none too.
std::optional<int64_t> parseHex(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The sign needs its own test, since from_chars accepts a leading minus for a signed type.
    if (error != std::errc() || ptr != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// Adding 1 keeps 0 free to mean "not of that form": "input0" gives 1, while "input" and "input3x"
// give 0.
uint64_t registryEntryID(std::string_view inputSysname) {
    constexpr std::string_view prefix = "input";
    if (!inputSysname.starts_with(prefix) || inputSysname.size() == prefix.size()) return 0;
    uint64_t number = 0;
    const char *begin = inputSysname.data() + prefix.size();
    const char *end = inputSysname.data() + inputSysname.size();
    auto [ptr, error] = std::from_chars(begin, end, number, 10);
    if (error != std::errc() || ptr != end) return 0;
    return number + 1;
}

namespace {
// Treats an empty string like a missing one, so that callers fall through to their next source,
// and copies the text because udev owns the original.
std::optional<std::string> text(const char *value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}
} // namespace

std::optional<EvdevNodeInfo> read(udev_device *eventNode) {
    const char *sysname = udev_device_get_sysname(eventNode);
    const char *devnode = udev_device_get_devnode(eventNode);
    // The prefix test turns away the other children of an input device, such as "mouse0" or "js0".
    if (sysname == nullptr || devnode == nullptr || std::string_view(sysname).rfind("event", 0) != 0) {
        return std::nullopt;
    }
    // Parents belong to the child and need no release.
    udev_device *input = udev_device_get_parent_with_subsystem_devtype(eventNode, "input", nullptr);
    if (input == nullptr) return std::nullopt;

    EvdevNodeInfo info;
    info.devnode = devnode;
    if (const char *syspath = udev_device_get_syspath(eventNode)) info.syspath = syspath;
    if (const char *name = udev_device_get_sysname(input)) info.registryEntryID = registryEntryID(name);

    // Reads from the parent input device, where the identity and capability files live, not from
    // the event node.
    auto attribute = [&](const char *name) { return text(udev_device_get_sysattr_value(input, name)); };
    // A missing attribute becomes empty text, which parseHex answers with none.
    auto bus = parseHex(attribute("id/bustype").value_or(""));
    auto vendor = parseHex(attribute("id/vendor").value_or(""));
    auto product = parseHex(attribute("id/product").value_or(""));
    if (bus) {
        if (auto source = vendorIDSource(static_cast<uint16_t>(*bus))) {
            info.properties[std::string(HidKeys::vendorIDSource)] = *source;
        }
        if (auto name = transport(static_cast<uint16_t>(*bus))) {
            info.properties[std::string(HidKeys::transport)] = *name;
        }
    }
    if (vendor) info.properties[std::string(HidKeys::vendorID)] = *vendor;
    if (product) info.properties[std::string(HidKeys::productID)] = *product;

    // sysfs "uniq" is the text EVIOCGUNIQ returns, readable without opening the node.
    auto serial = attribute("uniq");
    if (serial) info.properties[std::string(HidKeys::serialNumber)] = *serial;

    // An input device that does not come from HID has no such parent; its own name is used then.
    udev_device *hid = udev_device_get_parent_with_subsystem_devtype(eventNode, "hid", nullptr);
    auto productName = hid ? text(udev_device_get_property_value(hid, "HID_NAME")) : std::nullopt;
    if (!productName) productName = attribute("name");
    if (productName) info.properties[std::string(HidKeys::product)] = *productName;

    // An absent bus compares unequal to BUS_USB, so an unreadable bus type skips this too.
    if (!serial && bus == BUS_USB) {
        // Without a serial number the port path is what keeps the interfaces of one USB
        // remote together (and the touch surface with them).
        if (udev_device *usb = udev_device_get_parent_with_subsystem_devtype(eventNode, "usb", "usb_device")) {
            // A device at port path "1-2" gives "usb:1-2", the same for each of its interfaces but
            // different once it is plugged in elsewhere.
            if (auto port = text(udev_device_get_sysname(usb))) {
                info.properties[std::string(HidKeys::physicalDeviceUniqueID)] = "usb:" + *port;
            }
        }
    }

    // Missing capabilities are parsed as empty text; the node is still returned.
    info.elements = EvdevDecoder::elements(EvdevDecoder::parseCapabilities(attribute("capabilities/key").value_or("")));
    return info;
}

} // namespace UdevHidProperties

} // namespace kestrovane::platform
