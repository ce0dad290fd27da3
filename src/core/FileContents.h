#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace kestrovane {

// Why a whole-file read gave nothing.
struct FileReadFailure {
    enum class Kind : uint8_t {
        missing,          // nothing at the path
        notRegularFile,   // a folder, a FIFO, a device or a socket: never opened for reading
        tooLarge,         // larger than the cap, before or while reading
        readFailed,       // opening or reading failed (permissions, I/O)
    };
    Kind kind;
    std::error_code code;   // the system's reason; for notRegularFile EISDIR or EINVAL
    std::string fileType;   // notRegularFile: "a folder", "a FIFO", "a device", "a socket"
    uint64_t limit = 0;     // tooLarge: the cap

    // "is a FIFO, not a regular file", "cannot be read: Permission denied", ...
    std::string description() const;
};

// No settings file that is read comes anywhere near this; a larger one counts as unreadable.
inline constexpr size_t maximumFileContentsSize = size_t{8} << 20;

// Reads a whole regular file (following links), refusing anything else before it is opened, so a
// FIFO or a device in place of the file can neither stall nor flood the reader. The size is
// checked before reading and again while reading (the file may grow). Never throws.
std::expected<std::string, FileReadFailure> readRegularFile(const std::filesystem::path &path,
                                                            size_t maxBytes = maximumFileContentsSize);

} // namespace kestrovane
