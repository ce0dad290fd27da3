// The input engine through a private message bus on which this test plays the IBus daemon.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

#include "platform/linux/dbus/FcitxInputSources.h"
#include "platform/linux/dbus/IBusInputSources.h"
#include "support/QtEventLoop.h"
#include "support/PrivateBusTest.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;
namespace fs = std::filesystem;
using kestrovane::testing::waitUntil;

namespace {

// The file name joins machine ID, host and display number. An empty host becomes unix and the
// screen suffix is dropped, so :1.0 gives unix-1. DISPLAY wins over the Wayland name, which is
// used only when DISPLAY is empty. Without a machine ID or any display there is no file, and a
// Wayland name with path separators is refused because it would lead out of the bus folder.
TEST(IBusAddressTest, AddressFileFollowsTheDisplay) {
    EXPECT_EQ(ibusAddressFile("/home/u/.config", "abc", ":0", ""), "/home/u/.config/ibus/bus/abc-unix-0");
    EXPECT_EQ(ibusAddressFile("/home/u/.config", "abc", ":1.0", "wayland-0"), "/home/u/.config/ibus/bus/abc-unix-1");
    EXPECT_EQ(ibusAddressFile("/c", "abc", "remote:2", ""), "/c/ibus/bus/abc-remote-2");
    EXPECT_EQ(ibusAddressFile("/c", "abc", "", "wayland-0"), "/c/ibus/bus/abc-unix-wayland-0");
    EXPECT_EQ(ibusAddressFile("/c", "abc", "", ""), std::nullopt);
    EXPECT_EQ(ibusAddressFile("/c", "", ":0", ""), std::nullopt);
    EXPECT_EQ(ibusAddressFile("/c", "abc", "", "../../etc/x"), std::nullopt);
}

TEST(IBusAddressTest, AddressLineIsRead) {
    // The value runs from the first equals sign to the end of the line, so the equals signs inside
    // the address stay part of it.
    EXPECT_EQ(ibusAddressFromFile("# comment\nIBUS_ADDRESS=unix:abstract=/tmp/dbus-x,guid=1\nIBUS_DAEMON_PID=7\n"),
              "unix:abstract=/tmp/dbus-x,guid=1");
    EXPECT_EQ(ibusAddressFromFile("IBUS_DAEMON_PID=7\n"), std::nullopt);
    // An empty value counts as no address.
    EXPECT_EQ(ibusAddressFromFile("IBUS_ADDRESS=\n"), std::nullopt);
}

// Sets environment variables (none: unsets) while it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char *, std::optional<std::string>>> values) {
        for (const auto &[name, value] : values) {
            const char *old = std::getenv(name);
            // The old value is copied into a string before the variable is changed, because setenv
            // and unsetenv may invalidate the pointer from getenv. A variable that was unset is
            // saved as nullopt.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto &[name, value] : saved_) {
            // A variable that was unset before is unset again, not left behind as an empty string.
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(IBusAddressTest, OnlyARegularAddressFileIsRead) {
    kestrovane::testing::TemporaryDirectory config;
    // IBUS_ADDRESS is cleared so that the lookup has to go through the file. Display :7 without
    // Wayland fixes the name ending in unix-7 that is used below.
    ScopedEnvironment environment{{"IBUS_ADDRESS", std::nullopt},
                                  {"XDG_CONFIG_HOME", config.path().string()},
                                  {"DISPLAY", ":7"},
                                  {"WAYLAND_DISPLAY", std::nullopt}};
    std::string machineID;
    std::ifstream("/etc/machine-id") >> machineID;
    // Reading from a file that could not be opened leaves the string empty, so the second place is
    // tried only when the first gave nothing.
    if (machineID.empty()) std::ifstream("/var/lib/dbus/machine-id") >> machineID;
    // The expected file name contains the machine ID and cannot be formed without it.
    if (machineID.empty()) GTEST_SKIP() << "no machine ID";
    const fs::path folder = config / "ibus/bus";
    fs::create_directories(folder);
    const fs::path file = folder / (machineID + "-unix-7");

    // A FIFO is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(ibusSessionAddress(), std::nullopt);
    // The FIFO has to go first: opening it for writing would block until a reader came.
    fs::remove(file);
    // The temporary stream closes at the end of the statement, so the line is on disk before the
    // lookup reads it.
    std::ofstream(file) << "IBUS_ADDRESS=unix:path=/run/ibus\n";
    EXPECT_EQ(ibusSessionAddress(), "unix:path=/run/ibus");
}

// Answers every Get, whichever property is asked for, with an engine description whose third field
// is the engine name. The reply is built from the field at the time of the call.
class FakeIBus final : public QDBusVirtualObject {
public:
    QString engine = QStringLiteral("libpinyin");
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.member() != QLatin1String("Get")) return false;
        QDBusArgument description;
        // The begin and end calls make the four values one D-Bus structure; without them they
        // would be separate values.
        description.beginStructure();
        description << QStringLiteral("IBusEngineDesc") << QVariantMap{{"x", 1}} << engine
                    << QStringLiteral("Pinyin");
        description.endStructure();
        // A property is returned as a D-Bus variant, so the structure is wrapped in a
        // QDBusVariant, and that in the QVariant createReply takes.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(description)))));
        return true;
    }
};

