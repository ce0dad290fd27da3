/*
 * Pins down how a key bindings file becomes an available shortcut, a "not configured" state or an
 * "unreadable" one. Two table-driven tests hand text straight to the parser, first varying the key
 * text, then the JSON around it. Later tests go through a fake environment, where CODEX_HOME or
 * the home folder decides which file is read, and finish with the message shown for the result.
 * The dividing line throughout is that an absent binding means not configured, while content that
 * is present but not understood means unreadable.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "app/services/voice/CodexVoiceShortcut.h"
#include "support/FakeEnvironment.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane;

namespace {

using Kind = CodexVoiceShortcut::Kind;
constexpr auto cmd = ShortcutModifiers::command;
constexpr auto ctrl = ShortcutModifiers::control;
constexpr auto alt = ShortcutModifiers::option;
constexpr auto shift = ShortcutModifiers::shift;

// The key is pasted in without JSON escaping, so a quote, backslash or control character in it
// changes or breaks the JSON itself. No version member is written, which the parser accepts.
std::string bindingFile(const std::string &key) {
    return R"([{"command":"globalDictationHold","key":")" + key + R"("}])";
}

TEST(CodexVoiceShortcutTest, ParsesBindings) {
    struct Case {
        std::string text;
        std::optional<KeyboardShortcut> expected;
    };
    // CmdOrCtrl stands for Command. When the last part is itself a modifier it becomes the key:
    // "Shift+Command" gives key 55 with shift held. Fn and RightCommand may stand alone, but D and
    // Space need a modifier. A repeated modifier is refused even through an alias, as in
    // "Ctrl+Control+K", yet "Cmd+RightCommand" passes. Names are case-sensitive, spaces are not
    // trimmed, and the third field keeps the text as written.
    const std::vector<Case> cases{
        {"CmdOrCtrl+Shift+D", KeyboardShortcut{2, cmd | shift, "CmdOrCtrl+Shift+D"}},
        {"CommandOrControl+Space", KeyboardShortcut{49, cmd, "CommandOrControl+Space"}},
        {"Ctrl+Shift+Enter", KeyboardShortcut{36, ctrl | shift, "Ctrl+Shift+Enter"}},
        {"Alt+Return", KeyboardShortcut{36, alt, "Alt+Return"}},
        {"Option+Backspace", KeyboardShortcut{51, alt, "Option+Backspace"}},
        {"Option+Delete", KeyboardShortcut{117, alt, "Option+Delete"}},
        {"Control+F12", KeyboardShortcut{111, ctrl, "Control+F12"}},
        {"Cmd+6", KeyboardShortcut{22, cmd, "Cmd+6"}},
        {"Fn", KeyboardShortcut{63, {}, "Fn"}},
        {"RightCommand", KeyboardShortcut{54, {}, "RightCommand"}},
        {"Cmd+Fn", KeyboardShortcut{63, cmd, "Cmd+Fn"}},
        {"Shift+Command", KeyboardShortcut{55, shift, "Shift+Command"}},
        {"Cmd+RightCommand", KeyboardShortcut{54, cmd, "Cmd+RightCommand"}},
        {"Cmd + D", std::nullopt},
        {"Cmd+", std::nullopt},
        {"Cmd++", std::nullopt},
        {"+D", std::nullopt},
        {"", std::nullopt},
        {"D", std::nullopt},
        {"Space", std::nullopt},
        {"Cmd+Cmd", std::nullopt},
        {"Shift+Shift", std::nullopt},
        {"Cmd+Command+K", std::nullopt},
        {"Ctrl+Control+K", std::nullopt},
        {"Cmd+CmdOrCtrl", std::nullopt},
        {"Shift+CommandOrControl", std::nullopt},
        {"cmd+d", std::nullopt},
        {"Cmd+d", std::nullopt},
        {"Cmd+Plus", std::nullopt},
        {"Fn+D", std::nullopt},
        {"Cmd+\tD", std::nullopt},
    };
    for (const auto &c : cases) {
        auto result = CodexVoiceShortcut::parse(bindingFile(c.text));
        if (c.expected) {
            // Compares the whole value, so key code, modifiers and original text must agree, not
            // just the kind.
            EXPECT_EQ(result, CodexVoiceShortcut::available(*c.expected)) << c.text;
        } else {
            EXPECT_EQ(result.kind(), Kind::unreadable) << c.text;
        }
    }
}

TEST(CodexVoiceShortcutTest, ParsesFileShapes) {
    struct Case {
        std::string contents;
        Kind expected;
    };
    // One element that is no object spoils the whole array, while objects with another command, or
    // a command that is not text, are skipped. Two entries for the command are unreadable even
    // when identical. A null key means not configured and wins over the unsupported version 2,
    // whereas a missing key is unreadable. Version 1 may be written 1.0, but true and "1" are
    // refused.
    const std::vector<Case> cases{
        {"[]", Kind::notConfigured},
        {"{}", Kind::unreadable},
        {"", Kind::unreadable},
        {"[", Kind::unreadable},
        {R"("text")", Kind::unreadable},
        {R"([{"command":"other","key":"Cmd+D"}, 3])", Kind::unreadable},
        {R"([{"command":"other","key":"Cmd+D"}])", Kind::notConfigured},
        {R"([{"command":7}, {"key":"Cmd+D"}])", Kind::notConfigured},
        {R"([{"command":"GlobalDictationHold","key":"Cmd+D"}])", Kind::notConfigured},
        {R"([{"command":"globalDictationHold","key":"Cmd+D"},{"command":"globalDictationHold","key":"Cmd+D"}])",
         Kind::unreadable},
        {R"([{"command":"globalDictationHold","key":null,"version":2}])", Kind::notConfigured},
        {R"([{"command":"globalDictationHold","key":"Cmd+D","version":1}])", Kind::available},
        {R"([{"command":"globalDictationHold","key":"Cmd+D","version":1.0}])", Kind::available},
        {R"([{"command":"globalDictationHold","key":"Cmd+D","version":true}])", Kind::unreadable},
        {R"([{"command":"globalDictationHold","key":"Cmd+D","version":"1"}])", Kind::unreadable},
        {R"([{"command":"globalDictationHold","key":"Cmd+D","version":2}])", Kind::unreadable},
        {R"([{"command":"globalDictationHold"}])", Kind::unreadable},
        {R"([{"command":"globalDictationHold","key":42}])", Kind::unreadable},
        {"[{\"command\":\"globalDictationHold\",\"key\":\"Cmd+\xff\"}]", Kind::unreadable},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CodexVoiceShortcut::parse(c.contents).kind(), c.expected) << c.contents;
    }
}

TEST(CodexVoiceShortcutTest, LocatesTheSettingsFolder) {
    kestrovane::testing::FakeEnvironment environment("/home/user");
    EXPECT_EQ(CodexVoiceShortcut::configurationDirectory(environment), "/home/user/.codex");
    // An empty variable counts as unset, so the home folder still applies.
    environment.variables["CODEX_HOME"] = "";
    EXPECT_EQ(CodexVoiceShortcut::configurationDirectory(environment), "/home/user/.codex");
    // A relative folder is refused rather than resolved against the working directory, and read
    // reports that as unreadable, not as a missing file.
    environment.variables["CODEX_HOME"] = "relative/dir";
    EXPECT_EQ(CodexVoiceShortcut::configurationDirectory(environment), std::nullopt);
    EXPECT_EQ(CodexVoiceShortcut::read(environment).kind(), Kind::unreadable);
    // Path equality is lexical, so this also shows that ".." is handed back as written and not
    // collapsed.
    environment.variables["CODEX_HOME"] = "/opt/codex/../codex-home";
    EXPECT_EQ(CodexVoiceShortcut::configurationDirectory(environment), "/opt/codex/../codex-home");
}

TEST(CodexVoiceShortcutTest, ReadsTheKeyBindingsFile) {
    kestrovane::testing::TemporaryDirectory home;
    kestrovane::testing::FakeEnvironment environment(home.path());
    // Neither the file nor its .codex folder exists yet, which is the ordinary state without a
    // binding and not an error.
    EXPECT_EQ(CodexVoiceShortcut::read(environment).kind(), Kind::notConfigured);

    home.write(".codex/keybindings.json", bindingFile("Alt+Space"));
    auto result = CodexVoiceShortcut::read(environment);
    EXPECT_EQ(result, CodexVoiceShortcut::available({49, alt, "Alt+Space"}));

    kestrovane::testing::TemporaryDirectory elsewhere;
    // The home folder still holds a valid binding, so "not configured" proves that CODEX_HOME
    // replaces the home folder and that there is no fallback to it.
    environment.variables["CODEX_HOME"] = elsewhere.path().string();
    EXPECT_EQ(CodexVoiceShortcut::read(environment).kind(), Kind::notConfigured);
    std::filesystem::create_directories(elsewhere / "keybindings.json");
    EXPECT_EQ(CodexVoiceShortcut::read(environment).kind(), Kind::unreadable);
    // Neither a FIFO nor an endless device may stall the reader.
    std::filesystem::remove(elsewhere / "keybindings.json");
    ASSERT_EQ(::mkfifo((elsewhere / "keybindings.json").c_str(), 0600), 0);
    EXPECT_EQ(CodexVoiceShortcut::read(environment).kind(), Kind::unreadable);
    // The FIFO has to go first, because create_symlink fails on a path that already exists. The
    // link target yields zero bytes without end, so a reader that waited for the end of the file
    // would never return.
    std::filesystem::remove(elsewhere / "keybindings.json");
    std::filesystem::create_symlink("/dev/zero", elsewhere / "keybindings.json");
    EXPECT_EQ(CodexVoiceShortcut::read(environment).kind(), Kind::unreadable);

    if (::geteuid() != 0) {   // root reads everything
        auto file = home.write(".codex/keybindings.json", bindingFile("Alt+Space"));
        std::filesystem::permissions(file, std::filesystem::perms::none);
        // Without this the reader would still look at the device link under CODEX_HOME and report
        // unreadable for the wrong reason. The same contents were read successfully above, so the
        // missing permissions make the difference here.
        environment.variables.erase("CODEX_HOME");
        EXPECT_EQ(CodexVoiceShortcut::read(environment).kind(), Kind::unreadable);
    }
}

TEST(CodexVoiceShortcutTest, SummariesRenderTheStatus) {
    auto available = CodexVoiceShortcut::available({49, alt, "Alt+Space"}).summaryMessage();
    EXPECT_EQ(available.key(), "已读取快捷键 {0}");
    // Stops the test before the index below could run past an empty list.
    ASSERT_EQ(available.arguments().size(), 1u);
    EXPECT_EQ(*available.arguments()[0].textValue(), "Alt+Space");
    EXPECT_EQ(AppLocalization::render(available, AppLanguage::english), "Shortcut read: Alt+Space");
    // The user must be able to tell a missing binding from a file that could not be read.
    EXPECT_NE(CodexVoiceShortcut::notConfigured().summaryMessage(),
              CodexVoiceShortcut::unreadable().summaryMessage());
}

} // namespace
