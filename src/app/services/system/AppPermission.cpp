/*
 * Maps permissions to and from their raw names, looks up their settings addresses, and checks the
 * spelling of an address before the desktop is asked to open it. The lookup by name compares
 * against rawValue, so each name is spelled in one place.
 */
#include "app/services/system/AppPermission.h"

#include <cctype>

namespace kestrovane {

std::optional<AppPermission> AppPermission::fromRawValue(std::string_view raw) {
    for (AppPermission permission : allCases) {
        if (permission.rawValue() == raw) return permission;
    }
    return std::nullopt;
}

std::string_view AppPermission::rawValue() const {
    switch (value_) {
    case accessibility: return "accessibility";
    case inputMonitoring: return "inputMonitoring";
    }
    return {};
}

std::string_view AppPermission::settingsURL() const {
    switch (value_) {
    case accessibility: return platform::settings::accessibilityURL;
    case inputMonitoring: return platform::settings::inputMonitoringURL;
    }
    return {};
}

// Splits at the first colon: the scheme before it must begin with a letter, and something must
// follow it, so "mailto:" is refused.
bool PermissionService::isURL(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    // The cast is needed because the cctype functions are undefined for a negative char, which a
    // non-ASCII byte can be.
    const auto isAlpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    const auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (!isAlpha(text[0])) return false;
    for (char c : text.substr(0, colon)) {
        if (!isAlnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    if (colon + 1 == text.size()) return false;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (size_t i = colon + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "a:%4" i is 2 and the size 4, so it is
            // refused, while "a:%41" passes.
            if (i + 2 >= text.size()) return false;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!isAlnum(c) && allowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool PermissionService::open(const std::string &url) {
    if (!isURL(url)) return false;
    return workspace_.openURL(url);
}

} // namespace kestrovane
