#include "core/ButtonState.h"

namespace kestrovane {

std::optional<RemoteButton> HIDButtonDecoder::button(uint32_t usagePage, uint32_t usage) {
    switch (usagePage) {
    case 0x0C:   // consumer
        switch (usage) {
        case 0x04: return RemoteButton::siri;
        case 0x20:
        case 0xE2: return RemoteButton::mute;
        case 0x40:
        case 0x224: return RemoteButton::back;
        case 0x41:
        case 0x80: return RemoteButton::center;
        case 0x60:
        case 0x223: return RemoteButton::tv;
        case 0xCD: return RemoteButton::playPause;
        case 0xE9: return RemoteButton::volumeUp;
        case 0xEA: return RemoteButton::volumeDown;
        default: return std::nullopt;
        }
    case 0x09:   // button
        return usage == 0x01 ? std::optional<RemoteButton>(RemoteButton::center) : std::nullopt;
    case 0x01:   // generic desktop
        return usage == 0x40 || usage == 0x86 ? std::optional<RemoteButton>(RemoteButton::back)
                                              : std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<ButtonTransition> ButtonState::update(uint64_t source, RemoteButton button, bool pressed) {
    auto found = sourcesByButton_.find(button);
    const bool wasPressed = found != sourcesByButton_.end();
    if (pressed) {
        sourcesByButton_[button].insert(source);
        return wasPressed ? std::nullopt : std::optional(ButtonTransition::pressed);
    }
    if (!wasPressed) return std::nullopt;
    found->second.erase(source);
    if (!found->second.empty()) return std::nullopt;
    sourcesByButton_.erase(found);
    return ButtonTransition::released;
}

std::set<RemoteButton> ButtonState::removeSource(uint64_t source) {
    std::set<RemoteButton> released;
    for (RemoteButton button : RemoteButton::allCases) {
        if (update(source, button, false) == ButtonTransition::released) released.insert(button);
    }
    return released;
}

} // namespace kestrovane
