#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovane::platform {

// The process environment and the user's home folders, so readers of other applications'
// files can be pointed at a temporary home.
class Environment {
public:
    virtual ~Environment() = default;
    // The process's home folder.
    virtual std::filesystem::path homeDirectory() const = 0;
    // The home folder of the password-database entry of the current user id; none when there
    // is no entry or it names no home. Differs from `homeDirectory` when HOME is redirected.
    virtual std::optional<std::filesystem::path> accountHomeDirectory() const = 0;
    // An environment variable; none when it is not set.
    virtual std::optional<std::string> variable(std::string_view name) const = 0;
};

} // namespace kestrovane::platform
