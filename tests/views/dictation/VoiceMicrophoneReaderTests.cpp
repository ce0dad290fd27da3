#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "app/views/dictation/VoiceMicrophoneReader.h"
#include "support/FakeEnvironment.h"
#include "support/FakeInputDeviceList.h"
#include "support/FakeScheduler.h"
#include "support/TemporaryDirectory.h"

namespace kestrovane {
namespace {

using P = VoiceShortcutPreset;
using namespace std::chrono_literals;

// Superwhisper's settings, read through a gate the test opens: a read that hangs until then.
class GatedDefaults final : public platform::ForeignDefaults {
public:
    std::optional<platform::PropertyListValue::Dictionary> persistentDomain(std::string_view) const override {
        std::unique_lock lock(mutex_);
        ++calls_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        return platform::PropertyListValue::Dictionary{{"selectedDeviceID", platform::PropertyListValue(std::string("mic"))}};
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool waitForCalls(int count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return calls_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int calls_ = 0;
    bool open_ = false;
};

class VoiceMicrophoneReaderTest : public ::testing::Test {
protected:
    void SetUp() override { devices.connected = {{1, "mic", "Mic A"}}; }
    ~VoiceMicrophoneReaderTest() override { defaults.open(); }   // lets the reader's thread end

    // Collects the answers, each of which must come on the main thread (the test's).
    void read(std::vector<VoiceMicrophones> &answers) {
        reader->read({P::superwhisper}, [&answers, main = mainThread](VoiceMicrophones microphones) {
            EXPECT_EQ(std::this_thread::get_id(), main);
            answers.push_back(std::move(microphones));
        });
    }
    // Runs the answers posted to the main thread until `count` posts came or 5 s passed.
    bool waitForPosts(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (scheduler.pendingPosts() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    const std::thread::id mainThread = std::this_thread::get_id();
    testing::TemporaryDirectory home;
    testing::FakeEnvironment environment{home.path()};
    testing::FakeInputDeviceList devices;
    GatedDefaults defaults;
    testing::FakeClock clock;
    testing::FakeScheduler scheduler{clock};
    std::unique_ptr<BackgroundVoiceMicrophoneReader> reader = std::make_unique<BackgroundVoiceMicrophoneReader>(
        scheduler, environment, devices, defaults, std::nullopt);
};

// A read that hangs in another program's settings leaves the caller free; its answer comes
// later through the main thread's queue, with the devices as they were when it was asked for.
TEST_F(VoiceMicrophoneReaderTest, AHangingReadNeverBlocksTheCaller) {
    std::vector<VoiceMicrophones> answers;
    auto asked = std::async(std::launch::async, [&] { read(answers); });
    ASSERT_EQ(asked.wait_for(5s), std::future_status::ready) << "the read blocked its caller";
    asked.get();
    ASSERT_TRUE(defaults.waitForCalls(1));
    devices.connected = {{1, "mic", "Renamed"}};   // after the request: not what the read sees
    scheduler.runPosted();
    EXPECT_TRUE(answers.empty());

    defaults.open();
    ASSERT_TRUE(waitForPosts(1));
    scheduler.runPosted();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (VoiceMicrophones{{P::superwhisper, VoiceMicrophone::device("Mic A")}}));
}

// Reads asked for while one hangs: the one under way and those queued behind it are superseded
// by the last, which alone is read after the hang and answers.
TEST_F(VoiceMicrophoneReaderTest, OnlyTheLatestReadAnswers) {
    std::vector<VoiceMicrophones> answers;
    read(answers);
    ASSERT_TRUE(defaults.waitForCalls(1));
    devices.connected = {{1, "mic", "Mic B"}};
    read(answers);
    devices.connected = {{1, "mic", "Mic C"}};
    read(answers);

    defaults.open();
    reader.reset();   // waits for the queue to drain
    scheduler.runPosted();
    EXPECT_EQ(defaults.calls(), 2) << "a read superseded before it began still ran";
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (VoiceMicrophones{{P::superwhisper, VoiceMicrophone::device("Mic C")}}));
}

} // namespace
} // namespace kestrovane
