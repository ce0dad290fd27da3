/*
 * Loads a domain's property list from disk on each call and hands back its top-level dictionary.
 */
#include "platform/linux/files/PlistFileDefaults.h"

#include <string>

#include "platform/FileContents.h"

namespace kestrovane::platform {

std::optional<PropertyListValue::Dictionary> PlistFileDefaults::persistentDomain(std::string_view name) const {
    // A domain name is one file name, never a path.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        return std::nullopt;
    }
    auto contents = readFileContents(environment_.homeDirectory() / "Library/Preferences" /
                                     (std::string(name) + ".plist"));
    if (!contents) {
        return std::nullopt;
    }
    auto domain = parsePropertyList(*contents);
    // A list whose root is an array or a string counts as no domain.
    if (!domain || domain->as<PropertyListValue::Dictionary>() == nullptr) {
        return std::nullopt;
    }
    // Returned as a copy, since the parsed value ends with this call.
    return *domain->as<PropertyListValue::Dictionary>();
}

} // namespace kestrovane::platform
