#include "core/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <charconv>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

// The process id in ".<name>.<pid>.<n>.tmp", or 0 when `entry` is no such name.
pid_t temporaryFileOwner(std::string_view entry, std::string_view prefix) {
    if (!entry.starts_with(prefix) || !entry.ends_with(".tmp")) return 0;
    entry.remove_prefix(prefix.size());
    entry.remove_suffix(4);
    const size_t dot = entry.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == entry.size()) return 0;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(entry.data(), entry.data() + dot, pid);
    if (error != std::errc{} || end != entry.data() + dot || pid <= 0) return 0;
    for (char c : entry.substr(dot + 1)) {
        if (c < '0' || c > '9') return 0;
    }
    return pid;
}

} // namespace

size_t removeStaleTemporaryFiles(const std::filesystem::path &destination, size_t maximumEntries) {
    const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
    const std::string prefix = "." + destination.filename().string() + ".";
    DIR *directory = ::opendir(folder.c_str());
    if (directory == nullptr) return 0;
    size_t removed = 0;
    size_t seen = 0;
    while (const dirent *entry = ::readdir(directory)) {
        if (++seen > maximumEntries) break;
        const pid_t owner = temporaryFileOwner(entry->d_name, prefix);
        if (owner == 0 || owner == ::getpid()) continue;
        // EPERM: the process runs, under another user.
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat status {};
        if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        if (::unlinkat(::dirfd(directory), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(directory);
    return removed;
}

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
