// The foreign-toplevel backend on a real compositor: a headless sway, run as an unprivileged user
// (sway refuses to run as root), with small windows of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>

#include "platform/linux/wayland/WlrootsWorkspace.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;
using kestrovane::testing::waitUntil;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The setpriv arguments in startSway() spell out the same number, and the two must agree, or sway
// could not use the directory handed over to it.
constexpr uid_t nobody = 65534;

class WlrootsWorkspaceTest : public ::testing::Test {
protected:
    // Stays empty until mkdtemp() has succeeded. googletest runs TearDown() after a skipped
    // SetUp() too, which is why the removal there checks it first.
    fs::path runtime;
    QProcess sway;
    std::vector<std::unique_ptr<QProcess>> windows;
    kestrovane::testing::TemporaryDirectory applications;

    void SetUp() override {
#ifndef KR_WAYLAND_WINDOW
        GTEST_SKIP() << "the test window program was not built (no wayland-protocols)";
#endif
        if (QStandardPaths::findExecutable("sway").isEmpty() || QStandardPaths::findExecutable("swaymsg").isEmpty()) {
            GTEST_SKIP() << "no sway to run a wlroots compositor on (scripts/install-deps installs it)";
        }
        if (::geteuid() == 0 && QStandardPaths::findExecutable("setpriv").isEmpty()) {
            GTEST_SKIP() << "running as root without setpriv: cannot start sway as an unprivileged user";
        }
        // mkdtemp() writes the generated name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/kr-sway-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime = pattern;
        std::ofstream(runtime / "config") << "# empty: no bars, no bindings\n";
        // mkdtemp() makes the directory accessible to its owner only. Sway runs as another user in
        // this case and could not read its configuration or create its sockets there.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(runtime.c_str(), nobody, nobody), 0);
            ASSERT_EQ(::chown((runtime / "config").c_str(), nobody, nobody), 0);
        }
        startSway();
        // An ASSERT or GTEST_SKIP inside startSway() returns from that function only, so its
        // outcome has to be checked here.
        if (HasFatalFailure() || IsSkipped()) return;
        // The German name differs from the plain one, so a test can tell whether the locale was
        // applied.
        applications.write("org.example.Editor.desktop", "[Desktop Entry]\nName=Editor\nName[de]=Bearbeiter\n");
    }

    void closeWindows() {
        for (const auto &window : windows) {
            window->kill();
            window->waitForFinished(5000);
        }
        windows.clear();
    }

    void TearDown() override {
        // Windows first, while their compositor still runs, then sway, and last the directory that
        // holds its sockets and log.
        closeWindows();
        stopSway();
        if (!runtime.empty()) fs::remove_all(runtime);
    }

    void startSway() {
        // For a restart: a socket file left by the previous sway would satisfy socketPath() before
        // the new one listens.
        for (const auto &entry : fs::directory_iterator(runtime)) {
            if (entry.path().filename().string().starts_with("wayland-")) fs::remove(entry.path());
        }
        // Starts out empty, not as a copy of the test's environment, so a DISPLAY or
        // WAYLAND_DISPLAY of the surrounding session does not reach sway.
        QProcessEnvironment environment;
        environment.insert("PATH", qEnvironmentVariable("PATH"));
        environment.insert("HOME", QString::fromStdString(runtime.string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        // No screen, graphics card or input device is needed: outputs are virtual, pixman renders
        // in software, and the absence of input devices is accepted.
        environment.insert("WLR_BACKENDS", "headless");
        environment.insert("WLR_RENDERER", "pixman");
        environment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        sway.setProcessEnvironment(environment);
        // Both streams share one file, and appending keeps them from overwriting each other and
        // keeps the first run's output after a restart.
        sway.setStandardOutputFile(QString::fromStdString((runtime / "sway.log").string()), QIODevice::Append);
        sway.setStandardErrorFile(QString::fromStdString((runtime / "sway.log").string()), QIODevice::Append);
        const QStringList swayArguments = {"sway", "-c", QString::fromStdString((runtime / "config").string())};
        if (::geteuid() == 0) {
            // setpriv replaces itself with sway after changing the user, so the QProcess keeps
            // following sway itself and terminate() reaches it. The program name is part of the
            // arguments here, while the other branch drops it with mid(1).
            sway.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--"} + swayArguments);
        } else {
            sway.start("sway", swayArguments.mid(1));
        }
        ASSERT_TRUE(sway.waitForStarted(5000));
        // Also ends when sway exits, so a failed start does not use up the whole waiting time.
        const bool ready = waitUntil([&] {
            return sway.state() != QProcess::Running || (!socketPath().empty() && !ipcPath().empty());
        });
        if (!ready || sway.state() != QProcess::Running) {
            std::ifstream log(runtime / "sway.log");
            std::string text((std::istreambuf_iterator<char>(log)), {});
            // Shows at most the last 2000 characters: a log of 5000 is cut from position 3000, one
            // of 1500 is shown whole.
            GTEST_SKIP() << "sway could not start headless here:\n" << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
        }
    }
    void stopSway() {
        // Makes a second call harmless, as well as one after a start that never happened.
        if (sway.state() == QProcess::NotRunning) return;
        sway.terminate();
        if (!sway.waitForFinished(5000)) {
            sway.kill();
            sway.waitForFinished(5000);
        }
    }

    std::string findInRuntime(const std::function<bool(const std::string &)> &matches) const {
        std::error_code error;
        // With the error_code a missing directory gives an empty range instead of an exception,
        // and the result is an empty string. The callers take that as "not there yet".
        for (const auto &entry : fs::directory_iterator(runtime, error)) {
            const std::string name = entry.path().filename().string();
            if (matches(name) && entry.is_socket()) return entry.path().string();
        }
        return {};
    }
    std::string socketPath() const {
        return findInRuntime([](const std::string &name) { return name.starts_with("wayland-") && !name.ends_with(".lock"); });
    }
    std::string ipcPath() const {
        return findInRuntime([](const std::string &name) { return name.starts_with("sway-ipc."); });
    }

    void openWindow(const QString &appID) {
        auto window = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // An absolute path is accepted here in place of a socket name.
        environment.insert("WAYLAND_DISPLAY", QString::fromStdString(socketPath()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        window->setProcessEnvironment(environment);
        window->setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef KR_WAYLAND_WINDOW
        // Guarded because the macro is the program's path; without it SetUp() has already skipped
        // the test.
        window->start(KR_WAYLAND_WINDOW, {appID, "window of " + appID});
#endif
        ASSERT_TRUE(window->waitForStarted(5000));
        windows.push_back(std::move(window));
    }
    void swaymsg(const QString &command) {
        QProcess message;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SWAYSOCK", QString::fromStdString(ipcPath()));
        message.setProcessEnvironment(environment);
        message.start("swaymsg", {command});
        ASSERT_TRUE(message.waitForFinished(5000));
        ASSERT_EQ(message.exitCode(), 0) << message.readAllStandardOutput().toStdString();
    }
    std::shared_ptr<DesktopEntries> entries() {
        // With this locale Name[de] is chosen, so the editor is called "Bearbeiter".
        return std::make_shared<DesktopEntries>(std::vector{applications.path()}, "de_DE.UTF-8");
    }
};

// sway's own IPC, subscribed to window focus events: the moment the compositor reports a focus.
class SwayFocusEvents {
public:
    std::vector<std::pair<std::string, Clock::time_point>> focuses;   // app id, when read

    explicit SwayFocusEvents(const std::string &path) {
        socket_.connectToServer(QString::fromStdString(path));
        socket_.waitForConnected(5000);
        // Connected before the subscription is sent, so no reply or event can arrive unseen.
        QObject::connect(&socket_, &QLocalSocket::readyRead, [this] { read(); });
        send(2, R"(["window"])");   // SUBSCRIBE
    }

    // Runs a sway command from this socket; returns when it was sent.
    Clock::time_point command(const QByteArray &text) {
        send(0, text);   // RUN_COMMAND
        // Taken after send() has flushed, so the measured time does not include waiting in the
        // socket's own buffer.
        return Clock::now();
    }

private:
    // A message is the 6 bytes "i3-ipc", the payload length and the type, 4 bytes each in the
    // host's byte order, and then the payload. The subscription's ["window"] has 10 bytes, which
    // makes 24 in all.
    void send(uint32_t type, const QByteArray &payload) {
        QByteArray message("i3-ipc");
        const uint32_t length = static_cast<uint32_t>(payload.size());
        message.append(reinterpret_cast<const char *>(&length), 4).append(reinterpret_cast<const char *>(&type), 4);
        socket_.write(message + payload);
        socket_.flush();
    }
    void read() {
        // Taken before any parsing, so the time spent on JSON does not count; messages that arrive
        // in one read share it.
        const auto now = Clock::now();
        buffer_ += socket_.readAll();
        // One read may bring several messages or only part of one. 14 is the size of the header,
        // without which the length is not known.
        while (buffer_.size() >= 14) {
            uint32_t length = 0, type = 0;
            std::memcpy(&length, buffer_.constData() + 6, 4);
            std::memcpy(&type, buffer_.constData() + 10, 4);
            // An incomplete message stays in the buffer until the next read. With a length of 10,
            // for example, nothing is taken out below 24 bytes.
            if (buffer_.size() < 14 + static_cast<qsizetype>(length)) return;
            const QJsonObject event = QJsonDocument::fromJson(buffer_.mid(14, length)).object();
            buffer_.remove(0, 14 + length);
            // The highest bit of the type marks events. Replies to the subscription and to
            // commands lack it and are dropped.
            if ((type & 0x80000000u) != 0 && event.value("change").toString() == "focus") {
                const QString appID = event.value("container").toObject().value("app_id").toString();
                focuses.emplace_back(appID.toStdString(), now);
            }
        }
    }
    QLocalSocket socket_;
    QByteArray buffer_;
};

// Turns the sequence into one line such as "org.example.Editor/Bearbeiter org.example.Viewer/-
// none ", so that a failed comparison shows the whole order at a glance.
std::string describe(const std::vector<std::optional<RunningApplication>> &activations) {
    std::string text;
    for (const auto &app : activations) {
        text += app ? app->bundleID.value_or("?") + "/" + app->localizedName.value_or("-") : std::string("none");
        text += ' ';
    }
    return text;
}

TEST_F(WlrootsWorkspaceTest, FollowsFocusAcrossWindowsInOrderWithTheirNames) {
    WlrootsWorkspace workspace(socketPath(), {}, entries());
    ASSERT_TRUE(workspace.isConnected());
    // Being connected is not enough: the windows can be followed only once the compositor's
    // toplevel support is known.
    ASSERT_TRUE(waitUntil([&] { return workspace.offersToplevels(); }));
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);   // nothing is open yet
    // Subscribed before the first window opens, so the list of focuses begins with the same window
    // as the activations.
    SwayFocusEvents compositor(ipcPath());

    std::vector<std::optional<RunningApplication>> activations;
    std::vector<Clock::time_point> arrivals;
    auto subscription = workspace.observeActivation([&](const auto &app) {
        // Both lists grow together, so arrivals[i] is the time of activations[i].
        arrivals.push_back(Clock::now());
        activations.push_back(app);
    });
    const RunningApplication editor{"org.example.Editor", "Bearbeiter"};
    const RunningApplication viewer{"org.example.Viewer", std::nullopt};

    openWindow("org.example.Editor");
    // Waiting for each activation before the next window opens fixes the order editor, viewer.
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 1; }));
    openWindow("org.example.Viewer");
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 2; }));
    // From sending a focus command to the activation: an upper bound of the delay after the
    // compositor reports the focus, with the compositor's own work included.
    std::vector<double> roundTrips;
    // The viewer opened last and has the focus, so the editor comes first; focusing the window
    // already in front would bring no activation to wait for.
    for (const char *command : {"[app_id=org.example.Editor] focus", "[app_id=org.example.Viewer] focus"}) {
        const size_t before = activations.size();
        const Clock::time_point sent = compositor.command(command);
        ASSERT_TRUE(waitUntil([&] { return activations.size() == before + 1; }));
        roundTrips.push_back(std::chrono::duration<double, std::milli>(arrivals.back() - sent).count());
    }
    // Closing the window in front hands the focus back to the other one.
    windows.back()->kill();
    ASSERT_TRUE(waitUntil([&] { return activations.size() >= 5; })) << describe(activations);
    // The last window closing leaves nothing in front.
    windows.front()->kill();
    ASSERT_TRUE(waitUntil([&] { return activations.size() >= 6 && !activations.back().has_value(); }))
        << describe(activations);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    // Two activations from opening, two from the commands, and two from closing: the editor again,
    // then none.
    EXPECT_EQ(describe(activations), describe({editor, viewer, editor, viewer, editor, std::nullopt}));
    // Removes the final "none", since the loop below reads bundleID from each entry. arrivals
    // keeps its extra time, which no index reaches.
    activations.pop_back();

    // How long after sway reported each focus on its own IPC the activation reached us.
    ASSERT_TRUE(waitUntil([&] { return compositor.focuses.size() >= 5; }));
    // Negative when our activation was handled before sway's IPC message.
    std::vector<double> delays;
    // Walks both lists in step. Focus events for another application are passed over, and a
    // matched one is used up by the last ++f, so it cannot be paired twice. If sway reported
    // editor, editor, viewer for the activations editor, viewer, the second editor would be
    // skipped.
    for (size_t i = 0, f = 0; i < activations.size() && f < compositor.focuses.size(); ++i) {
        while (f < compositor.focuses.size() && compositor.focuses[f].first != activations[i]->bundleID) ++f;
        if (f == compositor.focuses.size()) break;
        const auto delay = arrivals[i] - compositor.focuses[f].second;
        delays.push_back(std::chrono::duration<double, std::milli>(delay).count());
        ++f;
    }
    ASSERT_FALSE(delays.empty());
    // Sorted so that the middle element is the median: with five delays it is index 2, the third
    // smallest.
    std::ranges::sort(delays);
    std::printf("activation after the compositor's focus event: min %.3f ms, median %.3f ms, max %.3f ms over %zu\n",
                delays.front(), delays[delays.size() / 2], delays.back(), delays.size());
    std::printf("activation after sending the focus command: %.3f ms, %.3f ms\n", roundTrips[0], roundTrips[1]);
    // The median, not the maximum: on a loaded host one preemption of this process between the
    // two sockets' reads can take longer than the bound, while a backend that polls or waits for a
    // later round delays every activation.
    EXPECT_LE(delays[delays.size() / 2], 5.0);
}

