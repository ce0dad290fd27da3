// The input method through a private message bus on which this test plays fcitx5.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

#include "platform/linux/dbus/FcitxInputSources.h"
#include "support/QtEventLoop.h"
#include "support/PrivateBusTest.h"

using namespace kestrovane::platform;
namespace fs = std::filesystem;
using kestrovane::testing::waitUntil;

namespace {

// Plays the controller's side of the bus. It sends no signal when the input method changes, so the
// code under test can notice a switch only by asking again.
class FakeFcitx final : public QDBusVirtualObject {
public:
    // Read at the moment of each call, so a test switches the input method by assigning it between
    // two polls.
    QString inputMethod = QStringLiteral("keyboard-us");
    // Counts answered calls only, which lets a test tell polling that goes on from polling that
    // has stopped.
    int calls = 0;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        // Both interface and member must match. Returning false leaves the call to Qt, which
        // answers it with an error.
        if (message.interface() != QLatin1String("org.fcitx.Fcitx.Controller1") ||
            message.member() != QLatin1String("CurrentInputMethod"))
            return false;
        ++calls;
        connection.send(message.createReply(inputMethod));
        return true;
    }
};

// The two connection names are those the tests pass to connectToBus, so the fake and the code
// under test talk over separate connections.
class FcitxInputSourcesTest : public kestrovane::testing::PrivateBusTest {
protected:
    FcitxInputSourcesTest() : PrivateBusTest({"kr-fcitx", "kr-sources"}) {}
};

// The session's framework is settled on the bus's answer, not waited for: at first there is no
// input method, then fcitx5's first answer arrives as a change.
TEST_F(FcitxInputSourcesTest, TheSessionsFrameworkIsChosenWithoutWaitingForTheBus) {
    QDBusConnection fcitxBus = QDBusConnection::connectToBus(address, "kr-fcitx");
    FakeFcitx fcitx;
    // Object and name are in place before the sources exist, so the first question already finds
    // someone to answer it.
    ASSERT_TRUE(fcitxBus.registerVirtualObject("/controller", &fcitx));
    ASSERT_TRUE(fcitxBus.registerService("org.fcitx.Fcitx5"));

    auto sources = desktopInputSources(QDBusConnection::connectToBus(address, "kr-sources"));
    // The reply needs a turn of the event loop, and none has run since the call above.
    EXPECT_EQ(sources->currentInputMethod(), std::nullopt);
    int changes = 0;
    auto subscription = sources->observeChanges([&] { ++changes; });
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(sources->currentInputMethod(), "keyboard-us");
    fcitx.inputMethod = QStringLiteral("pinyin");
    // Waits on the value itself. The count of 2 then shows that the observer had already been told
    // when the new value became visible, and told once.
    ASSERT_TRUE(waitUntil([&] { return sources->currentInputMethod() == "pinyin"; }));
    EXPECT_EQ(changes, 2);
}

TEST_F(FcitxInputSourcesTest, ReportsEachSwitchOnceWhileObserved) {
    QDBusConnection fcitxBus = QDBusConnection::connectToBus(address, "kr-fcitx");
    FakeFcitx fcitx;
    ASSERT_TRUE(fcitxBus.registerVirtualObject("/controller", &fcitx));
    ASSERT_TRUE(fcitxBus.registerService("org.fcitx.Fcitx5"));

    FcitxInputSources sources(QDBusConnection::connectToBus(address, "kr-sources"), 0.02);
    int changes = 0;
    auto subscription = sources.observeChanges([&] { ++changes; });
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(sources.currentInputMethod(), "keyboard-us");

    fcitx.inputMethod = QStringLiteral("pinyin");
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }));
    EXPECT_EQ(sources.currentInputMethod(), "pinyin");
    // Further polls of the same answer report nothing.
    const int seen = fcitx.calls;
    // Three more answered calls prove that polling went on; without them an unchanged count could
    // just mean that nobody had asked.
    ASSERT_TRUE(waitUntil([&] { return fcitx.calls >= seen + 3; }));
    EXPECT_EQ(changes, 2);

    // fcitx5 leaving the bus means no input method.
    fcitxBus.unregisterService("org.fcitx.Fcitx5");
    // The last known name must not linger: losing the service is a change of its own, from pinyin
    // to none.
    ASSERT_TRUE(waitUntil([&] { return changes == 3; }));
    EXPECT_EQ(sources.currentInputMethod(), std::nullopt);

    // Without observers the controller is no longer asked.
    subscription.reset();
    // The name returns so that a stray poll would reach the fake and raise its count.
    ASSERT_TRUE(fcitxBus.registerService("org.fcitx.Fcitx5"));
    const int callsAfterStop = fcitx.calls;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // Runs the event loop for 200 ms. The result is ignored because passing time is the only aim.
    waitUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(fcitx.calls, callsAfterStop);
}

// None is also the starting value, so finding no service is not reported as a change.
TEST_F(FcitxInputSourcesTest, WithoutFcitxThereIsNoInputMethod) {
    FcitxInputSources sources(QDBusConnection::connectToBus(address, "kr-sources"), 0.02);
    int changes = 0;
    auto subscription = sources.observeChanges([&] { ++changes; });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    waitUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(sources.currentInputMethod(), std::nullopt);
    EXPECT_EQ(changes, 0);
}

} // namespace
