// The cache in front of the desktop's shortcuts: asking answers at once from the last read,
// even while a read hangs, and a read old enough starts the next one.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QStandardPaths>

#include "platform/CachedSystemShortcuts.h"
#include "platform/linux/dbus/GnomeSystemShortcuts.h"
#include "support/FakeScheduler.h"

using namespace kestrovane::platform;
using kestrovane::testing::FakeClock;

namespace {

// A source whose reads block until the test lets each one through with its answer.
class GatedShortcuts final : public SystemShortcuts {
public:
    using Answer = std::expected<std::vector<nlohmann::json>, SystemShortcutsError>;

    Answer symbolicHotKeys() override {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !answers_.empty(); });
        Answer answer = std::move(answers_.front());
        answers_.erase(answers_.begin());
        return answer;
    }
    void answer(Answer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
        changed_.notify_all();
    }
    void waitForStarts(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
    int started_ = 0;
};

nlohmann::json hotKey(int code) {
    return {{"kHISymbolicHotKeyEnabled", true}, {"kHISymbolicHotKeyCode", code}, {"kHISymbolicHotKeyModifiers", 0x100}};
}

TEST(CachedSystemShortcutsTest, AnswersFromTheLastReadWithoutWaitingForTheNext) {
    FakeClock clock;
    auto owned = std::make_unique<GatedShortcuts>();
    GatedShortcuts &source = *owned;
    CachedSystemShortcuts shortcuts(std::move(owned), clock, 10);
    EXPECT_EQ(source.started(), 0);   // nothing read before anyone asks

    // The first question starts the first read; while it hangs nothing is known yet, and no
    // second read piles up.
    EXPECT_EQ(shortcuts.symbolicHotKeys(), std::vector<nlohmann::json>{});
    source.waitForStarts(1);
    clock.advance(30);
    EXPECT_EQ(shortcuts.symbolicHotKeys(), std::vector<nlohmann::json>{});
    EXPECT_EQ(source.started(), 1);

    source.answer(std::vector<nlohmann::json>{hotKey(1)});
    shortcuts.waitForRead();
    // That read started 30 s ago, so this answer comes with a new read behind it.
    EXPECT_EQ(shortcuts.symbolicHotKeys(), std::vector<nlohmann::json>{hotKey(1)});
    source.waitForStarts(2);
    source.answer(std::unexpected(SystemShortcutsError{"gsettings timed out"}));
    shortcuts.waitForRead();

    // A failed read is passed on; a fresh one is not read again.
    EXPECT_EQ(shortcuts.symbolicHotKeys(), std::unexpected(SystemShortcutsError{"gsettings timed out"}));
    EXPECT_EQ(source.started(), 2);
    clock.advance(10);
    shortcuts.symbolicHotKeys();
    source.waitForStarts(3);
    source.answer(std::vector<nlohmann::json>{hotKey(2)});
    shortcuts.waitForRead();
    EXPECT_EQ(shortcuts.symbolicHotKeys(), std::vector<nlohmann::json>{hotKey(2)});
}

// The real `gsettings`, run from the cache's own thread, reads GNOME's default bindings.
TEST(CachedSystemShortcutsTest, ReadsGnomesShortcutsOnItsOwnThread) {
    if (QStandardPaths::findExecutable("gsettings").isEmpty()) GTEST_SKIP() << "no gsettings here";
    const auto restore = [](const char *name, std::optional<QByteArray> value) {
        value ? qputenv(name, *value) : qunsetenv(name);
    };
    const auto saved = [](const char *name) -> std::optional<QByteArray> {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    };
    const auto desktop = saved("XDG_CURRENT_DESKTOP"), backend = saved("GSETTINGS_BACKEND");
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    qputenv("GSETTINGS_BACKEND", "memory");   // the schemas' defaults, whatever this user set
    FakeClock clock;
    {
        CachedSystemShortcuts shortcuts(std::make_unique<GnomeSystemShortcuts>(), clock);
        shortcuts.symbolicHotKeys();   // starts the read
        shortcuts.waitForRead();
        const auto read = shortcuts.symbolicHotKeys();
        ASSERT_TRUE(read.has_value()) << read.error().description;
        const nlohmann::json closeWindow = {{"kHISymbolicHotKeyEnabled", true},
                                            {"kHISymbolicHotKeyCode", 118},   // Alt+F4
                                            {"kHISymbolicHotKeyModifiers", 0x800}};
        EXPECT_NE(std::find(read->begin(), read->end(), closeWindow), read->end());
    }
    restore("XDG_CURRENT_DESKTOP", desktop);
    restore("GSETTINGS_BACKEND", backend);
}

} // namespace
