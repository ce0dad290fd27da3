// The GNOME Shell extension's contract, on a private bus on which the test plays the shell.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "platform/linux/workspace/GnomeShellWorkspace.h"
#include "support/LogCapture.h"
#include "support/PrivateBusTest.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;
using kestrovane::testing::waitUntil;

namespace {

// The shell with Kestrovane's extension enabled.
class FakeExtension final : public QDBusVirtualObject {
public:
    // Read anew for each GetFocus call, so a test can change them while the object stays
    // registered. An unset one goes out as an empty string.
    QString id, name;

    QString introspect(const QString &) const override { return {}; }
    // Returning false leaves the message to Qt, which answers the caller with an error. The reply
    // carries two strings, ID first and then name, in the same order as the FocusChanged signal.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() != QLatin1String(GnomeShellWorkspace::interface) ||
            message.member() != QLatin1String("GetFocus"))
            return false;
        connection.send(message.createReply({id, name}));
        return true;
    }
};

class GnomeShellWorkspaceTest : public kestrovane::testing::PrivateBusTest {
protected:
    // These are the connection names the tests below open on the private bus.
    GnomeShellWorkspaceTest() : PrivateBusTest({"kr-shell", "kr-shell-again", "kr-other", "kr-workspace"}) {}

    // The object is registered before the service name is taken, so whoever sees the name appear
    // and asks at once finds the object there. A null extension gives a shell that owns its name
    // but has nothing at the extension's path.
    QDBusConnection shell(const QString &connectionName, FakeExtension *extension) {
        QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
        if (extension != nullptr) {
            EXPECT_TRUE(bus.registerVirtualObject(GnomeShellWorkspace::path, extension));
        }
        EXPECT_TRUE(bus.registerService(GnomeShellWorkspace::service));
        return bus;
    }
    // The signal is sent from the connection passed in, which lets a test send the same report as
    // the shell or as some other program.
    static void focus(QDBusConnection &bus, const QString &id, const QString &name) {
        QDBusMessage signal =
            QDBusMessage::createSignal(GnomeShellWorkspace::path, GnomeShellWorkspace::interface, "FocusChanged");
        signal << id << name;
        bus.send(signal);
    }
};

TEST_F(GnomeShellWorkspaceTest, FollowsTheFocusTheExtensionReports) {
    kestrovane::testing::TemporaryDirectory applications;
    // The entry's plain name equals the one the signal reports below, so only the German name
    // proves that the entry was used and the locale "de_DE.UTF-8" matched to "de".
    applications.write("org.gnome.Nautilus.desktop", "[Desktop Entry]\nName=Files\nName[de]=Dateien\n");
    FakeExtension extension;
    extension.id = "org.gnome.TextEditor";
    extension.name = "Text Editor";
    QDBusConnection shellBus = shell("kr-shell", &extension);

    GnomeShellWorkspace workspace(QDBusConnection::connectToBus(address, "kr-workspace"), {},
                                  std::make_shared<DesktopEntries>(std::vector{applications.path()}, "de_DE.UTF-8"));
    std::vector<std::optional<RunningApplication>> activations;
    auto subscription = workspace.observeActivation([&](const auto &app) { activations.push_back(app); });
    // The focus at start comes from asking; the front application is unknown until the answer.
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(activations[0], (RunningApplication{"org.gnome.TextEditor", "Text Editor"}));
    EXPECT_TRUE(workspace.extensionAnswers());

    // One activation is there already and these three make four. Messages from one connection
    // arrive in the order sent, so the indexes below are fixed. Two empty strings mean no
    // application, while an empty ID with a name means an application without an ID.
    focus(shellBus, "org.gnome.Nautilus", "Files");
    focus(shellBus, "", "");   // no focused window
    focus(shellBus, "", "Window Without App");
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 4; }));
    EXPECT_EQ(activations[1], (RunningApplication{"org.gnome.Nautilus", "Dateien"}));   // the entry's name, localised
    EXPECT_EQ(activations[2], std::nullopt);
    EXPECT_EQ(activations[3], (RunningApplication{std::nullopt, "Window Without App"}));
    EXPECT_EQ(workspace.frontmostApplication(), activations[3]);

    // Only the shell is listened to: the same signal from another program is ignored.
    QDBusConnection other = QDBusConnection::connectToBus(address, "kr-other");
    focus(other, "org.example.Liar", "Liar");
    focus(shellBus, "org.gnome.TextEditor", "Text Editor");
    // Waits for at least five and not exactly five, so that an extra activation shows up in the
    // checks below and does not end as a timeout. Had the other program been heard, index 4 or the
    // count would show it.
    ASSERT_TRUE(waitUntil([&] { return activations.size() >= 5; }));
    EXPECT_EQ(activations.size(), 5u);
    EXPECT_EQ(activations[4], (RunningApplication{"org.gnome.TextEditor", "Text Editor"}));
}

TEST_F(GnomeShellWorkspaceTest, WithoutTheExtensionSaysOnceHowToEnableIt) {
    kestrovane::testing::LogCapture log;
    // The shell is present but its extension is not, which is the case the hint in the log is for.
    QDBusConnection shellBus = shell("kr-shell", nullptr);
    GnomeShellWorkspace workspace(QDBusConnection::connectToBus(address, "kr-workspace"));
    std::vector<std::optional<RunningApplication>> activations;
    auto subscription = workspace.observeActivation([&](const auto &app) { activations.push_back(app); });
    ASSERT_TRUE(waitUntil([&] { return log.contains("gnome-extensions enable kestrovane-focus@kestrovane.app"); }));
    // The wait above looks for the full command with the UUID; this counts the shorter part, so a
    // second hint in other words after the command would count too.
    EXPECT_EQ(log.count("gnome-extensions enable"), 1);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_FALSE(workspace.extensionAnswers());

    // Enabled later: its first report is followed without a restart.
    focus(shellBus, "org.gnome.Calculator", "Calculator");
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(workspace.frontmostApplication(), (RunningApplication{"org.gnome.Calculator", "Calculator"}));
}

TEST_F(GnomeShellWorkspaceTest, FollowsARestartedShell) {
    FakeExtension extension;
    // The name stays unset, so it travels as an empty string and is expected back as no name at
    // the end.
    extension.id = "org.gnome.Calculator";
    {
        shell("kr-shell", &extension);   // no copy kept: disconnecting it below ends it
        GnomeShellWorkspace workspace(QDBusConnection::connectToBus(address, "kr-workspace"));
        ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication().has_value(); }));

        // Closing the connection makes the bus drop the shell's name, just as when the real
        // process ends. The workspace must then forget the old application and not go on showing
        // it.
        QDBusConnection::disconnectFromBus("kr-shell");
        ASSERT_TRUE(waitUntil([&] { return !workspace.frontmostApplication().has_value(); }));
        EXPECT_FALSE(workspace.extensionAnswers());

        // Changed before the new shell takes the name, so the first question already gets the new
        // ID. No signal is sent in this test: "org.gnome.Terminal" can appear only if the
        // workspace asks again after the restart.
        extension.id = "org.gnome.Terminal";
        QDBusConnection again = shell("kr-shell-again", &extension);
        ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication().has_value(); }));
        EXPECT_EQ(workspace.frontmostApplication(), (RunningApplication{"org.gnome.Terminal", std::nullopt}));
    }
}

} // namespace
