// The KWin script's contract, on a private bus on which the test plays KWin and its script.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>

#include "platform/linux/workspace/KWinWorkspace.h"
#include "support/LogCapture.h"
#include "support/PrivateBusTest.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;
using kestrovane::testing::waitUntil;

namespace {

// KWin's scripting object: records which script it was asked to load and run.
class FakeScripting final : public QDBusVirtualObject {
public:
    // A refused loadScript is listed as well, because the call is added before the answer is
    // chosen. Each entry joins the member and its arguments with single spaces, which is the form
    // the tests compare against.
    QStringList calls;   // member and arguments, in order
    // The number given in reply to loadScript. With 0 the workspace counts the script as loaded;
    // with -1, used in the last test, it logs a failure instead.
    int loadAnswer = 0;
    int notYetExported = 0;   // load calls answered as a KWin still starting answers them

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        // False leaves the message unhandled, and Qt then answers the caller with a D-Bus error.
        if (message.interface() != QLatin1String("org.kde.kwin.Scripting")) return false;
        QStringList call{message.member()};
        for (const QVariant &argument : message.arguments()) call << argument.toString();
        calls << call.join(' ');
        // Each early loadScript uses up one refusal: with a start value of 2, the counter goes 2,
        // 1, 0 and the third loadScript gets loadAnswer.
        if (message.member() == QLatin1String("loadScript") && notYetExported > 0) {
            --notYetExported;
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                                     QStringLiteral("No such object path '/Scripting'")));
        } else if (message.member() == QLatin1String("loadScript")) {
            connection.send(message.createReply(loadAnswer));
        } else if (message.member() == QLatin1String("unloadScript")) {
            // False stands for "no such script was loaded". The workspace must carry on to
            // loadScript regardless, as the first test's call list shows.
            connection.send(message.createReply(false));
        } else {
            // Other members, such as start, get an empty reply, so the caller's pending call still
            // finishes.
            connection.send(message.createReply());
        }
        return true;
    }
};

class KWinWorkspaceTest : public kestrovane::testing::PrivateBusTest {
protected:
    // These are the Qt connection names that the tests open. Qt hands back the existing connection
    // when a name is used twice, so each separate bus client needs its own name.
    KWinWorkspaceTest() : PrivateBusTest({"kr-kwin", "kr-kwin-again", "kr-other", "kr-workspace"}) {}

    kestrovane::testing::TemporaryDirectory files;
    // Must stay below files, since members are initialized in order of declaration and this
    // initializer writes into that directory.
    std::filesystem::path script = files.write("kestrovane-focus.js", "// the script\n");

    // Plays a KWin that has finished starting. The object is registered before the service name is
    // claimed, so a workspace that reacts to the name finds /Scripting already there. The fake is
    // held by reference and belongs to the test.
    QDBusConnection kwin(const QString &connectionName, FakeScripting &scripting) {
        QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
        EXPECT_TRUE(bus.registerVirtualObject("/Scripting", &scripting));
        EXPECT_TRUE(bus.registerService(KWinWorkspace::kwinService));
        return bus;
    }
    // What the script does on an activation; true when the workspace took the call.
    static bool activate(QDBusConnection &bus, const QString &desktopFile, const QString &resourceClass,
                         const QString &resourceName) {
        QDBusMessage call = QDBusMessage::createMethodCall(KWinWorkspace::service, KWinWorkspace::path,
                                                           KWinWorkspace::interface, "Activated");
        call << desktopFile << resourceClass << resourceName;
        // Answered on this thread: wait in the event loop, not in a blocking call.
        QDBusPendingCall pending = bus.asyncCall(call, 5000);
        // A refused call also finishes, but with an error, so both conditions are needed: the
        // first waits for an answer, the second tells acceptance from refusal.
        return waitUntil([&] { return pending.isFinished(); }) && !pending.isError();
    }
};

