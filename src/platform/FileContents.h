#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kestrovane::platform {

enum class FileReadError {
    missing,   // nothing at the path
    failed,    // there is something, but it is no regular file or cannot be read
};

// Reads a whole regular file (following links). Never throws.
std::expected<std::string, FileReadError> readFileContents(const std::filesystem::path &path);

} // namespace kestrovane::platform
