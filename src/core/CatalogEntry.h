#pragma once

#include <cstddef>
#include <string_view>

namespace kestrovane::detail {

// One text of a language's catalog. The build writes each language's entries as an array
// sorted by key (byte order).
struct CatalogEntry {
    std::string_view key;
    std::string_view text;
};

} // namespace kestrovane::detail
