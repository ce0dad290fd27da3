#pragma once

#include <expected>
#include <string>

namespace kestrovane::platform {

// Whether the program starts when the user logs in. The four states keep the values the
// preferences reason about.
enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual LoginItemStatus status() const = 0;
    // Registers (true) or unregisters (false); a failure says why, in the system's words.
    virtual std::expected<void, std::string> setEnabled(bool enabled) = 0;
};

} // namespace kestrovane::platform
