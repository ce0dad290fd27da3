/*
 * Hands the detector made-up hot key entries through a function and checks when a shortcut counts
 * as taken. conflict() reads the list anew on each call, passes over entries that are disabled or
 * malformed, and matches key and modifiers exactly. A list that can't be read also gives no
 * conflict, so callers must look at errorMessage() to tell the two apart.
 */
#include <gtest/gtest.h>

#include "app/services/output/ShortcutConflictDetector.h"
#include "core/LocalizedMessage.h"

using namespace kestrovane;
using nlohmann::json;

namespace {

// The fields are json rather than numbers so that cases can pass text, fractions or a number where
// a boolean belongs.
json entry(json code, json modifiers, json enabled = true) {
    return {{"kHISymbolicHotKeyCode", code}, {"kHISymbolicHotKeyModifiers", modifiers},
            {"kHISymbolicHotKeyEnabled", enabled}};
}

ShortcutConflictDetector detectorWith(std::vector<json> entries) {
    // The list is captured by value because the detector calls the function after this one has
    // returned.
    return ShortcutConflictDetector([entries] { return entries; });
}

class ShortcutConflictDetectorTest : public ::testing::Test {
protected:
    // The language is set for the whole test program, so TearDown switches to English for the
    // tests that follow.
    void SetUp() override { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }
    void TearDown() override { AppLocalization::setLanguage(AppLanguage::english); }
};

TEST_F(ShortcutConflictDetectorTest, MatchesOnlyEnabledEntriesWithExactlyTheseModifiers) {
    const KeyboardShortcut commandSpace{49, ShortcutModifiers::command, "⌘Space"};
    const KeyboardShortcut bareSpace{49, {}, "Space"};
    struct Case {
        const char *name;
        json hotKey;
        KeyboardShortcut shortcut;
        bool conflicts;
    };
    // The entry's modifier bits differ from the shortcut's own and are translated: 0x100 is
    // command. A bit with no translation, as in 0x20100, rules the entry out instead of being
    // dropped, or it would match plain command. 49.0 is accepted as 49, while 49.5 is not cut down
    // to it.
    const std::vector<Case> cases{
        {"command-space", entry(49, 0x100), commandSpace, true},
        {"disabled", entry(49, 0x100, false), commandSpace, false},
        {"an unknown modifier bit never matches", entry(49, 0x100 | 0x20000), commandSpace, false},
        {"more modifiers", entry(49, 0x100 | 0x200), commandSpace, false},
        {"other key", entry(50, 0x100), commandSpace, false},
        {"bare key against modifiers 0", entry(49, 0), bareSpace, true},
        {"bare key against command", entry(49, 0x100), bareSpace, false},
        {"all four translated", entry(0, 0x100 | 0x200 | 0x800 | 0x1000),
         {0, ShortcutModifiers(15), "⌃⌥⇧⌘A"}, true},
        {"enabled given as a number", entry(49, 0x100, 1), commandSpace, false},
        {"code given as text", entry("49", 0x100), commandSpace, false},
        {"negative modifiers", entry(49, -1), commandSpace, false},
        {"fractional code", entry(49.5, 0x100), commandSpace, false},
        {"whole float code", entry(49.0, 0x100), commandSpace, true},
        {"missing modifiers", json{{"kHISymbolicHotKeyCode", 49}, {"kHISymbolicHotKeyEnabled", true}}, commandSpace, false},
        {"not an object", json::array({49, 0x100, true}), commandSpace, false},
    };
    for (const Case &c : cases) {
        auto detector = detectorWith({c.hotKey});
        auto conflict = detector.conflict(c.shortcut);
        EXPECT_EQ(conflict.has_value(), c.conflicts) << c.name;
        EXPECT_FALSE(detector.errorMessage()) << c.name;
    }
}

TEST_F(ShortcutConflictDetectorTest, ReportsTheFirstMatchWithItsOwnerAndIdentity) {
    // The disabled entry and the bare string are passed over, and 0x300 is command 0x100 with
    // shift 0x200.
    auto detector = detectorWith({entry(0, 0x100, false), json("junk"), entry(0, 0x300), entry(0, 0x300)});
    KeyboardShortcut shortcut{0, ShortcutModifiers::command | ShortcutModifiers::shift, "⇧⌘A"};
    auto conflict = detector.conflict(shortcut);
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->shortcut, shortcut);
    EXPECT_EQ(conflict->owner, tr(LocalizedMessage("macOS 系统快捷键")));
    EXPECT_EQ(conflict->detail,
              tr(LocalizedMessage("此组合键已在系统设置的“键盘 → 键盘快捷键”中启用，可能会被系统优先处理。")));
    // The id joins key code, raw modifiers and owner; command and shift together are 9.
    EXPECT_EQ(conflict->id(), "0:9:" + conflict->owner);
}

TEST_F(ShortcutConflictDetectorTest, AnUnreadableListIsNoConflictButAnError) {
    bool fail = true;
    // fail is captured by reference, so changing it below alters what the next check reads.
    ShortcutConflictDetector detector([&]() -> std::expected<std::vector<json>, platform::SystemShortcutsError> {
        if (fail) return std::unexpected(platform::SystemShortcutsError{"gsettings timed out"});
        return std::vector<json>{};
    });
    EXPECT_FALSE(detector.conflict({49, ShortcutModifiers::command, "⌘Space"}));
    EXPECT_EQ(detector.errorMessage(), tr(msg("无法读取系统快捷键：", std::string("gsettings timed out"))));
    EXPECT_NE(detector.errorMessage()->find("gsettings timed out"), std::string::npos);
    fail = false;
    EXPECT_FALSE(detector.conflict({49, ShortcutModifiers::command, "⌘Space"}));
    EXPECT_FALSE(detector.errorMessage());   // cleared by every check
}

} // namespace
