// The desktop's trays as they come and go: an XEmbed tray on a private X server, and a
// StatusNotifierItem watcher on a private bus that the test plays.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include "platform/linux/tray/DesktopTrayHosts.h"
#include "support/FakeXEmbedTray.h"
#include "support/PrivateBusTest.h"
#include "support/QtEventLoop.h"
#include "support/XvfbServer.h"

using namespace kestrovane::platform;
using kestrovane::testing::waitUntil;

namespace {

TEST(DesktopTrayHostsTest, FollowsAnXEmbedTrayThatStartsLaterStopsAndComesBack) {
    if (!kestrovane::testing::XvfbServer::installed()) GTEST_SKIP() << "no Xvfb to run an X server on";
    // Declared before the hosts object, so the X server is still running when that one is
    // destroyed.
    kestrovane::testing::XvfbServer server;
    ASSERT_TRUE(server.start());
    // No connection was opened under this name, so the QDBusConnection is a disconnected one and
    // only the X side can report a tray.
    DesktopTrayHosts hosts(server.display(), QDBusConnection(QStringLiteral("kr-no-bus")));
    int changes = 0;
    auto subscription = hosts.observeChanges([&] { ++changes; });
    // Until the state is settled, "no tray" may only mean that the search has not finished.
    ASSERT_TRUE(waitUntil([&] { return hosts.state().settled; }));
    EXPECT_FALSE(hosts.state().any());

    kestrovane::testing::FakeXEmbedTray tray;
    ASSERT_TRUE(tray.start(server.display(), 0xeeeeec));
    // Waits for the colour as well as the tray, so the comparison below does not depend on both
    // arriving together.
    ASSERT_TRUE(waitUntil([&] { return hosts.state().xembed && hosts.state().xembedForeground; }));
    EXPECT_EQ(hosts.state().xembedForeground, 0xeeeeecu);
    EXPECT_FALSE(hosts.state().statusNotifier);
    EXPECT_GT(changes, 0);

    tray.stop();
    ASSERT_TRUE(waitUntil([&] { return !hosts.state().xembed; }));
    // The colour goes with its tray, so a later tray without colours cannot inherit it.
    EXPECT_EQ(hosts.state().xembedForeground, std::nullopt);

    // A tray without colours of its own.
    kestrovane::testing::FakeXEmbedTray plain;
    ASSERT_TRUE(plain.start(server.display()));
    ASSERT_TRUE(waitUntil([&] { return hosts.state().xembed; }));
    EXPECT_EQ(hosts.state().xembedForeground, std::nullopt);
}

TEST(DesktopTrayHostsTest, AnXEmbedTrayRunningBeforehandIsFound) {
    if (!kestrovane::testing::XvfbServer::installed()) GTEST_SKIP() << "no Xvfb to run an X server on";
    kestrovane::testing::XvfbServer server;
    ASSERT_TRUE(server.start());
    kestrovane::testing::FakeXEmbedTray tray;
    ASSERT_TRUE(tray.start(server.display()));
    // Created after the tray started, so no start can be observed; the tray has to be part of the
    // first settled state.
    DesktopTrayHosts hosts(server.display(), QDBusConnection(QStringLiteral("kr-no-bus")));
    ASSERT_TRUE(waitUntil([&] { return hosts.state().settled; }));
    EXPECT_TRUE(hosts.state().xembed);
}

TEST(DesktopTrayHostsTest, NoDisplayAndNoBusIsNoTray) {
    DesktopTrayHosts hosts(std::string(":99999"), QDBusConnection(QStringLiteral("kr-no-bus")));
    // Both sides fail here, and the state must settle all the same, or a caller waiting for it
    // would wait forever.
    ASSERT_TRUE(waitUntil([&] { return hosts.state().settled; }));
    EXPECT_FALSE(hosts.state().any());
}

// The StatusNotifierWatcher's property, as the panel that runs it answers.
class FakeWatcher final : public QDBusVirtualObject {
public:
    bool hostRegistered = false;
    int reads = 0;
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        // Properties.Get takes the interface and then the property, so the name is argument 1.
        // value(1) gives an empty QVariant when there are fewer arguments.
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            message.member() == QLatin1String("Get") &&
            message.arguments().value(1).toString() == QLatin1String("IsStatusNotifierHostRegistered")) {
            // Counted before the reply is sent, so a positive count does not mean that the reply
            // has arrived.
            ++reads;
            // Get returns a D-Bus variant, hence the QDBusVariant around the bool.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(hostRegistered))));
            return true;
        }
        return false;
    }
};

class StatusNotifierHostsTest : public kestrovane::testing::PrivateBusTest {
protected:
    StatusNotifierHostsTest() : PrivateBusTest({"kr-tray-hosts", "kr-panel", "kr-panel-again"}) {}
};

TEST_F(StatusNotifierHostsTest, FollowsTheWatcherAndItsHosts) {
    // Without a display only the bus side is followed, so xembed stays false throughout.
    DesktopTrayHosts hosts(std::nullopt, QDBusConnection::connectToBus(address, "kr-tray-hosts"));
    ASSERT_TRUE(waitUntil([&] { return hosts.state().settled; }));
    EXPECT_FALSE(hosts.state().any());

    // A panel starts its watcher first and its host a moment later.
    FakeWatcher watcher;
    {
        // The block ends this handle's life. disconnectFromBus() below only drops the name, and
        // the connection closes once no handle refers to it.
        QDBusConnection panel = QDBusConnection::connectToBus(address, "kr-panel");
        // The object comes before the service name: whoever sees the name appear can read the
        // property at once.
        ASSERT_TRUE(panel.registerVirtualObject(DesktopTrayHosts::watcherPath, &watcher));
        ASSERT_TRUE(panel.registerService(DesktopTrayHosts::watcherService));
        ASSERT_TRUE(waitUntil([&] { return watcher.reads > 0; }));
        // Gives the reply to the counted read a chance to be handled before the check that a
        // watcher without a host is no tray.
        QCoreApplication::processEvents();
        EXPECT_FALSE(hosts.state().statusNotifier);
        // Set before the signal goes out, so a read prompted by the signal already finds true.
        watcher.hostRegistered = true;
        panel.send(QDBusMessage::createSignal(DesktopTrayHosts::watcherPath, DesktopTrayHosts::watcherInterface,
                                              "StatusNotifierHostRegistered"));
        ASSERT_TRUE(waitUntil([&] { return hosts.state().statusNotifier; }));
        EXPECT_FALSE(hosts.state().xembed);
    }

    // The panel ends, and starts again with its host ready.
    QDBusConnection::disconnectFromBus("kr-panel");
    ASSERT_TRUE(waitUntil([&] { return !hosts.state().statusNotifier; }));
    QDBusConnection again = QDBusConnection::connectToBus(address, "kr-panel-again");
    ASSERT_TRUE(again.registerVirtualObject(DesktopTrayHosts::watcherPath, &watcher));
    ASSERT_TRUE(again.registerService(DesktopTrayHosts::watcherService));
    // No signal is sent this time. hostRegistered is still true from before, so the host is found
    // by reading the property.
    ASSERT_TRUE(waitUntil([&] { return hosts.state().statusNotifier; }));
}

} // namespace
