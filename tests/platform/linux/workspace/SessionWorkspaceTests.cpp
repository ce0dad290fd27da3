/*
 * Checks how the session's environment decides which workspace backend is used. A table feeds
 * session descriptions straight to the selection, a fake environment then shows how such a
 * description is read from variables, and a last test builds a workspace where no backend applies.
 */
#include <gtest/gtest.h>

#include "platform/linux/workspace/SessionWorkspace.h"
#include "support/FakeEnvironment.h"

using namespace kestrovane::platform;

namespace {

TEST(SessionWorkspaceTest, TheSessionPicksTheBackend) {
    using enum WorkspaceBackend;
    struct Case {
        SessionDesktop session;   // type, desktop, WAYLAND_DISPLAY, DISPLAY
        WorkspaceBackend expected;
    };
    // Whole entries of the colon-separated desktop list are compared: ubuntu:GNOME contains GNOME,
    // but GNOME-Flashback does not and falls through to wlroots. GNOME needs no Wayland socket,
    // whereas sway without one gets none, even though DISPLAY is set.
    const std::vector<Case> cases = {
        {{"x11", "GNOME", "", ":0"}, x11},
        {{"tty", "", "", ":0"}, x11},   // startx
        {{"x11", "KDE", "", ":1"}, x11},
        {{"wayland", "ubuntu:GNOME", "wayland-0", ":0"}, gnomeShell},
        {{"wayland", "GNOME-Classic:GNOME", "wayland-0", ":0"}, gnomeShell},
        {{"wayland", "GNOME", "", ""}, gnomeShell},   // the shell answers on the bus, not the socket
        {{"wayland", "KDE", "wayland-0", ":1"}, kwin},
        {{"wayland", "sway", "wayland-1", ":0"}, wlroots},
        {{"wayland", "Hyprland", "wayland-1", ""}, wlroots},
        {{"", "", "wayland-0", ":0"}, wlroots},   // a socket makes it Wayland whatever the type says
        {{"wayland", "GNOME-Flashback", "wayland-0", ""}, wlroots},
        {{"wayland", "sway", "", ":0"}, none},   // never X in a Wayland session
        {{"", "", "", ""}, none},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(workspaceBackendFor(c.session), c.expected)
            << c.session.sessionType << " / " << c.session.currentDesktop << " / " << c.session.waylandDisplay;
    }

    kestrovane::testing::FakeEnvironment environment("/home/ada");
    environment.variables = {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "sway"},
                             {"WAYLAND_DISPLAY", "wayland-1"}};
    // DISPLAY was not put into the environment and comes back as an empty string.
    EXPECT_EQ(sessionDesktop(environment), (SessionDesktop{"wayland", "sway", "wayland-1", ""}));
}

TEST(SessionWorkspaceTest, ADesktopNothingCanAskLeavesTheFrontApplicationUnknown) {
    kestrovane::testing::FakeEnvironment environment("/nonexistent/home");
    auto workspace = makeWorkspace(environment, {});
    // The caller gets a usable object even without a backend, so it need not check for null; the
    // object answers unknown and refuses to open the page.
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
    EXPECT_FALSE(workspace->openURL("kestrovane-settings:privacy-accessibility"));
}

} // namespace
