#include "platform/FileContents.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kestrovane::platform {

std::expected<std::string, FileReadError> readFileContents(const std::filesystem::path &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::unexpected(errno == ENOENT ? FileReadError::missing : FileReadError::failed);
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);   // a folder fails here with EISDIR
            return std::unexpected(FileReadError::failed);
        }
        if (count == 0) {
            break;
        }
        contents.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return contents;
}

} // namespace kestrovane::platform
