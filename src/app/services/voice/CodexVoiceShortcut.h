#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/LocalizedMessage.h"
#include "core/MappingAction.h"
#include "platform/Environment.h"

namespace kestrovane {

// Codex's push-to-talk binding as read from its key-bindings file. Codex's files are only read.
class CodexVoiceShortcut {
public:
    enum class Kind { available, notConfigured, unreadable };

    // The label is the binding text exactly as Codex stores it.
    static CodexVoiceShortcut available(KeyboardShortcut shortcut) {
        return CodexVoiceShortcut(Kind::available, std::move(shortcut));
    }
    static CodexVoiceShortcut notConfigured() { return CodexVoiceShortcut(Kind::notConfigured, {}); }
    static CodexVoiceShortcut unreadable() { return CodexVoiceShortcut(Kind::unreadable, {}); }

    Kind kind() const { return kind_; }
    // The shortcut of `available`.
    const std::optional<KeyboardShortcut> &shortcut() const { return shortcut_; }

    // CODEX_HOME when it is an absolute path (taken as is), ~/.codex when it is unset or empty,
    // none when it is relative.
    static std::optional<std::filesystem::path>
    configurationDirectory(const platform::Environment &environment);
    // Reads "keybindings.json" of the settings folder; never fails.
    static CodexVoiceShortcut read(const platform::Environment &environment);
    static CodexVoiceShortcut parse(std::string_view bytes);

    LocalizedMessage summaryMessage() const;
    std::string summary() const { return tr(summaryMessage()); }

    friend bool operator==(const CodexVoiceShortcut &, const CodexVoiceShortcut &) = default;

private:
    CodexVoiceShortcut(Kind kind, std::optional<KeyboardShortcut> shortcut)
        : kind_(kind), shortcut_(std::move(shortcut)) {}
    static std::optional<KeyboardShortcut> parseAccelerator(std::string_view text);

    Kind kind_;
    std::optional<KeyboardShortcut> shortcut_;
};

} // namespace kestrovane
