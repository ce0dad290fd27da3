// The GNOME Shell extension inside a real, headless GNOME Shell: private system and session
// buses and the shell all run as an unprivileged user, and small Wayland windows take the focus.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusPendingCall>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "platform/linux/workspace/GnomeShellWorkspace.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;
using kestrovane::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

// The shell is slow on a busy machine: wait longer than the usual five seconds.
bool waitLong(const std::function<bool()> &done) {
    // At the usual five seconds a round, twelve rounds give about a minute. A condition that comes
    // true ends the wait at once, so the long limit costs time only when something fails.
    for (int i = 0; i < 12; ++i) {
        if (waitUntil(done)) return true;
    }
    return false;
}

// SetUp builds a throwaway home and runtime folder, starts both buses and then the shell, and
// returns once the shell owns its bus name. The order is fixed: files first, then their owner,
// then the processes that read them. Tests add windows with openWindow, and TearDown takes
// everything down again.
class GnomeShellHeadlessTest : public ::testing::Test {
protected:
    // Stays empty until mkdtemp has succeeded, which TearDown checks before it deletes anything.
    fs::path root;
    // Kept in the order of starting, which others rely on: back() is the shell at the end of SetUp
    // and the window right after openWindow, and TearDown walks the list from its end.
    std::vector<std::unique_ptr<QProcess>> processes;   // buses, the shell, windows
    QString sessionAddress;

