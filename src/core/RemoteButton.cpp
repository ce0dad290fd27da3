/*
 * Converts remote buttons and gestures to fixed text and back, titles them for display, and
 * decides each button's fallback action and whether it may be remapped. Both parsers walk allCases
 * and compare with rawValue(), so the spellings live in one place for both directions. Titles
 * mostly pass through tr() and vary with the language, so rawValue() is the form to use as a key.
 */
#include "core/RemoteButton.h"

#include "core/LocalizedMessage.h"
#include "core/MappingAction.h"

namespace kestrovane {

std::optional<RemoteButton> RemoteButton::fromRawValue(std::string_view raw) {
    for (RemoteButton button : allCases) {
        if (button.rawValue() == raw) return button;
    }
    // Empty text also ends here, since no listed button has an empty rawValue().
    return std::nullopt;
}

std::string_view RemoteButton::rawValue() const {
    switch (value_) {
    case tv: return "tv";
    case siri: return "siri";
    case back: return "back";
    case playPause: return "playPause";
    case center: return "center";
    case volumeUp: return "volumeUp";
    case volumeDown: return "volumeDown";
    case mute: return "mute";
    }
    return "";
}

std::string RemoteButton::title() const {
    switch (value_) {
    case tv: return "TV";
    case siri: return "Siri";
    case back: return tr(msg("返回"));
    case playPause: return tr(msg("播放 / 暂停"));
    case center: return tr(msg("中心键"));
    case volumeUp: return tr(msg("音量加"));
    case volumeDown: return tr(msg("音量减"));
    case mute: return tr(msg("静音"));
    }
    return "";
}

MappingAction RemoteButton::defaultAction() const {
    switch (value_) {
    case tv: return MappingAction::mouseClick(MouseButton::left);
    case siri: return MappingAction::none();
    // The label takes part in KeyboardShortcut equality, so key code 53 with another label does
    // not compare equal to this default.
    case back: return MappingAction::shortcut({53, {}, "Esc"});
    case playPause: return MappingAction::media(MediaAction::playPause);
    case center: return MappingAction::mouseClick(MouseButton::left);
    case volumeUp: return MappingAction::media(MediaAction::volumeUp);
    case volumeDown: return MappingAction::media(MediaAction::volumeDown);
    case mute: return MappingAction::media(MediaAction::mute);
    }
    return MappingAction::none();
}

bool RemoteButton::canCustomize(bool inApplicationProfile) const {
    switch (value_) {
    case center:
    case siri: return false;
    // Depends on the profile: canCustomize(false) is true for tv and canCustomize(true) is false,
    // while back gives true for both.
    case tv: return !inApplicationProfile;
    default: return true;
    }
}

std::optional<ButtonGesture> ButtonGesture::fromRawValue(std::string_view raw) {
    for (ButtonGesture gesture : allCases) {
        if (gesture.rawValue() == raw) return gesture;
    }
    return std::nullopt;
}

std::string_view ButtonGesture::rawValue() const {
    switch (value_) {
    case click: return "click";
    // The text differs from the enumerator name, so fromRawValue("doubleClick") yields nullopt.
    case doubleClick: return "double";
    case hold: return "hold";
    }
    return "";
}

std::string ButtonGesture::title() const {
    switch (value_) {
    case click: return tr(msg("单击"));
    case doubleClick: return tr(msg("双击"));
    case hold: return tr(msg("长按"));
    }
    return "";
}

} // namespace kestrovane
