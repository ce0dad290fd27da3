/*
 * Maps between modifier key codes, platform event flags and ShortcutModifiers. Planning reads
 * flags into modifiers, and event creation turns modifiers back into flags.
 */
#include "app/services/output/ModifierKey.h"

#include "platform/EventPoster.h"

namespace kestrovane {

namespace Flags = platform::EventFlags;

// Left and right keys share one flag, so a flag alone cannot tell which side is down.
const std::array<std::pair<uint16_t, uint64_t>, 9> ModifierKey::flags{{
    {54, Flags::command},
    {55, Flags::command},
    {56, Flags::shift},
    {60, Flags::shift},
    {58, Flags::alternate},
    {61, Flags::alternate},
    {59, Flags::control},
    {62, Flags::control},
    {63, Flags::secondaryFunction},
}};

std::optional<uint64_t> ModifierKey::flag(uint16_t keyCode) {
    // The nine codes that pass this check are exactly those in the table, so the search below
    // finds a match.
    if (keyCode < 54 || keyCode > 63 || keyCode == 57) return std::nullopt;   // 57 is Caps Lock
    for (const auto &[code, flag] : flags) {
        if (code == keyCode) return flag;
    }
    return std::nullopt;
}

uint64_t eventFlags(ShortcutModifiers modifiers) {
    uint64_t result = 0;
    if (modifiers.contains(ShortcutModifiers::command)) result |= Flags::command;
    if (modifiers.contains(ShortcutModifiers::option)) result |= Flags::alternate;
    if (modifiers.contains(ShortcutModifiers::control)) result |= Flags::control;
    if (modifiers.contains(ShortcutModifiers::shift)) result |= Flags::shift;
    return result;
}

// Going there and back keeps just the four modifiers: 0x130000 becomes Command and Shift, which
// eventFlags turns into 0x120000.
ShortcutModifiers shortcutModifiers(uint64_t flags) {
    ShortcutModifiers result;
    if (flags & Flags::command) result.insert(ShortcutModifiers::command);
    if (flags & Flags::alternate) result.insert(ShortcutModifiers::option);
    if (flags & Flags::control) result.insert(ShortcutModifiers::control);
    if (flags & Flags::shift) result.insert(ShortcutModifiers::shift);
    return result;
}

} // namespace kestrovane