    void SetUp() override {
#ifndef KR_WAYLAND_WINDOW
        GTEST_SKIP() << "the test window program was not built (no wayland-protocols)";
#endif
        // A skip leaves SetUp here, but TearDown still runs; it then finds no processes and an
        // empty root.
        if (QStandardPaths::findExecutable("gnome-shell").isEmpty()) {
            GTEST_SKIP() << "no gnome-shell here to test the extension in (apt-get install gnome-shell)";
        }
        if (::geteuid() == 0 && QStandardPaths::findExecutable("setpriv").isEmpty()) {
            GTEST_SKIP() << "running as root without setpriv: cannot start GNOME Shell as an unprivileged user";
        }
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kr-gnome-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // The shell looks for a user's extensions under XDG_DATA_HOME, in a folder named exactly
        // like the extension's UUID. This path and the one in environment() must therefore stay
        // the same.
        const fs::path extension = root / "home/.local/share/gnome-shell/extensions" / GnomeShellWorkspace::extensionUUID;
        fs::create_directories(extension);
        fs::create_directories(root / "run");
        // From version 45 on the shell loads extensions as ES modules, so one source cannot serve
        // both sides. A version of 46 picks gnome45 and 43 picks gnome43; an unreadable version
        // counts as 0 and picks gnome43 too.
        const std::string flavour = shellMajorVersion() >= 45 ? "gnome45" : "gnome43";
        for (const auto &file : fs::directory_iterator(fs::path(KR_SOURCE_DIR) / "data/gnome-shell-extension" / flavour)) {
            fs::copy_file(file.path(), extension / file.path().filename());
        }
        fs::create_directories(root / "home/.local/share/applications");
        // The file's name is the application ID that the test window is opened with, which lets
        // the shell match the window to this entry and call it "Editor". The temporary stream
        // closes at the end of the statement, so the text is on disk before the shell starts.
        std::ofstream(root / "home/.local/share/applications/org.example.Editor.desktop")
            << "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n";
        // Both buses get a policy that lets everyone own names and send messages; without such
        // rules dbus-daemon would refuse the names the shell asks for. The socket paths,
        // run/system and run/session, are the ones environment() hands to every process started
        // here.
        for (const char *bus : {"system", "session"}) {
            std::ofstream(root / (std::string(bus) + ".conf"))
                << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>"
                << bus << "</type><listen>unix:path=" << (root / "run" / bus).string()
                << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n";
        }
        // This has to follow the last file written above, or the unprivileged shell would meet
        // files it does not own. The IDs are those start() switches to. The recursive iterator
        // does not visit root itself, hence the separate call for it.
        if (::geteuid() == 0) {
            for (const auto &entry : fs::recursive_directory_iterator(root)) ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
        }
        // A runtime folder is expected to be open to its owner alone.
        fs::permissions(root / "run", fs::perms::owner_all);

        for (const char *bus : {"system", "session"}) {
            start("dbus-daemon", {"--nofork", "--config-file=" + QString::fromStdString((root / (std::string(bus) + ".conf")).string())});
        }
        sessionAddress = "unix:path=" + QString::fromStdString((root / "run/session").string());
        // A started dbus-daemon is not yet a listening one. The socket files show that clients can
        // connect, so the shell is started only after both exist.
        ASSERT_TRUE(waitUntil([&] { return fs::exists(root / "run/session") && fs::exists(root / "run/system"); }));
        start("gnome-shell", {"--headless", "--wayland", "--no-x11", "--virtual-monitor", "800x600"},
              root / "shell.log");
        // Qt keeps connections by name: the test body asks for "kr-gnome-test" again and gets this
        // same connection.
        QDBusConnection bus = QDBusConnection::connectToBus(sessionAddress, "kr-gnome-test");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Asks every 100 ms for up to a minute. isServiceRegistered is a blocking call, so this
        // loop can sleep without running Qt's event loop.
        while (!bus.interface()->isServiceRegistered(GnomeShellWorkspace::service)) {
            // A shell that cannot run headless on this machine says nothing about the extension,
            // so it skips the test and does not fail it.
            if (std::chrono::steady_clock::now() > deadline || processes.back()->state() != QProcess::Running) {
                GTEST_SKIP() << "GNOME Shell could not start headless here:\n" << shellLog();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    void TearDown() override {
        // Backwards, so that windows go before the shell and the shell before the buses it is
        // connected to. For a process that has already ended, such as a window the test killed,
        // waitForFinished returns false at once and kill does nothing.
        for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(5000)) {
                (*it)->kill();
                (*it)->waitForFinished(5000);
            }
        }
        processes.clear();
        // Without this, a later connectToBus with the same name would return the old connection,
        // whose bus is gone, and not open a new one.
        QDBusConnection::disconnectFromBus("kr-gnome-test");
        QDBusConnection::disconnectFromBus("kr-gnome-workspace");
        if (!root.empty()) fs::remove_all(root);
    }

    // The end of what the shell printed, for a failure's message: a slow or failed start shows there.
    static std::string readFile(const fs::path &path) {
        std::ifstream file(path);
        std::string text((std::istreambuf_iterator<char>(file)), {});
        // A text of 5000 characters is returned from position 2000 on, one of 500 in full. A file
        // that cannot be opened gives an empty text.
        return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }
    // Searches the whole log and not only the end that readFile returns, because the line may be
    // followed by much more output. Owning the bus name comes earlier in the shell's start than
    // this line.
    bool shellStarted() const {
        std::ifstream log(root / "shell.log");
        const std::string text((std::istreambuf_iterator<char>(log)), {});
        return text.find("GNOME Shell started at") != std::string::npos;
    }
    std::string shellLog() const { return "\n--- shell.log ---\n" + readFile(root / "shell.log"); }

    // Takes the first digits that are followed by a dot, so "GNOME Shell 45.2" gives 45. No output
    // or no match gives 0.
    static int shellMajorVersion() {
        QProcess version;
        version.start("gnome-shell", {"--version"});
        version.waitForFinished(10000);
        const auto match = QRegularExpression("(\\d+)\\.").match(QString::fromUtf8(version.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }

    // Begins empty and not with the caller's environment, so a developer's own display, buses and
    // settings cannot reach the shell under test. The memory backend keeps changed settings, such
    // as the list of enabled extensions, inside the process.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment;
        const QString home = QString::fromStdString((root / "home").string());
        environment.insert("PATH", qEnvironmentVariable("PATH"));
        environment.insert("HOME", home);
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((root / "run").string()));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QString::fromStdString((root / "run/session").string()));
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QString::fromStdString((root / "run/system").string()));
        environment.insert("GSETTINGS_BACKEND", "memory");
        return environment;
    }

    void start(const QString &program, const QStringList &arguments, const fs::path &log = {}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        const QString output = QString::fromStdString(log.empty() ? "/dev/null" : log.string());
        process->setStandardOutputFile(output);
        process->setStandardErrorFile(output);
        // setpriv replaces itself with the program, so the QProcess still holds the program's own
        // process and TearDown's signals reach it. The "--" keeps setpriv from reading the
        // program's options as its own.
        if (::geteuid() == 0) {
            process->start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program} + arguments);
        } else {
            process->start(program, arguments);
        }
        ASSERT_TRUE(process->waitForStarted(5000));
        processes.push_back(std::move(process));
    }

    // The call is asynchronous so that waitUntil can run the event loop meanwhile. Property values
    // arrive wrapped in a variant, which is unpacked last. An error or a timeout also gives false,
    // so false means only that the overview is not known to be showing.
    static bool overviewActive(QDBusConnection &bus) {
        QDBusMessage get = QDBusMessage::createMethodCall(GnomeShellWorkspace::service, "/org/gnome/Shell",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.gnome.Shell") << QStringLiteral("OverviewActive");
        QDBusPendingCall reply = bus.asyncCall(get, 5000);
        if (!waitUntil([&] { return reply.isFinished(); }) || reply.isError()) return false;
        return reply.reply().arguments().value(0).value<QDBusVariant>().variant().toBool();
    }

    // The value is wrapped in a QDBusVariant because Set takes a variant, not a plain boolean. The
    // outcome is not reported; the test looks at the property again in its next round.
    static void leaveOverview(QDBusConnection &bus) {
        QDBusMessage set = QDBusMessage::createMethodCall(GnomeShellWorkspace::service, "/org/gnome/Shell",
                                                          "org.freedesktop.DBus.Properties", "Set");
        set << QStringLiteral("org.gnome.Shell") << QStringLiteral("OverviewActive")
            << QVariant::fromValue(QDBusVariant(false));
        QDBusPendingCall reply = bus.asyncCall(set, 5000);
        waitUntil([&] { return reply.isFinished(); });
    }

    // The window is not started through start(): it needs a display and keeps its output in
    // window.log. The runtime folder is new, so the shell's socket there gets the first free name,
    // wayland-0.
    void openWindow(const QString &appID) {
#ifdef KR_WAYLAND_WINDOW
        QProcessEnvironment environment = this->environment();
        environment.insert("WAYLAND_DISPLAY", "wayland-0");
        auto window = std::make_unique<QProcess>();
        window->setProcessEnvironment(environment);
        const QString output = QString::fromStdString((root / "window.log").string());
        window->setStandardOutputFile(output);
        window->setStandardErrorFile(output);
        window->start(KR_WAYLAND_WINDOW, {appID, "window of " + appID});
        ASSERT_TRUE(window->waitForStarted(5000));
        processes.push_back(std::move(window));
#endif
    }
};

