/*
 * Looks a shortcut up in the list of system hot keys and describes the first enabled entry that
 * uses the same combination. Each check calls the reader again and clears the previous error, so
 * errorMessage describes the latest check only. Entries arrive as loosely typed JSON, so a
 * malformed one is passed over and does not fail the check.
 */
#include "app/services/output/ShortcutConflictDetector.h"

#include <cmath>

#include "core/LocalizedMessage.h"

namespace kestrovane {

namespace {

// Bits of an entry's modifiers field, which matches translates into ShortcutModifiers.
constexpr uint64_t kCommand = 0x100;
constexpr uint64_t kShift = 0x200;
constexpr uint64_t kOption = 0x800;
constexpr uint64_t kControl = 0x1000;

// A JSON number that is a whole, non-negative value.
std::optional<uint64_t> wholeNumber(const nlohmann::json &value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) {
        auto n = value.get<int64_t>();
        return n < 0 ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(n));
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // The limit is 2^64, and casting a double outside the target range is undefined, so range
        // and NaN are tested before the cast. 36.0 gives 36, while 36.5 and -1.0 give none.
        if (!std::isfinite(d) || d < 0 || d >= 18446744073709551616.0 || std::trunc(d) != d) return std::nullopt;
        return static_cast<uint64_t>(d);
    }
    return std::nullopt;
}

bool matches(const nlohmann::json &entry, const KeyboardShortcut &shortcut) {
    if (!entry.is_object()) return false;
    auto enabled = entry.find("kHISymbolicHotKeyEnabled");
    auto code = entry.find("kHISymbolicHotKeyCode");
    auto modifiers = entry.find("kHISymbolicHotKeyModifiers");
    if (enabled == entry.end() || !enabled->is_boolean() || !enabled->get<bool>()) return false;
    if (code == entry.end() || modifiers == entry.end()) return false;
    std::optional<uint64_t> keyCode = wholeNumber(*code);
    std::optional<uint64_t> bits = wholeNumber(*modifiers);
    if (!keyCode || !bits || *keyCode != shortcut.keyCode) return false;
    // A bit outside these four has no counterpart in the translation below. Ignoring it would let
    // 0x10100 pass for plain Command.
    if (*bits & ~(kCommand | kShift | kOption | kControl)) return false;
    ShortcutModifiers translated;
    if (*bits & kCommand) translated.insert(ShortcutModifiers::command);
    if (*bits & kShift) translated.insert(ShortcutModifiers::shift);
    if (*bits & kOption) translated.insert(ShortcutModifiers::option);
    if (*bits & kControl) translated.insert(ShortcutModifiers::control);
    // Equality, not overlap: 0x300 becomes Command with Shift and does not match a shortcut with
    // Command alone.
    return translated == shortcut.modifiers;
}

} // namespace

std::string ShortcutConflict::id() const {
    return std::to_string(shortcut.keyCode) + ":" + std::to_string(shortcut.modifiers.rawValue) + ":" + owner;
}

std::optional<ShortcutConflict> ShortcutConflictDetector::conflict(const KeyboardShortcut &shortcut) {
    errorMessage_.reset();
    auto entries = readSymbolicHotKeys_();
    if (!entries) {
        errorMessage_ = tr(msg("无法读取系统快捷键：", entries.error().description));
        return std::nullopt;
    }
    for (const nlohmann::json &entry : *entries) {
        if (matches(entry, shortcut)) {
            return ShortcutConflict{shortcut, tr(LocalizedMessage(KR_KEY("macOS 系统快捷键"))),
                                    tr(LocalizedMessage(KR_KEY("此组合键已在系统设置的“键盘 → 键盘快捷键”中启用，可能会被系统优先处理。"))),
                                    std::nullopt};
        }
    }
    return std::nullopt;
}

} // namespace kestrovane
