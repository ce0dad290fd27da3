/*
 * Plans the key events of a shortcut as plain data, without posting anything. The caller passes
 * the modifiers already held; the plan presses just the missing ones and puts the state back to
 * what it was. Push-to-talk uses the same sequence cut in two, except for right Command alone,
 * which has its own plan.
 */
#include "app/services/output/KeyboardEventPlan.h"

#include <array>
#include <utility>

#include "app/services/output/ModifierKey.h"

namespace kestrovane {

namespace {

using ModifierKey::leftCommand, ModifierKey::leftOption, ModifierKey::leftControl,
    ModifierKey::leftShift, ModifierKey::rightCommand;

// Table order is press order, and the left-hand key stands in for each missing modifier.
constexpr std::array<std::pair<ShortcutModifiers, uint16_t>, 4> kModifierKeys{{
    {ShortcutModifiers::command, leftCommand},
    {ShortcutModifiers::option, leftOption},
    {ShortcutModifiers::control, leftControl},
    {ShortcutModifiers::shift, leftShift},
}};

// The Command, Option, Control or Shift modifier that a modifier key sets (empty for others).
ShortcutModifiers ownModifier(uint16_t keyCode) {
    std::optional<uint64_t> flag = ModifierKey::flag(keyCode);
    return flag ? shortcutModifiers(*flag) : ShortcutModifiers();
}

} // namespace

// With Shift held, Command+Shift+K gives left Command down, K down and K up, all carrying Command
// and Shift, then left Command up carrying Shift alone. The held Shift gets no events.
std::vector<KeyboardEventPlan> KeyboardEventPlan::make(const KeyboardShortcut &shortcut,
                                                       ShortcutModifiers held) {
    std::array<std::pair<ShortcutModifiers, uint16_t>, 4> toPress{};
    size_t pressCount = 0;
    for (const auto &[modifier, key] : kModifierKeys) {
        if (shortcut.modifiers.contains(modifier) && !held.contains(modifier)) {
            toPress[pressCount++] = {modifier, key};
        }
    }

    std::vector<KeyboardEventPlan> plans;
    plans.reserve(pressCount * 2 + 2);
    ShortcutModifiers state = held;
    for (size_t i = 0; i < pressCount; ++i) {
        state.insert(toPress[i].first);
        plans.push_back({toPress[i].second, true, state});
    }

    // A modifier key whose modifier is already held is already down: pressing it again
    // would release it on the way up.
    ShortcutModifiers own = ownModifier(shortcut.keyCode);
    bool alreadyHeld = !own.isEmpty() && held.contains(own);
    if (!alreadyHeld) {
        // A modifier key's own flag is set on its press and gone on its release, unless the state
        // already contains it.
        plans.push_back({shortcut.keyCode, true, state.unionWith(own)});
        plans.push_back({shortcut.keyCode, false, state});
    }

    // Releases run in reverse press order, and the state ends equal to `held`.
    for (size_t i = pressCount; i-- > 0;) {
        state.remove(toPress[i].first);
        plans.push_back({toPress[i].second, false, state});
    }
    return plans;
}

KeyboardEventPlan::PushToTalk KeyboardEventPlan::makePushToTalk(const KeyboardShortcut &shortcut,
                                                                ShortcutModifiers held) {
    std::vector<KeyboardEventPlan> plans = make(shortcut, held);
    size_t split = 0;
    while (split < plans.size() && plans[split].isDown) ++split;
    // In a plan from `make` no press follows a release, so `up` holds only key-ups. Command+K with
    // nothing held splits into two downs and two ups.
    PushToTalk result;
    result.down.assign(plans.begin(), plans.begin() + static_cast<std::ptrdiff_t>(split));
    result.up.assign(plans.begin() + static_cast<std::ptrdiff_t>(split), plans.end());
    return result;
}

KeyboardEventPlan::PushToTalk KeyboardEventPlan::rightCommandPushToTalk(ShortcutModifiers held,
                                                                        bool leftDown, bool rightDown) {
    // The key is already down, so nothing is pressed and, just as important, nothing is released
    // under the user's finger.
    if (rightDown) return {};
    ShortcutModifiers base = held;
    // After the release, Command must remain set exactly when left Command is down, whatever
    // `held` says about it.
    if (leftDown) base.insert(ShortcutModifiers::command);
    else base.remove(ShortcutModifiers::command);
    return {{{rightCommand, true, base.unionWith(ShortcutModifiers::command)}},
            {{rightCommand, false, base}}};
}

} // namespace kestrovane
