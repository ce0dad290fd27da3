#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/MappingAction.h"

namespace kestrovane {

// The dictation applications the Siri button can push-to-talk for, identified by bundle identifier.
class VoiceShortcutPreset {
public:
    enum Value : unsigned char { doubao, wisprFlow, superwhisper, codex };
    constexpr VoiceShortcutPreset(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<VoiceShortcutPreset, 4> allCases;
    static std::optional<VoiceShortcutPreset> fromRawValue(std::string_view raw);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string title() const;
    // The fixed push-to-talk key; none when the user picks it inside the application.
    std::optional<KeyboardShortcut> shortcut() const;
    // The in-app dictation test works with every preset but Codex.
    bool supportsTextTrial() const { return value_ != codex; }

private:
    Value value_;
};

inline constexpr std::array<VoiceShortcutPreset, 4> VoiceShortcutPreset::allCases{
    doubao, wisprFlow, superwhisper, codex};

// The Doubao input method is an input method, not an ordinary application.
namespace DoubaoInputMethod {
inline constexpr std::string_view bundleID = "com.bytedance.inputmethod.doubaoime";
std::string title();
KeyboardShortcut pushToTalk();
} // namespace DoubaoInputMethod

} // namespace kestrovane
