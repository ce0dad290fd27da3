/*
 * Converts a BluetoothDevice to JSON and back under the same keys, where writing leaves out empty
 * optional fields and reading checks each type and stops at the first key that is wrong.
 */
#include "app/services/bluetooth/BluetoothSnapshot.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace kestrovane {

nlohmann::json BluetoothDevice::toJSON() const {
    nlohmann::json json;
    json["id"] = id;
    json["name"] = name;
    json["connected"] = connected;
    if (batteryPercent) json["batteryPercent"] = *batteryPercent;
    // The raw value is written because fromJSON() looks it up again with fromRawValue().
    if (generation) json["generation"] = generation->rawValue();
    if (detectedModel) json["detectedModel"] = detectedModel->rawValue();
    return json;
}

std::expected<BluetoothDevice, std::string> BluetoothDevice::fromJSON(const nlohmann::json &json) {
    using Failure = std::unexpected<std::string>;
    if (!json.is_object()) return Failure("a device is not an object");
    BluetoothDevice device;
    // Writes to `out` only when the key holds a string, and leaves the wording of the error to the
    // caller.
    auto requiredString = [&](const char *key, std::string &out) -> bool {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!requiredString("id", device.id)) return Failure("\"id\" is missing or not a string");
    if (!requiredString("name", device.name)) return Failure("\"name\" is missing or not a string");
    auto connected = json.find("connected");
    if (connected == json.end() || !connected->is_boolean()) {
        return Failure("\"connected\" is missing or not a boolean");
    }
    device.connected = connected->get<bool>();

    // A present null counts as absent, as an optional field decodes it.
    auto optional = [&](const char *key) -> const nlohmann::json * {
        auto it = json.find(key);
        return it == json.end() || it->is_null() ? nullptr : &*it;
    };
    if (const auto *battery = optional("batteryPercent")) {
        // Unsigned is tested first because is_number_integer() is true for both kinds, and a value
        // above the int64_t range would be misread as signed. The limits make sure the cast to int
        // keeps the value. A floating-point number is refused even when whole, so 85 is read and
        // 85.0 is an error.
        const bool fits = battery->is_number_unsigned()  ? battery->get<uint64_t>() <= INT32_MAX
                          : battery->is_number_integer() ? battery->get<int64_t>() >= INT32_MIN &&
                                                               battery->get<int64_t>() <= INT32_MAX
                                                         : false;
        if (fits) {
            device.batteryPercent = static_cast<int>(battery->get<int64_t>());
        } else {
            return Failure("\"batteryPercent\" is not an integer");
        }
    }
    if (const auto *generation = optional("generation")) {
        // Stays empty both for a value that isn't a string and for an unknown name, so one check
        // covers the two cases. The error quotes the JSON that was found.
        std::optional<SiriRemoteIdentity::Generation> value;
        if (generation->is_string()) value = SiriRemoteIdentity::Generation::fromRawValue(generation->get<std::string>());
        if (!value) return Failure("\"generation\" is not one of first, second, third: " + generation->dump());
        device.generation = value;
    }
    if (const auto *model = optional("detectedModel")) {
        std::optional<SiriRemoteIdentity::Model> value;
        // Follows the same path as the generation: a wrong type and an unknown model end in the
        // same error.
        if (model->is_string()) value = SiriRemoteIdentity::Model::fromRawValue(model->get<std::string>());
        if (!value) return Failure("\"detectedModel\" is not a known model: " + model->dump());
        device.detectedModel = value;
    }
    return device;
}

} // namespace kestrovane
