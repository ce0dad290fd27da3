#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/VoiceShortcutPreset.h"
#include "platform/Environment.h"
#include "platform/ForeignDefaults.h"
#include "platform/InputDeviceList.h"
#include "platform/PropertyList.h"

namespace kestrovane {

// The microphone a voice application is set to use, read from its own settings.
class VoiceMicrophone {
public:
    enum class Kind { device, systemDefault, automatic, unavailable };

    // One named device; the name is its current name.
    static VoiceMicrophone device(std::string name) { return VoiceMicrophone(Kind::device, std::move(name)); }
    // Follows the system's default input, whose name is given when it could be read.
    static VoiceMicrophone systemDefault(std::optional<std::string> name) {
        return VoiceMicrophone(Kind::systemDefault, std::move(name));
    }
    // The application chooses by itself.
    static VoiceMicrophone automatic() { return VoiceMicrophone(Kind::automatic, {}); }
    // A particular device is set, but none connected matches it.
    static VoiceMicrophone unavailable() { return VoiceMicrophone(Kind::unavailable, {}); }

    Kind kind() const { return kind_; }
    const std::optional<std::string> &name() const { return name_; }
    friend bool operator==(const VoiceMicrophone &, const VoiceMicrophone &) = default;

    using DeviceName = std::function<std::optional<std::string>(std::string_view uid)>;
    using HashResolver = std::function<std::optional<VoiceMicrophone>(std::string_view hash)>;

    // Codex hashes device identifiers with an HMAC key of its own, and keeps the salt under
    // that key followed by "/". The key is Codex's, so it is configured, never built in.
    struct CodexHashing {
        std::string key;
        std::string storageKey() const { return key + "/"; }
        // The key this build was configured with; none when it was given none.
        static std::optional<CodexHashing> configured();
    };

    struct Sources {
        const platform::Environment &environment;
        const platform::InputDeviceList &inputDevices;
        const platform::ForeignDefaults &defaults;
        // Without it a Codex device hash cannot be matched and Codex gets no entry.
        std::optional<CodexHashing> codexHashing;
    };

    // An entry for each requested preset whose setting was understood. While the input devices
    // are unavailable, a setting that names a device cannot be matched and gets no entry.
    static std::map<VoiceShortcutPreset, VoiceMicrophone> read(const std::set<VoiceShortcutPreset> &presets,
                                                               const Sources &sources);

    static std::optional<VoiceMicrophone> wisprFlow(std::string_view bytes,
                                                    const std::optional<std::string> &defaultName);
    static std::optional<VoiceMicrophone> superwhisper(const platform::PropertyListValue::Dictionary &domain,
                                                       const std::optional<std::string> &defaultName,
                                                       const DeviceName &deviceName);
    static std::optional<VoiceMicrophone> doubao(std::string_view bytes, const DeviceName &deviceName);
    static std::optional<VoiceMicrophone> readDoubao(const std::filesystem::path &from,
                                                     const DeviceName &deviceName);
    static std::optional<VoiceMicrophone> codex(std::string_view text,
                                                const std::optional<std::string> &defaultName,
                                                const HashResolver &resolve);

    // The Doubao settings store in the account's real home folder (not a redirected HOME).
    static std::filesystem::path doubaoSettingsURL(const platform::Environment &environment);

    // The salt Codex keeps under `storageKey`; none when the database or row is missing, when
    // the database or a journal beside it is no regular file, or when the query runs too long.
    static std::optional<std::string> codexMediaSalt(const std::filesystem::path &database,
                                                     std::string_view storageKey);
    // HMAC-SHA256 of UID then salt under `key`, as 64 lower-case hexadecimal digits.
    static std::string codexDeviceID(std::string_view uid, std::string_view salt, std::string_view key);

private:
    VoiceMicrophone(Kind kind, std::optional<std::string> name) : kind_(kind), name_(std::move(name)) {}

    Kind kind_;
    std::optional<std::string> name_;
};

} // namespace kestrovane
