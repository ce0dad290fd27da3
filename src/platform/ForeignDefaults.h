#pragma once

#include <optional>
#include <string_view>

#include "platform/PropertyList.h"

namespace kestrovane::platform {

// Another application's persistent user-defaults domain, read only.
class ForeignDefaults {
public:
    virtual ~ForeignDefaults() = default;
    // None when the domain does not exist or cannot be read.
    virtual std::optional<PropertyListValue::Dictionary> persistentDomain(std::string_view name) const = 0;
};

} // namespace kestrovane::platform
