#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrovane {

// Which step of an atomic write failed, and the system's reason.
struct AtomicWriteError {
    std::string operation;   // "creating the folder", "writing", "replacing the file", ...
    std::error_code code;
};

// Creates the destination's folder, writes a temporary file beside it, flushes it to disk and
// renames it over the destination, so a reader sees either the old file or the whole new one.
std::expected<void, AtomicWriteError> writeFileAtomically(const std::filesystem::path &destination,
                                                          std::string_view data);

// Removes the temporary files writeFileAtomically left beside `destination` in processes that no
// longer run (killed during a write). Those of a live process, this one's included, are kept,
// and at most `maximumEntries` folder entries are looked at. Returns how many were removed.
size_t removeStaleTemporaryFiles(const std::filesystem::path &destination, size_t maximumEntries = 10000);

} // namespace kestrovane
