#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/AppConfiguration.h"
#include "core/ConfigurationJSON.h"

namespace kestrovane {

// Why the configuration file could not be loaded or saved: `description()` for logs, in English,
// and `localizedDescription()` for the model's message to the user, in the user's language.
struct ConfigurationStoreError {
    enum class Kind : uint8_t {
        readFailed,                 // the file exists but cannot be read
        notRegularFile,             // a FIFO, a device or a socket stands in its place
        tooLarge,                   // larger than ConfigurationStore::maximumFileSize
        decodingFailed,             // the file is not a valid configuration document
        unsupportedSchemaVersion,   // a schema version this program does not know
        encodingFailed,             // the configuration cannot be written as JSON
        writeFailed,                // creating the folder, writing or replacing the file failed
    };

    ConfigurationStoreError(Kind errorKind, std::filesystem::path file)
        : kind(errorKind), path(std::move(file)) {}

    Kind kind;
    std::filesystem::path path;                 // the configuration file
    int64_t schemaVersion = 0;                  // unsupportedSchemaVersion
    std::error_code systemError;                // readFailed, writeFailed
    std::string operation;                      // writeFailed: the step that failed
    std::string fileType;                       // notRegularFile: "a FIFO", "a device", ...
    ConfigurationCodingError codingError;       // decodingFailed, encodingFailed

    static ConfigurationStoreError unsupportedSchemaVersion(int64_t version,
                                                            std::filesystem::path file = {});

    std::string description() const;
    LocalizedMessage localizedDescription() const;
};

// Loads and atomically saves the configuration file at `url`. Never repairs, backs up or
// deletes a file: every problem is returned to the caller.
struct ConfigurationStore {
    // A configuration is a few kilobytes; anything near this is no configuration of ours.
    static constexpr size_t maximumFileSize = 4 * 1024 * 1024;

    std::filesystem::path url;

    explicit ConfigurationStore(std::filesystem::path fileURL) : url(std::move(fileURL)) {}

    // A missing file is the configuration of a new user (nothing is written). Anything but a
    // regular file is refused without being opened, and the size is capped.
    std::expected<AppConfiguration, ConfigurationStoreError> load() const;

    // Writes a temporary file in the destination's folder, flushes it to disk and renames it over
    // the destination, so a reader sees either the old file or the whole new one.
    std::expected<void, ConfigurationStoreError> save(const AppConfiguration &configuration) const;
};

} // namespace kestrovane
