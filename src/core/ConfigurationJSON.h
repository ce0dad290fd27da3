#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/AppConfiguration.h"
#include "core/LocalizedMessage.h"

namespace kestrovane {

// What was wrong with a configuration document, or with a configuration that cannot be written.
struct ConfigurationCodingError {
    std::string message;      // e.g. "Invalid number of keys found, expected one."
    std::string codingPath;   // where, e.g. "profiles[0].mappings[3]"; empty for the whole document
    LocalizedMessage text;    // the message for the user, in their language

    std::string description() const;
    LocalizedMessage localizedDescription() const;

    friend bool operator==(const ConfigurationCodingError &, const ConfigurationCodingError &) = default;
};

// The "configuration.json" format: one compact UTF-8 JSON object, keys in a fixed order,
// button and gesture maps as arrays alternating key and value, actions as one-key objects.
namespace ConfigurationJSON {

// Fails on a number JSON cannot hold (a speed that is not finite) and on text that is not UTF-8.
std::expected<std::string, ConfigurationCodingError> encode(const AppConfiguration &configuration);

// Strict about types and enumeration names, lenient about unknown keys. Never throws.
// The schema version is read as any integer; whether it is supported is the store's decision.
std::expected<AppConfiguration, ConfigurationCodingError> decode(std::string_view data);

} // namespace ConfigurationJSON

} // namespace kestrovane