TEST_F(KWinWorkspaceTest, LoadsTheScriptAndFollowsItsActivations) {
    // Only Dolphin gets a desktop entry, which is why it is the one case below that expects a
    // display name.
    files.write("applications/org.kde.dolphin.desktop", "[Desktop Entry]\nName=Dolphin\n");
    FakeScripting scripting;
    QDBusConnection kwinBus = kwin("kr-kwin", scripting);
    KWinWorkspace workspace(QDBusConnection::connectToBus(address, "kr-workspace"), script, {},
                            std::make_shared<DesktopEntries>(std::vector{files / "applications"}, "C"));
    // Loading takes several messages over the bus, so the state is reached only while the event
    // loop runs.
    ASSERT_TRUE(waitUntil([&] { return workspace.isListening() && workspace.scriptLoaded(); }));
    // The order matters: unloading first removes a script still held under this name, and start
    // comes after the load it depends on.
    EXPECT_EQ(scripting.calls, (QStringList{"unloadScript kestrovane-focus",
                                            "loadScript " + QString::fromStdString(script.string()) + " kestrovane-focus",
                                            "start"}));

    std::vector<std::optional<RunningApplication>> activations;
    auto subscription = workspace.observeActivation([&](const auto &app) { activations.push_back(app); });
    struct Case {
        const char *desktopFile, *resourceClass, *resourceName;
        std::optional<RunningApplication> expected;
    };
    // The identifier is the first non-empty value of desktop file, resource class and resource
    // name. A full path is cut to its base name without the suffix:
    // /usr/share/applications/org.kde.konsole.desktop gives org.kde.konsole. With all three empty,
    // an activation is still reported, but it carries no application.
    const std::vector<Case> cases = {
        {"org.kde.dolphin", "dolphin", "dolphin", RunningApplication{"org.kde.dolphin", "Dolphin"}},
        {"/usr/share/applications/org.kde.konsole.desktop", "konsole", "konsole",
         RunningApplication{"org.kde.konsole", std::nullopt}},
        {"", "firefox-esr", "Navigator", RunningApplication{"firefox-esr", std::nullopt}},
        {"", "", "xterm", RunningApplication{"xterm", std::nullopt}},
        {"", "", "", std::nullopt},   // no active window
    };
    for (const Case &c : cases) {
        const size_t before = activations.size();
        ASSERT_TRUE(activate(kwinBus, c.desktopFile, c.resourceClass, c.resourceName));
        // The reply to the call may be seen before the observer runs, so its arrival is waited
        // for. Stopping here on failure also keeps back() off an empty vector.
        ASSERT_TRUE(waitUntil([&] { return activations.size() == before + 1; }));
        EXPECT_EQ(activations.back(), c.expected) << c.desktopFile << " " << c.resourceClass;
        EXPECT_EQ(workspace.frontmostApplication(), c.expected);
    }

    // Only KWin may report: another program's call is refused and changes nothing.
    QDBusConnection other = QDBusConnection::connectToBus(address, "kr-other");
    // This connection has its own unique bus name and does not own KWin's service name. The
    // refusal arrives as an error reply, which makes activate return false.
    EXPECT_FALSE(activate(other, "org.example.Liar", "liar", "liar"));
    EXPECT_EQ(activations.size(), cases.size());
}

TEST_F(KWinWorkspaceTest, LoadsTheScriptAgainIntoARestartedKWin) {
    // Two separate fakes, so that the calls counted on second are those made to the restarted KWin
    // alone.
    FakeScripting first, second;
    kwin("kr-kwin", first);   // no copy kept: disconnecting it below ends it
    KWinWorkspace workspace(QDBusConnection::connectToBus(address, "kr-workspace"), script);
    ASSERT_TRUE(waitUntil([&] { return workspace.isListening() && workspace.scriptLoaded(); }));
    {
        // The name is already in use, so this returns the connection that owns KWin's service, and
        // the workspace accepts the call. The block drops this reference again, because a copy
        // still held would keep the connection open past the disconnect below.
        QDBusConnection kwinBus = QDBusConnection::connectToBus(address, "kr-kwin");
        ASSERT_TRUE(activate(kwinBus, "org.kde.dolphin", "", ""));
    }
    ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication().has_value(); }));

    // Closing the connection makes the bus release the service name, which is how the workspace
    // learns that KWin has gone. The last application must be forgotten along with the script.
    QDBusConnection::disconnectFromBus("kr-kwin");
    ASSERT_TRUE(waitUntil([&] { return !workspace.scriptLoaded(); }));
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);

    QDBusConnection again = kwin("kr-kwin-again", second);
    ASSERT_TRUE(waitUntil([&] { return workspace.scriptLoaded(); }));
    // The full sequence of unloadScript, loadScript and start is repeated; nothing is assumed to
    // survive from the first KWin.
    EXPECT_EQ(second.calls.size(), 3);
    ASSERT_TRUE(activate(again, "org.kde.konsole", "", ""));
    ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication().has_value(); }));
}

// A starting KWin owns its bus name a moment before its scripting object answers.
TEST_F(KWinWorkspaceTest, AsksAgainUntilAStartingKWinExportsItsScripting) {
    FakeScripting scripting;
    scripting.notYetExported = 2;
    QDBusConnection kwinBus = kwin("kr-kwin", scripting);
    KWinWorkspace workspace(QDBusConnection::connectToBus(address, "kr-workspace"), script);
    ASSERT_TRUE(waitUntil([&] { return workspace.scriptLoaded(); }));
    // Zero shows that both refusals were used up, so the script was loaded by a later attempt and
    // not by the first.
    EXPECT_EQ(scripting.notYetExported, 0);
    EXPECT_EQ(scripting.calls.back(), "start");
}

TEST_F(KWinWorkspaceTest, SaysWhyWhenTheScriptCannotRun) {
    // Set up before the workspace, because the missing script is expected in the log as soon as
    // the constructor returns, with no event loop in between.
    kestrovane::testing::LogCapture log;
    {
        // The block ends this workspace before the next one uses the same connection name.
        KWinWorkspace workspace(QDBusConnection::connectToBus(address, "kr-workspace"), files / "missing.js");
        EXPECT_TRUE(log.contains("KWin script is not installed"));
        EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    }
    FakeScripting refusing;
    refusing.loadAnswer = -1;
    QDBusConnection kwinBus = kwin("kr-kwin", refusing);
    KWinWorkspace workspace(QDBusConnection::connectToBus(address, "kr-workspace"), script);
    // Waits for the log line and not for scriptLoaded() to be false, which it already is before
    // KWin has answered.
    ASSERT_TRUE(waitUntil([&] { return log.contains("KWin did not load"); }));
    EXPECT_FALSE(workspace.scriptLoaded());
}

} // namespace
