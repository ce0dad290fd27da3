/*
 * Reads through readRegularFile and folds its failure kinds into two: missing stays missing, and
 * every other kind, such as an oversized file, becomes failed.
 */
#include "platform/FileContents.h"

namespace kestrovane::platform {

std::expected<std::string, FileReadError> readFileContents(const std::filesystem::path &path, size_t maxBytes) {
    auto contents = readRegularFile(path, maxBytes);
    if (contents) return std::move(*contents);
    return std::unexpected(contents.error().kind == FileReadFailure::Kind::missing ? FileReadError::missing
                                                                                  : FileReadError::failed);
}

} // namespace kestrovane::platform
