#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include "platform/qt/QtSettingsDefaults.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"

namespace kestrovane::platform {
namespace {

TEST(QtSettingsDefaultsTest, OnlyTheTextsQSettingsWritesAreBooleans) {
    testing::TemporaryDirectory folder;
    auto file = folder.write("kestrovane.conf", "[General]\nyes=yes\nnumber=1\nlanguage=zh-Hans\n"
                                                "written=false\nlist=a, b\n");
    {
        QtSettingsDefaults defaults(QString::fromStdString(file.string()));
        EXPECT_EQ(defaults.boolValue("written"), false);
        EXPECT_EQ(defaults.boolValue("yes"), std::nullopt);
        EXPECT_EQ(defaults.boolValue("number"), std::nullopt);
        EXPECT_EQ(defaults.boolValue("absent"), std::nullopt);
        EXPECT_EQ(defaults.stringValue("language"), "zh-Hans");
        EXPECT_EQ(defaults.stringValue("list"), std::nullopt);

        defaults.setBool("showInDock", false);
        defaults.setString("appLanguage", "en");
        EXPECT_EQ(defaults.boolValue("showInDock"), false);
        EXPECT_EQ(defaults.stringValue("showInDock"), std::nullopt);
    }
    QtSettingsDefaults reread(QString::fromStdString(file.string()));
    EXPECT_EQ(reread.boolValue("showInDock"), false);
    EXPECT_EQ(reread.stringValue("appLanguage"), "en");
}

// A FIFO would block the read for ever and /dev/zero would never end: either is moved aside
// at once (or ignored when it cannot be), with a line saying so, and the defaults start empty.
TEST(QtSettingsDefaultsTest, AnythingButASmallRegularFileIsSetAsideAndSaid) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path &)> plant;
        std::string reason;
        bool blockAside = false;
    };
    const std::vector<Case> cases = {
        {"fifo", [](const auto &file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is a FIFO, not a regular file"},
        {"zero", [](const auto &file) { std::filesystem::create_symlink("/dev/zero", file); },
         "is a device, not a regular file"},
        {"folder", [](const auto &file) { std::filesystem::create_directory(file); }, "is a folder"},
        {"large",
         [](const auto &file) {
             std::ofstream(file) << "[General]\n";
             std::filesystem::resize_file(file, QtSettingsDefaults::maximumFileSize + 1);
         },
         "is larger than"},
        {"stuck", [](const auto &file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "it is ignored", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory folder;
        const auto file = folder / "kestrovane.conf";
        c.plant(file);
        if (c.blockAside) {
            folder.write("kestrovane.conf.unreadable", "");
            for (int n = 2; n <= 100; ++n) folder.write("kestrovane.conf.unreadable-" + std::to_string(n), "");
        }
        std::vector<std::string> lines;
        const auto started = std::chrono::steady_clock::now();
        QtSettingsDefaults defaults(QString::fromStdString(file.string()),
                                    [&](const std::string &line) { lines.push_back(line); });
        EXPECT_EQ(defaults.stringValue("appLanguage"), std::nullopt);
        defaults.setString("appLanguage", "en");
        defaults.setBool("showInDock", true);
        EXPECT_EQ(defaults.stringValue("appLanguage"), "en");
        EXPECT_EQ(defaults.boolValue("showInDock"), true);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], ::testing::HasSubstr(file.string()));
        EXPECT_THAT(lines[0], ::testing::HasSubstr(c.reason));
        if (!c.blockAside) {
            // The new file, written on the event loop's next turn, is a regular one the next
            // start reads back.
            EXPECT_TRUE(testing::waitUntil(
                [&] { return std::filesystem::is_regular_file(std::filesystem::symlink_status(file)); }));
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder / "kestrovane.conf.unreadable")));
            EXPECT_THAT(lines[0], ::testing::HasSubstr("moved it to"));
            QtSettingsDefaults reread(QString::fromStdString(file.string()));
            EXPECT_EQ(reread.stringValue("appLanguage"), "en");
        }
    }
}

