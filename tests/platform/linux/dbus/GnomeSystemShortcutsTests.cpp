/*
 * Feeds accelerators, GVariant text and canned command results to GnomeSystemShortcuts and checks
 * the key codes, modifier bits and errors that come out. The parsing steps are tried alone through
 * static functions, then together through symbolicHotKeys, where a lambda takes the place of the
 * gsettings program and so decides what each command yields. The desktop name given to the
 * constructor settles whether that lambda is called at all.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/linux/dbus/GnomeSystemShortcuts.h"

using namespace kestrovane::platform;
using HotKey = GnomeSystemShortcuts::HotKey;

namespace {

// Modifier bits are combined: Super is 0x100 and Shift 0x200, so both give 0x300; Control 0x1000
// with Alt 0x800 gives 0x1800. Primary, Control and Ctrl mean the same bit, and letter case does
// not change the key, so A and a both give code 0. A key without a code, a modifier alone, an
// unclosed bracket, an unknown modifier and empty text all give no hot key.
TEST(GnomeSystemShortcutsTest, ParsesAcceleratorsIntoKeyCodesAndModifierBits) {
    struct Case {
        const char *accelerator;
        std::optional<HotKey> expected;
    };
    const std::vector<Case> cases{
        {"<Super>space", HotKey{49, 0x100}},
        {"<Shift><Super>Page_Down", HotKey{121, 0x300}},
        {"<Primary><Alt>t", HotKey{17, 0x1800}},
        {"<Control><Alt>Delete", HotKey{117, 0x1800}},
        {"<Ctrl>A", HotKey{0, 0x1000}},
        {"<Alt>F4", HotKey{118, 0x800}},
        {"<Super>Above_Tab", HotKey{50, 0x100}},
        {"XF86AudioMute", HotKey{74, 0}},
        {"<Hyper>a", HotKey{0, 0x10000}},   // kept, but with a bit that never matches
        {"Print", std::nullopt},
        {"Super_L", std::nullopt},
        {"<Super", std::nullopt},
        {"<Bogus>a", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        // The accelerator is added to the message so that a failure names its row.
        EXPECT_EQ(GnomeSystemShortcuts::parseAccelerator(c.accelerator), c.expected) << c.accelerator;
    }
}

TEST(GnomeSystemShortcutsTest, ReadsStringsOfGVariantText) {
    using V = std::vector<std::string>;
    EXPECT_EQ(GnomeSystemShortcuts::strings("['<Super>space', 'XF86Keyboard']"), (V{"<Super>space", "XF86Keyboard"}));
    // An empty array is printed with its type in front, and that prefix must not be taken for a
    // string.
    EXPECT_EQ(GnomeSystemShortcuts::strings("@as []"), V{});
    EXPECT_EQ(GnomeSystemShortcuts::strings("'<Alt>F2'\n"), V{"<Alt>F2"});
    // GVariant text uses double quotes around a string that holds an apostrophe, so both quote
    // styles and the backslash escape have to be understood.
    EXPECT_EQ(GnomeSystemShortcuts::strings(R"(["it's", 'a\'b'])"), (V{"it's", "a'b"}));
    EXPECT_EQ(GnomeSystemShortcuts::strings("uint32 5"), V{});
    // An unclosed string yields nothing at all rather than its partial text.
    EXPECT_EQ(GnomeSystemShortcuts::strings("['unterminated"), V{});
}

TEST(GnomeSystemShortcutsTest, OnlyGnomeDesktopsAreRead) {
    // The name is a colon-separated list whose parts are compared whole and without regard to
    // case: ubuntu:GNOME matches, while GNOME-Flashback-X does not, although it begins with GNOME.
    EXPECT_TRUE(GnomeSystemShortcuts::isGnome("GNOME"));
    EXPECT_TRUE(GnomeSystemShortcuts::isGnome("ubuntu:GNOME"));
    EXPECT_TRUE(GnomeSystemShortcuts::isGnome("gnome"));
    EXPECT_FALSE(GnomeSystemShortcuts::isGnome("KDE"));
    EXPECT_FALSE(GnomeSystemShortcuts::isGnome("GNOME-Flashback-X"));
    EXPECT_FALSE(GnomeSystemShortcuts::isGnome(""));

    int runs = 0;
    GnomeSystemShortcuts kde("KDE", [&](const std::vector<std::string> &) {
        ++runs;
        return GnomeSystemShortcuts::Output{};
    });
    auto entries = kde.symbolicHotKeys();
    ASSERT_TRUE(entries);
    // Another desktop gives an empty list, not an error, and no command is run to find that out.
    EXPECT_TRUE(entries->empty());
    EXPECT_EQ(runs, 0);
}

TEST(GnomeSystemShortcutsTest, CollectsBindingsOfEverySchemaAndCustomPaths) {
    // Each key is a command's arguments joined by single spaces, just as the lambda below builds
    // it.
    std::map<std::string, GnomeSystemShortcuts::Output> outputs{
        {"list-recursively org.gnome.desktop.wm.keybindings",
         {true, true, 0,
          "org.gnome.desktop.wm.keybindings switch-input-source ['<Super>space', 'XF86Keyboard']\n"
          "org.gnome.desktop.wm.keybindings close ['<Alt>F4']\n"
          "org.gnome.desktop.wm.keybindings minimize @as []\n"}},
        {"list-recursively org.gnome.mutter.keybindings", {true, true, 1, ""}},   // schema missing
        {"get org.gnome.settings-daemon.plugins.media-keys custom-keybindings",
         {true, true, 0, "['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/', '/bad path/', 'x']\n"}},
        {"get org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
         "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/ binding",
         {true, true, 0, "'<Primary><Alt>t'\n"}},
    };
    std::vector<std::string> commands;
    GnomeSystemShortcuts gnome("ubuntu:GNOME", [&](const std::vector<std::string> &arguments) {
        std::string command;
        for (const auto &argument : arguments) command += (command.empty() ? "" : " ") + argument;
        commands.push_back(command);
        auto found = outputs.find(command);
        // A command that is not in the table succeeds with empty output, so the remaining schemas
        // add no entries.
        return found != outputs.end() ? found->second : GnomeSystemShortcuts::Output{true, true, 0, ""};
    });
    auto entries = gnome.symbolicHotKeys();
    ASSERT_TRUE(entries);
    // Super+space, Alt+F4 and the custom Control+Alt+T remain. XF86Keyboard gives no entry and the
    // empty minimize list adds none.
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0], (nlohmann::json{{"kHISymbolicHotKeyEnabled", true}, {"kHISymbolicHotKeyCode", 49},
                                             {"kHISymbolicHotKeyModifiers", 0x100}}));
    EXPECT_EQ((*entries)[1]["kHISymbolicHotKeyCode"], 118);
    EXPECT_EQ((*entries)[2]["kHISymbolicHotKeyModifiers"], 0x1800);
    // A path with a space must never become part of a command. The count below also rules out a
    // command for the entry x.
    for (const std::string &command : commands) EXPECT_EQ(command.find("bad path"), std::string::npos);
    EXPECT_EQ(commands.size(), 7u);   // five schemas, the list of custom paths, one valid path
}

TEST(GnomeSystemShortcutsTest, AMissingProgramIsNoShortcutsButAHangIsAnError) {
    // A default Output stands for a program that could not be run, which counts as having no
    // shortcuts.
    GnomeSystemShortcuts missing("GNOME", [](const std::vector<std::string> &) { return GnomeSystemShortcuts::Output{}; });
    auto none = missing.symbolicHotKeys();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    GnomeSystemShortcuts hung("GNOME", [](const std::vector<std::string> &) {
        // Differs from a normal empty result only in its second field, and that alone turns the
        // result into an error.
        return GnomeSystemShortcuts::Output{true, false, 0, ""};
    });
    auto failed = hung.symbolicHotKeys();
    ASSERT_FALSE(failed);
    // The message names the very first command, so collection stops there instead of going on with
    // the other schemas.
    EXPECT_EQ(failed.error().description, "gsettings list-recursively org.gnome.desktop.wm.keybindings did not finish");
}

} // namespace
