#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace kestrovane::platform {

enum class FileReadError {
    missing,   // nothing at the path
    failed,    // there is something, but it is no regular file, too large or cannot be read
};

// No settings file that is read comes anywhere near this; a larger one counts as unreadable.
inline constexpr size_t maximumFileContentsSize = size_t{8} << 20;

// Reads a whole regular file (following links); a file larger than `maxBytes` counts as
// failed. Never throws.
std::expected<std::string, FileReadError> readFileContents(const std::filesystem::path &path,
                                                           size_t maxBytes = maximumFileContentsSize);

} // namespace kestrovane::platform
