// Sleep and wake through a private message bus on which this test plays systemd-logind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

#include "platform/linux/dbus/LogindSleepNotifier.h"
#include "support/QtEventLoop.h"
#include "support/PrivateBusTest.h"

using namespace kestrovane::platform;
namespace fs = std::filesystem;

using kestrovane::testing::waitUntil;

namespace {

// Answers Inhibit with the write end of a pipe; the read end sees end-of-file once every copy
// handed out is closed, which is how logind learns that the inhibitor was released.
class FakeLogind final : public QDBusVirtualObject {
public:
    // One list of arguments per Inhibit call, as text. The tests read index 0, what is inhibited,
    // and index 3, the mode.
    std::vector<QStringList> inhibitCalls;
    // Belongs to this object and is -1 until the first Inhibit call.
    int readEnd = -1;

    ~FakeLogind() override {
        if (readEnd >= 0) ::close(readEnd);
    }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.member() != QLatin1String("Inhibit")) return false;
        QStringList arguments;
        for (const QVariant &argument : message.arguments()) arguments << argument.toString();
        inhibitCalls.push_back(arguments);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        // A new inhibitor replaces the pipe of the one before, so released() speaks of the latest
        // only.
        if (readEnd >= 0) ::close(readEnd);
        readEnd = fds[0];
        // QDBusUnixFileDescriptor duplicates the descriptor, so the fake must close its own write
        // end afterwards. Left open, it would keep the pipe alive and released() could never
        // become true.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
        ::close(fds[1]);
        return true;
    }
    bool released() const {
        // With a timeout of 0 poll only looks and does not wait. POLLHUP is reported once no write
        // end is open; before any Inhibit call the answer is false.
        pollfd p{readEnd, POLLIN, 0};
        return readEnd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
};

// Separate connection names keep the fake logind and the notifier from sharing one connection, as
// two real processes would not.
class LogindSleepNotifierTest : public kestrovane::testing::PrivateBusTest {
protected:
    LogindSleepNotifierTest() : PrivateBusTest({"kr-logind", "kr-notifier"}) {}
};

TEST_F(LogindSleepNotifierTest, HoldsADelayInhibitorUntilTheObserversHaveRun) {
    QDBusConnection logindBus = QDBusConnection::connectToBus(address, "kr-logind");
    ASSERT_TRUE(logindBus.isConnected());
    FakeLogind logind;
    ASSERT_TRUE(logindBus.registerVirtualObject("/org/freedesktop/login1", &logind));
    ASSERT_TRUE(logindBus.registerService("org.freedesktop.login1"));

    LogindSleepNotifier notifier(QDBusConnection::connectToBus(address, "kr-notifier"));
    ASSERT_TRUE(notifier.isListening());
    // The descriptor arrives with the reply to Inhibit, so it is waited for and not expected right
    // after construction.
    ASSERT_TRUE(waitUntil([&] { return notifier.holdsInhibitor(); }));
    ASSERT_EQ(logind.inhibitCalls.size(), 1u);
    EXPECT_EQ(logind.inhibitCalls[0][0], "sleep");
    EXPECT_EQ(logind.inhibitCalls[0][3], "delay");

    std::vector<SleepNotifier::Event> events;
    bool heldDuringTearDown = false;
    auto subscription = notifier.subscribe([&](SleepNotifier::Event event) {
        events.push_back(event);
        // Looked at from inside the observer: the pipe must still be open here, which shows that
        // the inhibitor is let go only after the observers have returned.
        if (event == SleepNotifier::Event::willSleep) heldDuringTearDown = !logind.released();
    });
    auto prepareForSleep = [&](bool start) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1",
                                                         "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << start;
        logindBus.send(signal);
    };

    prepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0], SleepNotifier::Event::willSleep);
    EXPECT_TRUE(heldDuringTearDown);
    // The release follows the observers' run, so it may come slightly after the event was seen.
    EXPECT_TRUE(waitUntil([&] { return logind.released(); }));
    EXPECT_FALSE(notifier.holdsInhibitor());

    prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1], SleepNotifier::Event::didWake);
    // Waking takes a fresh inhibitor for the next sleep, hence the second Inhibit call checked
    // below.
    EXPECT_TRUE(waitUntil([&] { return notifier.holdsInhibitor(); }));
    EXPECT_EQ(logind.inhibitCalls.size(), 2u);

    // An observer that unsubscribed hears nothing more.
    subscription.reset();
    prepareForSleep(true);
    // The inhibitor is released even with no observer left. Because observers run before the
    // release, any call to the old one would already have been counted by now.
    EXPECT_TRUE(waitUntil([&] { return logind.released(); }));
    EXPECT_EQ(events.size(), 2u);
}

// A connection that failed is accepted by the constructor and simply leaves the notifier idle.
TEST(LogindSleepNotifierWithoutBusTest, ReportsNothing) {
    LogindSleepNotifier notifier(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "kr-none"));
    EXPECT_FALSE(notifier.isListening());
    EXPECT_FALSE(notifier.holdsInhibitor());
    // Qt keeps named connections in a list for the whole process, and this test has no fixture, so
    // it removes the name itself.
    QDBusConnection::disconnectFromBus("kr-none");
}

} // namespace
