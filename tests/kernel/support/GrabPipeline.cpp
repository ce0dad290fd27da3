/*
 * Probes whether an evdev node is grabbed, and measures the CPU time spent by processes, threads
 * and a spawned shell pipeline. The timing comes from the stat files under /proc through
 * statFields, whose first field is the process state. A Pipeline leads its own process group, so
 * its one pid_ serves both to sum ticks over the group and to end it.
 */
#include "kernel/support/GrabPipeline.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kestrovane::kerneltest {

namespace {

// The fields of /proc/<pid>/stat after the command's name, which may hold spaces.
std::istringstream statFields(const std::filesystem::path &file) {
    std::ifstream stat(file);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The last parenthesis ends the name, which may itself contain one; the fields start two
    // characters on, past the space.
    const size_t close = text.rfind(')');
    return std::istringstream(close == std::string::npos || close + 2 > text.size() ? std::string() : text.substr(close + 2));
}

std::vector<pid_t> groupMembers(pid_t group) {
    std::vector<pid_t> members;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::istringstream fields = statFields(entry.path() / "stat");
        std::string state, parent, pgrp;
        fields >> state >> parent >> pgrp;
        // A process that ended since the listing gives no fields, and stol on an empty string
        // would throw.
        if (!pgrp.empty() && std::stol(pgrp) == group) members.push_back(std::stoi(name));
    }
    return members;
}

} // namespace

bool grabbedByAnother(const std::string &node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Only EBUSY means another holder; a failure of another kind counts as not grabbed.
    const bool busy = ::ioctl(fd, EVIOCGRAB, 1) < 0 && errno == EBUSY;
    if (!busy) ::ioctl(fd, EVIOCGRAB, 0);
    ::close(fd);
    return busy;
}

long processTicks(pid_t pid) {
    std::istringstream fields = statFields("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    long total = 0;
    // Counting starts at 3 because the pid and the name, fields 1 and 2, are already cut off; 14
    // to 17 are utime, stime, cutime and cstime.
    for (int index = 3; fields >> field; ++index) {
        if (index >= 14 && index <= 17) total += std::stol(field);
        if (index == 17) break;
    }
    return total;
}

long threadTicks(pid_t pid, const std::string &name) {
    long total = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        if (!std::getline(comm, taskName) || taskName != name) continue;
        std::istringstream fields = statFields(task.path() / "stat");
        std::string field;
        for (int index = 3; fields >> field && index <= 15; ++index) {
            if (index >= 14) total += std::stol(field);
        }
    }
    return total;
}

Pipeline::Pipeline(const std::string &command) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid the group id, which ticks() and the destructor rely on.
    posix_spawnattr_setpgroup(&attributes, 0);
    const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, &attributes, const_cast<char **>(argv), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
}

Pipeline::~Pipeline() {
    // With pid_ at -1, the negated pid below would signal process 1.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

long Pipeline::ticks() const {
    long total = 0;
    for (pid_t member : groupMembers(pid_)) total += processTicks(member);
    return total;
}

} // namespace kestrovane::kerneltest
