#pragma once

#include "platform/Environment.h"

namespace kestrovane::platform {

// getenv and the password database.
class LinuxEnvironment final : public Environment {
public:
    // HOME when set and not empty, else the password-database home, else "/".
    std::filesystem::path homeDirectory() const override;
    std::optional<std::filesystem::path> accountHomeDirectory() const override;
    std::optional<std::string> variable(std::string_view name) const override;
};

} // namespace kestrovane::platform
