#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace kestrovane::platform {

enum class FileReadError {
    missing,   // nothing at the path
    failed,    // there is something, but it is no regular file or cannot be read
};

// Reads a whole regular file (following links); a file larger than `maxBytes` counts as
// failed. Never throws.
std::expected<std::string, FileReadError> readFileContents(const std::filesystem::path &path,
                                                           size_t maxBytes = SIZE_MAX);

} // namespace kestrovane::platform
