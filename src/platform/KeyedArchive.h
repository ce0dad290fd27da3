#pragma once

#include <optional>
#include <string_view>

#include "platform/PropertyList.h"

namespace kestrovane::platform {

// Decodes a keyed archive whose root is a dictionary with string keys, allowing only
// dictionaries, strings and numbers inside (as secure decoding with that class list would).
// Archives come as property lists in either form.
std::optional<PropertyListValue::Dictionary> decodeKeyedArchiveDictionary(std::string_view bytes);

} // namespace kestrovane::platform
