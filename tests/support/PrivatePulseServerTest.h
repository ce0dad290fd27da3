#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/FakeScheduler.h"
#include "support/QtEventLoop.h"

namespace kestrovane::testing {

// A fixture that runs a private pulse server (PulseAudio with anonymous access, no hardware)
// at `address`, so the pulse backends can be tested against a real server, also one that
// restarts. Results reach the main thread only through `scheduler`. Header-only: only Qt tests
// use it.
class PrivatePulseServerTest : public ::testing::Test {
protected:
    std::filesystem::path folder;
    std::filesystem::path socket;   // the server's socket: folder/pulse/native
    std::string address;            // "unix:" + socket
    QProcess server;
    FakeClock clock;
    FakeScheduler scheduler{clock};

    void SetUp() override {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty())
            GTEST_SKIP() << "no pulseaudio and pactl to run a private pulse server with";
        // Short: the socket path must fit a sockaddr_un.
        char pattern[] = "/tmp/kr-pulse-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        std::filesystem::create_directory(folder / "pulse");
        ::chmod((folder / "pulse").c_str(), 0700);
        socket = folder / "pulse" / "native";
        address = "unix:" + socket.string();
    }

    void TearDown() override {
        stopServer();
        if (environmentChanged_) {
            restore("XDG_RUNTIME_DIR", runtimeDirectory_);
            restore("PULSE_SERVER", pulseServer_);
        }
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // Starts the server with the modules given (e.g. "module-null-sink sink_name=one") and waits
    // until it answers. As root PulseAudio warns but runs as a per-user server all the same.
    void startServer(const QStringList &modules) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder.string()));
        environment.insert("HOME", QString::fromStdString(folder.string()));
        server.setProcessEnvironment(environment);
        server.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false", "--system=false",
                              "-L",
                              QString::fromStdString("module-native-protocol-unix auth-anonymous=1 socket=" +
                                                     socket.string())};
        for (const QString &module : modules) arguments << "-L" << module;
        server.start("pulseaudio", arguments);
        ASSERT_TRUE(server.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return pactl({"info"}); }))
            << "the pulse server did not come up: " << server.readAll().toStdString();
    }

    void stopServer() {
        if (server.state() == QProcess::NotRunning) return;
        server.kill();
        server.waitForFinished(5000);
    }

    // Makes this process find the private server where it looks for the user's own.
    void useAsDefaultServer() {
        environmentChanged_ = true;
        runtimeDirectory_ = current("XDG_RUNTIME_DIR");
        pulseServer_ = current("PULSE_SERVER");
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        ::unsetenv("PULSE_SERVER");
    }

    bool pactl(const QStringList &arguments) { return pactlOutput(arguments).has_value(); }
    // What pactl printed, or none when it failed.
    std::optional<QString> pactlOutput(const QStringList &arguments) {
        QProcess tool;
        tool.start("pactl", QStringList{"-s", QString::fromStdString(address)} + arguments);
        if (!tool.waitForFinished(5000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    // Runs posted results until `done` holds, at most 5 s.
    bool settle(const std::function<bool()> &done) {
        return waitUntil([&] {
            scheduler.runPosted();
            return done();
        });
    }
    // Lets whatever is on its way arrive, to check that nothing more does.
    void idle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        settle([&] { return std::chrono::steady_clock::now() > until; });
    }
    // Fires the earliest timer (a reconnection attempt), moving the fake clock to it.
    void fireNextTimer() {
        if (auto deadline = scheduler.nextDeadline()) scheduler.advance(*deadline - clock.uptime());
    }

private:
    // The environment is the process's: put back what the test changed.
    static std::optional<std::string> current(const char *name) {
        const char *value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char *name, const std::optional<std::string> &value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    bool environmentChanged_ = false;
    std::optional<std::string> runtimeDirectory_;
    std::optional<std::string> pulseServer_;
};

// A socket that takes connections (the kernel queues them) but never reads or answers: a hung
// server.
class SilentServer {
public:
    explicit SilentServer(const std::filesystem::path &path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        path.native().copy(name.sun_path, sizeof(name.sun_path) - 1);
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&name), sizeof(name)) == 0 &&
                     ::listen(fd_, 64) == 0;
    }
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    bool isListening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

} // namespace kestrovane::testing
