#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/RemoteButton.h"

namespace kestrovane {

class MouseButton {
public:
    enum Value : uint8_t { left, right };
    constexpr MouseButton(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    static std::optional<MouseButton> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

private:
    Value value_;
};

class MediaAction {
public:
    enum Value : uint8_t { playPause, volumeUp, volumeDown, mute };
    constexpr MediaAction(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    static const std::array<MediaAction, 4> allCases;
    static std::optional<MediaAction> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

private:
    Value value_;
};

inline constexpr std::array<MediaAction, 4> MediaAction::allCases{playPause, volumeUp, volumeDown,
                                                                  mute};

// Modifier bit set. Bits other than the four members carry no meaning but are kept as read.
struct ShortcutModifiers {
    uint64_t rawValue = 0;

    static const ShortcutModifiers command;
    static const ShortcutModifiers option;
    static const ShortcutModifiers control;
    static const ShortcutModifiers shift;

    constexpr ShortcutModifiers() = default;
    constexpr explicit ShortcutModifiers(uint64_t raw) : rawValue(raw) {}

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(ShortcutModifiers other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr void insert(ShortcutModifiers other) { rawValue |= other.rawValue; }
    constexpr void remove(ShortcutModifiers other) { rawValue &= ~other.rawValue; }
    constexpr ShortcutModifiers unionWith(ShortcutModifiers other) const {
        return ShortcutModifiers(rawValue | other.rawValue);
    }
    constexpr ShortcutModifiers operator|(ShortcutModifiers other) const { return unionWith(other); }
    friend constexpr bool operator==(ShortcutModifiers, ShortcutModifiers) = default;
};

inline constexpr ShortcutModifiers ShortcutModifiers::command{1};
inline constexpr ShortcutModifiers ShortcutModifiers::option{2};
inline constexpr ShortcutModifiers ShortcutModifiers::control{4};
inline constexpr ShortcutModifiers ShortcutModifiers::shift{8};

// A key combination; the label is part of its identity.
struct KeyboardShortcut {
    uint16_t keyCode = 0;
    ShortcutModifiers modifiers;
    std::string label;
    friend bool operator==(const KeyboardShortcut &, const KeyboardShortcut &) = default;

    // The label as this desktop names the keys: Ctrl, Alt, Shift and Super where a label
    // written elsewhere (older configuration files, other applications' settings) has the
    // glyphs ⌃⌥⇧⌘, so "⇧⌘A" reads "Shift+Super+A" and "Right ⌘" reads "Right Super".
    std::string displayLabel() const { return displayShortcutLabel(label); }
    static std::string displayShortcutLabel(std::string_view label);
    // A label for `key` held with `modifiers`, in the order Ctrl, Alt, Shift, Super:
    // "Ctrl+Shift+K", or the key alone.
    static std::string labelFor(ShortcutModifiers modifiers, std::string_view key);
};

// What a button gesture does. The variant's alternatives follow the case order.
class MappingAction {
public:
    struct Shortcut {
        KeyboardShortcut shortcut;
        friend bool operator==(const Shortcut &, const Shortcut &) = default;
    };
    struct Media {
        MediaAction action;
        friend bool operator==(const Media &, const Media &) = default;
    };
    struct MouseClick {
        MouseButton button;
        friend bool operator==(const MouseClick &, const MouseClick &) = default;
    };
    struct PushToTalk {
        KeyboardShortcut shortcut;
        friend bool operator==(const PushToTalk &, const PushToTalk &) = default;
    };
    struct Voice {
        friend bool operator==(const Voice &, const Voice &) = default;
    };
    struct ToggleApp {
        friend bool operator==(const ToggleApp &, const ToggleApp &) = default;
    };
    struct ToggleMapping {
        friend bool operator==(const ToggleMapping &, const ToggleMapping &) = default;
    };
    struct None {
        friend bool operator==(const None &, const None &) = default;
    };
    using Variant =
        std::variant<Shortcut, Media, MouseClick, PushToTalk, Voice, ToggleApp, ToggleMapping, None>;

    // Index of each case in `Variant`.
    enum class Kind : uint8_t {
        shortcut, media, mouseClick, pushToTalk, voice, toggleApp, toggleMapping, none
    };

    MappingAction() : value_(None{}) {}
    MappingAction(Variant value) : value_(std::move(value)) {}

    static MappingAction shortcut(KeyboardShortcut s) { return Variant(Shortcut{std::move(s)}); }
    static MappingAction media(MediaAction a) { return Variant(Media{a}); }
    static MappingAction mouseClick(MouseButton b) { return Variant(MouseClick{b}); }
    static MappingAction pushToTalk(KeyboardShortcut s) { return Variant(PushToTalk{std::move(s)}); }
    static MappingAction voice() { return Variant(Voice{}); }
    static MappingAction toggleApp() { return Variant(ToggleApp{}); }
    static MappingAction toggleMapping() { return Variant(ToggleMapping{}); }
    static MappingAction none() { return Variant(None{}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Variant &value() const { return value_; }
    template <typename Case>
    const Case *as() const { return std::get_if<Case>(&value_); }

    std::string title() const;
    // `voice` is never performed: it runs as `none`.
    MappingAction runnable() const;
    bool isPushToTalk() const { return kind() == Kind::pushToTalk; }
    // The payload of `shortcut` and `pushToTalk`.
    std::optional<KeyboardShortcut> keyboardShortcut() const;

    friend bool operator==(const MappingAction &, const MappingAction &) = default;

private:
    Variant value_;
};

} // namespace kestrovane
