// The runner against real child processes: small shell scripts with short time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/services/bluetooth/BluetoothProcess.h"

using namespace kestrovane;

namespace {

using SteadyClock = std::chrono::steady_clock;

std::shared_ptr<BluetoothProcess> shell(const std::string &script, double timeout = 5.0, double killDelay = 0.1) {
    return std::make_shared<BluetoothProcess>("/bin/sh", std::vector<std::string>{"-c", script}, timeout, killDelay);
}

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

TEST(BluetoothProcessTest, CollectsOutputOnlyWhenTheToolSucceeds) {
    EXPECT_EQ(shell("printf 'first '; printf second")->run(), BluetoothOutput("first second"));
    EXPECT_EQ(shell("true")->run(), BluetoothOutput(""));
    // Valid output followed by a failure status is a failure.
    EXPECT_EQ(shell("printf '{\"SPBluetoothDataType\": []}'; exit 1")->run(),
              std::unexpected(BluetoothError(BluetoothError::failed)));
    EXPECT_EQ(shell("kill -9 $$")->run(), std::unexpected(BluetoothError(BluetoothError::failed)));
    // What is missing, as the report tool's status or its absence tells it.
    EXPECT_EQ(shell("exit 2")->run(), std::unexpected(BluetoothError(BluetoothError::serviceUnavailable)));
    EXPECT_EQ(shell("exit 3")->run(), std::unexpected(BluetoothError(BluetoothError::noAdapter)));
    BluetoothProcess missing("/nonexistent/kestrovane-tool", {}, 5.0);
    EXPECT_EQ(missing.run(), std::unexpected(BluetoothError(BluetoothError::toolMissing)));
}

TEST(BluetoothProcessTest, OutputLimitIsInclusive) {
    auto exact = shell("head -c 2000000 /dev/zero")->run();
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), 2'000'000u);

    // One byte more ends the run, and the tool, which would otherwise sleep on, is stopped.
    const auto start = SteadyClock::now();
    EXPECT_EQ(shell("head -c 2000001 /dev/zero; exec sleep 5")->run(),
              std::unexpected(BluetoothError(BluetoothError::oversized)));
    EXPECT_LT(secondsSince(start), 2.0);
}

TEST(BluetoothProcessTest, TimeOutStopsSilentAndStubbornTools) {
    struct Case {
        const char *script;
        const char *why;
    };
    const Case cases[] = {
        {"exec sleep 5", "writes nothing"},
        {"exec >&-; exec sleep 5", "closes its output but keeps running"},
        {"trap '' TERM; printf partial; exec sleep 5", "ignores SIGTERM and is killed after the delay"},
    };
    for (const auto &c : cases) {
        const auto start = SteadyClock::now();
        EXPECT_EQ(shell(c.script, 0.15, 0.1)->run(), std::unexpected(BluetoothError(BluetoothError::timedOut)))
            << c.why;
        const double elapsed = secondsSince(start);
        EXPECT_GE(elapsed, 0.14) << c.why;
        EXPECT_LT(elapsed, 1.5) << c.why;
    }
}

TEST(BluetoothProcessTest, EndBeforeRunNeverStartsTheTool) {
    const auto marker = std::filesystem::temp_directory_path() /
                        ("kestrovane-runner-" + std::to_string(getpid()));
    std::filesystem::remove(marker);
    auto runner = shell("touch '" + marker.string() + "'");
    runner->end(BluetoothError::cancelled);
    runner->end(BluetoothError::timedOut);   // the first error stays
    EXPECT_EQ(runner->run(), std::unexpected(BluetoothError(BluetoothError::cancelled)));
    EXPECT_FALSE(std::filesystem::exists(marker));

    // Whatever was recorded first, a run that never started reports itself cancelled.
    auto timedOut = shell("touch '" + marker.string() + "'");
    timedOut->end(BluetoothError::timedOut);
    EXPECT_EQ(timedOut->run(), std::unexpected(BluetoothError(BluetoothError::cancelled)));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(BluetoothProcessTest, EndFromAnotherThreadStopsTheRead) {
    auto runner = shell("trap '' TERM; printf partial; exec sleep 5", 5.0, 0.1);
    std::promise<BluetoothOutput> result;
    std::thread::id completedOn;
    const auto start = SteadyClock::now();
    runner->start([&](BluetoothOutput output) {
        completedOn = std::this_thread::get_id();
        result.set_value(std::move(output));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // let the read loop run
    runner->end(BluetoothError::cancelled);
    runner->end(BluetoothError::timedOut);
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(future.get(), std::unexpected(BluetoothError(BluetoothError::cancelled)));
    EXPECT_NE(completedOn, std::this_thread::get_id());
    EXPECT_LT(secondsSince(start), 1.5);
    // Ending after the run has finished signals nothing and changes nothing.
    runner->end(BluetoothError::failed);
}

TEST(BluetoothProcessTest, DescendantHoldingThePipeDoesNotHoldTheRun) {
    // The background sleep keeps the pipe's write end open after the shell has exited, so no end
    // of file comes; the run ends once the shell has exited, with everything it wrote.
    const auto start = SteadyClock::now();
    EXPECT_EQ(shell("sleep 3 & printf 'last chunk'", 5.0)->run(), BluetoothOutput("last chunk"));
    EXPECT_EQ(shell("sleep 3 & printf 'last chunk'; exit 1", 5.0)->run(),
              std::unexpected(BluetoothError(BluetoothError::failed)));
    EXPECT_LT(secondsSince(start), 2.0);
}

TEST(BluetoothProcessTest, KeepsEveryChunkOfAToolThatExitsRightAfterWriting) {
    // Many writes in quick succession, the last one right before exit, with the pipe held open by
    // a descendant so only the exit can end the read.
    const auto output = shell("sleep 3 & for i in 1 2 3 4 5 6 7 8; do head -c 5000 /dev/zero; done; printf end")->run();
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->size(), 40'003u);
    EXPECT_TRUE(output->ends_with("end"));
}

TEST(BluetoothProcessTest, KeepsTheChunkWrittenBetweenAnEmptyReadAndTheExit) {
    // The tool stops itself before writing anything. After the runner's first empty read, the hook
    // lets it go on and waits until it has written its chunk and exited (left unreaped), so the
    // runner then finds an exited child whose output only a last read can collect.
    auto runner = shell("kill -STOP $$; printf 'last chunk'");
    int emptyReads = 0;
    runner->afterEmptyRead = [&](pid_t child) {
        if (emptyReads++ > 0) return;
        auto waitFor = [child](int events) {
            siginfo_t info{};
            while (waitid(P_PID, static_cast<id_t>(child), &info, events | WNOWAIT) != 0 && errno == EINTR) {
            }
            return info.si_code;
        };
        if (waitFor(WSTOPPED | WEXITED) != CLD_STOPPED) return;
        kill(child, SIGCONT);
        waitFor(WEXITED);
    };
    EXPECT_EQ(runner->run(), BluetoothOutput("last chunk"));
    EXPECT_EQ(emptyReads, 1);
}

} // namespace
