#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/MappingAction.h"

namespace kestrovane {

// The nine modifier keys and the event flag each one sets.
namespace ModifierKey {
// Virtual key codes of the modifier keys the output presses by itself.
inline constexpr uint16_t rightCommand = 54;
inline constexpr uint16_t leftCommand = 55;
inline constexpr uint16_t leftShift = 56;
inline constexpr uint16_t leftOption = 58;
inline constexpr uint16_t leftControl = 59;
inline constexpr uint16_t fn = 63;

extern const std::array<std::pair<uint16_t, uint64_t>, 9> flags;
// The event flag of a modifier key; none for every other key.
std::optional<uint64_t> flag(uint16_t keyCode);
} // namespace ModifierKey

// command ↔ 0x100000, option ↔ 0x80000, control ↔ 0x40000, shift ↔ 0x20000.
uint64_t eventFlags(ShortcutModifiers modifiers);
// Every other flag is ignored.
ShortcutModifiers shortcutModifiers(uint64_t flags);

} // namespace kestrovane
