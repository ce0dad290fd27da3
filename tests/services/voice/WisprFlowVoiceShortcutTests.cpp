/*
 * Turns JSON settings text into a KeyboardShortcut and compares key code, modifiers and label.
 * Most tests hand text straight to parse, built by two helpers so that a case varies only the part
 * it is about. The last one writes a file below a temporary home folder and goes through read.
 * Input that cannot be decoded gives nullopt.
 */
#include <gtest/gtest.h>

#include "app/services/voice/WisprFlowVoiceShortcut.h"
#include "support/FakeEnvironment.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane;

namespace {

constexpr auto cmd = ShortcutModifiers::command;
constexpr auto shift = ShortcutModifiers::shift;
constexpr auto ctrl = ShortcutModifiers::control;

// The argument goes in as raw JSON, unescaped, so a caller can pass any value for the shortcuts.
std::string config(const std::string &shortcuts) {
    return R"({"prefs":{"user":{"shortcuts":)" + shortcuts + "}}}";
}

// The binding is the member's name and "ptt" its value: 63 becomes {"63":"ptt"}.
std::string pttBinding(const std::string &binding) {
    return config(R"({")" + binding + R"(":"ptt"})");
}

TEST(WisprFlowVoiceShortcutTest, DecodesBindings) {
    struct Case {
        std::string binding;
        std::optional<KeyboardShortcut> expected;
    };
    // Names are key codes joined by plus signs. In 56+55+49 the first two become shift and command
    // and 49 is the key; 49+55 equals 55+49. With modifiers alone, the last one is the key, as in
    // 55+56. Leading zeros pass, while empty parts, repeats and signs do not.
    const std::vector<Case> cases{
        {"63", KeyboardShortcut{63, {}, "Fn"}},
        {"55+49", KeyboardShortcut{49, cmd, "⌘ + Space"}},
        {"56+55+49", KeyboardShortcut{49, shift | cmd, "⇧ + ⌘ + Space"}},
        {"49+55", KeyboardShortcut{49, cmd, "⌘ + Space"}},
        {"54", KeyboardShortcut{54, {}, "Right ⌘"}},
        {"55", KeyboardShortcut{55, {}, "⌘"}},
        {"55+56", KeyboardShortcut{56, cmd, "⌘ + ⇧"}},
        {"59+62", std::nullopt},   // left and right Control name one modifier twice
        {"59+54", KeyboardShortcut{54, ctrl, "⌃ + Right ⌘"}},
        {"42", KeyboardShortcut{42, {}, "\\"}},
        {"50", KeyboardShortcut{50, {}, "`"}},
        {"0055+049", KeyboardShortcut{49, cmd, "⌘ + Space"}},
        {"54+49", std::nullopt},
        {"55+54", std::nullopt},
        {"55+55", std::nullopt},
        {"55++49", std::nullopt},
        {"+49", std::nullopt},
        {"", std::nullopt},
        {"52+55", std::nullopt},
        {"127", std::nullopt},
        {"49+0", std::nullopt},
        {"55+a", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const auto &c : cases) {
        auto result = WisprFlowVoiceShortcut::parse(pttBinding(c.binding));
        EXPECT_EQ(result, c.expected) << c.binding;
    }
}

TEST(WisprFlowVoiceShortcutTest, TakesTheFirstDecodableBindingInNameOrder) {
    // Names are compared as text, so 55+49 comes before 63 although it is written second.
    EXPECT_EQ(WisprFlowVoiceShortcut::parse(config(R"({"63":"ptt","55+49":"ptt"})")),
              (KeyboardShortcut{49, cmd, "⌘ + Space"}));
    // 55+52 sorts first but cannot be decoded, so the search moves on to 63.
    EXPECT_EQ(WisprFlowVoiceShortcut::parse(config(R"({"63":"ptt","55+52":"ptt"})")),
              (KeyboardShortcut{63, {}, "Fn"}));
    // The value must match "ptt" exactly, including case.
    EXPECT_EQ(WisprFlowVoiceShortcut::parse(config(R"({"63":"toggle","55+49":"PTT"})")), std::nullopt);
}

TEST(WisprFlowVoiceShortcutTest, RejectsOtherShapes) {
    // In the last two rows a single value that is not a string rejects the whole object, even
    // beside a valid binding.
    const std::vector<std::string> cases{
        "",
        "[]",
        "{",
        R"({"prefs":{"user":{}}})",
        R"({"prefs":{"user":{"shortcuts":[]}}})",
        R"({"prefs":{"user":[]}})",
        R"({"prefs":"x"})",
        config(R"({})"),
        config(R"({"63":"ptt","1":2})"),
        config(R"({"63":"ptt","1":null})"),
    };
    for (const auto &contents : cases) {
        EXPECT_EQ(WisprFlowVoiceShortcut::parse(contents), std::nullopt) << contents;
    }
}

TEST(WisprFlowVoiceShortcutTest, ReadsTheConfigurationInTheHomeFolder) {
    kestrovane::testing::TemporaryDirectory home;
    kestrovane::testing::FakeEnvironment environment(home.path());
    EXPECT_EQ(WisprFlowVoiceShortcut::read(environment), std::nullopt);
    home.write("Library/Application Support/Wispr Flow/config.json", pttBinding("63"));
    EXPECT_EQ(WisprFlowVoiceShortcut::read(environment), (KeyboardShortcut{63, {}, "Fn"}));
}

} // namespace