class IBusInputSourcesTest : public kestrovane::testing::PrivateBusTest {
protected:
    IBusInputSourcesTest() : PrivateBusTest({"kr-ibus", "kr-sources"}) {}
};

TEST_F(IBusInputSourcesTest, ReadsTheGlobalEngineAndFollowsItsSwitches) {
    QDBusConnection ibusBus = QDBusConnection::connectToBus(address, "kr-ibus");
    FakeIBus ibus;
    ASSERT_TRUE(ibusBus.registerVirtualObject("/org/freedesktop/IBus", &ibus));
    ASSERT_TRUE(ibusBus.registerService("org.freedesktop.IBus"));

    IBusInputSources sources(QDBusConnection::connectToBus(address, "kr-sources"));
    ASSERT_TRUE(sources.isListening());
    int changes = 0;
    auto subscription = sources.observeChanges([&] { ++changes; });
    // The first change comes from the answer to Get, before any signal was sent.
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(sources.currentInputMethod(), "libpinyin");

    // Sends only the signal and leaves the fake's own engine at libpinyin, so the new name must be
    // taken from the signal's argument; asking again would bring back the old one.
    auto announce = [&](const QString &engine) {
        QDBusMessage signal =
            QDBusMessage::createSignal("/org/freedesktop/IBus", "org.freedesktop.IBus", "GlobalEngineChanged");
        signal << engine;
        ibusBus.send(signal);
    };
    announce("xkb:us::eng");
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }));
    EXPECT_EQ(sources.currentInputMethod(), "xkb:us::eng");
    announce("xkb:us::eng");
    // Sent right behind the repeated name, and signals from one sender arrive in order. Had the
    // repeat counted as the third change, the engine would still be set when the wait ended. An
    // empty name means no input method.
    announce("");
    ASSERT_TRUE(waitUntil([&] { return changes == 3; }));
    EXPECT_EQ(sources.currentInputMethod(), std::nullopt);
}

// With nobody owning the service, the failed read leaves the starting value alone and reports no
// change.
TEST_F(IBusInputSourcesTest, WithoutTheDaemonThereIsNoInputMethod) {
    IBusInputSources sources(QDBusConnection::connectToBus(address, "kr-sources"));
    int changes = 0;
    auto subscription = sources.observeChanges([&] { ++changes; });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    waitUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(sources.currentInputMethod(), std::nullopt);
    EXPECT_EQ(changes, 0);
}

} // namespace

namespace {

// Sets an environment variable for the test's duration.
class ScopedEnv {
public:
    // The members are initialised before the body runs, so they hold the state from before the
    // change. had_ is kept apart because qgetenv gives an empty array both for an unset variable
    // and for an empty one.
    ScopedEnv(const char *name, const char *value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        if (value != nullptr) qputenv(name, value);
        else qunsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char *name_;
    QByteArray old_;
    bool had_;
};

TEST(DesktopInputSourcesTest, WithoutAnyFrameworkThereIsNoInputMethod) {
    // All three ways to a framework are closed: the session bus cannot be reached, no IBus address
    // is given, and the configuration folder does not exist.
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrovane-test/bus");
    ScopedEnv ibus("IBUS_ADDRESS", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", "/nonexistent/kestrovane-test");
    // Qt keeps one session bus connection per process. If it is already open, the changed address
    // has no effect and the test would meet a real desktop.
    if (QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "a session bus was already connected in this process";
    }
    auto sources = desktopInputSources();
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(sources->currentInputMethod(), std::nullopt);
    // Callers get a subscription to hold even when there is nothing to observe.
    EXPECT_NE(sources->observeChanges([] {}), nullptr);
}

} // namespace
