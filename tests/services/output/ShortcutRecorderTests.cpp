/*
 * Covers the conversion of one key event into a recording result, then the recorder that takes
 * such events from a fake key source. start() adds a monitor and an observer for leaving the
 * application; the first recorded or cancelled result removes both and calls onFinish once, with
 * no value for a cancel. A true result from the source's key methods means the recorder consumed
 * the event. stop() ends a recording without calling onFinish.
 */
#include <gtest/gtest.h>

#include "app/services/output/ShortcutRecorder.h"
#include "support/FakeKeySource.h"

using namespace kestrovane;

namespace {

// Modifier bits as macOS puts them in event flags; convert() translates them into
// ShortcutModifiers, whose four bits add up to 15.
constexpr uint64_t kCommand = 0x100000;
constexpr uint64_t kOption = 0x80000;
constexpr uint64_t kControl = 0x40000;
constexpr uint64_t kShift = 0x20000;
// Caps lock is no shortcut modifier: with all five bits set the result is still 15.
constexpr uint64_t kCapsLock = 0x10000;

TEST(ShortcutRecordingTest, ConvertsKeyEvents) {
    const ShortcutModifiers none;
    struct Case {
        uint16_t keyCode;
        uint64_t flags;
        std::optional<std::string> characters;
        ShortcutRecording expected;
    };
    // Key 53 cancels whatever modifiers are held, and a modifier key alone is ignored. The label
    // comes from the key table first, then from the characters in upper case, then falls back to
    // "Key" and the code, as for key 10. Upper case follows Unicode and may change the length: ß
    // becomes SS. Modifiers are written in a fixed order, so all four give Ctrl+Alt+Shift+Super+X.
    const std::vector<Case> cases{
        {53, 0, "\x1b", ShortcutRecording::cancelled()},
        {53, kCommand | kShift, std::nullopt, ShortcutRecording::cancelled()},
        {55, kCommand, std::nullopt, ShortcutRecording::ignored()},
        {54, kCommand, std::nullopt, ShortcutRecording::ignored()},
        {57, kCapsLock, std::nullopt, ShortcutRecording::ignored()},
        {63, 0x800000, std::nullopt, ShortcutRecording::ignored()},
        {0, kCommand | kShift, "a", ShortcutRecording::recorded({0, ShortcutModifiers::command | ShortcutModifiers::shift, "Shift+Super+A"})},
        {96, kControl | kOption, "", ShortcutRecording::recorded({96, ShortcutModifiers::control | ShortcutModifiers::option, "Ctrl+Alt+F5"})},
        {40, kCommand, "k", ShortcutRecording::recorded({40, ShortcutModifiers::command, "Super+K"})},
        {7, kCommand | kOption | kControl | kShift | kCapsLock, "x",
         ShortcutRecording::recorded({7, ShortcutModifiers(15), "Ctrl+Alt+Shift+Super+X"})},
        {123, 0, "\xef\x9c\x82", ShortcutRecording::recorded({123, none, "←"})},   // table beats characters
        {49, 0, " ", ShortcutRecording::recorded({49, none, "Space"})},
        {10, 0, "", ShortcutRecording::recorded({10, none, "Key 10"})},
        {10, 0, std::nullopt, ShortcutRecording::recorded({10, none, "Key 10"})},
        {41, 0, ";", ShortcutRecording::recorded({41, none, ";"})},
        {12, 0, "é", ShortcutRecording::recorded({12, none, "É"})},
        {12, 0, "я", ShortcutRecording::recorded({12, none, "Я"})},
        // Letters that Czech, Lithuanian, Turkish and German layouts type without modifiers.
        {19, 0, "ě", ShortcutRecording::recorded({19, none, "Ě"})},
        {20, 0, "č", ShortcutRecording::recorded({20, none, "Č"})},
        {21, 0, "ł", ShortcutRecording::recorded({21, none, "Ł"})},
        {41, 0, "ş", ShortcutRecording::recorded({41, none, "Ş"})},
        {33, 0, "ğ", ShortcutRecording::recorded({33, none, "Ğ"})},
        {34, 0, "ı", ShortcutRecording::recorded({34, none, "I"})},
        {27, 0, "ß", ShortcutRecording::recorded({27, none, "SS"})},
        {16, 0, "ÿ", ShortcutRecording::recorded({16, none, "Ÿ"})},
        {1, 0, "ς", ShortcutRecording::recorded({1, none, "Σ"})},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ShortcutRecording::convert(c.keyCode, c.flags, c.characters), c.expected)
            << "key " << c.keyCode << " flags " << c.flags;
    }
}

