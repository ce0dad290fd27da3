// The KWin script inside a real KWin: KDE's compositor runs headless on a virtual output with a
// private session bus, the backend loads the installed script into it, and small Wayland windows
// take the focus. KWin is then ended and started again, as after a crash or a Plasma restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>

#include "platform/linux/workspace/KWinWorkspace.h"
#include "support/QtEventLoop.h"

using namespace kestrovane::platform;
using kestrovane::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

// KWin starts in a few seconds on an idle machine; several helpers' builds make it much slower.
bool waitLong(const std::function<bool()> &done) {
    // Twenty-four rounds of the usual five seconds make about two minutes at most.
    for (int i = 0; i < 24; ++i) {
        if (waitUntil(done)) return true;
    }
    return false;
}

// The bus, KWin and the windows are held apart because the test ends and restarts KWin alone,
// while the bus and the workspace connected to it live on.
class KWinHeadlessTest : public ::testing::Test {
protected:
    fs::path root;
    std::unique_ptr<QProcess> bus;
    std::unique_ptr<QProcess> kwin;
    std::vector<std::unique_ptr<QProcess>> windows;
    // Empty until SetUp has started the bus; environment() then falls back to the same path, so
    // the bus itself gets it too.
    QString address;
    // Gives each KWin its own socket name.
    int kwinStarts = 0;

    void SetUp() override {
#ifndef KR_WAYLAND_WINDOW
        GTEST_SKIP() << "the test window program was not built (no wayland-protocols)";
#endif
        if (QStandardPaths::findExecutable("kwin_wayland").isEmpty()) {
            GTEST_SKIP() << "no kwin_wayland here to test the script in (apt-get install kwin-wayland)";
        }
        char pattern[] = "/tmp/kr-kwin-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char *folder : {"run", "bin", "home/.config", "home/.local/share/applications"}) {
            fs::create_directories(root / folder);
        }
        // The Wayland and bus sockets are created in here, and a runtime folder is expected to be
        // closed to others.
        fs::permissions(root / "run", fs::perms::owner_all);
        // KWin's file capability (cap_sys_resource) makes its start fail wherever the caller's
        // bounding set lacks it, as in many containers; a copy without it runs the same (KWin
        // only loads its platform plugin into a program named kwin_wayland).
        fs::copy_file(QStandardPaths::findExecutable("kwin_wayland").toStdString(), root / "bin/kwin_wayland");
        // The file names match the application IDs that the test opens its windows with, and the
        // workspace reads its names from this folder. The windows' own titles differ ("window of
        // org.example.Editor"), so a title cannot pass for a name.
        for (const auto &[id, name] : {std::pair{"org.example.Editor", "Editor"}, std::pair{"org.example.Viewer", "Viewer"}}) {
            std::ofstream(root / "home/.local/share/applications" / (std::string(id) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n";
        }
        std::ofstream(root / "session.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
               "<listen>unix:path="
            << (root / "run/bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
               "</policy></busconfig>\n";
        // With --nofork the daemon stays the process that QProcess started, so stop(bus) reaches
        // it.
        bus = start("dbus-daemon", {"--nofork", "--config-file=" + path("session.conf")}, "bus.log");
        address = "unix:path=" + path("run/bus");
        // The socket file is the sign that the daemon listens; KWin must not be started before.
        ASSERT_TRUE(waitUntil([&] { return fs::exists(root / "run/bus"); })) << log("bus.log");
        startKWin();
    }

    void TearDown() override {
        // Clients go first, then the compositor, then the bus. Destroying a QProcess kills its
        // program if that still runs, so clearing the list is enough to end the windows.
        windows.clear();
        stop(kwin);
        stop(bus);
        // Qt keeps connections by name, so these would otherwise be handed out again, dead, to the
        // next test that uses the names.
        QDBusConnection::disconnectFromBus("kr-kwin-workspace");
        QDBusConnection::disconnectFromBus("kr-kwin-test");
        if (!root.empty()) fs::remove_all(root);
    }

    QString path(const char *relative) const { return QString::fromStdString((root / relative).string()); }

    // Built from nothing and not from the caller's environment, so KWin and the windows cannot
    // find a real desktop's display, bus or settings.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment;
        environment.insert("PATH", qEnvironmentVariable("PATH"));
        environment.insert("HOME", path("home"));
        environment.insert("XDG_CONFIG_HOME", path("home/.config"));
        environment.insert("XDG_DATA_HOME", path("home/.local/share"));
        environment.insert("XDG_RUNTIME_DIR", path("run"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address.isEmpty() ? "unix:path=" + path("run/bus") : address);
        return environment;
    }

    // Values in extra win over the common ones. The logs are appended to because kwin.log covers
    // both runs of KWin, and because output and errors share one file. A failed start is recorded
    // with EXPECT, since ASSERT cannot be used in a function that returns a value; the process is
    // returned either way.
    std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments, const char *logName,
                                    QProcessEnvironment extra = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = this->environment();
        for (const QString &key : extra.keys()) environment.insert(key, extra.value(key));
        process->setProcessEnvironment(environment);
        process->setStandardOutputFile(path(logName), QIODevice::Append);
        process->setStandardErrorFile(path(logName), QIODevice::Append);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(5000)) << program.toStdString();
        return process;
    }

    // Takes the pointer by reference and empties it, so a second call does nothing. TearDown can
    // thus call it whatever the test has stopped already. A process that ignores the request to
    // end for ten seconds is killed.
    static void stop(std::unique_ptr<QProcess> &process) {
        if (!process) return;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(5000);
        }
        process.reset();
    }

