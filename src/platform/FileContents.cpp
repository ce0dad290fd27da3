#include "platform/FileContents.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrovane::platform {

std::expected<std::string, FileReadError> readFileContents(const std::filesystem::path &path, size_t maxBytes) {
    // Non-blocking so that a FIFO in place of the file cannot stall the open; anything but a
    // regular file (a FIFO, a device such as /dev/zero, a folder) is refused before reading.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::unexpected(errno == ENOENT ? FileReadError::missing : FileReadError::failed);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<uint64_t>(status.st_size) > maxBytes) {
        ::close(fd);
        return std::unexpected(FileReadError::failed);
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::unexpected(FileReadError::failed);
        }
        if (count == 0) {
            break;
        }
        if (static_cast<size_t>(count) > maxBytes - contents.size()) {
            ::close(fd);   // larger than it said, or it grew while being read
            return std::unexpected(FileReadError::failed);
        }
        contents.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return contents;
}

} // namespace kestrovane::platform
