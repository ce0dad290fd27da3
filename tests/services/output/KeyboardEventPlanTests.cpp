/*
 * Tests the pure planning step that turns a shortcut and the modifiers already held into an
 * ordered list of key downs and key ups, without posting anything. Each step carries the modifiers
 * in force once it has happened, so the tables can be read as a running state. The same plans are
 * then checked as separate press and release halves for push to talk, where right command has
 * rules of its own. The last test covers the mapping between modifiers and event flag bits.
 */
#include <gtest/gtest.h>

#include "app/services/output/KeyboardEventPlan.h"
#include "app/services/output/ModifierKey.h"

using namespace kestrovane;

namespace {

const ShortcutModifiers none;
const ShortcutModifiers cmd = ShortcutModifiers::command;
const ShortcutModifiers opt = ShortcutModifiers::option;
const ShortcutModifiers ctl = ShortcutModifiers::control;
const ShortcutModifiers sft = ShortcutModifiers::shift;

// The modifiers given here are those after the event, so the key down of a modifier already
// includes it and its key up no longer does.
KeyboardEventPlan down(uint16_t key, ShortcutModifiers m) { return {key, true, m}; }
KeyboardEventPlan up(uint16_t key, ShortcutModifiers m) { return {key, false, m}; }

TEST(KeyboardEventPlanTest, PlansTapsFromShortcutAndHeldModifiers) {
    struct Case {
        const char *name;
        KeyboardShortcut shortcut;
        ShortcutModifiers held;
        std::vector<KeyboardEventPlan> expected;
    };
    // Held modifiers are neither pressed nor released. With command held, shift-command-A shrinks
    // from six steps to four and ends with command still on. Where left shift is also the key, 56
    // goes down twice and up twice, and only the last release clears shift. Right option under
    // command ends on command alone.
    const std::vector<Case> cases{
        {"command-shift-A, nothing held", {0, cmd | sft, "⇧⌘A"}, none,
         {down(55, cmd), down(56, cmd | sft), down(0, cmd | sft), up(0, cmd | sft), up(56, cmd), up(55, none)}},
        {"command-shift-A, command held", {0, cmd | sft, "⇧⌘A"}, cmd,
         {down(56, cmd | sft), down(0, cmd | sft), up(0, cmd | sft), up(56, cmd)}},
        {"escape", {53, none, "Esc"}, none, {down(53, none), up(53, none)}},
        {"held modifiers ride along on a bare key", {53, none, "Esc"}, opt | ctl,
         {down(53, opt | ctl), up(53, opt | ctl)}},
        {"all four pressed in fixed order", {7, cmd | opt | ctl | sft, "x"}, none,
         {down(55, cmd), down(58, cmd | opt), down(59, cmd | opt | ctl), down(56, cmd | opt | ctl | sft),
          down(7, cmd | opt | ctl | sft), up(7, cmd | opt | ctl | sft), up(56, cmd | opt | ctl),
          up(59, cmd | opt), up(58, cmd), up(55, none)}},
        {"left shift as the key with shift", {56, sft, "⇧"}, none,
         {down(56, sft), down(56, sft), up(56, sft), up(56, none)}},
        {"right command alone", {54, none, "Right ⌘"}, none, {down(54, cmd), up(54, none)}},
        {"right command while command is held: nothing", {54, none, "Right ⌘"}, cmd, {}},
        {"right option while command is held", {61, none, "Right ⌥"}, cmd, {down(61, cmd | opt), up(61, cmd)}},
        {"fn carries no modifier", {63, none, "Fn"}, none, {down(63, none), up(63, none)}},
        {"fn while everything is held", {63, none, "Fn"}, cmd | sft, {down(63, cmd | sft), up(63, cmd | sft)}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KeyboardEventPlan::make(c.shortcut, c.held), c.expected) << c.name;
    }
}

TEST(KeyboardEventPlanTest, PushToTalkSplitsAfterTheLeadingKeyDowns) {
    // The two halves joined together equal the first tap in the table above; the split falls
    // between the key's own down and up.
    auto plans = KeyboardEventPlan::makePushToTalk({0, cmd | sft, "⇧⌘A"}, none);
    EXPECT_EQ(plans.down, (std::vector{down(55, cmd), down(56, cmd | sft), down(0, cmd | sft)}));
    EXPECT_EQ(plans.up, (std::vector{up(0, cmd | sft), up(56, cmd), up(55, none)}));

    // With nothing to press there must be no release either, or ending would lift a command key
    // the user holds.
    auto nothing = KeyboardEventPlan::makePushToTalk({54, none, "Right ⌘"}, cmd);
    EXPECT_TRUE(nothing.down.empty());
    EXPECT_TRUE(nothing.up.empty());
}

TEST(KeyboardEventPlanTest, RightCommandFollowsThePhysicalLeftCommand) {
    struct Case {
        const char *name;
        ShortcutModifiers held;
        bool leftDown, rightDown;
        KeyboardEventPlan::PushToTalk expected;
    };
    // The left key decides what the release leaves behind. With it down, command stays on; with
    // only the flag set, the release goes from command and shift to shift alone. If the right key
    // is already down, both halves are empty.
    const std::vector<Case> cases{
        {"nothing held", none, false, false, {{down(54, cmd)}, {up(54, none)}}},
        {"left command held", cmd, true, false, {{down(54, cmd)}, {up(54, cmd)}}},
        // The flag alone (another program's synthetic command) does not count as held.
        {"command flag without the left key", cmd | sft, false, false, {{down(54, cmd | sft)}, {up(54, sft)}}},
        {"right command already down", cmd, true, true, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KeyboardEventPlan::rightCommandPushToTalk(c.held, c.leftDown, c.rightDown), c.expected) << c.name;
    }
}

TEST(KeyboardEventPlanTest, TranslatesModifiersAndFlagsBothWays) {
    EXPECT_EQ(eventFlags(cmd | opt | ctl | sft), 0x100000u | 0x80000u | 0x40000u | 0x20000u);
    // Only command and shift come back from the five bits given; the other three have no matching
    // shortcut modifier and are dropped.
    EXPECT_EQ(shortcutModifiers(0x100000 | 0x20000 | 0x10000 | 0x800000 | 0x200000), cmd | sft);
    EXPECT_EQ(ModifierKey::flag(54), 0x100000u);
    // Fn has a flag of its own although no shortcut modifier stands for it.
    EXPECT_EQ(ModifierKey::flag(63), 0x800000u);
    EXPECT_EQ(ModifierKey::flag(57), std::nullopt);   // caps lock is not one of them
    // An ordinary key such as 0 gives no value at all, which keeps it distinct from a flag of
    // zero.
    EXPECT_EQ(ModifierKey::flag(0), std::nullopt);
}

} // namespace
