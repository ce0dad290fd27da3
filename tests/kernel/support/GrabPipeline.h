#pragma once

#include <string>

#include <sys/types.h>

namespace kestrovane::kerneltest {

// Whether another reader holds the evdev node's grab: ours is then refused.
bool grabbedByAnother(const std::string &node);

// CPU time of a process (user and system, its own and its reaped children's) in clock ticks.
long processTicks(pid_t pid);
// CPU time (user and system) of the process's threads named `name`, in clock ticks.
long threadTicks(pid_t pid, const std::string &name);

// A shell pipeline (interception-tools' grab-and-re-emit, say) in a process group of its own,
// ended with the group.
class Pipeline {
public:
    explicit Pipeline(const std::string &command);
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    bool isRunning() const { return pid_ > 0; }
    // CPU time of every process in the group, in clock ticks.
    long ticks() const;

private:
    pid_t pid_ = -1;
};

} // namespace kestrovane::kerneltest
