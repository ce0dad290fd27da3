/*
 * Collects the microphone settings of the requested applications from their files, the defaults
 * system and Codex's salt database, and hands the contents to the parsers. `read` drives this and
 * keeps one entry per preset it could settle. For Codex the parser calls back with a device hash;
 * the resolver in `read` then fetches the salt, computes the hash of the connected devices in turn
 * and looks for an equal one. SQLite and libcrypto are reached through tables of function pointers
 * filled on first use.
 */
#include "app/services/voice/VoiceMicrophone.h"

#include <cerrno>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sqlite3.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include "app/services/voice/CodexVoiceShortcut.h"
#include "platform/FileContents.h"

namespace kestrovane {

namespace {

// SQLite and libcrypto serve one rarely taken path (Codex's microphone), so they are loaded when
// it is first taken rather than with the program, whose start they slowed. Without them that
// path finds no salt and no identifier, as when the files are unreadable.
template <typename Function>
Function *symbolOf(const char *library, const char *name) {
    // The handle is not closed, so the returned pointers stay valid for the life of the process.
    // Opening the same library again for the next symbol just raises its reference count.
    void *handle = ::dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    return handle == nullptr ? nullptr : reinterpret_cast<Function *>(::dlsym(handle, name));
}

struct SQLiteLibrary {
// decltype takes the pointer type from the SQLite header without creating a link-time reference to
// the function. The "::" is needed because the member has the same name as the global function.
#define KR_SQLITE(name) decltype(::name) *name = symbolOf<decltype(::name)>("libsqlite3.so.0", #name)
    KR_SQLITE(sqlite3_open_v2);
    KR_SQLITE(sqlite3_db_config);
    KR_SQLITE(sqlite3_progress_handler);
    KR_SQLITE(sqlite3_prepare_v2);
    KR_SQLITE(sqlite3_bind_text);
    KR_SQLITE(sqlite3_step);
    KR_SQLITE(sqlite3_column_type);
    KR_SQLITE(sqlite3_column_text);
    KR_SQLITE(sqlite3_column_bytes);
    KR_SQLITE(sqlite3_finalize);
    KR_SQLITE(sqlite3_close);
#undef KR_SQLITE
    // One missing symbol rules out the whole library, so code that got a table from `get` can call
    // through any pointer without testing it.
    bool loaded() const {
        return sqlite3_open_v2 && sqlite3_db_config && sqlite3_progress_handler && sqlite3_prepare_v2 &&
               sqlite3_bind_text && sqlite3_step && sqlite3_column_type && sqlite3_column_text &&
               sqlite3_column_bytes && sqlite3_finalize && sqlite3_close;
    }
    static const SQLiteLibrary *get() {
        // The static is built on the first call, which is when the library gets loaded. A failed
        // load is remembered too and is not tried again in this process.
        static const SQLiteLibrary library;
        return library.loaded() ? &library : nullptr;
    }
};

// Works like SQLiteLibrary. Both symbols are required because HMAC is called with the digest that
// EVP_sha256 returns.
struct CryptoLibrary {
    decltype(::HMAC) *HMAC = symbolOf<decltype(::HMAC)>("libcrypto.so.3", "HMAC");
    decltype(::EVP_sha256) *EVP_sha256 = symbolOf<decltype(::EVP_sha256)>("libcrypto.so.3", "EVP_sha256");
    static const CryptoLibrary *get() {
        static const CryptoLibrary library;
        return library.HMAC && library.EVP_sha256 ? &library : nullptr;
    }
};

// The lead byte gives the sequence length and the top bits, and each continuation byte adds six
// more. For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC, which is at least 0x800 and so
// valid for three bytes.
bool isValidUTF8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<uint8_t>(text[i]);
        size_t length;
        uint32_t code;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid. The check also keeps the loop
        // below inside the text.
        if (i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by sequence length: the smallest code that needs that many bytes. It rejects
        // overlong forms, such as C0 80, which decodes to 0 where two bytes must give at least
        // 0x80. Surrogates and codes above 0x10FFFF are rejected with them.
        static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Opening a FIFO waits for a writer, so SQLite may open only regular files: the database, and
// the journals it opens beside it when they exist.
bool isRegularFile(const std::filesystem::path &path) {
    // stat follows links, so a link to a regular file passes.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isAbsentOrRegularFile(const std::filesystem::path &path) {
    struct stat status {};
    // Only ENOENT counts as absent. Any other failure, such as a denied permission, gives false,
    // because what lies there is then unknown.
    return ::stat(path.c_str(), &status) != 0 ? errno == ENOENT : S_ISREG(status.st_mode);
}

// The schema is another program's: a view in place of the table may never end. The query may
// take this many virtual-machine steps in all, far more than one indexed lookup needs.
constexpr int progressInterval = 1000;
// With a check about every 1000 steps, 10'000 checks allow roughly ten million steps.
constexpr int progressChecks = 10'000;

// A non-zero result makes SQLite interrupt the query. Starting from 10'000, the 10'000th call
// brings the counter to 0 and still continues; the next one brings it to -1 and stops. The step
// then does not return a row, so no salt is found.
int stopWhenSpent(void *remaining) {
    return --*static_cast<int *>(remaining) < 0 ? 1 : 0;
}

} // namespace

std::optional<VoiceMicrophone::CodexHashing> VoiceMicrophone::CodexHashing::configured() {
#ifdef KR_CODEX_DEVICE_HASH_KEY
    // A build without the macro and one with an empty key both end in nullopt, so callers have a
    // single case to test.
    std::string key = KR_CODEX_DEVICE_HASH_KEY;
    if (!key.empty()) {
        return CodexHashing{std::move(key)};
    }
#endif
    return std::nullopt;
}

std::filesystem::path VoiceMicrophone::doubaoSettingsURL(const platform::Environment &environment) {
    // The environment's home is just the fallback when the account's own home is not known. The
    // `library` path in `read` uses the environment's home directly.
    std::filesystem::path home = environment.accountHomeDirectory().value_or(environment.homeDirectory());
    return home / "Library/Application Support/DoubaoIme/.com.apple.xpc.activityd/com.apple.xpc.activity";
}

std::optional<VoiceMicrophone> VoiceMicrophone::readDoubao(const std::filesystem::path &from,
                                                           const DeviceName &deviceName) {
    auto contents = platform::readFileContents(from);
    if (!contents) {
        return std::nullopt;
    }
    return doubao(*contents, deviceName);
}

std::optional<std::string> VoiceMicrophone::codexMediaSalt(const std::filesystem::path &database,
                                                           std::string_view storageKey) {
    // An absolute path is never taken for a URI; the file is opened read-only and never created.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(database, error);
    if (error || !isRegularFile(absolute)) {
        return std::nullopt;
    }
    // The suffix is appended to the full file name, as SQLite does, so the write-ahead log of
    // "MediaDeviceSalts" is "MediaDeviceSalts-wal". This must come before the open call, as SQLite
    // may open these files itself.
    for (const char *journal : {"-journal", "-wal", "-shm"}) {
        if (!isAbsentOrRegularFile(absolute.string() + journal)) {
            return std::nullopt;
        }
    }
    const SQLiteLibrary *sqlite = SQLiteLibrary::get();
    if (sqlite == nullptr) {
        return std::nullopt;
    }
    sqlite3 *connection = nullptr;
    int opened = sqlite->sqlite3_open_v2(absolute.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
    std::optional<std::string> salt;
    if (opened == SQLITE_OK) {
        // Nothing in the schema may call functions with side effects.
        sqlite->sqlite3_db_config(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        // SQLite keeps a pointer to this counter, so it must stay in scope until the statement is
        // finalized. It is set before the prepare call so that the limit covers the whole query.
        int remaining = progressChecks;
        sqlite->sqlite3_progress_handler(connection, progressInterval, stopWhenSpent, &remaining);
        sqlite3_stmt *statement = nullptr;
        // The chain stops at the first failure and leaves the salt empty. The key is bound with an
        // explicit length, so the view needs no terminating zero, and SQLITE_TRANSIENT makes
        // SQLite take its own copy.
        if (sqlite->sqlite3_prepare_v2(connection, "SELECT salt FROM media_device_salts WHERE storage_key = ?1", -1,
                               &statement, nullptr) == SQLITE_OK &&
            sqlite->sqlite3_bind_text(statement, 1, storageKey.data(), static_cast<int>(storageKey.size()),
                              SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite->sqlite3_step(statement) == SQLITE_ROW && sqlite->sqlite3_column_type(statement, 0) != SQLITE_NULL) {
            const auto *text = reinterpret_cast<const char *>(sqlite->sqlite3_column_text(statement, 0));
            if (text != nullptr) {
                // The text belongs to the statement and must be copied before finalize. The byte
                // count is asked for after the text, since fetching the text may convert the value
                // and change its length.
                salt = std::string(text, static_cast<size_t>(sqlite->sqlite3_column_bytes(statement, 0)));
            }
        }
        // Finalizing a null statement does nothing, so this also suits a failed prepare. It has to
        // precede the close, which refuses while a statement is open.
        sqlite->sqlite3_finalize(statement);
    }
    sqlite->sqlite3_close(connection);   // also after a failed open, which still allocates a handle
    return salt;
}

std::string VoiceMicrophone::codexDeviceID(std::string_view uid, std::string_view salt, std::string_view key) {
    std::string message;
    message.reserve(uid.size() + salt.size());
    // UID and salt are joined in this order with no separator: "ab" and "cd" are hashed as "abcd".
    // Another order would give other hashes.
    message.append(uid);
    message.append(salt);
    const CryptoLibrary *crypto = CryptoLibrary::get();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (crypto == nullptr ||
        crypto->HMAC(crypto->EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char *>(message.data()), message.size(), digest,
             &digestLength) == nullptr) {
        return {};   // matches no 64-digit hash
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digestLength * 2);
    for (unsigned int i = 0; i < digestLength; ++i) {
        // High half first, so the byte 0xA3 becomes "a3" and the 32 bytes of SHA-256 become 64
        // digits.
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0F];
    }
    return hex;
}

std::map<VoiceShortcutPreset, VoiceMicrophone> VoiceMicrophone::read(const std::set<VoiceShortcutPreset> &presets,
                                                                     const Sources &sources) {
    std::map<VoiceShortcutPreset, VoiceMicrophone> result;
    const std::filesystem::path library = sources.environment.homeDirectory() / "Library";
    const std::optional<std::string> defaultName = sources.inputDevices.defaultInputName();
    const DeviceName deviceName = [&](std::string_view uid) { return sources.inputDevices.nameForUID(uid); };
    // Without the device list a set device that matches none is unknown, not disconnected.
    const bool devicesKnown = sources.inputDevices.isAvailable();
    // Each result passes through here. An empty one leaves no entry, and so does `unavailable`
    // while the device list cannot be read; the other kinds are kept either way.
    auto store = [&](VoiceShortcutPreset preset, std::optional<VoiceMicrophone> microphone) {
        if (microphone && (devicesKnown || microphone->kind() != Kind::unavailable)) {
            result.insert_or_assign(preset, std::move(*microphone));
        }
    };

    if (presets.contains(VoiceShortcutPreset::wisprFlow)) {
        if (auto contents = platform::readFileContents(library / "Application Support/Wispr Flow/config.json")) {
            store(VoiceShortcutPreset::wisprFlow, wisprFlow(*contents, defaultName));
        }
    }
    if (presets.contains(VoiceShortcutPreset::superwhisper)) {
        // The defaults domain is looked up by the preset's raw value, the same string that serves
        // as its bundle identifier.
        if (auto domain = sources.defaults.persistentDomain(VoiceShortcutPreset(VoiceShortcutPreset::superwhisper).rawValue())) {
            store(VoiceShortcutPreset::superwhisper, superwhisper(*domain, defaultName, deviceName));
        }
    }
    if (presets.contains(VoiceShortcutPreset::doubao)) {
        store(VoiceShortcutPreset::doubao, readDoubao(doubaoSettingsURL(sources.environment), deviceName));
    }
    if (presets.contains(VoiceShortcutPreset::codex)) {
        auto folder = CodexVoiceShortcut::configurationDirectory(sources.environment);
        // No usable folder is turned into a missing file, so the test below handles both.
        auto contents = folder ? platform::readFileContents(*folder / "config.toml")
                               : std::expected<std::string, platform::FileReadError>(
                                     std::unexpected(platform::FileReadError::missing));
        // Without this check, damaged text in which the key is not found would be reported as
        // `automatic`, which is what `codex` returns when the key is absent. An unreadable file
        // likewise gets no entry.
        if (contents && isValidUTF8(*contents)) {
            // Runs only if the configuration holds a device hash, so for other settings the salt
            // database is not opened. It captures by reference and must not outlive this call.
            HashResolver resolve = [&](std::string_view hash) -> std::optional<VoiceMicrophone> {
                if (!sources.codexHashing) {
                    return std::nullopt;
                }
                auto salt = codexMediaSalt(library / "Application Support/Codex/Default/MediaDeviceSalts",
                                           sources.codexHashing->storageKey());
                if (!salt) {
                    return std::nullopt;
                }
                for (auto id : sources.inputDevices.devices()) {
                    auto uid = sources.inputDevices.deviceUID(id);
                    if (!uid || codexDeviceID(*uid, *salt, sources.codexHashing->key) != hash) {
                        continue;
                    }
                    // A matching device whose name cannot be read is passed over, and the search
                    // goes on.
                    if (auto name = sources.inputDevices.deviceName(id)) {
                        return device(std::move(*name));
                    }
                }
                // The salt was found but no named device has this hash. With an unreadable device
                // list this proves nothing, and `store` drops it.
                return unavailable();
            };
            store(VoiceShortcutPreset::codex, codex(*contents, defaultName, resolve));
        }
    }
    return result;
}

} // namespace kestrovane
