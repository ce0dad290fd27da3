// The built program run as a user starts it: on a private X server, with configuration and
// runtime folders of its own, no session or system bus, no sound server and no remote. The
// test watches the X server for the settings window as a window manager would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

#include <sys/stat.h>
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

// Whether `window` on the sandbox's display carries an icon for the window manager.
bool hasIcon(const std::string &display, xcb_window_t window) {
    xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
    bool has = false;
    if (xcb_connection_has_error(connection) == 0) {
        static constexpr char name[] = "_NET_WM_ICON";
        auto *atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
        if (atom != nullptr && atom->atom != XCB_NONE) {
            auto *property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            has = property != nullptr && property->value_len > 2;
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return has;
}

TEST_F(ProgramProcessTest, ShowsItsWindowStaysTheOnlyInstanceAndEndsCleanlyOnSigterm) {
    const auto carriesIcon = [&](xcb_window_t window) { return hasIcon(sandbox.server.display(), window); };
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
    // The window's icon comes once the window is up, not before it.
    EXPECT_TRUE(waitFor(scaled(5s), [&] { return carriesIcon(settings); })) << first->log();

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

// A FIFO in place of the configuration and of the settings file blocked the start for ever:
// now the window shows in time, the log says why, the configuration's FIFO is kept as it was and
// the settings file's is moved aside.
TEST_F(ProgramProcessTest, StartsInTimeWithFifosInPlaceOfItsOwnFiles) {
    Display display(sandbox.server.display());
    ASSERT_TRUE(display.connected());
    fs::create_directories(sandbox.configurationFolder());
    const fs::path configuration = sandbox.configurationFolder() / "configuration.json";
    const fs::path settings = sandbox.configurationFolder() / "kestrovane.conf";
    ASSERT_EQ(::mkfifo(configuration.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);

    const auto started = Clock::now();
    auto program = start("fifo.log");
    const bool shown = waitFor(scaled(20s), [&] {
        return !display.shownWindows("kestrovane").empty() || !program->running();
    });
    const auto showTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    ASSERT_TRUE(shown && program->running()) << "no window; log:\n" << program->log();
    EXPECT_LE(showTime, scaled(2000ms)) << program->log();
    EXPECT_TRUE(waitFor(scaled(5s), [&] {
        const std::string log = program->log();
        return log.find("configuration not loaded") != std::string::npos &&
               log.find("is a FIFO, not a regular file") != std::string::npos &&
               log.find("settings file") != std::string::npos;
    })) << program->log();

    program->signal(SIGTERM);
    const std::optional<int> status = program->waitForExit(scaled(10s));
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program; log:\n" << program->log();
    EXPECT_TRUE(fs::is_fifo(configuration));
    EXPECT_TRUE(fs::is_fifo(sandbox.configurationFolder() / "kestrovane.conf.unreadable"));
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

#ifdef KR_STALL_EVENT_LOOP
// A first instance whose main thread is stuck (its event loop never runs): a later start does
// not hand itself over to it and vanish, but says why and shows its own window; SIGTERM still
// ends the stuck one, through its watchdog, within the grace period.
TEST_F(ProgramProcessTest, AStuckFirstInstanceNeitherSwallowsALaterStartNorIgnoresSigterm) {
    Display display(sandbox.server.display());
    std::vector<std::string> stuckEnvironment = sandbox.environment;
    stuckEnvironment.push_back(std::string("LD_PRELOAD=") + KR_STALL_EVENT_LOOP);
    // A sanitized program wants its runtime first among the libraries, before the preloaded one.
    std::string asanOptions = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (const std::string &entry : stuckEnvironment) {
        if (entry.starts_with("ASAN_OPTIONS=")) asanOptions = entry + ":verify_asan_link_order=0";
    }
    std::erase_if(stuckEnvironment, [](const std::string &entry) { return entry.starts_with("ASAN_OPTIONS="); });
    stuckEnvironment.push_back(asanOptions);
    Program stuck(KR_PROGRAM, stuckEnvironment, sandbox.folder / "stuck.log");
    ASSERT_TRUE(waitFor(scaled(20s), [&] {
        return stuck.log().find("the main thread is stuck") != std::string::npos || !stuck.running();
    })) << stuck.log();
    ASSERT_TRUE(stuck.running()) << stuck.log();
    ASSERT_TRUE(std::filesystem::exists(sandbox.runtimeFolder() / "kestrovane.socket")) << "it holds the instance";

    // The stuck one may have mapped its window before it stuck: the later one's comes on top.
    auto settingsWindows = [&] {
        std::vector<Display::Window> windows = display.shownWindows("kestrovane");
        std::erase_if(windows, [](const Display::Window &window) { return window.width != 960; });
        return windows.size();
    };
    const size_t stuckWindows = settingsWindows();
    const auto laterStarted = Clock::now();
    auto later = start("later.log");
    EXPECT_TRUE(waitFor(scaled(10s), [&] {
        return later->log().find("did not answer within 1000 ms") != std::string::npos || !later->running();
    })) << later->log();
    EXPECT_TRUE(waitFor(scaled(20s), [&] { return settingsWindows() > stuckWindows || !later->running(); }))
        << later->log();
    const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - laterStarted);
    EXPECT_TRUE(later->running()) << "the later start handed over to a stuck instance; log:\n" << later->log();
    EXPECT_EQ(settingsWindows(), stuckWindows + 1) << later->log();
    std::cout << "beside a stuck instance, a later start showed its window " << shown.count() << " ms after exec\n";
    EXPECT_LE(shown, scaled(2000ms));

    const auto signalled = Clock::now();
    stuck.signal(SIGTERM);
    const std::optional<int> status = stuck.waitForExit(scaled(5s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end a program whose main thread is stuck; log:\n" << stuck.log();
    std::cout << "the stuck instance ended " << took.count() << " ms after SIGTERM (grace 1500 ms)\n";
    EXPECT_GE(took, 1400ms) << "the event loop gets its grace period first";
    EXPECT_LE(took, scaled(3000ms));
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM) << "status " << *status;
    EXPECT_NE(stuck.log().find("after SIGTERM (the main thread is busy)"), std::string::npos) << stuck.log();

    // The later one ends the ordinary way.
    later->signal(SIGTERM);
    const std::optional<int> laterStatus = later->waitForExit(scaled(10s));
    ASSERT_TRUE(laterStatus.has_value()) << later->log();
    EXPECT_TRUE(WIFEXITED(*laterStatus) && WEXITSTATUS(*laterStatus) == 0) << later->log();
}
#endif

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