    // The end of a log, for a failure's message.
    std::string log(const char *name) const {
        std::ifstream file(root / name);
        std::string text((std::istreambuf_iterator<char>(file)), {});
        // Of a log of 9000 characters the part from 5000 on is kept; a shorter or missing one is
        // taken as it is.
        return "\n--- " + std::string(name) + " ---\n" + text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    }
    std::string logs() const { return log("kwin.log") + log("window.log"); }

    // Used by SetUp and again by the test for the restart. It returns normally only once KWin owns
    // its bus name and its Wayland socket exists, as windows can connect only then.
    void startKWin() {
        ++kwinStarts;
        // The first start uses kr-kwin-1 and the second kr-kwin-2. A socket file left by the first
        // KWin can therefore not be taken for a sign that the second one is ready.
        const QString socket = QStringLiteral("kr-kwin-%1").arg(kwinStarts);
        kwin = start(path("bin/kwin_wayland"), {"--virtual", "--no-lockscreen", "--socket", socket, "--width", "800", "--height", "600"},
                     "kwin.log");
        // On the second start this returns the connection opened by the first, which still works
        // because the bus was never stopped.
        QDBusConnection test = QDBusConnection::connectToBus(address, "kr-kwin-test");
        // The wait also ends when KWin exits, so a crash at start does not use up the two minutes.
        // That is why the state is checked once more below.
        const bool registered = waitLong([&] {
            return test.interface()->isServiceRegistered(KWinWorkspace::kwinService) ||
                   kwin->state() != QProcess::Running;
        });
        ASSERT_TRUE(registered && kwin->state() == QProcess::Running) << "KWin did not start" << logs();
        ASSERT_TRUE(waitLong([&] { return fs::exists(root / "run" / socket.toStdString()); })) << logs();
        waylandSocket = socket;
    }
    // The socket of the KWin now running, which openWindow points new windows to. It is set only
    // after the socket file has been seen.
    QString waylandSocket;

    void openWindow(const QString &appID) {
#ifdef KR_WAYLAND_WINDOW
        QProcessEnvironment display;
        display.insert("WAYLAND_DISPLAY", waylandSocket);
        windows.push_back(start(KR_WAYLAND_WINDOW, {appID, "window of " + appID}, "window.log", display));
#endif
    }
};

TEST_F(KWinHeadlessTest, TheScriptReportsTheActiveWindowAndComesBackAfterARestart) {
    const fs::path script = fs::path(KR_SOURCE_DIR) / "data/kwin/kestrovane-focus.js";
    // The workspace lives through the whole test and is never told of the restart; it has to
    // notice it on the bus. The locale "C" selects the entries' plain names.
    KWinWorkspace workspace(QDBusConnection::connectToBus(address, "kr-kwin-workspace"), script, {},
                            std::make_shared<DesktopEntries>(
                                std::vector<fs::path>{root / "home/.local/share/applications"}, "C"));
    std::vector<std::optional<RunningApplication>> activations;
    auto subscription = workspace.observeActivation([&](const auto &app) { activations.push_back(app); });
    // Both are needed before a window opens: the script to send reports and the workspace to
    // receive them.
    ASSERT_TRUE(waitLong([&] { return workspace.isListening() && workspace.scriptLoaded(); }))
        << "KWin did not take the script" << logs();

    // Makes a condition for waitLong. The inner function copies the two pointers, since the
    // parameters are gone when it is called; the literals they point to last.
    const auto inFront = [&](const char *id, const char *name) {
        return [&workspace, id, name] {
            return workspace.frontmostApplication() == RunningApplication{id, name};
        };
    };
    openWindow("org.example.Editor");
    ASSERT_TRUE(waitLong(inFront("org.example.Editor", "Editor")))
        << "front: " << workspace.frontmostApplication().value_or(RunningApplication{"none", ""}).bundleID.value_or("")
        << logs();
    EXPECT_EQ(activations.back(), (RunningApplication{"org.example.Editor", "Editor"}));

    // KWin goes away (its windows with it) and comes back: the script is loaded into the new one.
    windows.clear();
    stop(kwin);
    // The workspace must drop the old script's state first. Otherwise the same wait after the
    // restart could succeed on what was left from the first KWin.
    ASSERT_TRUE(waitLong([&] { return !workspace.scriptLoaded(); })) << logs();
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    startKWin();
    ASSERT_TRUE(waitLong([&] { return workspace.scriptLoaded(); })) << "the script was not loaded again" << logs();
    // A different application from the first one, so an old front application cannot satisfy the
    // wait.
    openWindow("org.example.Viewer");
    ASSERT_TRUE(waitLong(inFront("org.example.Viewer", "Viewer")))
        << "front: " << workspace.frontmostApplication().value_or(RunningApplication{"none", ""}).bundleID.value_or("")
        << logs();
}

} // namespace
