/*
 * Converts mouse buttons and media actions to and from their stored names, and produces the labels
 * that show an action to the user. Shortcut labels are built from one table of modifiers, used
 * both to replace glyphs in an existing label and to compose a label from a modifier set. Action
 * titles combine those labels with translated messages, so their wording follows the language
 * active at the time of the call.
 */
#include "core/MappingAction.h"

#include "core/LocalizedMessage.h"

namespace kestrovane {

// Matching is exact and case-sensitive; other text, including an empty string, gives nullopt.
std::optional<MouseButton> MouseButton::fromRawValue(std::string_view raw) {
    if (raw == "left") return MouseButton(left);
    if (raw == "right") return MouseButton(right);
    return std::nullopt;
}

std::string_view MouseButton::rawValue() const { return value_ == left ? "left" : "right"; }

std::optional<MediaAction> MediaAction::fromRawValue(std::string_view raw) {
    for (MediaAction action : allCases) {
        // Compares against rawValue, so both directions share one list of names; an action must be
        // in allCases to be found.
        if (action.rawValue() == raw) return action;
    }
    return std::nullopt;
}

std::string_view MediaAction::rawValue() const {
    switch (value_) {
    case playPause: return "playPause";
    case volumeUp: return "volumeUp";
    case volumeDown: return "volumeDown";
    case mute: return "mute";
    }
    return "";
}

namespace {

struct ModifierName {
    ShortcutModifiers modifier;
    std::string_view glyph;
    std::string_view name;
};

// The order here is the order in which labelFor writes modifiers: control and shift with "A"
// always give "Ctrl+Shift+A".
constexpr ModifierName modifierNames[] = {
    {ShortcutModifiers::control, "⌃", "Ctrl"},
    {ShortcutModifiers::option, "⌥", "Alt"},
    {ShortcutModifiers::shift, "⇧", "Shift"},
    {ShortcutModifiers::command, "⌘", "Super"},
};

} // namespace

std::string KeyboardShortcut::displayShortcutLabel(std::string_view label) {
    std::string out;
    out.reserve(label.size() + 8);
    size_t i = 0;
    while (i < label.size()) {
        const ModifierName *found = nullptr;
        for (const ModifierName &entry : modifierNames) {
            if (label.substr(i).starts_with(entry.glyph)) found = &entry;
        }
        if (found == nullptr) {
            // Copies one byte at a time. This keeps multi-byte characters whole, because a UTF-8
            // continuation byte can never match the start of a glyph.
            out += label[i++];
            continue;
        }
        out += found->name;
        i += found->glyph.size();
        // Glyphs stand side by side ("⇧⌘A"); names need a "+" between them, but not where the
        // label spaces its keys itself ("⌘ + Space").
        if (i < label.size() && label[i] != ' ') out += '+';
    }
    return out;
}

std::string KeyboardShortcut::labelFor(ShortcutModifiers modifiers, std::string_view key) {
    std::string label;
    for (const ModifierName &entry : modifierNames) {
        if (!modifiers.contains(entry.modifier)) continue;
        label += entry.name;
        // Added after every modifier, before the key is known, so an empty key leaves a trailing
        // "+".
        label += '+';
    }
    label += key;
    return label;
}

namespace {
LocalizedMessage mediaTitle(MediaAction action) {
    switch (action) {
    case MediaAction::playPause: return msg("播放 / 暂停");
    case MediaAction::volumeUp: return msg("音量加");
    case MediaAction::volumeDown: return msg("音量减");
    case MediaAction::mute: return msg("静音");
    }
    return msg("无操作");
}
} // namespace

std::string MappingAction::title() const {
    // Each case asks for the alternative that kind() has just named, which is why the results of
    // as are dereferenced without a test.
    switch (kind()) {
    case Kind::shortcut: return as<Shortcut>()->shortcut.displayLabel();
    case Kind::media: return tr(mediaTitle(as<Media>()->action));
    case Kind::mouseClick:
        return as<MouseClick>()->button == MouseButton::left ? tr(msg("鼠标左键"))
                                                             : tr(msg("鼠标右键"));
    // Only the prefix is translated; the shortcut's label is appended to it unchanged.
    case Kind::pushToTalk: return tr(msg("按住 ")) + as<PushToTalk>()->shortcut.displayLabel();
    // Shown like no action, in keeping with runnable(), which replaces a voice action with none().
    case Kind::voice: return tr(msg("无操作"));
    case Kind::toggleApp: return tr(msg("显示 / 隐藏 Kestrovane"));
    case Kind::toggleMapping: return tr(msg("解除映射"));
    case Kind::none: return tr(msg("无操作"));
    }
    return {};
}

MappingAction MappingAction::runnable() const {
    return kind() == Kind::voice ? none() : *this;
}

std::optional<KeyboardShortcut> MappingAction::keyboardShortcut() const {
    if (const auto *s = as<Shortcut>()) return s->shortcut;
    // Push-to-talk carries a shortcut as well, so callers get it here without telling the two
    // kinds apart.
    if (const auto *p = as<PushToTalk>()) return p->shortcut;
    return std::nullopt;
}

} // namespace kestrovane
