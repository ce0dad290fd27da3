/*
 * Describes the dictation presets through their bundle identifiers, display titles and, where one
 * is fixed, push-to-talk shortcuts. Answers for doubao are taken from DoubaoInputMethod, so code
 * using that namespace directly sees the same values as code going through the preset.
 */
#include "core/VoiceShortcutPreset.h"

#include "core/LocalizedMessage.h"

namespace kestrovane {

std::optional<VoiceShortcutPreset> VoiceShortcutPreset::fromRawValue(std::string_view raw) {
    for (VoiceShortcutPreset preset : allCases) {
        if (preset.rawValue() == raw) return preset;
    }
    return std::nullopt;
}

std::string_view VoiceShortcutPreset::rawValue() const {
    switch (value_) {
    case doubao: return DoubaoInputMethod::bundleID;
    case wisprFlow: return "com.electron.wispr-flow";
    case superwhisper: return "com.superduper.superwhisper";
    case codex: return "com.openai.codex";
    }
    return "";
}

std::string VoiceShortcutPreset::title() const {
    switch (value_) {
    case doubao: return DoubaoInputMethod::title();
    case wisprFlow: return "Wispr Flow";
    case superwhisper: return "Superwhisper";
    case codex: return "Codex";
    }
    return "";
}

std::optional<KeyboardShortcut> VoiceShortcutPreset::shortcut() const {
    switch (value_) {
    case doubao: return DoubaoInputMethod::pushToTalk();
    // The label is translated when the shortcut is built and counts in KeyboardShortcut equality,
    // so the same key built under another language can compare unequal.
    case superwhisper: return KeyboardShortcut{54, {}, tr(msg("右 ⌘"))};   // right Command alone
    case wisprFlow:
    case codex: return std::nullopt;
    }
    return std::nullopt;
}

std::string DoubaoInputMethod::title() { return tr(msg("豆包输入法")); }

KeyboardShortcut DoubaoInputMethod::pushToTalk() { return {63, {}, "Fn"}; }

} // namespace kestrovane
