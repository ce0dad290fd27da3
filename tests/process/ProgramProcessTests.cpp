// The built program run as a user starts it: on a private X server, with configuration and
// runtime folders of its own, no session or system bus, no sound server and no remote. The
// test watches the X server for the settings window as a window manager would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

#include <sys/wait.h>
#include <unistd.h>

#include "core/ConfigurationStore.h"
#include "support/FakeXEmbedTray.h"
#include "support/ProgramProcess.h"
#include "support/StartupMessages.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace kestrovane::testing;

// Other tests and builds share the machine: a limit stretches with the load per core (never
// below the limit itself), and a sanitized build starts several times slower.
double machineSlowness() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    double factor = std::clamp(load / static_cast<double>(cores), 1.0, 8.0);
#if defined(__SANITIZE_ADDRESS__)
    factor *= 4;
#endif
    return factor;
}

Clock::duration scaled(std::chrono::milliseconds limit) {
    return std::chrono::duration_cast<Clock::duration>(limit * machineSlowness());
}

class ProgramProcessTest : public ::testing::Test {
protected:
    ProgramSandbox sandbox;

    void SetUp() override {
        if (!XvfbServer::installed()) GTEST_SKIP() << "no Xvfb to run an X server on";
        // A writable uinput would let the program create real input devices on this machine.
        if (::access("/dev/uinput", W_OK) == 0) GTEST_SKIP() << "/dev/uinput is writable here";
        ASSERT_TRUE(sandbox.prepare()) << "Xvfb did not start";
    }
    std::unique_ptr<Program> start(const char *logName) { return sandbox.start(KR_PROGRAM, logName); }
};

TEST_F(ProgramProcessTest, ShowsItsWindowStaysTheOnlyInstanceAndEndsCleanlyOnSigterm) {
    Display display(sandbox.server.display());
    ASSERT_TRUE(display.connected());

    // Setup is not done in a fresh configuration, so the settings window shows at once (a
    // notice may come with it: this desktop has no tray).
    auto settingsWindows = [&] {
        std::vector<Display::Window> found = display.shownWindows("kestrovane");
        std::erase_if(found, [](const Display::Window &window) { return window.width != 960 || window.height != 680; });
        return found;
    };
    const auto started = Clock::now();
    auto first = start("first.log");
    std::vector<Display::Window> windows;
    const bool shown = waitFor(scaled(20s), [&] {
        windows = settingsWindows();
        return !windows.empty() || !first->running();
    });
    const auto showTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    ASSERT_TRUE(shown && !windows.empty()) << "no settings window shown; log:\n" << first->log();
    std::cout << "settings window shown " << showTime.count() << " ms after exec (limit 2000 ms x "
              << machineSlowness() << " for the machine's load)\n";
    EXPECT_LE(showTime, scaled(2000ms));
    ASSERT_EQ(windows.size(), 1u);
    const xcb_window_t settings = windows[0].id;

    // A second start hands over to the first and ends; the first goes on with its one window.
    // (Without a window manager the program restacks and refocuses its window by itself, so
    // whether the handover raised it can't be told from here: the shell tests check that
    // reopening shows the window.)
    auto second = start("second.log");
    const std::optional<int> secondStatus = second->waitForExit(scaled(10s));
    ASSERT_TRUE(secondStatus.has_value()) << "the second start did not end; log:\n" << second->log();
    EXPECT_TRUE(WIFEXITED(*secondStatus) && WEXITSTATUS(*secondStatus) == 0) << second->log();
    EXPECT_TRUE(first->running());
    EXPECT_EQ(settingsWindows().size(), 1u);

    first->signal(SIGTERM);
    const std::optional<int> status = first->waitForExit(scaled(10s));
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program; log:\n" << first->log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << "; log:\n" << first->log();

    // Nothing or a configuration the program itself can load again.
    const fs::path configuration = sandbox.configurationFolder() / "configuration.json";
    if (fs::exists(configuration)) {
        const auto loaded = kestrovane::ConfigurationStore(configuration).load();
        EXPECT_TRUE(loaded.has_value()) << TemporaryDirectory::read(configuration);
    }
    // A clean end leaves no single-instance socket that a later start would have to clear.
    EXPECT_FALSE(fs::exists(sandbox.runtimeFolder() / "kestrovane.socket"));
}

