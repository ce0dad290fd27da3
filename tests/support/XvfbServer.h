#pragma once

// A private X server for tests that need a real display. Header-only.

#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrovane::testing {

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;
    ~XvfbServer() {
        stop();
        release();
    }

    // Whether Xvfb is installed at all (tests skip without it).
    static bool installed() {
        for (const char *folder : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb", "/bin/Xvfb"}) {
            if (::access(folder, X_OK) == 0) return true;
        }
        return false;
    }

    // Starts a server on a free display of the given size; false when it did not come up within
    // `timeoutMs`. -displayfd picks the number and writes it once the server listens.
    bool start(const std::string &screen = "1280x800x24", int timeoutMs = 10000) {
        return launch(screen, timeoutMs, {});
    }

    // Starts a server again on the display of the last one (stopped), as after a server restart.
    bool restart(const std::string &screen = "1280x800x24", int timeoutMs = 10000) {
        if (display_.empty()) return false;
        stop();
        release();
        return launch(screen, timeoutMs, display_);
    }

    // Ends the server with `signal` (SIGKILL: as if it crashed) and waits for it. A killed
    // server's lock names a process that is gone, which lets the next server of a parallel test
    // take the display: the lock is taken over by this process until `restart`.
    void stop(int signal = SIGTERM) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        if (signal != SIGKILL || display_.empty()) return;
        const std::string lock = lockPath();
        const int fd = ::open(lock.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return;
        char pid[16];
        const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
        held_ = ::write(fd, pid, static_cast<size_t>(length)) == length;
        ::close(fd);
    }

    // ":N", once started.
    const std::string &display() const { return display_; }

private:
    // `display` empty: a free one.
    bool launch(const std::string &screen, int timeoutMs, const std::string &display) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 3);   // dup2 clears close-on-exec on the copy
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
            if (display.empty()) {
                ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen.c_str(),
                         static_cast<char *>(nullptr));
            } else {
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                         screen.c_str(), static_cast<char *>(nullptr));
            }
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return false;
        }
        std::string number;
        char c = 0;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }

    std::string lockPath() const { return "/tmp/.X" + display_.substr(1) + "-lock"; }
    void release() {
        if (held_) ::unlink(lockPath().c_str());
        held_ = false;
    }

    pid_t pid_ = -1;
    std::string display_;
    bool held_ = false;   // the display's lock, taken over from a killed server
};

} // namespace kestrovane::testing
