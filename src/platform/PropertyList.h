#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrovane::platform {

// One value of a property list. Dates are kept as their text; data as raw bytes.
class PropertyListValue {
public:
    struct Data {
        std::string bytes;
        friend bool operator==(const Data &, const Data &) = default;
    };
    struct Date {
        std::string text;
        friend bool operator==(const Date &, const Date &) = default;
    };
    // A reference into a keyed archive's object table.
    struct UID {
        uint64_t index;
        friend bool operator==(const UID &, const UID &) = default;
    };
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::map<std::string, PropertyListValue, std::less<>>;
    using Variant = std::variant<std::string, int64_t, double, bool, Data, Date, UID, Array, Dictionary>;

    PropertyListValue() : value_(std::string()) {}
    PropertyListValue(Variant value) : value_(std::move(value)) {}

    const Variant &value() const { return value_; }
    template <typename T>
    const T *as() const { return std::get_if<T>(&value_); }
    // A member of a dictionary value; none for other values or a missing key.
    const PropertyListValue *member(std::string_view key) const;

    friend bool operator==(const PropertyListValue &, const PropertyListValue &) = default;

private:
    Variant value_;
};

// Parses an XML property list ("<plist version="1.0">"). Never throws; none for anything
// malformed.
std::optional<PropertyListValue> parseXMLPropertyList(std::string_view bytes);
// Parses a binary property list ("bplist00"). Never throws; none for anything malformed.
std::optional<PropertyListValue> parseBinaryPropertyList(std::string_view bytes);
// Either form, told apart by the binary form's signature.
std::optional<PropertyListValue> parsePropertyList(std::string_view bytes);

} // namespace kestrovane::platform
