/*
 * Loads and saves one configuration at a fixed path, turning each failure into a single error type
 * that can describe itself in English or in the user's language. Loading runs through reading, a
 * blank check, JSON decoding and a schema version check, and stops at the first step that fails.
 * Saving runs the version check first, then encoding, then the file write. An error's kind decides
 * which of its other fields carry meaning, and both description methods switch on that kind to
 * choose what they print.
 */
#include "core/ConfigurationStore.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AtomicFile.h"
#include "core/FileContents.h"

namespace kestrovane {

namespace {

// Sets only the kind and the path. The caller must then fill in the fields that kind's messages
// read, such as codingError for decodingFailed or systemError for readFailed.
ConfigurationStoreError makeError(ConfigurationStoreError::Kind kind, const std::filesystem::path &path) {
    return ConfigurationStoreError(kind, path);
}

// The operation is the name of the failed step as the atomic write reports it. It is kept as text
// because operationText later matches it word for word.
ConfigurationStoreError writeError(const std::filesystem::path &path, std::string operation,
                                   std::error_code code) {
    auto error = makeError(ConfigurationStoreError::Kind::writeFailed, path);
    error.operation = std::move(operation);
    error.systemError = code;
    return error;
}

} // namespace

// Used by both load and save, so the same message covers a version found in a file and one held by
// a configuration in memory.
ConfigurationStoreError ConfigurationStoreError::unsupportedSchemaVersion(int64_t version,
                                                                          std::filesystem::path file) {
    ConfigurationStoreError error(Kind::unsupportedSchemaVersion, std::move(file));
    error.schemaVersion = version;
    return error;
}

// The path is quoted in front of the switch, but the schema version and encoding messages leave it
// out, since they concern the content and not the file.
std::string ConfigurationStoreError::description() const {
    const std::string file = "\"" + path.string() + "\"";
    switch (kind) {
    case Kind::readFailed:
        return "Could not read " + file + ": " + systemError.message() + ".";
    case Kind::notRegularFile:
        return "Could not read " + file + ": it is " + fileType + ", not a regular file.";
    case Kind::tooLarge:
        return "Could not read " + file + ": it is larger than " + std::to_string(ConfigurationStore::maximumFileSize) +
               " bytes.";
    case Kind::decodingFailed:
        return file + " is not a valid configuration: " + codingError.description();
    case Kind::unsupportedSchemaVersion:
        return "Unsupported configuration schema version " + std::to_string(schemaVersion) + ".";
    case Kind::encodingFailed:
        return "The configuration cannot be encoded: " + codingError.description();
    case Kind::writeFailed:
        return "Could not write " + file + " (" + operation + "): " + systemError.message() + ".";
    }
    // Reached only if kind holds a value outside the enumerators above.
    return {};
}

namespace {

// The system's reason in the user's language, for the failures a file read or write meets.
LocalizedMessage systemErrorText(std::error_code code) {
    // The errno constants below mean something only in these two categories. The same number in
    // another category could be a different error, so that category's own message is used
    // unchanged.
    if (code.category() != std::system_category() && code.category() != std::generic_category()) {
        return LocalizedMessage::verbatim(code.message());
    }
    switch (code.value()) {
    case EACCES:
    case EPERM: return msg("没有权限");
    case ENOENT: return msg("文件或文件夹不存在");
    case EISDIR: return msg("这是一个文件夹");
    case ENOTDIR: return msg("路径中有一项不是文件夹");
    case ENOSPC: return msg("磁盘空间不足");
    case EDQUOT: return msg("超出磁盘配额");
    case EROFS: return msg("文件系统只读");
    case EIO: return msg("读写出错");
    case EFBIG: return msg("文件过大");
    case ENAMETOOLONG: return msg("文件名过长");
    case ELOOP: return msg("符号链接层数过多");
    case EMFILE:
    case ENFILE: return msg("打开的文件过多");
    case EBUSY: return msg("文件正被占用");
    // Keeps the number visible, so an unlisted error can still be looked up.
    default: return msg("系统错误 ", code.value());
    }
}

// The step of an atomic write that failed (AtomicFile's names), in the user's language.
LocalizedMessage operationText(std::string_view operation) {
    // These strings must stay identical to the names the atomic write reports. A renamed step
    // still produces a message, but it falls through to the last line and appears untranslated.
    if (operation == "creating the folder") return msg("创建文件夹");
    if (operation == "creating a temporary file") return msg("创建临时文件");
    if (operation == "writing") return msg("写入");
    if (operation == "flushing to disk") return msg("写入磁盘");
    if (operation == "replacing the file") return msg("替换文件");
    return LocalizedMessage::verbatim(std::string(operation));
}

} // namespace

// Follows the same kinds as description() with less detail: the file type and the size limit
// appear only in the English text.
LocalizedMessage ConfigurationStoreError::localizedDescription() const {
    const std::string file = path.string();
    switch (kind) {
    case Kind::readFailed: return msg("无法读取“", file, "”：", systemErrorText(systemError), "。");
    case Kind::notRegularFile: return msg("无法读取“", file, "”：", msg("这不是普通文件"), "。");
    case Kind::tooLarge: return msg("无法读取“", file, "”：", msg("文件过大"), "。");
    case Kind::decodingFailed: return msg("“", file, "”不是有效的配置：", codingError.localizedDescription());
    case Kind::unsupportedSchemaVersion: return msg("不支持的配置版本 ", schemaVersion, "。");
    case Kind::encodingFailed: return msg("无法写出配置：", codingError.localizedDescription());
    case Kind::writeFailed:
        return msg("无法写入“", file, "”（", operationText(operation), "）：", systemErrorText(systemError), "。");
    }
    return LocalizedMessage::verbatim(description());
}

std::expected<AppConfiguration, ConfigurationStoreError> ConfigurationStore::load() const {
    auto data = readRegularFile(url, maximumFileSize);
    if (!data) {
        // A folder arrives as notRegularFile with the code is_a_directory. The second test below
        // then fails, the kind becomes readFailed, and systemErrorText can turn EISDIR into its
        // folder message. Other non-regular files keep notRegularFile and are described by
        // fileType.
        const FileReadFailure &failure = data.error();
        // Only a missing file yields the defaults, and nothing is written here. Every other read
        // failure is returned as an error, so a caller can't mistake an unreadable configuration
        // for a fresh start.
        if (failure.kind == FileReadFailure::Kind::missing) return AppConfiguration{};
        // A folder keeps the system's own reason; a FIFO or a device is never opened.
        auto kind = failure.kind == FileReadFailure::Kind::tooLarge ? ConfigurationStoreError::Kind::tooLarge
                    : failure.kind == FileReadFailure::Kind::notRegularFile && failure.code != std::errc::is_a_directory
                        ? ConfigurationStoreError::Kind::notRegularFile
                        : ConfigurationStoreError::Kind::readFailed;
        auto error = makeError(kind, url);
        error.systemError = failure.code;
        error.fileType = failure.fileType;
        return std::unexpected(std::move(error));
    }
    // These four characters are the whitespace JSON allows between tokens. A file of zero bytes or
    // of blank lines alone gets this plain message instead of a parser error.
    if (data->find_first_not_of(" \t\r\n") == std::string::npos) {
        auto error = makeError(ConfigurationStoreError::Kind::decodingFailed, url);
        error.codingError = ConfigurationCodingError{"The file is empty.", "", msg("文件是空的。")};
        return std::unexpected(std::move(error));
    }
    auto configuration = ConfigurationJSON::decode(*data);
    if (!configuration) {
        auto error = makeError(ConfigurationStoreError::Kind::decodingFailed, url);
        error.codingError = std::move(configuration.error());
        return std::unexpected(std::move(error));
    }
    // The decoder accepts any integer as the version, so this is where other versions are refused,
    // older and newer alike. A document that fails to decode is reported as decodingFailed before
    // its version is looked at.
    if (configuration->schemaVersion != AppConfiguration::currentSchemaVersion) {
        return std::unexpected(
            ConfigurationStoreError::unsupportedSchemaVersion(configuration->schemaVersion, url));
    }
    return std::move(*configuration);
}

std::expected<void, ConfigurationStoreError> ConfigurationStore::save(
    const AppConfiguration &configuration) const {
    // Mirrors the check in load, so a version that load would refuse is never written. It comes
    // before encoding, and the existing file is left untouched.
    if (configuration.schemaVersion != AppConfiguration::currentSchemaVersion) {
        return std::unexpected(
            ConfigurationStoreError::unsupportedSchemaVersion(configuration.schemaVersion, url));
    }
    // The whole document is built in memory first, so a configuration that can't be encoded, such
    // as one with a speed that is not finite, returns before the file is touched.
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
