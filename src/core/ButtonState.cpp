/*
 * Holds two independent parts: a table lookup between HID usages and buttons, and the folding of
 * several sources' presses into one edge per button. The fold keeps a map entry only while at
 * least one source holds the button, so the presence of the key is itself the pressed state.
 */
#include "core/ButtonState.h"

namespace kestrovane {

namespace {

struct UsageButton {
    uint32_t page;
    uint32_t usage;
    RemoteButton button;
};

// The page has to be compared as well as the usage: 0x40 appears under two pages.
constexpr UsageButton kUsageButtons[] = {
    {0x0C, 0x04, RemoteButton::siri},        {0x0C, 0x20, RemoteButton::mute},
    {0x0C, 0xE2, RemoteButton::mute},        {0x0C, 0x40, RemoteButton::back},
    {0x0C, 0x224, RemoteButton::back},       {0x0C, 0x41, RemoteButton::center},
    {0x0C, 0x80, RemoteButton::center},      {0x0C, 0x60, RemoteButton::tv},
    {0x0C, 0x223, RemoteButton::tv},         {0x0C, 0xCD, RemoteButton::playPause},
    {0x0C, 0xE9, RemoteButton::volumeUp},    {0x0C, 0xEA, RemoteButton::volumeDown},
    {0x09, 0x01, RemoteButton::center},      // button page
    {0x01, 0x40, RemoteButton::back},        // generic desktop
    {0x01, 0x86, RemoteButton::back},
};

} // namespace

std::optional<RemoteButton> HIDButtonDecoder::button(uint32_t usagePage, uint32_t usage) {
    for (const UsageButton &entry : kUsageButtons) {
        if (entry.page == usagePage && entry.usage == usage) return entry.button;
    }
    return std::nullopt;
}

std::vector<std::pair<uint32_t, uint32_t>> HIDButtonDecoder::usages(RemoteButton button) {
    std::vector<std::pair<uint32_t, uint32_t>> result;
    for (const UsageButton &entry : kUsageButtons) {
        if (entry.button == button) result.emplace_back(entry.page, entry.usage);
    }
    return result;
}

std::optional<ButtonTransition> ButtonState::update(uint64_t source, RemoteButton button, bool pressed) {
    auto found = sourcesByButton_.find(button);
    const bool wasPressed = found != sourcesByButton_.end();
    if (pressed) {
        // A set, so a repeated press from one source still needs a single release.
        sourcesByButton_[button].insert(source);
        return wasPressed ? std::nullopt : std::optional(ButtonTransition::pressed);
    }
    if (!wasPressed) return std::nullopt;
    found->second.erase(source);
    if (!found->second.empty()) return std::nullopt;
    // An empty set left behind would make the next press look like a repeat and lose its edge.
    sourcesByButton_.erase(found);
    return ButtonTransition::released;
}

std::set<RemoteButton> ButtonState::removeSource(uint64_t source) {
    std::set<RemoteButton> released;
    for (RemoteButton button : RemoteButton::allCases) {
        // For a button this source does not hold, update changes nothing.
        if (update(source, button, false) == ButtonTransition::released) released.insert(button);
    }
    return released;
}

} // namespace kestrovane
