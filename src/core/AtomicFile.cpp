#include "core/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

namespace kestrovane {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t count = ::write(fd, data.data(), data.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

// A new file beside the destination, created like any other file (0666 less the umask, as the
// file it replaces would have been), under a name no other writer uses.
int createTemporaryFile(const std::filesystem::path &folder, const std::filesystem::path &destination,
                        std::string &temporary) {
    static std::atomic<uint64_t> counter{0};
    const std::string prefix = "." + destination.filename().string() + "." + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = (folder / (prefix + std::to_string(counter++) + ".tmp")).string();
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;   // EEXIST: left over by an earlier process
    }
    return -1;
}

// Makes the rename itself durable; the file is already in place, so a failure here is not one
// worth reporting.
void syncDirectory(const std::filesystem::path &directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::expected<void, AtomicWriteError> writeFileAtomically(const std::filesystem::path &destination,
                                                          std::string_view data) {
    const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) return std::unexpected(AtomicWriteError{"creating the folder", code});

    // Same folder as the destination, so the rename never crosses file systems.
    std::string temporary;
    int fd = createTemporaryFile(folder, destination, temporary);
    if (fd < 0) return std::unexpected(AtomicWriteError{"creating a temporary file", lastError()});

    auto abandon = [&](std::string operation, std::error_code failure) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(AtomicWriteError{std::move(operation), failure});
    };
    if (!writeAll(fd, data)) return abandon("writing", lastError());
    if (::fsync(fd) != 0) return abandon("flushing to disk", lastError());
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon("closing", lastError());
    if (::rename(temporary.c_str(), destination.c_str()) != 0) return abandon("replacing the file", lastError());
    syncDirectory(folder);
    return {};
}

} // namespace kestrovane
