/*
 * Checks how Qt key events become LocalKeyEvent values and how a monitor stands between the
 * application and its widgets. The first test calls the static translate() on hand-made events
 * from a table. The others use a real window with a line edit and a shortcut, and send keys or
 * application state changes through Qt, so that the installed source sees them first. A monitor's
 * return value decides whether a key goes on, and destroying a subscription ends it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "platform/qt/QtKeyEventSource.h"

using namespace kestrovane::platform;
using Kind = QtKeyEventSource::Translation::Kind;

namespace {

// Each constant is a single bit, so held modifiers combine with |: command and shift together are
// 0x120000.
constexpr uint64_t kCommand = 0x100000;
constexpr uint64_t kControl = 0x40000;
constexpr uint64_t kShift = 0x20000;
constexpr uint64_t kNumericPad = 0x200000;

// A key without text carries an empty string, whereas flagsChanged() carries no characters at all;
// the comparison tells the two apart.
LocalKeyEvent down(uint16_t code, uint64_t flags, std::string characters) {
    return {LocalKeyEvent::Type::keyDown, code, flags, std::move(characters)};
}
LocalKeyEvent flagsChanged(uint16_t code, uint64_t flags) {
    return {LocalKeyEvent::Type::flagsChanged, code, flags, std::nullopt};
}

TEST(QtKeyEventSourceTest, TranslatesQtKeyEvents) {
    struct Case {
        const char *name;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        // 0 stands for no scan code, and the translation then falls back on the Qt key.
        quint32 scanCode;   // evdev + 8 where the platform gives one
        QString text;
        Kind kind;
        LocalKeyEvent expected;
    };
    // With scan code 38 (30 + 8) the expected code is 0 although Qt says Q, while the characters
    // still come out as "q". For control-K the text is the control character 0x0B, yet "k" is
    // expected. A shift press arrives without the shift modifier and must gain it; a release
    // arrives with it and must lose it.
    const std::vector<Case> cases{
        {"control-K without a scan code", QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, 0, "\x0b", Kind::event,
         down(40, kControl, "k")},
        // The scan code names the physical key, whatever the layout types on it.
        {"scan code beats the Qt key", QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, 30 + 8, "q", Kind::event,
         down(0, 0, "q")},
        {"super+shift+left", QEvent::KeyPress, Qt::Key_Left, Qt::MetaModifier | Qt::ShiftModifier, 105 + 8, "",
         Kind::event, down(123, kCommand | kShift, "")},
        {"shifted digit keeps its symbol", QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 0, "!", Kind::event,
         down(18, kShift, "!")},
        {"keypad five", QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, 0, "5", Kind::event,
         down(87, kNumericPad, "5")},
        {"F5", QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 0, "", Kind::event, down(96, 0, "")},
        // Qt reports a modifier key with the state after it (the platform gives the state before).
        {"shift press", QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 0, "", Kind::event,
         flagsChanged(56, kShift)},
        {"shift release", QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, 42 + 8, "", Kind::event,
         flagsChanged(56, 0)},
        {"right super press", QEvent::KeyPress, Qt::Key_Super_R, Qt::MetaModifier, 0, "", Kind::event,
         flagsChanged(54, kCommand)},
        {"release of an ordinary key passes", QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 30 + 8, "a", Kind::pass, {}},
        {"print has no key code", QEvent::KeyPress, Qt::Key_Print, Qt::NoModifier, 99 + 8, "", Kind::unknown, {}},
        {"menu has no key code", QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier, 0, "", Kind::unknown, {}},
    };
    for (const Case &c : cases) {
        QKeyEvent event(c.type, c.key, c.modifiers, c.scanCode, 0, 0, c.text);
        auto translation = QtKeyEventSource::translate(event);
        EXPECT_EQ(translation.kind, c.kind) << c.name;
        // For pass and unknown the event has no meaning, and the empty one in the table is only a
        // filler.
        if (c.kind == Kind::event) {
            EXPECT_EQ(translation.event, c.expected) << c.name;
        }
    }
}

// The line edit and the action are children of the window, which deletes them. The source is
// declared last and so is destroyed first, while the window still exists.
class QtKeyEventSourceFilterTest : public ::testing::Test {
protected:
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    QAction *action = new QAction(&window);
    int triggered = 0;
    QtKeyEventSource source;

    void SetUp() override {
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        window.addAction(action);
        QObject::connect(action, &QAction::triggered, [this] { ++triggered; });
        window.show();
        window.activateWindow();
        edit->setFocus();
        // Shortcuts and key focus need an active window, so the test body must not start before
        // that; a failed ASSERT in SetUp() skips it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(QtKeyEventSourceFilterTest, AMonitorSeesKeysBeforeShortcutsAndWidgets) {
    // First the state without a monitor, so that the unchanged counter and text below prove that
    // the monitor swallowed the keys.
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(triggered, 1) << "the shortcut works without a monitor";
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(edit->text(), "a");

    std::vector<LocalKeyEvent> seen;
    auto monitor = source.addLocalKeyMonitor([&](const LocalKeyEvent &event) {
        seen.push_back(event);
        // True consumes the key: neither the shortcut nor the line edit gets it.
        return true;
    });
    // keyClick with a modifier also presses and releases the control key itself, so this one call
    // yields three of the four events seen.
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_B);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(edit->text(), "a");
    // The modifier's own press and release are watched too; releases of ordinary keys are not.
    EXPECT_EQ(seen, (std::vector{flagsChanged(59, kControl), down(40, kControl, "k"), flagsChanged(59, 0),
                                 down(11, 0, "b")}));

    // Dropping the subscription gives the shortcut back, and the counter goes from 1 to 2.
    monitor.reset();
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(triggered, 2);
}

TEST_F(QtKeyEventSourceFilterTest, AMonitorMayRemoveItselfAndPassEvents) {
    std::unique_ptr<KeySource::Subscription> monitor;
    int calls = 0;
    monitor = source.addLocalKeyMonitor([&](const LocalKeyEvent &) {
        ++calls;
        // The subscription is destroyed while its own callback runs, so the source has to cope
        // with losing a monitor in the middle of a delivery. Nothing captured is used after this
        // point.
        monitor.reset();
        return false;   // not consumed: the widget gets the key
    });
    QTest::keyClick(edit, Qt::Key_C);
    QTest::keyClick(edit, Qt::Key_D);
    // Only C was seen; D came after the removal, and both reached the line edit.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(edit->text(), "cd");
}

TEST_F(QtKeyEventSourceFilterTest, ObserversHearTheApplicationGoInactive) {
    int resigned = 0;
    auto observer = source.addResignActiveObserver([&] { ++resigned; });
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    // sendEvent() delivers before it returns, so the counter can be checked at once without
    // turning the event loop.
    QCoreApplication::sendEvent(qApp, &active);
    EXPECT_EQ(resigned, 0);
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(qApp, &inactive);
    EXPECT_EQ(resigned, 1);
    observer.reset();
    // The same event again, now without an observer: the counter has to stay at 1.
    QCoreApplication::sendEvent(qApp, &inactive);
    EXPECT_EQ(resigned, 1);
}

} // namespace
