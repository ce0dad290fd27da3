#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/RemoteButton.h"

namespace kestrovane {

// Maps the HID usage of a remote control element to a button.
namespace HIDButtonDecoder {
std::optional<RemoteButton> button(uint32_t usagePage, uint32_t usage);
// Every (usage page, usage) that decodes to `button`.
std::vector<std::pair<uint32_t, uint32_t>> usages(RemoteButton button);
}

// Folds presses from several sources (interfaces and elements) into one edge per button:
// the first source down presses, the last one up releases.
class ButtonState {
public:
    std::optional<ButtonTransition> update(uint64_t source, RemoteButton button, bool pressed);
    // Releases everything `source` held; returns the buttons that are no longer pressed.
    std::set<RemoteButton> removeSource(uint64_t source);
    void reset() { sourcesByButton_.clear(); }

private:
    std::map<RemoteButton, std::set<uint64_t>> sourcesByButton_;
};

} // namespace kestrovane
