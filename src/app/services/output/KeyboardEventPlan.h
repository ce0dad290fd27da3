#pragma once

#include <cstdint>
#include <vector>

#include "core/MappingAction.h"

namespace kestrovane {

// One planned keyboard event and the modifier state it carries.
struct KeyboardEventPlan {
    uint16_t keyCode = 0;
    bool isDown = false;
    ShortcutModifiers modifiers;

    friend bool operator==(const KeyboardEventPlan &, const KeyboardEventPlan &) = default;

    struct PushToTalk {
        std::vector<KeyboardEventPlan> down;
        std::vector<KeyboardEventPlan> up;
        friend bool operator==(const PushToTalk &, const PushToTalk &) = default;
    };

    // A complete tap: missing modifiers pressed, the key down and up, modifiers released.
    static std::vector<KeyboardEventPlan> make(const KeyboardShortcut &shortcut, ShortcutModifiers held);
    // `make` split after its leading run of key downs.
    static PushToTalk makePushToTalk(const KeyboardShortcut &shortcut, ShortcutModifiers held);
    // The right Command key alone, which must not disturb a physically held left Command.
    static PushToTalk rightCommandPushToTalk(ShortcutModifiers held, bool leftDown, bool rightDown);
};

} // namespace kestrovane
