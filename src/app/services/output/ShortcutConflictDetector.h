#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/MappingAction.h"
#include "platform/SystemShortcuts.h"

namespace kestrovane {

// A just-recorded shortcut that something else already uses.
struct ShortcutConflict {
    KeyboardShortcut shortcut;
    std::string owner;
    std::string detail;
    // Another mapping of this program already sends it: that mapping's button and gesture, so a
    // window can name the button as it draws it.
    std::optional<std::pair<RemoteButton, ButtonGesture>> mapping;

    // Key code, modifier raw value and owner, joined by colons.
    std::string id() const;
    friend bool operator==(const ShortcutConflict &, const ShortcutConflict &) = default;
};

// Checks a shortcut against the desktop's enabled shortcuts.
class ShortcutConflictDetector final {
public:
    using ReadSymbolicHotKeys =
        std::function<std::expected<std::vector<nlohmann::json>, platform::SystemShortcutsError>()>;

    explicit ShortcutConflictDetector(ReadSymbolicHotKeys read) : readSymbolicHotKeys_(std::move(read)) {}
    explicit ShortcutConflictDetector(platform::SystemShortcuts &shortcuts)
        : readSymbolicHotKeys_([&shortcuts] { return shortcuts.symbolicHotKeys(); }) {}

    // The first enabled desktop shortcut with the same key and exactly the same modifiers. When
    // the list cannot be read there is no conflict and `errorMessage` says why.
    std::optional<ShortcutConflict> conflict(const KeyboardShortcut &shortcut);
    // Asks for the list ahead of a check and drops it: a source that reads in the background
    // brings itself up to date while the user records.
    void prepare() { (void)readSymbolicHotKeys_(); }
    const std::optional<std::string> &errorMessage() const { return errorMessage_; }

private:
    ReadSymbolicHotKeys readSymbolicHotKeys_;
    std::optional<std::string> errorMessage_;
};

} // namespace kestrovane