// Changes reach the file (for another process) on the event loop's next turn, not while the
// start that made them still has its window to show; destroyed, the defaults write what is left.
TEST(QtSettingsDefaultsTest, ChangesReachTheFileOnTheNextTurn) {
    testing::TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "kestrovane.conf";
    {
        QtSettingsDefaults defaults(QString::fromStdString(file.string()));
        defaults.setBool("migrated", true);
        defaults.setString("appLanguage", "zh-Hans");
        EXPECT_FALSE(std::filesystem::exists(file));
        ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(file); }));
        EXPECT_EQ(folder.read(file), "[General]\nappLanguage=zh-Hans\nmigrated=true\n");
        defaults.setString("appLanguage", "en");
    }
    EXPECT_EQ(folder.read(file), "[General]\nappLanguage=en\nmigrated=true\n");
}

// The disk is waited on by the writer alone: while a write is held up, the GUI thread turns its
// loop and goes on changing values, and the held write, once it goes on, leaves the last of them.
TEST(QtSettingsDefaultsTest, AWriteHeldUpOnDiskHoldsUpNothingElse) {
    testing::TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "kestrovane.conf";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> writing = false;
    std::atomic<bool> onGuiThread = false;
    const std::thread::id guiThread = std::this_thread::get_id();
    {
        QtSettingsDefaults defaults(QString::fromStdString(file.string()), {}, [&] {
            if (std::this_thread::get_id() == guiThread) onGuiThread = true;
            writing = true;
            released.wait();
        });
        defaults.setBool("migrated", true);
        ASSERT_TRUE(testing::waitUntil([&] { return writing.load(); }));
        defaults.setString("appLanguage", "zh-Hans");
        defaults.setString("appLanguage", "en");
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        testing::waitUntil([&] { return std::chrono::steady_clock::now() > until; });
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(defaults.stringValue("appLanguage"), "en");
        release.set_value();
        EXPECT_TRUE(testing::waitUntil(
            [&] { return folder.read(file) == "[General]\nappLanguage=en\nmigrated=true\n"; }));
    }
    EXPECT_FALSE(onGuiThread);
}

// QSettings holds one lock for all its objects of a file while it writes it, the disk's waits
// included. Here the write stalls inside QSettings, reading a lock file that is a FIFO nobody
// writes to, and the GUI thread still reads and changes values at once; once the stall ends, the
// file gets the last of them.
TEST(QtSettingsDefaultsTest, AWriteStalledInsideQSettingsHoldsUpNoRead) {
    testing::TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "kestrovane.conf";
    const std::filesystem::path lockFile = folder.path() / "kestrovane.conf.lock";
    ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
    QtSettingsDefaults defaults(QString::fromStdString(file.string()));
    defaults.setBool("migrated", true);
    // Opening the FIFO to write succeeds once the writer has it open to read: it then waits for
    // text that never comes, until this end is closed.
    int stall = -1;
    ASSERT_TRUE(testing::waitUntil([&] { return (stall = ::open(lockFile.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    // Ends the stall after 2 s if the GUI thread waits on it, so a failure is a failure, not a hang.
    std::mutex mutex;
    std::condition_variable checked;
    bool done = false;
    std::thread ender([&] {
        std::unique_lock lock(mutex);
        checked.wait_for(lock, std::chrono::seconds(2), [&] { return done; });
        std::filesystem::remove(lockFile);
        ::close(stall);
    });

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(defaults.boolValue("migrated"), true);
    defaults.setString("appLanguage", "en");
    EXPECT_EQ(defaults.stringValue("appLanguage"), "en");
    QCoreApplication::processEvents();
    defaults.setString("appLanguage", "zh-Hans");
    EXPECT_EQ(defaults.stringValue("appLanguage"), "zh-Hans");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    checked.notify_one();
    ender.join();
    EXPECT_TRUE(testing::waitUntil(
        [&] { return folder.read(file) == "[General]\nappLanguage=zh-Hans\nmigrated=true\n"; }));
}

} // namespace
} // namespace kestrovane::platform
