#include "app/services/bluetooth/BluetoothProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kestrovane {

namespace {

constexpr size_t readBufferSize = 16'384;
// The longest the run thread sleeps before looking at the failure state and deadlines again.
constexpr int pollSliceMilliseconds = 20;

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

void closeQuietly(int fd) {
    if (fd >= 0) (void)close(fd);
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = false;

    explicit SpawnSetup(int outputFd) {
        if (posix_spawn_file_actions_init(&actions) != 0) return;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        ready = true;
        // The pipe first, so opening /dev/null can't land on the pipe's descriptor.
        ready = posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO) == 0 &&
                posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
                posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
        // The tool starts with default signal handling and nothing blocked, whatever this
        // process (and the thread that spawns) has set up.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ready = ready && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
};

} // namespace

BluetoothProcess::BluetoothProcess(std::string executable, std::vector<std::string> arguments,
                                   double timeout, double killDelay, size_t outputLimit)
    : executable_(std::move(executable)),
      arguments_(std::move(arguments)),
      timeout_(timeout),
      killDelay_(killDelay),
      outputLimit_(outputLimit) {}

BluetoothProcess::~BluetoothProcess() { closeQuietly(pidfd_); }

void BluetoothProcess::start(std::function<void(BluetoothOutput)> completion) {
    auto self = shared_from_this();
    try {
        std::thread([self, completion]() mutable { completion(self->run()); }).detach();
    } catch (const std::system_error &) {
        end(BluetoothError::failed);
        completion(std::unexpected(BluetoothError(BluetoothError::failed)));
    }
}

void BluetoothProcess::end(BluetoothError error) {
    std::lock_guard guard(lock_);
    if (failure_) return;
    failure_ = error;
    if (launched_ && !reaped_) {
        signalLocked(SIGTERM);
        killAt_ = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                           std::chrono::duration<double>(std::max(0.0, killDelay_)));
    }
}

void BluetoothProcess::signalLocked(int signal) {
    // Only called while the child has not been reaped here. The pidfd also covers a child reaped
    // behind our back (SIGCHLD ignored, a stray wait): the send then fails, and falling back to
    // kill() could hit whatever process has taken the ID since.
#ifdef SYS_pidfd_send_signal
    if (pidfd_ >= 0) {
        if (syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0 || errno != ENOSYS) return;
    }
#endif
    (void)kill(pid_, signal);
}

bool BluetoothProcess::hasFailed() {
    std::lock_guard guard(lock_);
    return failure_.has_value();
}

bool BluetoothProcess::append(const char *bytes, size_t count) {
    std::lock_guard guard(lock_);
    if (data_.size() + count > outputLimit_) return false;
    data_.append(bytes, count);
    return true;
}

bool BluetoothProcess::childHasExited() const {
    // WNOWAIT leaves the child a zombie: its process ID stays taken until run() reaps it.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno != EINTR;   // ECHILD: nothing left to wait for
    }
    return info.si_pid == pid_;
}

void BluetoothProcess::handleDeadlines(SteadyClock::time_point timeoutAt) {
    const auto now = SteadyClock::now();
    if (now >= timeoutAt) end(BluetoothError::timedOut);
    std::lock_guard guard(lock_);
    if (killAt_ && now >= *killAt_) {
        killAt_.reset();
        if (!reaped_) signalLocked(SIGKILL);
    }
}

int BluetoothProcess::millisecondsUntilNextDeadline(SteadyClock::time_point timeoutAt) {
    auto next = SteadyClock::now() + std::chrono::milliseconds(pollSliceMilliseconds);
    {
        std::lock_guard guard(lock_);
        if (!failure_) next = std::min(next, timeoutAt);
        if (killAt_) next = std::min(next, *killAt_);
    }
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(next - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(remaining, 0, pollSliceMilliseconds));
}

void BluetoothProcess::drain(int fd, std::vector<char> &buffer) {
    // The child has exited, so everything it wrote is already in the pipe. Read it to the end,
    // or until the pipe is empty while a descendant still holds it open.
    for (;;) {
        ssize_t count = read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            if (!append(buffer.data(), static_cast<size_t>(count))) {
                end(BluetoothError::oversized);
                return;
            }
            continue;
        }
        if (count == 0) return;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) end(BluetoothError::failed);
        return;
    }
}

BluetoothOutput BluetoothProcess::run() {
    using Failure = std::unexpected<BluetoothError>;
    {
        std::lock_guard guard(lock_);
        if (started_) return Failure(BluetoothError::failed);   // a runner is used once
        started_ = true;
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::lock_guard guard(lock_);
        return Failure(failure_ ? BluetoothError::cancelled : BluetoothError::failed);
    }
    const int readFd = fds[0];
    const int writeFd = fds[1];

    {
        std::lock_guard guard(lock_);
        if (failure_) {
            closeQuietly(readFd);
            closeQuietly(writeFd);
            return Failure(BluetoothError::cancelled);
        }
        SpawnSetup setup(writeFd);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(executable_.c_str()));
        for (const auto &argument : arguments_) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const bool spawned = setup.ready && posix_spawn(&pid, executable_.c_str(), &setup.actions,
                                                        &setup.attributes, argv.data(), environ) == 0;
        closeQuietly(writeFd);
        if (!spawned) {
            closeQuietly(readFd);
            return Failure(setup.ready ? BluetoothError::toolMissing : BluetoothError::failed);
        }
        pid_ = pid;
        pidfd_ = openPidfd(pid);
        launched_ = true;
    }

    const auto timeoutAt = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                    std::chrono::duration<double>(std::max(0.0, timeout_)));
    (void)fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);
    std::vector<char> buffer(readBufferSize);

    for (;;) {
        handleDeadlines(timeoutAt);
        if (hasFailed()) break;
        ssize_t count = read(readFd, buffer.data(), buffer.size());
        if (count > 0) {
            if (!append(buffer.data(), static_cast<size_t>(count))) end(BluetoothError::oversized);
            continue;
        }
        if (count == 0) break;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (afterEmptyRead) afterEmptyRead(pid_);
            if (childHasExited()) {
                // The child may have written its last chunk after the read above found the pipe
                // empty; leaving now would drop it.
                drain(readFd, buffer);
                break;
            }
            pollfd waits[2] = {{readFd, POLLIN, 0}, {pidfd_, POLLIN, 0}};
            (void)poll(waits, pidfd_ >= 0 ? 2 : 1, millisecondsUntilNextDeadline(timeoutAt));
            continue;
        }
        end(BluetoothError::failed);
    }
    closeQuietly(readFd);

    // A child that closed its output can still be running: the time-out and the delayed kill
    // keep applying until it has exited.
    for (;;) {
        handleDeadlines(timeoutAt);
        if (childHasExited()) break;
        pollfd wait{pidfd_, POLLIN, 0};
        (void)poll(&wait, pidfd_ >= 0 ? 1 : 0, millisecondsUntilNextDeadline(timeoutAt));
    }

    std::lock_guard guard(lock_);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    reaped_ = true;
    killAt_.reset();
    closeQuietly(pidfd_);
    pidfd_ = -1;
    if (failure_) return Failure(*failure_);
    // No status (someone else reaped the child) is no proof of success.
    if (waited != pid_ || !WIFEXITED(status)) return Failure(BluetoothError::failed);
    if (WEXITSTATUS(status) == 0) return data_;
    return Failure(BluetoothError::forExitStatus(WEXITSTATUS(status)));
}

} // namespace kestrovane
