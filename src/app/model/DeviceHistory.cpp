/*
 * Converts the device history between JSON text and DeviceHistory. decode turns away oversized or
 * deeply nested text before parsing, then tries the current form and after it the legacy form, in
 * which the whole document is the device map. Both attempts share devicesFrom, and the helpers
 * hand back either a complete value or none, so a partly read history never leaves decode. encode
 * writes the current form only, so a legacy file changes form once it is decoded and encoded
 * again.
 */
#include "app/model/DeviceHistory.h"

#include <nlohmann/json.hpp>

namespace kestrovane {

namespace {

// The deepest array or object nesting outside strings; stops counting past `limit`.
size_t nesting(std::string_view data, size_t limit) {
    // Brackets are only counted, not paired, since malformed text is left to the parser.
    // {"a":[1,2]} gives 2, while a bracket within a string counts for nothing.
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that an escaped quote does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
            // One past the limit is all the caller needs to know: with a limit of 16, the 17th
            // open bracket ends the scan.
            if (deepest > limit) return deepest;
        } else if ((c == '}' || c == ']') && depth > 0) {
            // Reached only with depth above zero, as a stray closing bracket would otherwise wrap
            // the unsigned counter.
            --depth;
        }
    }
    return deepest;
}

// One bad record rejects the whole map, and the error names its key.
std::optional<std::map<std::string, BluetoothDevice>> devicesFrom(const nlohmann::json &object, std::string &error) {
    if (!object.is_object()) {
        error = "the devices are not an object";
        return std::nullopt;
    }
    std::map<std::string, BluetoothDevice> devices;
    for (const auto &[key, value] : object.items()) {
        auto device = BluetoothDevice::fromJSON(value);
        if (!device) {
            error = "device \"" + key + "\": " + device.error();
            return std::nullopt;
        }
        devices.emplace(key, std::move(*device));
    }
    return devices;
}

// An empty array gives an empty list, which is distinct from the nullopt for a wrong type.
std::optional<std::vector<std::string>> stringsFrom(const nlohmann::json &array) {
    if (!array.is_array()) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(array.size());
    for (const auto &value : array) {
        if (!value.is_string()) return std::nullopt;
        strings.push_back(value.get<std::string>());
    }
    return strings;
}

std::optional<DeviceHistory> currentForm(const nlohmann::json &json, std::string &error) {
    if (!json.is_object()) {
        error = "not an object";
        return std::nullopt;
    }
    auto devices = json.find("devices");
    auto removed = json.find("removedIDs");
    // Both keys are required, which is also what sends a legacy map on to the second attempt in
    // decode.
    if (devices == json.end() || removed == json.end()) {
        error = "\"devices\" or \"removedIDs\" is missing";
        return std::nullopt;
    }
    DeviceHistory history;
    auto decodedDevices = devicesFrom(*devices, error);
    if (!decodedDevices) return std::nullopt;
    history.devices = std::move(*decodedDevices);
    auto removedIDs = stringsFrom(*removed);
    if (!removedIDs) {
        error = "\"removedIDs\" is not an array of strings";
        return std::nullopt;
    }
    // Going into a set drops duplicate identifiers.
    history.removedIDs.insert(removedIDs->begin(), removedIDs->end());
    for (auto [key, field] : {std::pair{"recentIDs", &history.recentIDs}, std::pair{"usedIDs", &history.usedIDs}}) {
        auto found = json.find(key);
        // An absent or null list stays unset and encode omits it again, whereas an empty list
        // stays an empty list.
        if (found == json.end() || found->is_null()) continue;
        auto strings = stringsFrom(*found);
        if (!strings) {
            error = std::string("\"") + key + "\" is not an array of strings";
            return std::nullopt;
        }
        *field = std::move(*strings);
    }
    return history;
}

} // namespace

DeviceHistory::Decoding DeviceHistory::decode(std::string_view data) {
    Decoding result;
    if (data.size() > maximumFileSize) {
        result.error = "the file is larger than " + std::to_string(maximumFileSize) + " bytes";
        return result;
    }
    // Must precede the parser, so that no deeply nested value tree is ever built.
    if (nesting(data, maximumNesting) > maximumNesting) {
        result.error = "the file is nested too deeply";
        return result;
    }
    // The false turns exceptions off; malformed text comes back as a discarded value.
    const nlohmann::json json = nlohmann::json::parse(data, nullptr, false);
    if (json.is_discarded()) {
        result.error = "the file is not JSON";
        return result;
    }
    std::string currentError;
    if (auto history = currentForm(json, currentError)) {
        result.form = Form::current;
        result.history = std::move(*history);
        return result;
    }
    std::string legacyError;
    // An empty object lands here: it lacks both required keys, yet is a valid legacy map without
    // devices.
    if (auto devices = devicesFrom(json, legacyError)) {
        result.form = Form::legacy;
        result.history.devices = std::move(*devices);
        return result;
    }
    // When both forms fail, the reason given is the one for the current form.
    result.error = currentError;
    return result;
}

std::string DeviceHistory::encode() const {
    nlohmann::json json = nlohmann::json::object();
    nlohmann::json deviceObject = nlohmann::json::object();
    for (const auto &[id, device] : devices) deviceObject[id] = device.toJSON();
    json["devices"] = std::move(deviceObject);
    json["removedIDs"] = nlohmann::json(std::vector<std::string>(removedIDs.begin(), removedIDs.end()));
    if (recentIDs) json["recentIDs"] = *recentIDs;
    if (usedIDs) json["usedIDs"] = *usedIDs;
    // The replace handler substitutes invalid UTF-8, for instance in a device name, where the
    // default handler would throw.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace kestrovane
