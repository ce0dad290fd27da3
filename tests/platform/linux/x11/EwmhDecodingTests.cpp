/*
 * Feeds raw window property values to the decoders and checks what they make of complete, cut-off
 * and empty data. The decoders need no X server, so the values are written out here. The last test
 * covers the step after decoding, where the GTK identifier and the window class are combined into
 * one application.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/linux/x11/EwmhDecoding.h"

using namespace kestrovane::platform;
using namespace kestrovane::platform::ewmh;

namespace {

TEST(EwmhDecodingTest, WmClassHoldsInstanceThenClass) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs in the string's length; a plain literal would end at
    // the first one. The closing NUL may be absent, as in the next line.
    EXPECT_EQ(decodeWmClass("Navigator\0firefox\0"s), (WmClass{"Navigator", "firefox"}));
    EXPECT_EQ(decodeWmClass("Navigator\0firefox"s), (WmClass{"Navigator", "firefox"}));
    EXPECT_EQ(decodeWmClass("xterm"s), (WmClass{"xterm", ""}));
    EXPECT_EQ(decodeWmClass("\0XTerm\0"s), (WmClass{"", "XTerm"}));
    // One empty half is kept as an empty string, but two empty halves count as no class at all.
    EXPECT_EQ(decodeWmClass("\0\0"s), std::nullopt);
    EXPECT_EQ(decodeWmClass(""), std::nullopt);
}

TEST(EwmhDecodingTest, ActiveWindowNeedsFormat32AndANonZeroWindow) {
    const uint32_t window = 0x3a00007;
    const uint32_t none = 0;
    EXPECT_EQ(decodeActiveWindow(32, 1, &window), window);
    EXPECT_EQ(decodeActiveWindow(32, 1, &none), std::nullopt);
    EXPECT_EQ(decodeActiveWindow(32, 0, &window), std::nullopt);
    // Four items of 8 bits cover the same four bytes as one window, yet the format alone rules
    // them out.
    EXPECT_EQ(decodeActiveWindow(8, 4, &window), std::nullopt);
    EXPECT_EQ(decodeActiveWindow(32, 1, nullptr), std::nullopt);
}

TEST(EwmhDecodingTest, TextStopsAtTheFirstNul) {
    using namespace std::string_literals;
    EXPECT_EQ(decodeText("org.gnome.Nautilus\0"s), "org.gnome.Nautilus");
    EXPECT_EQ(decodeText("\0junk"s), std::nullopt);
}

TEST(EwmhDecodingTest, ApplicationIdentityPrefersTheGtkIdentifier) {
    struct Case {
        std::optional<std::string> gtk;
        std::optional<WmClass> wmClass;
        RunningApplication expected;
    };
    // The GTK identifier wins unless it is missing or empty, then the class, then the instance.
    // Beside a GTK identifier the class serves as the name only if it says something new:
    // Org.gnome.Nautilus differs from the identifier just in case and is dropped, while
    // Gnome-terminal is kept.
    const std::vector<Case> cases = {
        {"org.gnome.Nautilus", WmClass{"org.gnome.Nautilus", "Org.gnome.Nautilus"}, {"org.gnome.Nautilus", std::nullopt}},
        {"org.gnome.Terminal", WmClass{"gnome-terminal-server", "Gnome-terminal"}, {"org.gnome.Terminal", "Gnome-terminal"}},
        {std::nullopt, WmClass{"Navigator", "firefox"}, {"firefox", std::nullopt}},
        {std::nullopt, WmClass{"code", "Code"}, {"Code", std::nullopt}},
        {std::nullopt, WmClass{"xterm", ""}, {"xterm", std::nullopt}},
        {"", WmClass{"Navigator", "Firefox-esr"}, {"Firefox-esr", std::nullopt}},
        {std::nullopt, std::nullopt, {std::nullopt, std::nullopt}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(applicationOf(c.gtk, c.wmClass), c.expected) << c.gtk.value_or("-");
    }
}

} // namespace
