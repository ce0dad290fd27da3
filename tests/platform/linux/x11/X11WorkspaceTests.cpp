/*
 * Tests the X11 workspace from the choice of a settings program up to live tracking of the front
 * window. The plain tests need no X server and cover the answers given without a usable display.
 * The fixture starts Xvfb and opens a second connection that acts as window manager: it creates
 * windows, names one as active on the root window, and the workspace must notice this over its own
 * connection. Since the workspace reads on a thread of its own, results are awaited in the event
 * loop. A last test uses a socket that never answers, to show that starting and ending do not
 * block.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cstddef>
#include <future>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include "platform/linux/x11/X11Workspace.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"
#include "support/XvfbServer.h"

using namespace kestrovane::platform;
using kestrovane::testing::waitUntil;

namespace {

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
    // literals. A null value unsets the variable.
    ScopedEnv(const char *name, const char *value) : name_(name) {
        // The value is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        if (const char *old = std::getenv(name)) old_ = old;
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        // An empty optional means the variable was not set before, which is different from being
        // set to an empty string, so it is unset again.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

TEST(X11WorkspaceTest, BluetoothSettingsFollowTheDesktopThenTheFirstInstalled) {
    const std::set<std::string> all = {"gnome-control-center", "systemsettings", "blueberry", "blueman-manager"};
    const auto installed = [](std::set<std::string> programs) {
        // The set is captured by copy, since the parameter is gone by the time the returned
        // predicate is called.
        return [programs](const std::string &program) { return programs.contains(program); };
    };
    EXPECT_EQ(bluetoothSettingsCommand("KDE", installed(all)), (LaunchCommand{"systemsettings", {"kcm_bluetooth"}}));
    EXPECT_EQ(bluetoothSettingsCommand("ubuntu:GNOME", installed(all)),
              (LaunchCommand{"gnome-control-center", {"bluetooth"}}));
    // XFCE gets blueman-manager although all four programs are installed, so the desktop's own
    // choice goes before the general order.
    EXPECT_EQ(bluetoothSettingsCommand("XFCE", installed(all)), (LaunchCommand{"blueman-manager", {}}));
    // A desktop whose program is missing, or an unknown desktop, takes the first one installed.
    EXPECT_EQ(bluetoothSettingsCommand("KDE", installed({"blueman-manager"})), (LaunchCommand{"blueman-manager", {}}));
    // Without a known desktop the general order decides: systemsettings comes before
    // blueman-manager here, and so does gnome-control-center in the case below.
    EXPECT_EQ(bluetoothSettingsCommand("", installed({"systemsettings", "blueman-manager"})),
              (LaunchCommand{"systemsettings", {"kcm_bluetooth"}}));
    // "GNOME-Flashback" is not "GNOME": tokens match whole.
    EXPECT_EQ(bluetoothSettingsCommand("GNOME-Flashback", installed({"blueman-manager", "gnome-control-center"})),
              (LaunchCommand{"gnome-control-center", {"bluetooth"}}));
    EXPECT_EQ(bluetoothSettingsCommand("GNOME", installed({})), std::nullopt);
}

TEST(X11WorkspaceTest, WithoutADisplayTheFrontApplicationIsUnknown) {
    ScopedEnv display("DISPLAY", nullptr);
    X11Workspace workspace;
    EXPECT_FALSE(workspace.isConnected());
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    // An observer can be registered without a connection. It gets a real subscription, and the
    // handler fails the test if it is ever called.
    auto subscription = workspace.observeActivation([](const auto &) { FAIL(); });
    EXPECT_NE(subscription, nullptr);
}

TEST(X11WorkspaceTest, UnderWaylandTheFrontApplicationIsUnknownEvenWithXWayland) {
    // DISPLAY is left as it is, so WAYLAND_DISPLAY alone must keep the workspace from connecting.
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
    // A configured page that does not exist must make openURL fail as well, just like no page at
    // all.
    X11Workspace missingHelp(QUrl::fromLocalFile("/nonexistent/kestrovane/permissions.html"));
    EXPECT_FALSE(missingHelp.openURL("kestrovane-settings:privacy-accessibility"));
}

// A private X server (Xvfb) on which the test plays the window manager: it creates client
// windows and sets _NET_ACTIVE_WINDOW on the root window itself.
class X11WorkspaceServerTest : public ::testing::Test {
protected:
    kestrovane::testing::XvfbServer server;
    // Filled in by SetUp, because the display number is known only once the server runs. The two
    // variables below have fixed values and are set when the fixture is constructed. All three are
    // restored after TearDown, when the fixture is destroyed.
    std::optional<ScopedEnv> display;
    std::optional<ScopedEnv> wayland{std::in_place, "WAYLAND_DISPLAY", nullptr};
    std::optional<ScopedEnv> session{std::in_place, "XDG_SESSION_TYPE", "x11"};
    // Null means there is no connection to close. TearDown relies on this, as it also runs when
    // SetUp skips or fails early.
    xcb_connection_t *wm = nullptr;
    xcb_window_t root = 0;

    void SetUp() override {
        if (!kestrovane::testing::XvfbServer::installed()) GTEST_SKIP() << "no Xvfb to run an X server on";
        ASSERT_TRUE(server.start("64x64x24")) << "Xvfb did not report its display";
        display.emplace("DISPLAY", server.display().c_str());
        // Connecting with a null name makes xcb read DISPLAY, so this has to come after the
        // variable is set.
        wm = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(wm), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(wm)).data->root;
    }
    void TearDown() override {
        if (wm != nullptr) xcb_disconnect(wm);
        server.stop();
    }

    xcb_atom_t atom(const char *name) {
        // The 0 asks the server to create the atom if it does not exist yet. Waiting for the reply
        // is a full round trip, and the reply is allocated by xcb for the caller to free.
        auto *reply = xcb_intern_atom_reply(wm, xcb_intern_atom(wm, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t result = reply->atom;
        std::free(reply);
        return result;
    }
    // WM_CLASS holds two strings that each end in NUL, so it is passed as a view with an explicit
    // length; strlen would stop after the instance. With a null gtkID the window gets no GTK
    // property. The requests may stay buffered until activate flushes them.
    xcb_window_t window(std::string_view wmClass, const char *gtkID) {
        const xcb_window_t id = xcb_generate_id(wm);
        xcb_create_window(wm, XCB_COPY_FROM_PARENT, id, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(),
                            wmClass.data());
        if (gtkID != nullptr) {
            xcb_change_property(wm, XCB_PROP_MODE_REPLACE, id, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), 8,
                                std::strlen(gtkID), gtkID);
        }
        return id;
    }
    // The server handles one client's requests in order, so a reply to this harmless query proves
    // that it has carried out the earlier ones.
    void roundTrip() { std::free(xcb_get_input_focus_reply(wm, xcb_get_input_focus(wm), nullptr)); }
    void activate(xcb_window_t id) {
        // The property lives on the root window and names the active window as one 32-bit value.
        // XCB_NONE, which is 0, says that no window is active.
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &id);
        xcb_flush(wm);
    }
};

TEST_F(X11WorkspaceServerTest, ReportsEachActivationWithTheWindowsApplication) {
    using namespace std::string_view_literals;
    const xcb_window_t files = window("org.gnome.Nautilus\0Org.gnome.Nautilus\0"sv, "org.gnome.Nautilus");
    const xcb_window_t browser = window("Navigator\0Firefox-esr\0"sv, nullptr);
    // Gets neither a class nor a GTK identifier, to show what is reported for a window that tells
    // nothing about itself.
    const xcb_window_t bare = xcb_generate_id(wm);
    xcb_create_window(wm, XCB_COPY_FROM_PARENT, bare, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    activate(files);
    // The workspace uses another connection, for which the server promises no order relative to
    // this one. Waiting here puts the property in place before the workspace looks.
    roundTrip();

    X11Workspace workspace;
    // The window already in front is known once the workspace's thread has read it.
    ASSERT_TRUE(waitUntil([&] { return workspace.isConnected() && workspace.frontmostApplication(); }));
    EXPECT_EQ(workspace.frontmostApplication(), (RunningApplication{"org.gnome.Nautilus", std::nullopt}));

    std::vector<std::optional<RunningApplication>> activations;
    // Subscribed after the first window is known, so the list starts empty and the browser is its
    // first entry.
    auto subscription = workspace.observeActivation([&](const auto &app) { activations.push_back(app); });
    activate(browser);
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(activations[0], (RunningApplication{"Firefox-esr", std::nullopt}));
    EXPECT_EQ(workspace.frontmostApplication(), activations[0]);
    activate(bare);
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 2; }));
    // An application with both fields empty says that a window is in front but unidentified. This
    // differs from nullopt below, where there is no window.
    EXPECT_EQ(activations[1], (RunningApplication{std::nullopt, std::nullopt}));
    // No window in front: the activation carries no application.
    activate(XCB_NONE);
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 3; }));
    EXPECT_EQ(activations[2], std::nullopt);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);

    // Activations in quick succession end on the last one, however the thread's reads and the
    // events interleave.
    for (int i = 0; i < 20; ++i) activate(i % 2 == 0 ? browser : files);
    // The loop ends with i = 19, which is odd and activates files, so this is a real change back
    // to the browser. No exact count is expected, since quick changes may be read as one.
    activate(browser);
    ASSERT_TRUE(waitUntil([&] {
        return activations.size() > 3 && activations.back() == RunningApplication{"Firefox-esr", std::nullopt};
    }));

    // An unsubscribed handler hears nothing; other root properties are not activations.
    subscription.reset();
    const size_t heard = activations.size();
    activate(files);
    const std::string name = "x";
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, name.data());
    xcb_flush(wm);
    // The new front application shows that the workspace has processed the activation, so the
    // unchanged count means that the handler was left out and not merely that nothing had arrived.
    ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication() == RunningApplication{"org.gnome.Nautilus", std::nullopt}; }));
    EXPECT_EQ(activations.size(), heard);
}

TEST_F(X11WorkspaceServerTest, AWindowThatGivesOnlyAnIdentifierIsNamedByItsDesktopEntry) {
    using namespace std::string_view_literals;
    kestrovane::testing::TemporaryDirectory applications;
    // The class equals the identifier except for case and so gives no name. The name has to come
    // from this entry, and the de_DE locale selects the Name[de] line, Dateien.
    applications.write("org.gnome.Nautilus.desktop", "[Desktop Entry]\nName=Files\nName[de]=Dateien\n");
    activate(window("org.gnome.Nautilus\0Org.gnome.Nautilus\0"sv, "org.gnome.Nautilus"));
    X11Workspace workspace({}, std::make_shared<DesktopEntries>(std::vector{applications.path()}, "de_DE.UTF-8"));
    ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication().has_value(); }));
    EXPECT_EQ(workspace.frontmostApplication(), (RunningApplication{"org.gnome.Nautilus", "Dateien"}));
}

TEST_F(X11WorkspaceServerTest, AServerThatGoesAwayLeavesTheFrontApplicationUnknownUntilItIsBack) {
    using namespace std::string_view_literals;
    activate(window("Navigator\0Firefox-esr\0"sv, nullptr));
    X11Workspace workspace({}, {}, nullptr, std::chrono::milliseconds(20));
    ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication().has_value(); }));
    std::vector<std::optional<RunningApplication>> activations;
    auto subscription = workspace.observeActivation([&](const auto &app) { activations.push_back(app); });

    xcb_disconnect(wm);
    // Keeps TearDown from disconnecting the same connection twice if the test stops before a new
    // one is made.
    wm = nullptr;
    server.stop(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !workspace.isConnected(); }));
    // Losing the server clears the front application, but observers are not called, because no
    // activation took place.
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_TRUE(activations.empty());   // nothing was activated

    // The server restarts with a window in front: the workspace connects again by itself and
    // reports that window.
    ASSERT_TRUE(server.restart("64x64x24"));
    wm = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(wm), 0);
    // Window identifiers belong to one server run, so the root is read again and the window is
    // created anew.
    root = xcb_setup_roots_iterator(xcb_get_setup(wm)).data->root;
    activate(window("org.gnome.Nautilus\0Org.gnome.Nautilus\0"sv, "org.gnome.Nautilus"));
    roundTrip();
    ASSERT_TRUE(waitUntil([&] { return workspace.isConnected() && !activations.empty(); }));
    EXPECT_EQ(activations.back(), (RunningApplication{"org.gnome.Nautilus", std::nullopt}));
    EXPECT_EQ(workspace.frontmostApplication(), activations.back());
}

// A socket on an X display's address that takes connections and never answers: the X server
// of a hung session.
class SilentXServer {
public:
    SilentXServer() {
        // The start depends on the process number, so test processes running side by side seldom
        // try the same display first. A process number of 12345 gives 700 + 145 = 845, and the
        // search moves up from there to 999 at most.
        for (int number = 700 + static_cast<int>(::getpid() % 200); number < 1000 && listener_ < 0; ++number) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Zeroed, so the first byte of sun_path stays NUL, which is how Linux marks an
            // abstract socket name.
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            // The abstract name xcb tries first on Linux.
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            // An abstract name is exactly as long as the length says, so only the leading NUL and
            // the path are counted. Passing the size of the whole structure would make the padding
            // part of the name, and clients would not find it.
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            // There is no accept call anywhere: the kernel completes connections into the queue,
            // so a client connects successfully and then waits for a reply that never comes.
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(fd, 8) == 0) {
                listener_ = fd;
                display_ = ":" + std::to_string(number);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentXServer() { close(); }
    // Ends the hang: connections waiting in the queue are reset.
    void close() {
        if (listener_ >= 0) ::close(listener_);
        // Marks the socket as closed, so the destructor does not close the same number a second
        // time after the test has ended the hang.
        listener_ = -1;
    }
    bool listening() const { return listener_ >= 0; }
    const std::string &display() const { return display_; }

private:
    int listener_ = -1;
    std::string display_;
};

TEST(X11WorkspaceSilentServerTest, AServerThatNeverAnswersHoldsUpNeitherStartNorEnd) {
    SilentXServer silent;
    ASSERT_TRUE(silent.listening());
    ScopedEnv display("DISPLAY", silent.display().c_str());
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv session("XDG_SESSION_TYPE", "x11");
    // Should the workspace wait on the server, the hang ends after 3 s and the time shows it.
    std::promise<void> measured;
    // Holds silent by reference, so the thread must be joined before silent is destroyed.
    std::thread release([&silent, done = measured.get_future()] {
        // Returns early once the measurement is over; the full three seconds pass only if the
        // workspace is stuck.
        done.wait_for(std::chrono::seconds(3));
        silent.close();
    });
    const auto started = std::chrono::steady_clock::now();
    {
        // Both construction and destruction fall inside the block, so the measured time covers
        // them both.
        X11Workspace workspace;
        EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
        EXPECT_FALSE(workspace.isConnected());
        QCoreApplication::processEvents();
    }
    // A workspace that waited for the server would be held until the release after three seconds,
    // well over this limit. The check does not end the test on failure, because the thread still
    // has to be released and joined; destroying a joinable std::thread terminates the program.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    measured.set_value();
    release.join();
}

} // namespace
