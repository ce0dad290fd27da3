#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "core/FileContents.h"

namespace kestrovane::platform {

enum class FileReadError {
    missing,   // nothing at the path
    failed,    // there is something, but it is no regular file, too large or cannot be read
};

using kestrovane::maximumFileContentsSize;

// readRegularFile with the reason reduced to "missing" or "failed". Never throws.
std::expected<std::string, FileReadError> readFileContents(const std::filesystem::path &path,
                                                           size_t maxBytes = maximumFileContentsSize);

} // namespace kestrovane::platform
