#pragma once

#include "platform/Environment.h"
#include "platform/ForeignDefaults.h"

namespace kestrovane::platform {

// A domain is the property list "Library/Preferences/<name>.plist" in the home folder, where
// macOS keeps it, in either property-list form.
class PlistFileDefaults final : public ForeignDefaults {
public:
    explicit PlistFileDefaults(const Environment &environment) : environment_(environment) {}
    std::optional<PropertyListValue::Dictionary> persistentDomain(std::string_view name) const override;

private:
    const Environment &environment_;
};

} // namespace kestrovane::platform
