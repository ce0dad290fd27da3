// The reduce-motion setting through a private message bus on which this test plays the desktop
// portal: the first read, announced changes, both desktops' keys, and a portal started again.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include "platform/linux/dbus/PortalMotionPreference.h"
#include "support/PrivateBusTest.h"
#include "support/QtEventLoop.h"

using namespace kestrovane::platform;
using kestrovane::testing::waitUntil;

namespace {

using Settings = QMap<QString, QVariantMap>;

// Holds the settings by namespace and key. A test can change them silently by writing to the map,
// or with a signal through announce.
class FakePortal final : public QDBusVirtualObject {
public:
    Settings settings;
    // Counts ReadAll calls, which shows when the settings were read afresh and not merely updated
    // by a signal.
    int reads = 0;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() != QLatin1String(PortalMotionPreference::interface) ||
            message.member() != QLatin1String("ReadAll"))
            return false;
        ++reads;
        Settings asked;
        // Only namespaces that were asked for and exist are returned; an unknown one is left out,
        // not sent as an empty map. A call without arguments gives an empty list and so an empty
        // reply.
        for (const QString &nameSpace : message.arguments().value(0).toStringList()) {
            if (settings.contains(nameSpace)) asked.insert(nameSpace, settings.value(nameSpace));
        }
        connection.send(message.createReply(QVariant::fromValue(asked)));
        return true;
    }
    void announce(const QDBusConnection &connection, const QString &nameSpace, const QString &key, const QVariant &value) {
        // The value is stored as well as announced, so a later ReadAll agrees with the signal.
        settings[nameSpace][key] = value;
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(PortalMotionPreference::path),
                                                         QLatin1String(PortalMotionPreference::interface),
                                                         QStringLiteral("SettingChanged"));
        // The QDBusVariant makes the value travel as a D-Bus variant, whatever its type; sent
        // bare, the signal's signature would change with each value.
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        connection.send(signal);
    }
};

class PortalMotionPreferenceTest : public kestrovane::testing::PrivateBusTest {
protected:
    // Qt can put the nested map into a message only after its type is registered, so this is done
    // before the fake can send a reply.
    PortalMotionPreferenceTest() : PrivateBusTest({"kr-portal", "kr-motion"}) { qDBusRegisterMetaType<Settings>(); }
};

TEST_F(PortalMotionPreferenceTest, FollowsGnomeAndKdeAnimationSettings) {
    QDBusConnection portalBus = QDBusConnection::connectToBus(address, "kr-portal");
    FakePortal portal;
    // Animations switched off means motion is reduced. The theme beside it is there to show that
    // other keys are ignored.
    portal.settings["org.gnome.desktop.interface"]["enable-animations"] = false;
    portal.settings["org.gnome.desktop.interface"]["gtk-theme"] = QStringLiteral("Adwaita");
    ASSERT_TRUE(portalBus.registerVirtualObject(PortalMotionPreference::path, &portal));
    ASSERT_TRUE(portalBus.registerService(PortalMotionPreference::service));

    PortalMotionPreference motion(QDBusConnection::connectToBus(address, "kr-motion"));
    int changes = 0;
    auto subscription = motion.observeChanges([&] { ++changes; });
    EXPECT_FALSE(motion.reducesMotion());   // nothing waited for: the answer comes later
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    // The setting was off from the start, so the first answer turns the initial false into true
    // and counts as a change.
    EXPECT_TRUE(motion.reducesMotion());

    // Another key changing, or the same value again, is no change.
    portal.announce(portalBus, "org.gnome.desktop.interface", "gtk-theme", QStringLiteral("Adwaita-dark"));
    portal.announce(portalBus, "org.gnome.desktop.interface", "enable-animations", false);
    // Only this third signal changes anything. Signals arrive in order, so if one of the two
    // before it had counted, motion would still be reduced when the count reached 2.
    portal.announce(portalBus, "org.gnome.desktop.interface", "enable-animations", true);
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }));
    EXPECT_FALSE(motion.reducesMotion());

    // KDE's instant animations, sent as text.
    portal.announce(portalBus, "org.kde.kdeglobals.KDE", "AnimationDurationFactor", QStringLiteral("0"));
    // GNOME's key still allows animations here, so KDE's factor of 0 is enough by itself to reduce
    // motion.
    ASSERT_TRUE(waitUntil([&] { return changes == 3; }));
    EXPECT_TRUE(motion.reducesMotion());
    portal.announce(portalBus, "org.kde.kdeglobals.KDE", "AnimationDurationFactor", QStringLiteral("0.5"));
    // A factor of 0.5 shortens animations but does not switch them off, so motion is no longer
    // reduced.
    ASSERT_TRUE(waitUntil([&] { return changes == 4; }));
    EXPECT_FALSE(motion.reducesMotion());

    // A portal started again is read again: a setting changed while it was away shows.
    portalBus.unregisterService(PortalMotionPreference::service);
    // Written straight into the map without a signal, so only a new ReadAll can reveal it.
    portal.settings["org.gnome.desktop.interface"]["enable-animations"] = false;
    const int readsBefore = portal.reads;
    ASSERT_TRUE(portalBus.registerService(PortalMotionPreference::service));
    // The name coming back on the bus is what sets off the new read, and the changed value reaches
    // observers like any other change.
    ASSERT_TRUE(waitUntil([&] { return changes == 5; }));
    EXPECT_GT(portal.reads, readsBefore);
    EXPECT_TRUE(motion.reducesMotion());
}

// The first half has no portal on the bus, the second has one whose values are of the wrong kind.
// Both must end at the default, motion not reduced.
TEST_F(PortalMotionPreferenceTest, WithoutAPortalOrWithOddValuesMotionIsNotReduced) {
    {
        PortalMotionPreference motion(QDBusConnection::connectToBus(address, "kr-motion"));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        waitUntil([&] { return std::chrono::steady_clock::now() > until; });
        EXPECT_FALSE(motion.reducesMotion());
    }
    // connectToBus returns the existing connection when the name is in use, so the name is freed
    // for a new one below. The inner block has already destroyed the object that used it.
    QDBusConnection::disconnectFromBus("kr-motion");

    QDBusConnection portalBus = QDBusConnection::connectToBus(address, "kr-portal");
    FakePortal portal;
    // Text where a boolean is expected must not be read as false, which would reduce motion.
    portal.settings["org.gnome.desktop.interface"]["enable-animations"] = QStringLiteral("no");
    // Text that is not a number must not be taken for 0, the factor that means no animations.
    portal.settings["org.kde.kdeglobals.KDE"]["AnimationDurationFactor"] = QStringLiteral("fast");
    ASSERT_TRUE(portalBus.registerVirtualObject(PortalMotionPreference::path, &portal));
    ASSERT_TRUE(portalBus.registerService(PortalMotionPreference::service));
    PortalMotionPreference motion(QDBusConnection::connectToBus(address, "kr-motion"));
    ASSERT_TRUE(waitUntil([&] { return portal.reads == 1; }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    // The read is counted before the reply is sent, so the event loop runs another 100 ms to let
    // the reply be handled. Checked at once, the result could be just the initial value.
    waitUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(motion.reducesMotion());
}

} // namespace
