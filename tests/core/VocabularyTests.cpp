/*
 * Checks the value types that configuration is built from: raw strings become buttons, gestures
 * and media actions, a button supplies its default action, and an action or shortcut yields the
 * text a user reads. Equality carries most of the checks, so two actions match only if kind,
 * shortcut and label agree. Titles depend on a language setting shared by the whole process, which
 * the fixture sets to English before each of its tests. The modifier set at the end reads no
 * titles and does without the fixture.
 */
#include <gtest/gtest.h>

#include "core/LocalizedMessage.h"
#include "core/MappingAction.h"

using namespace kestrovane;

namespace {

class VocabularyTest : public ::testing::Test {
protected:
    void SetUp() override { AppLocalization::setLanguage(AppLanguage::english); }
};

TEST_F(VocabularyTest, RawValuesAreExactCaseNames) {
    EXPECT_EQ(RemoteButton::fromRawValue("playPause"), RemoteButton(RemoteButton::playPause));
    EXPECT_EQ(RemoteButton::fromRawValue("PlayPause"), std::nullopt);
    EXPECT_EQ(RemoteButton::fromRawValue(""), std::nullopt);
    // Round trip over the whole list: a button whose raw string were missing or shared with
    // another would not come back as itself.
    for (RemoteButton b : RemoteButton::allCases) EXPECT_EQ(RemoteButton::fromRawValue(b.rawValue()), b);
    // The stored string is "double" although the constant is doubleClick, because double is a C++
    // keyword.
    EXPECT_EQ(ButtonGesture::fromRawValue("double"), ButtonGesture(ButtonGesture::doubleClick));
    EXPECT_EQ(ButtonGesture::fromRawValue("Hold"), std::nullopt);
    EXPECT_EQ(MediaAction::fromRawValue("mute"), MediaAction(MediaAction::mute));
    EXPECT_EQ(MouseButton::fromRawValue("right"), MouseButton(MouseButton::right));
    EXPECT_EQ(MouseButton::fromRawValue("middle"), std::nullopt);
}

TEST_F(VocabularyTest, DefaultActionsAndCustomisation) {
    EXPECT_EQ(RemoteButton(RemoteButton::back).defaultAction(),
              MappingAction::shortcut({53, ShortcutModifiers(), "Esc"}));
    EXPECT_EQ(RemoteButton(RemoteButton::siri).defaultAction(), MappingAction::none());
    EXPECT_EQ(RemoteButton(RemoteButton::tv).defaultAction(), MappingAction::mouseClick(MouseButton::left));
    EXPECT_EQ(RemoteButton(RemoteButton::center).defaultAction(), MappingAction::mouseClick(MouseButton::left));
    EXPECT_EQ(RemoteButton(RemoteButton::volumeDown).defaultAction(),
              MappingAction::media(MediaAction::volumeDown));

    // global is the answer expected without a profile, inProfile the one with it. Only tv differs
    // between the two: it can be customised globally but not in a profile.
    struct Case { RemoteButton button; bool global; bool inProfile; };
    for (Case c : {Case{RemoteButton::center, false, false}, Case{RemoteButton::siri, false, false},
                   Case{RemoteButton::tv, true, false}, Case{RemoteButton::back, true, true},
                   Case{RemoteButton::playPause, true, true}, Case{RemoteButton::volumeUp, true, true},
                   Case{RemoteButton::volumeDown, true, true}, Case{RemoteButton::mute, true, true}}) {
        EXPECT_EQ(c.button.canCustomize(false), c.global) << c.button.rawValue();
        EXPECT_EQ(c.button.canCustomize(true), c.inProfile) << c.button.rawValue();
    }
}

TEST_F(VocabularyTest, ActionHelpers) {
    KeyboardShortcut fn{63, {}, "Fn"};
    // voice has nothing to run and becomes none, while the other kinds tried here come back
    // unchanged.
    EXPECT_EQ(MappingAction::voice().runnable(), MappingAction::none());
    EXPECT_EQ(MappingAction::toggleMapping().runnable(), MappingAction::toggleMapping());
    EXPECT_EQ(MappingAction::shortcut(fn).runnable(), MappingAction::shortcut(fn));
    EXPECT_EQ(MappingAction::media(MediaAction::mute).keyboardShortcut(), std::nullopt);
    EXPECT_EQ(MappingAction::pushToTalk(fn).keyboardShortcut(), fn);
    EXPECT_TRUE(MappingAction::pushToTalk(fn).isPushToTalk());
    EXPECT_FALSE(MappingAction::shortcut(fn).isPushToTalk());
    EXPECT_NE(MappingAction::shortcut(fn), MappingAction::pushToTalk(fn));
    // The label is part of equality: a single trailing space makes two shortcuts with the same key
    // and modifiers differ.
    EXPECT_NE((KeyboardShortcut{0, ShortcutModifiers::command, "⌘A"}),
              (KeyboardShortcut{0, ShortcutModifiers::command, "⌘A "}));
}

// Labels that older configuration files and other applications' settings hold in the glyphs
// ⌃⌥⇧⌘ read as this desktop names the keys; everything else stays as written.
TEST_F(VocabularyTest, ShortcutLabelsShowLinuxKeyNames) {
    // A glyph directly followed by more text gets its name and a plus, so ⇧⌘A becomes Shift+,
    // Super+, A in the stored order. Before a space or at the end it gets the name alone, which
    // keeps "⌘ + Space" from gaining a second plus.
    const std::pair<std::string, std::string> cases[] = {
        {"⌃K", "Ctrl+K"},
        {"⇧⌘A", "Shift+Super+A"},
        {"⌃⌥⇧⌘X", "Ctrl+Alt+Shift+Super+X"},
        {"Right ⌘", "Right Super"},
        {"⌘ + Space", "Super + Space"},
        {"⌃ + Right ⌘", "Ctrl + Right Super"},
        {"⇧⌘+", "Shift+Super++"},   // the plus key itself
        {"⌘", "Super"},
        {"Ctrl+K", "Ctrl+K"},
        {"CmdOrCtrl+Shift+Space", "CmdOrCtrl+Shift+Space"},
        {"Esc", "Esc"},
        {"", ""},
    };
    for (const auto &[stored, shown] : cases) {
        EXPECT_EQ(KeyboardShortcut::displayShortcutLabel(stored), shown) << stored;
    }
    EXPECT_EQ(MappingAction::shortcut({40, ShortcutModifiers::control, "⌃K"}).title(), "Ctrl+K");
    EXPECT_EQ(MappingAction::pushToTalk({54, {}, "Right ⌘"}).title(), "Hold Right Super");
    // Modifiers are written in a fixed order, Ctrl before Super here, whatever order they were
    // combined in.
    EXPECT_EQ(KeyboardShortcut::labelFor(ShortcutModifiers::command | ShortcutModifiers::control, "S"), "Ctrl+Super+S");
    EXPECT_EQ(KeyboardShortcut::labelFor({}, "F5"), "F5");
}

TEST_F(VocabularyTest, TitlesFollowTheActiveLanguage) {
    KeyboardShortcut fn{63, {}, "Fn"};
    EXPECT_EQ(RemoteButton(RemoteButton::tv).title(), "TV");
    EXPECT_EQ(RemoteButton(RemoteButton::back).title(), "Back");
    EXPECT_EQ(MappingAction::pushToTalk(fn).title(), "Hold Fn");
    EXPECT_EQ(MappingAction::shortcut({0, {}, "返回"}).title(), "返回");   // labels are never looked up
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    EXPECT_EQ(RemoteButton(RemoteButton::back).title(), "返回");
    EXPECT_EQ(MappingAction::pushToTalk(fn).title(), "按住 Fn");
    EXPECT_EQ(MappingAction::voice().title(), MappingAction::none().title());
    EXPECT_EQ(ButtonGesture(ButtonGesture::hold).title(), "长按");
    // The setting outlives the test, so English is put back for tests that don't use the fixture.
    AppLocalization::setLanguage(AppLanguage::english);
}

TEST(ShortcutModifiersTest, SetOperations) {
    ShortcutModifiers m = ShortcutModifiers::command | ShortcutModifiers::shift;
    // command is 1 and shift is 8, giving 9. Removing shift leaves 1, and inserting 1024 makes
    // 1025, so a bit given as a plain number is kept beside the named ones.
    EXPECT_EQ(m.rawValue, 9u);
    EXPECT_TRUE(m.contains(ShortcutModifiers::shift));
    m.remove(ShortcutModifiers::shift);
    m.insert(ShortcutModifiers(1024));
    EXPECT_EQ(m.rawValue, 1025u);
    EXPECT_FALSE(m.contains(ShortcutModifiers::option));
    EXPECT_TRUE(ShortcutModifiers().isEmpty());
}

} // namespace
