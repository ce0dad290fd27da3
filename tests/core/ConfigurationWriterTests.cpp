#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ConfigurationWriter.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane;
using kestrovane::testing::TemporaryDirectory;

namespace {

AppConfiguration withScrollSpeed(double speed) {
    AppConfiguration configuration;
    configuration.mouseSettings = RemoteMouseSettings{};
    configuration.mouseSettings->scrollSpeed = speed;
    return configuration;
}

// Every write the writer reports, and a gate that holds the writer inside its first report.
struct Writes {
    std::mutex lock;
    std::vector<std::pair<uint64_t, bool>> done;   // generation, succeeded
    std::promise<void> firstStarted;
    std::shared_future<void> gate;
    bool first = true;

    ConfigurationWriter::Completion completion() {
        return [this](uint64_t generation, const AppConfiguration &, const ConfigurationWriter::Result &result) {
            bool wait = false;
            {
                std::lock_guard guard(lock);
                done.emplace_back(generation, result.has_value());
                wait = std::exchange(first, false) && gate.valid();
            }
            if (wait) {
                firstStarted.set_value();
                gate.wait();
            }
        };
    }
};

// A drag of a slider: while one write is on its way, the next 59 values queue up and only the
// last is written; flush returns once it is on disk.
TEST(ConfigurationWriterTest, ABurstBecomesOneWriteOfTheLastValue) {
    TemporaryDirectory folder;
    ConfigurationStore store(folder / "configuration.json");
    Writes writes;
    std::promise<void> release;
    writes.gate = release.get_future().share();
    ConfigurationWriter writer(store, writes.completion());

    EXPECT_EQ(writer.save(withScrollSpeed(0)), 1u);
    writes.firstStarted.get_future().wait();
    for (int step = 1; step < 60; ++step) writer.save(withScrollSpeed(step / 60.0));
    EXPECT_EQ(writer.lastQueued(), 60u);
    release.set_value();
    writer.flush();

    EXPECT_EQ(writes.done, (std::vector<std::pair<uint64_t, bool>>{{1, true}, {60, true}}));
    EXPECT_EQ(store.load(), withScrollSpeed(59 / 60.0));
    EXPECT_EQ(TemporaryDirectory::entries(folder.path()), std::vector<std::string>{"configuration.json"});
}

// Quitting, or a signal's flush from another thread, loses nothing that was queued.
TEST(ConfigurationWriterTest, NothingQueuedIsLostOnFlushOrDestruction) {
    TemporaryDirectory folder;
    ConfigurationStore store(folder / "configuration.json");
    std::atomic<int> houseKeeping = 0;
    {
        ConfigurationWriter writer(store, {}, [&] { ++houseKeeping; });
        writer.save(withScrollSpeed(0.25));
        std::thread other([&] { writer.flush(); });
        other.join();
        EXPECT_EQ(store.load(), withScrollSpeed(0.25));
        writer.save(withScrollSpeed(0.5));
        writer.save(withScrollSpeed(0.75));
    }
    EXPECT_EQ(store.load(), withScrollSpeed(0.75));
    EXPECT_EQ(houseKeeping, 1);
    // A flush with nothing queued returns at once.
    ConfigurationWriter idle(store, {});
    idle.flush();
}

TEST(ConfigurationWriterTest, AFailedWriteIsReportedAndTheNextOneTriesAgain) {
    TemporaryDirectory folder;
    ConfigurationStore store(folder / "configuration.json");
    std::filesystem::create_directories(store.url / "blocker");
    Writes writes;
    ConfigurationWriter writer(store, writes.completion());
    writer.save(withScrollSpeed(0.5));
    writer.flush();
    std::filesystem::remove_all(store.url);
    writer.save(withScrollSpeed(0.5));
    writer.flush();
    EXPECT_EQ(writes.done, (std::vector<std::pair<uint64_t, bool>>{{1, false}, {2, true}}));
    EXPECT_EQ(store.load(), withScrollSpeed(0.5));
}

} // namespace