TEST_F(WlrootsWorkspaceTest, FollowsARestartedCompositor) {
    WlrootsWorkspace workspace(socketPath(), {}, entries(), std::chrono::milliseconds(50));
    std::vector<std::optional<RunningApplication>> activations;
    auto subscription = workspace.observeActivation([&](const auto &app) { activations.push_back(app); });
    openWindow("org.example.Editor");
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 1; }));

    // Windows and sway are stopped one after the other, as in TearDown(), but the runtime
    // directory stays for the second start.
    closeWindows();
    stopSway();
    ASSERT_TRUE(waitUntil([&] { return !workspace.isConnected(); }));
    // The last known application must not outlive the connection.
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    startSway();
    // The restart can skip or fail like the first start, and that ends only startSway() itself.
    if (HasFatalFailure() || IsSkipped()) return;
    // The workspace got the socket path once, at construction, and is not told of the restart; it
    // has to find the new compositor by itself.
    ASSERT_TRUE(waitUntil([&] { return workspace.offersToplevels(); }));
    // Closing the editor and losing the compositor may have added entries; the count for the
    // viewer starts from zero.
    activations.clear();
    openWindow("org.example.Viewer");
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 1; }));
    // No desktop entry was written for the viewer, so it is known by its id alone.
    EXPECT_EQ(activations[0], (RunningApplication{"org.example.Viewer", std::nullopt}));
}

TEST(WlrootsWorkspaceNoCompositorTest, WithoutACompositorTheFrontApplicationIsUnknown) {
    WlrootsWorkspace workspace("/nonexistent/kestrovane/wayland-9");
    EXPECT_FALSE(workspace.isConnected());
    // The same answer as with no window open; isConnected() is what tells the two cases apart.
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

} // namespace
