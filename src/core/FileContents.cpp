/*
 * Reads a whole file into a string, or returns a typed reason why not. The path is examined first,
 * then the opened descriptor is examined again, because the path may lead to something else by
 * then. The read loop enforces the cap on the bytes that really arrive, and small helpers turn
 * errno and file modes into the returned failure.
 */
#include "core/FileContents.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrovane {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

const char *fileTypeName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

FileReadFailure notRegular(mode_t mode) {
    return {FileReadFailure::Kind::notRegularFile,
            std::make_error_code(S_ISDIR(mode) ? std::errc::is_a_directory : std::errc::invalid_argument),
            fileTypeName(mode)};
}

FileReadFailure tooLarge(size_t maxBytes) {
    return {FileReadFailure::Kind::tooLarge, std::make_error_code(std::errc::file_too_large), {}, maxBytes};
}

FileReadFailure failure(std::error_code code) {
    // Only ENOENT counts as missing. Other errors, such as a path component that is not a folder,
    // become readFailed.
    return {code == std::errc::no_such_file_or_directory ? FileReadFailure::Kind::missing
                                                        : FileReadFailure::Kind::readFailed,
            code, {}};
}

} // namespace

std::string FileReadFailure::description() const {
    switch (kind) {
    case Kind::missing: return "does not exist";
    case Kind::notRegularFile: return "is " + fileType + ", not a regular file";
    case Kind::tooLarge: return "is larger than " + std::to_string(limit) + " bytes";
    case Kind::readFailed: return "cannot be read: " + code.message();
    }
    return {};
}

std::expected<std::string, FileReadFailure> readRegularFile(const std::filesystem::path &path, size_t maxBytes) {
    // Looked at before opening: opening a device or a FIFO can block or have effects of its own.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return std::unexpected(failure(lastError()));
    if (!S_ISREG(before.st_mode)) return std::unexpected(notRegular(before.st_mode));
    if (static_cast<uint64_t>(before.st_size) > maxBytes) return std::unexpected(tooLarge(maxBytes));

    // Non-blocking in case the path was replaced by a FIFO since; the open file is checked again.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(failure(lastError()));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Saved before the descriptor is closed, since close may overwrite errno.
        auto code = lastError();
        ::close(fd);
        return std::unexpected(failure(code));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::unexpected(notRegular(status.st_mode));
    }
    if (static_cast<uint64_t>(status.st_size) > maxBytes) {
        ::close(fd);
        return std::unexpected(tooLarge(maxBytes));
    }
    std::string contents;
    // Only a hint that spares reallocations; the loop below reads to end of file whatever size was
    // reported.
    contents.reserve(static_cast<size_t>(status.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the call before any data arrived, so the read is simply
            // repeated.
            if (errno == EINTR) continue;
            auto code = lastError();
            ::close(fd);
            return std::unexpected(failure(code));
        }
        if (count == 0) break;
        // The contents never exceed maxBytes here, so the subtraction cannot wrap. With a cap of
        // 20000, a first read of 16384 leaves 3616: a second read of 3616 bytes is accepted, one
        // of 3617 is refused.
        if (static_cast<size_t>(count) > maxBytes - contents.size()) {
            ::close(fd);   // larger than it said, or it grew while being read
            return std::unexpected(tooLarge(maxBytes));
        }
        contents.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return contents;
}

} // namespace kestrovane