class ShortcutRecorderTest : public ::testing::Test {
protected:
    kestrovane::testing::FakeKeySource source;
    // Declared after the source so that it is destroyed first and can still take its monitor out
    // of it.
    ShortcutRecorder recorder{source};
    std::vector<std::optional<KeyboardShortcut>> finished;

    void SetUp() override {
        recorder.onFinish = [this](std::optional<KeyboardShortcut> shortcut) { finished.push_back(shortcut); };
    }
};

TEST_F(ShortcutRecorderTest, RecordsTheFirstRealKeyAndConsumesEverything) {
    recorder.start();
    // Command alone is consumed but leaves the recording open, since the key it belongs to is yet
    // to come.
    EXPECT_TRUE(source.flagsChanged(55, kCommand));
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(source.keyDown(40, kCommand, "k"));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], (KeyboardShortcut{40, ShortcutModifiers::command, "Super+K"}));

    // Recording is over: events pass and nothing more is reported.
    EXPECT_FALSE(source.keyDown(41, 0, ";"));
    source.resignActive();
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_EQ(source.monitorCount(), 0u);
    EXPECT_EQ(source.observerCount(), 0u);
}

TEST_F(ShortcutRecorderTest, EscapeAndLeavingTheApplicationCancel) {
    recorder.start();
    EXPECT_TRUE(source.keyDown(53, kShift));
    recorder.start();
    source.resignActive();
    EXPECT_EQ(finished, (std::vector<std::optional<KeyboardShortcut>>{std::nullopt, std::nullopt}));
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(ShortcutRecorderTest, StopEndsSilently) {
    recorder.start();
    recorder.stop();
    EXPECT_FALSE(source.keyDown(0, 0, "a"));
    source.resignActive();
    EXPECT_TRUE(finished.empty());
}

TEST_F(ShortcutRecorderTest, StartReplacesARecordingInProgress) {
    recorder.start();
    recorder.start();
    // Two monitors would report the same key twice, so the second start() has to remove what the
    // first one added.
    EXPECT_EQ(source.monitorCount(), 1u);
    EXPECT_EQ(source.observerCount(), 1u);
    source.keyDown(0, 0, "a");
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(ShortcutRecorderTest, MayStartAgainFromItsOwnCallback) {
    recorder.onFinish = [this](std::optional<KeyboardShortcut> shortcut) {
        finished.push_back(shortcut);
        // start() runs inside the callback, so the old recording must be fully taken down before
        // onFinish is called; cleaning up afterwards would end the new one. The size check keeps
        // this to a single restart.
        if (finished.size() == 1) recorder.start();
    };
    recorder.start();
    source.keyDown(0, 0, "a");
    EXPECT_TRUE(recorder.isRecording());
    source.keyDown(11, 0, "b");
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1]->label, "B");
}

TEST(ShortcutRecorderLifetimeTest, DroppingTheRecorderRemovesItsMonitor) {
    kestrovane::testing::FakeKeySource source;
    int calls = 0;
    {
        // The inner scope ends the recorder before the source, so the source can show that nothing
        // is left behind and that no cancel was reported.
        ShortcutRecorder recorder(source);
        recorder.onFinish = [&](auto) { ++calls; };
        recorder.start();
        EXPECT_EQ(source.monitorCount(), 1u);
    }
    EXPECT_EQ(source.monitorCount(), 0u);
    EXPECT_EQ(source.observerCount(), 0u);
    EXPECT_FALSE(source.keyDown(0, 0, "a"));
    EXPECT_EQ(calls, 0);
}

} // namespace
