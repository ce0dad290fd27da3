/*
 * Answers input-device and defaults-domain queries straight from public containers that a test
 * fills, so an edit shows in the very next call. The device lookups scan one vector front to back
 * and the domain lookup searches a map; none of them caches or changes anything.
 */
#pragma once

#include <map>

#include "platform/ForeignDefaults.h"
#include "platform/InputDeviceList.h"

namespace kestrovane::testing {

// Connected input devices set by the test, in list order; a device without UID or name
// fails to report it.
class FakeInputDeviceList final : public platform::InputDeviceList {
public:
    struct Device {
        DeviceID id;
        std::optional<std::string> uid;
        std::optional<std::string> name;
    };
    std::vector<Device> connected;
    std::optional<std::string> defaultName;
    bool available = true;

    bool isAvailable() const override { return available; }
    std::optional<std::string> defaultInputName() const override { return defaultName; }
    // The first entry with an equal UID decides, even when its name is unset, so a later duplicate
    // is not consulted. An entry without a UID never matches, because an empty optional compares
    // unequal to every value.
    std::optional<std::string> nameForUID(std::string_view uid) const override {
        for (const auto &device : connected) {
            if (device.uid == uid) {
                return device.name;
            }
        }
        return std::nullopt;
    }
    std::vector<DeviceID> devices() const override {
        std::vector<DeviceID> ids;
        for (const auto &device : connected) {
            ids.push_back(device.id);
        }
        return ids;
    }
    std::optional<std::string> deviceUID(DeviceID id) const override {
        for (const auto &device : connected) {
            if (device.id == id) return device.uid;
        }
        return std::nullopt;
    }
    std::optional<std::string> deviceName(DeviceID id) const override {
        for (const auto &device : connected) {
            if (device.id == id) return device.name;
        }
        return std::nullopt;
    }
};

// Other applications' defaults domains set by the test.
class FakeForeignDefaults final : public platform::ForeignDefaults {
public:
    std::map<std::string, platform::PropertyListValue::Dictionary, std::less<>> domains;
    // A listed domain with no keys gives an empty dictionary, while an unlisted one gives nullopt.
    // The caller gets its own copy.
    std::optional<platform::PropertyListValue::Dictionary> persistentDomain(std::string_view name) const override {
        auto found = domains.find(name);
        return found == domains.end() ? std::nullopt : std::optional(found->second);
    }
};

} // namespace kestrovane::testing
