/*
 * Checks how a Bluetooth settings program is chosen from a desktop name, and what X11Workspace
 * answers with no display, under Wayland, with nothing to open, and on a live X server. The choice
 * is tested through a predicate over a set of program names, so no real program is needed. The
 * environment decides whether a workspace connects, so tests that change it do so before
 * constructing one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/linux/X11Workspace.h"

using namespace kestrovane::platform;

namespace {

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        // The old value is copied before the variable changes, because setenv or unsetenv may
        // invalidate the pointer getenv returned.
        if (const char *old = std::getenv(name)) old_ = old;
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        // An empty optional means the variable was unset, which differs from set but empty, so it
        // is removed again.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; string literals do.
    const char *name_;
    std::optional<std::string> old_;
};

TEST(X11WorkspaceTest, BluetoothSettingsFollowTheDesktopThenTheFirstInstalled) {
    const std::set<std::string> all = {"gnome-control-center", "systemsettings", "blueberry", "blueman-manager"};
    const auto installed = [](std::set<std::string> programs) {
        // The set is captured by value because the returned predicate outlives the parameter.
        return [programs](const std::string &program) { return programs.contains(program); };
    };
    EXPECT_EQ(bluetoothSettingsCommand("KDE", installed(all)), (LaunchCommand{"systemsettings", {"kcm_bluetooth"}}));
    // The desktop name can be a colon-separated list: here the second token, GNOME, decides.
    EXPECT_EQ(bluetoothSettingsCommand("ubuntu:GNOME", installed(all)),
              (LaunchCommand{"gnome-control-center", {"bluetooth"}}));
    EXPECT_EQ(bluetoothSettingsCommand("XFCE", installed(all)), (LaunchCommand{"blueman-manager", {}}));
    // A desktop whose program is missing, or an unknown desktop, takes the first one installed.
    EXPECT_EQ(bluetoothSettingsCommand("KDE", installed({"blueman-manager"})), (LaunchCommand{"blueman-manager", {}}));
    EXPECT_EQ(bluetoothSettingsCommand("", installed({"systemsettings", "blueman-manager"})),
              (LaunchCommand{"systemsettings", {"kcm_bluetooth"}}));
    // "GNOME-Flashback" is not "GNOME": tokens match whole.
    EXPECT_EQ(bluetoothSettingsCommand("GNOME-Flashback", installed({"blueman-manager", "gnome-control-center"})),
              (LaunchCommand{"gnome-control-center", {"bluetooth"}}));
    // With nothing installed there is no fallback left, so the result is empty even for a known
    // desktop.
    EXPECT_EQ(bluetoothSettingsCommand("GNOME", installed({})), std::nullopt);
}

TEST(X11WorkspaceTest, WithoutADisplayTheFrontApplicationIsUnknown) {
    ScopedEnv display("DISPLAY", nullptr);
    X11Workspace workspace;
    EXPECT_FALSE(workspace.isConnected());
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    // Observing still gives a subscription without a connection, so callers need no special case;
    // the callback fails the test if it runs.
    auto subscription = workspace.observeActivation([](const auto &) { FAIL(); });
    EXPECT_NE(subscription, nullptr);
}

TEST(X11WorkspaceTest, UnderWaylandTheFrontApplicationIsUnknownEvenWithXWayland) {
    // DISPLAY is left as it is: WAYLAND_DISPLAY alone must keep the workspace unconnected.
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    X11Workspace workspace;
    EXPECT_FALSE(workspace.isConnected());
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

TEST(X11WorkspaceTest, SettingsPagesWithoutAPlaceToOpenFail) {
    X11Workspace workspace;   // no help page configured
    EXPECT_FALSE(workspace.openURL("kestrovane-settings:privacy-accessibility"));
    EXPECT_FALSE(workspace.openURL("kestrovane-settings:privacy-input-monitoring"));
    EXPECT_FALSE(workspace.openURL("kestrovane-settings:no-such-page"));
    EXPECT_FALSE(workspace.openURL("relative/path"));
    // A help page that is configured but does not exist must also report failure.
    X11Workspace missingHelp(QUrl::fromLocalFile("/nonexistent/kestrovane/permissions.html"));
    EXPECT_FALSE(missingHelp.openURL("kestrovane-settings:privacy-accessibility"));
}

TEST(X11WorkspaceTest, ReadsTheFrontWindowOfARealServer) {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr)
        GTEST_SKIP() << "no X server (DISPLAY unset or a Wayland session): nothing to read the front window from";
    X11Workspace workspace;
    if (!workspace.isConnected()) GTEST_SKIP() << "the X server refused the connection or has no EWMH atoms";
    // Whatever is in front, reading it must not fail; a known window has some identity.
    if (auto application = workspace.frontmostApplication()) {
        SUCCEED() << application->bundleID.value_or("(no identifier)");
    }
}

} // namespace
