#include "core/ConfigurationStore.h"

#include <atomic>
#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrovane {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

ConfigurationStoreError makeError(ConfigurationStoreError::Kind kind, const std::filesystem::path &path) {
    return ConfigurationStoreError(kind, path);
}

ConfigurationStoreError writeError(const std::filesystem::path &path, std::string operation,
                                   std::error_code code) {
    auto error = makeError(ConfigurationStoreError::Kind::writeFailed, path);
    error.operation = std::move(operation);
    error.systemError = code;
    return error;
}

std::expected<std::string, std::error_code> readWholeFile(const std::filesystem::path &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(lastError());
    std::string data;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) data.reserve(static_cast<size_t>(status.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            auto code = lastError();
            ::close(fd);
            return std::unexpected(code);
        }
        if (count == 0) break;
        data.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return data;
}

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

ConfigurationStoreError ConfigurationStoreError::unsupportedSchemaVersion(int64_t version,
                                                                          std::filesystem::path file) {
    ConfigurationStoreError error(Kind::unsupportedSchemaVersion, std::move(file));
    error.schemaVersion = version;
    return error;
}

std::string ConfigurationStoreError::description() const {
    const std::string file = "\"" + path.string() + "\"";
    switch (kind) {
    case Kind::readFailed:
        return "Could not read " + file + ": " + systemError.message() + ".";
    case Kind::decodingFailed:
        return file + " is not a valid configuration: " + codingError.description();
    case Kind::unsupportedSchemaVersion:
        return "Unsupported configuration schema version " + std::to_string(schemaVersion) + ".";
    case Kind::encodingFailed:
        return "The configuration cannot be encoded: " + codingError.description();
    case Kind::writeFailed:
        return "Could not write " + file + " (" + operation + "): " + systemError.message() + ".";
    }
    return {};
}

std::expected<AppConfiguration, ConfigurationStoreError> ConfigurationStore::load() const {
    auto data = readWholeFile(url);
    if (!data) {
        if (data.error() == std::errc::no_such_file_or_directory) return AppConfiguration{};
        auto error = makeError(ConfigurationStoreError::Kind::readFailed, url);
        error.systemError = data.error();
        return std::unexpected(std::move(error));
    }
    auto configuration = ConfigurationJSON::decode(*data);
    if (!configuration) {
        auto error = makeError(ConfigurationStoreError::Kind::decodingFailed, url);
        error.codingError = std::move(configuration.error());
        return std::unexpected(std::move(error));
    }
    if (configuration->schemaVersion != AppConfiguration::currentSchemaVersion) {
        return std::unexpected(
            ConfigurationStoreError::unsupportedSchemaVersion(configuration->schemaVersion, url));
    }
    return std::move(*configuration);
}

std::expected<void, ConfigurationStoreError> ConfigurationStore::save(
    const AppConfiguration &configuration) const {
    if (configuration.schemaVersion != AppConfiguration::currentSchemaVersion) {
        return std::unexpected(
            ConfigurationStoreError::unsupportedSchemaVersion(configuration.schemaVersion, url));
    }
    auto data = ConfigurationJSON::encode(configuration);
    if (!data) {
        auto error = makeError(ConfigurationStoreError::Kind::encodingFailed, url);
        error.codingError = std::move(data.error());
        return std::unexpected(std::move(error));
    }

    const std::filesystem::path folder = url.has_parent_path() ? url.parent_path() : ".";
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) return std::unexpected(writeError(url, "creating the folder", code));

    // Same folder as the destination, so the rename never crosses file systems.
    std::string temporary;
    int fd = createTemporaryFile(folder, url, temporary);
    if (fd < 0) return std::unexpected(writeError(url, "creating a temporary file", lastError()));

    auto abandon = [&](std::string operation, std::error_code failure) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(writeError(url, std::move(operation), failure));
    };
    if (!writeAll(fd, *data)) return abandon("writing", lastError());
    if (::fsync(fd) != 0) return abandon("flushing to disk", lastError());
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon("closing", lastError());
    if (::rename(temporary.c_str(), url.c_str()) != 0) return abandon("replacing the file", lastError());
    syncDirectory(folder);
    return {};
}

} // namespace kestrovane
