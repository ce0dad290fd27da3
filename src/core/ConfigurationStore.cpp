#include "core/ConfigurationStore.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AtomicFile.h"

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

    auto written = writeFileAtomically(url, *data);
    if (!written) return std::unexpected(writeError(url, std::move(written.error().operation), written.error().code));
    return {};
}

} // namespace kestrovane
