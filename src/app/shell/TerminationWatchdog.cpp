/*
 * Turns SIGTERM and SIGINT into an orderly quit with a deadline. The handler records the signal,
 * writes a byte to a socket pair for the event loop and posts a semaphore for the watchdog thread.
 * That thread then waits for the main thread to report its progress through two flags guarded by
 * one mutex, and forces the end if a limit runs out. The handler cannot take that mutex, so it
 * shares just globals with the rest.
 */
#include "app/shell/TerminationWatchdog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrovane {

namespace {

// What the signal handler may touch: async-signal-safe calls on plain globals only.
sem_t signalled;   // posted by the handler; the watchdog thread waits on it
std::atomic<int> receivedSignal{0};
std::atomic<int> wakeDescriptor{-1};
struct sigaction previousTerm {}, previousInt {};

void onTerminationSignal(int number) {
    // The calls below may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    int expected = 0;
    // The first signal wins: SIGTERM followed by SIGINT still ends with SIGTERM's status.
    receivedSignal.compare_exchange_strong(expected, number);
    const char byte = 1;
    // The descriptor is non-blocking, so a full buffer cannot stall the handler; the lost byte
    // does not matter, as the other end is already readable.
    if (int fd = wakeDescriptor.load(); fd >= 0) (void)!::write(fd, &byte, 1);
    ::sem_post(&signalled);
    errno = saved;
}

void writeLine(const char *line) { (void)!::write(STDERR_FILENO, line, std::strlen(line)); }

} // namespace

TerminationWatchdog::TerminationWatchdog(Options options) : options_(std::move(options)) {
    if (!options_.exit) options_.exit = [](int status) { ::_exit(status); };
    ::sem_init(&signalled, 0, 0);
    receivedSignal = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipe_) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    // Set before the handlers go in, so the first signal already finds a descriptor to write to.
    wakeDescriptor = pipe_[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
    thread_ = std::thread([this] { watch(); });
}

TerminationWatchdog::~TerminationWatchdog() {
    if (!thread_.joinable()) return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    // Must come before the post: the woken thread then finds the flag set and returns without
    // running the last actions.
    finished();
    ::sem_post(&signalled);   // wakes the thread to see that it is done
    thread_.join();
    wakeDescriptor = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    ::sem_destroy(&signalled);
}

TerminationWatchdog::LastAction TerminationWatchdog::addLastAction(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    const uint64_t id = nextAction_++;
    lastActions_.emplace_back(id, std::move(action));
    return LastAction(this, id);
}

TerminationWatchdog::LastAction &TerminationWatchdog::LastAction::operator=(LastAction &&other) noexcept {
    if (this != &other) {
        // Removes the action held so far before taking over the other's.
        reset();
        watchdog_ = std::exchange(other.watchdog_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

void TerminationWatchdog::LastAction::reset() {
    if (watchdog_ == nullptr) return;
    std::lock_guard lock(watchdog_->mutex_);
    std::erase_if(watchdog_->lastActions_, [this](const auto &entry) { return entry.first == id_; });
    watchdog_ = nullptr;
}

void TerminationWatchdog::eventLoopEnded() {
    std::lock_guard lock(mutex_);
    loopEnded_ = true;
    changed_.notify_all();
}

void TerminationWatchdog::finished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void TerminationWatchdog::watch() {
    while (::sem_wait(&signalled) != 0 && errno == EINTR) {
    }
    const auto woken = std::chrono::steady_clock::now();
    // Held to the end: the main thread, should it get on meanwhile, waits in any call here
    // instead of destroying what the last actions use.
    std::unique_lock lock(mutex_);
    const auto grace = std::chrono::duration<double>(options_.grace);
    // Waiting releases the mutex, so the main thread can set the flags. A flag set before the
    // signal ends this wait at once.
    changed_.wait_for(lock, grace, [this] { return finished_ || loopEnded_; });
    if (!finished_ && loopEnded_) {
        // Counted from here: by default an end can take 1.5 + 5 seconds before it is forced.
        changed_.wait_for(lock, std::chrono::duration<double>(options_.shutdown), [this] { return finished_; });
    }
    if (finished_) return;
    const bool loopEnded = loopEnded_;
    const int number = receivedSignal.load();
    char line[160];
    std::snprintf(line, sizeof line, "kestrovane: still running %.1f s after %s (%s); releasing held keys and ending\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - woken).count(),
                  number == SIGINT ? "SIGINT" : "SIGTERM",
                  loopEnded ? "the shutdown is stuck" : "the main thread is busy");
    writeLine(line);
    // A last action that hangs in turn (a stuck disk) must not keep the process alive: the
    // alarm's default action ends it.
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(static_cast<unsigned>(std::max(1.0, std::ceil(options_.lastActions))));
    // The mutex is held and not recursive, so an action must not add or remove last actions
    // itself.
    for (const auto &[id, action] : lastActions_) action();
    ::alarm(0);
    // SIGTERM (15) gives 143, SIGINT (2) gives 130.
    options_.exit(128 + (number > 0 ? number : SIGTERM));
}

} // namespace kestrovane
