#pragma once

#include <map>
#include <string>
#include <variant>

#include "platform/Defaults.h"

namespace kestrovane::testing {

// User defaults in memory. A value may be set to anything a real store could hold, including
// a number, which is neither a boolean nor a string.
class FakeDefaults final : public platform::Defaults {
public:
    using Value = std::variant<bool, std::string, double>;
    std::map<std::string, Value, std::less<>> values;

    std::optional<bool> boolValue(std::string_view key) const override {
        auto found = values.find(key);
        if (found == values.end() || !std::holds_alternative<bool>(found->second)) return std::nullopt;
        return std::get<bool>(found->second);
    }
    std::optional<std::string> stringValue(std::string_view key) const override {
        auto found = values.find(key);
        if (found == values.end() || !std::holds_alternative<std::string>(found->second)) return std::nullopt;
        return std::get<std::string>(found->second);
    }
    void setBool(std::string_view key, bool value) override { values[std::string(key)] = value; }
    void setString(std::string_view key, std::string_view value) override {
        values[std::string(key)] = std::string(value);
    }
};

} // namespace kestrovane::testing
