#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kestrovane {

// Ends the program on SIGTERM (and SIGINT) even while the GUI thread is stuck on something
// slow. A signal makes `signalDescriptor` readable, so the event loop can quit and shut down
// cleanly; if the event loop has not ended within the grace period (or the shutdown after it
// within its own limit), a thread of its own runs the last actions (release held keys, flush
// what must be saved) and ends the process with 128 + the signal's number. One per process:
// it owns the signal handlers; it is finished when destroyed.
class TerminationWatchdog {
public:
    struct Options {
        double grace = 1.5;           // seconds the event loop gets to quit
        double shutdown = 5.0;        // seconds the shutdown after the event loop gets
        double lastActions = 2.0;     // seconds the last actions get before the process ends anyway
        std::function<void(int status)> exit = {};   // ends the process (tests replace it); _exit by default
    };
    TerminationWatchdog() : TerminationWatchdog(Options{}) {}
    explicit TerminationWatchdog(Options options);
    ~TerminationWatchdog();
    TerminationWatchdog(const TerminationWatchdog &) = delete;
    TerminationWatchdog &operator=(const TerminationWatchdog &) = delete;

    // Readable once a termination signal arrived; -1 when the handlers could not be installed.
    int signalDescriptor() const { return pipe_[0]; }

    // An added last action; removes it when destroyed. Keep it beside what the action uses, so
    // that it goes first. While a forced end runs the actions, removing one waits (for good:
    // the process ends), so nothing an action uses is destroyed under it.
    class LastAction {
    public:
        LastAction() = default;
        LastAction(TerminationWatchdog *watchdog, uint64_t id) : watchdog_(watchdog), id_(id) {}
        LastAction(LastAction &&other) noexcept : watchdog_(std::exchange(other.watchdog_, nullptr)), id_(other.id_) {}
        LastAction &operator=(LastAction &&other) noexcept;
        ~LastAction() { reset(); }
        void reset();

    private:
        TerminationWatchdog *watchdog_ = nullptr;
        uint64_t id_ = 0;
    };

    // Actions for a forced end, run in the order added on the watchdog's thread while the GUI
    // thread may be anywhere: each must be safe from another thread and quick (all of them
    // together get `Options::lastActions` seconds).
    [[nodiscard]] LastAction addLastAction(std::function<void()> action);

    // The event loop ended: the shutdown that follows gets its own limit.
    void eventLoopEnded();
    // The program shut down on its own: a late signal no longer forces anything.
    void finished();

private:
    void watch();

    Options options_;
    int pipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool loopEnded_ = false;
    bool finished_ = false;
    uint64_t nextAction_ = 1;
    std::vector<std::pair<uint64_t, std::function<void()>>> lastActions_;
    std::thread thread_;
};

} // namespace kestrovane