TEST_F(GnomeShellHeadlessTest, TheExtensionReportsTheFocusedApplication) {
    // No folders are given for desktop entries, so the name "Editor" expected below can come only
    // from the shell's own report.
    GnomeShellWorkspace workspace(QDBusConnection::connectToBus(sessionAddress, "kr-gnome-workspace"), {},
                                  std::make_shared<DesktopEntries>(std::vector<fs::path>{}, "C"));
    std::vector<std::optional<RunningApplication>> activations;
    auto subscription = workspace.observeActivation([&](const auto &app) { activations.push_back(app); });
    // The files are installed but the extension is not enabled yet, so nothing may answer.
    EXPECT_FALSE(workspace.extensionAnswers());

    // Enabled the way `gnome-extensions enable` does it.
    QDBusConnection bus = QDBusConnection::connectToBus(sessionAddress, "kr-gnome-test");
    QDBusMessage enable = QDBusMessage::createMethodCall(GnomeShellWorkspace::service, "/org/gnome/Shell",
                                                         "org.gnome.Shell.Extensions", "EnableExtension");
    enable << QString::fromLatin1(GnomeShellWorkspace::extensionUUID);
    // The shell takes its name before it exports its objects: ask until it answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // An error reply is retried after 200 ms until the minute is over. A reply without an error
    // ends the loop, but whether the extension really runs is settled by the extensionAnswers wait
    // that follows.
    for (;;) {
        QDBusPendingCall enabling = bus.asyncCall(enable, 10000);
        ASSERT_TRUE(waitLong([&] { return enabling.isFinished(); })) << shellLog();
        if (!enabling.isError()) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << enabling.error().message().toStdString() << shellLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(waitLong([&] { return workspace.extensionAnswers(); })) << "the enabled extension never answered" << shellLog();

    // GNOME ends its start-up in the overview, where a new window is not given the focus (one
    // mapped while the shell was still starting is, so the test failed only when the shell had
    // finished first). Leave the overview whenever it shows.
    ASSERT_TRUE(waitLong([&] { return shellStarted(); })) << shellLog();
    const auto focused = [&] {
        return workspace.frontmostApplication() == RunningApplication{"org.example.Editor", "Editor"};
    };
    if (overviewActive(bus)) leaveOverview(bus);
    openWindow("org.example.Editor");
    // Each round gives the focus one waitUntil to arrive and, if it has not, closes an overview
    // that has appeared since the last look.
    for (int attempt = 0; attempt < 12 && !waitUntil(focused); ++attempt) {
        if (overviewActive(bus)) leaveOverview(bus);
    }
    // The message tells two cases apart: "none" means no front application at all, an empty text
    // one without an ID.
    ASSERT_TRUE(focused()) << "front: "
                           << workspace.frontmostApplication().value_or(RunningApplication{"none", ""}).bundleID.value_or("")
                           << shellLog() << "\n--- window.log ---\n" << readFile(root / "window.log");
    // The last window closing leaves no focus. (GNOME keeps later windows from taking the focus
    // without an activation token, so a second window is not brought in front here.)
    processes.back()->kill();
    ASSERT_TRUE(waitLong([&] { return !workspace.frontmostApplication().has_value(); })) << shellLog();
    // Observers must have been told of the loss as well, not only the stored state changed.
    EXPECT_EQ(activations.back(), std::nullopt);
}

} // namespace
