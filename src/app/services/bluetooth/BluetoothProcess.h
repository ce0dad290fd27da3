#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "app/services/bluetooth/BluetoothError.h"

namespace kestrovane {

// One run of a report tool as the status service drives it: started once, ended from any thread.
class BluetoothRunner {
public:
    virtual ~BluetoothRunner() = default;
    // Runs the tool off the calling thread; `completion` is called exactly once, from that thread
    // (or at once from the caller's, when no thread could be started).
    virtual void start(std::function<void(BluetoothOutput)> completion) = 0;
    // Records `error` unless an error is already recorded, and stops the tool.
    virtual void end(BluetoothError error) = 0;
};

// Runs one child process and collects its standard output within a time-out and a size limit.
// The first error recorded (time-out, size limit, `end` from the owner) is the run's result.
// Signals reach the child only while it is known not to have been reaped, so they can never hit
// a recycled process ID.
class BluetoothProcess final : public BluetoothRunner,
                               public std::enable_shared_from_this<BluetoothProcess> {
public:
    static constexpr double defaultKillDelay = 0.2;
    static constexpr size_t defaultOutputLimit = 2'000'000;

    BluetoothProcess(std::string executable, std::vector<std::string> arguments, double timeout,
                     double killDelay = defaultKillDelay, size_t outputLimit = defaultOutputLimit);
    ~BluetoothProcess() override;
    BluetoothProcess(const BluetoothProcess &) = delete;
    BluetoothProcess &operator=(const BluetoothProcess &) = delete;

    // Blocks until the child has exited and been reaped. Call once, on a thread that may block.
    BluetoothOutput run();
    // Calls `run` on a detached thread that keeps the runner alive until it has finished.
    void start(std::function<void(BluetoothOutput)> completion) override;
    // Any thread, any number of times; only the first call has an effect. A child that ignores
    // SIGTERM is killed `killDelay` seconds later.
    void end(BluetoothError error) override;

    // Test seam: called on the run thread each time a read finds the pipe empty, just before the
    // runner looks whether the child has exited, with the child's process ID. Set before `run`.
    std::function<void(pid_t child)> afterEmptyRead;

private:
    using SteadyClock = std::chrono::steady_clock;

    bool append(const char *bytes, size_t count);
    bool hasFailed();
    bool childHasExited() const;
    void drain(int fd, std::vector<char> &buffer);
    // Time-out and delayed kill, checked on every pass of the run thread.
    void handleDeadlines(SteadyClock::time_point timeoutAt);
    int millisecondsUntilNextDeadline(SteadyClock::time_point timeoutAt);
    void signalLocked(int signal);

    const std::string executable_;
    const std::vector<std::string> arguments_;
    const double timeout_;
    const double killDelay_;
    const size_t outputLimit_;

    std::mutex lock_;   // guards everything below
    std::optional<BluetoothError> failure_;
    std::string data_;
    bool started_ = false;
    bool launched_ = false;
    bool reaped_ = false;
    pid_t pid_ = -1;
    int pidfd_ = -1;   // -1 where the kernel has no pidfd_open
    std::optional<SteadyClock::time_point> killAt_;
};

} // namespace kestrovane
