#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrovane::platform {

// The program's own user defaults: a flat store of keyed values that lives across runs.
class Defaults {
public:
    virtual ~Defaults() = default;
    // None when the key is absent or holds something that is not a boolean.
    virtual std::optional<bool> boolValue(std::string_view key) const = 0;
    // None when the key is absent or holds something that is not a string.
    virtual std::optional<std::string> stringValue(std::string_view key) const = 0;
    virtual void setBool(std::string_view key, bool value) = 0;
    virtual void setString(std::string_view key, std::string_view value) = 0;
};

} // namespace kestrovane::platform