// A second start from a launcher hands its startup id to the first, which ends the launcher's
// busy cursor and tags its window with the id (the window manager raises it for that start).
TEST_F(ProgramProcessTest, ASecondStartHandsItsStartupIdToTheFirst) {
    Display display(sandbox.server.display());
    StartupMessages launcher(sandbox.server.display());
    ASSERT_TRUE(launcher.connected());
    auto first = start("first.log");
    std::vector<Display::Window> windows;
    ASSERT_TRUE(waitFor(scaled(20s), [&] {
        windows = display.shownWindows("kestrovane");
        std::erase_if(windows, [](const Display::Window &window) { return window.width != 960; });
        return !windows.empty() || !first->running();
    })) << first->log();
    ASSERT_FALSE(windows.empty()) << first->log();

    const std::string id = "launcher-77-host-kestrovane-0_TIME5151";
    std::vector<std::string> environment = sandbox.environment;
    environment.push_back("DESKTOP_STARTUP_ID=" + id);
    Program second(KR_PROGRAM, environment, sandbox.folder / "second.log");
    ASSERT_TRUE(second.waitForExit(scaled(10s)).has_value()) << second.log();
    const auto removed = [&] {
        for (const std::string &message : launcher.received()) {
            if (message == "remove: ID=\"" + id + "\"") return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor(scaled(10s), removed)) << "no end of the startup; log:\n" << first->log();
    EXPECT_EQ(launcher.property(windows[0].id, "_NET_STARTUP_ID"), id);
}

// Started before the panel, as autostart at login often does: the icon docks into the tray
// once it runs, and into a tray started again after the first one ended.
TEST_F(ProgramProcessTest, DocksItsIconIntoATrayThatStartsLater) {
    Display display(sandbox.server.display());
    auto program = start("tray.log");
    ASSERT_TRUE(waitFor(scaled(20s), [&] { return !display.shownWindows("kestrovane").empty() || !program->running(); }))
        << program->log();
    ASSERT_TRUE(program->running()) << program->log();

    FakeXEmbedTray tray;
    ASSERT_TRUE(tray.start(sandbox.server.display()));
    EXPECT_TRUE(waitFor(scaled(10s), [&] { return !tray.dockRequests().empty(); }))
        << "the icon never asked to be docked; log:\n" << program->log();

    tray.stop();
    FakeXEmbedTray again;
    ASSERT_TRUE(again.start(sandbox.server.display()));
    EXPECT_TRUE(waitFor(scaled(10s), [&] { return !again.dockRequests().empty(); }))
        << "the icon did not come back into the restarted tray; log:\n" << program->log();
}

// --version and --help answer on their own: no display, bus or device is needed, and nothing
// of a running program (its single-instance lock, its settings) is left behind.
TEST(ProgramCommandLineTest, AnswersVersionAndHelpWithoutStarting) {
    TemporaryDirectory folder{"kestrovane-command-line"};
    for (const char *sub : {"config", "runtime"}) fs::create_directories(folder / sub);
    const std::vector<std::string> environment = {
        "XDG_CONFIG_HOME=" + (folder / "config").string(), "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
        "HOME=" + folder.path().string(), "QT_QPA_PLATFORM=xcb", "LANG=C.UTF-8",
        // Nothing to reach: a start that tried would fail or wait.
        "DISPLAY=:99999", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {{"--version"}, "kestrovane 0."},
        {{"--help"}, "Usage: kestrovane"},
        {{"-h"}, "Usage: kestrovane"},
        {{"-platform", "offscreen", "--version"}, "kestrovane 0."},
    };
    for (const Case &c : cases) {
        const fs::path log = folder / "answer.log";
        fs::remove(log);
        Program program(KR_PROGRAM, environment, log, c.arguments);
        const std::optional<int> status = program.waitForExit(scaled(5s));
        ASSERT_TRUE(status.has_value()) << c.arguments.front() << " did not end; log:\n" << program.log();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.log();
        EXPECT_TRUE(program.log().starts_with(c.expected)) << program.log();
    }
    EXPECT_TRUE(fs::is_empty(folder / "runtime"));
    EXPECT_TRUE(fs::is_empty(folder / "config"));
}

// Libraries of paths a start never takes (the sound server, Codex's database and hash) are
// loaded when first needed: each one the loader maps and binds before main lengthened every
// start. The loader lists what it would load, the program not run.
TEST(ProgramCommandLineTest, LoadsNoLibraryOfARarelyTakenPathAtStart) {
    TemporaryDirectory folder{"kestrovane-libraries"};
    const fs::path log = folder / "libraries.log";
    Program program(KR_PROGRAM, {"LD_TRACE_LOADED_OBJECTS=1"}, log, {});
    const std::optional<int> status = program.waitForExit(scaled(5s));
    ASSERT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.log();
    const std::string libraries = program.log();
    ASSERT_NE(libraries.find("libQt6Widgets.so"), std::string::npos) << libraries;
    for (const char *rare : {"libpulse.so", "libsndfile.so", "libsqlite3.so", "libcrypto.so"}) {
        EXPECT_EQ(libraries.find(rare), std::string::npos) << rare << " is loaded at start:\n" << libraries;
    }
}

} // namespace
