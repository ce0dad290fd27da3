#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "platform/HidManager.h"

class QSocketNotifier;

namespace kestrovane::platform {

// What a device read through the node share needs on the main loop's side, whatever the node.

// An eventfd the node's reader thread rings after handing something over, and a timerfd for what
// may wait a moment (its output is out already); the main loop silences both before taking what
// is there.
class NodeBell {
public:
    NodeBell();
    ~NodeBell();
    NodeBell(const NodeBell &) = delete;
    NodeBell &operator=(const NodeBell &) = delete;

    int fd() const { return fd_; }
    int timerFd() const { return timer_; }
    void ring();
    // Rings after `microseconds`, unless a later ring is already set (an earlier one stays).
    void ringSoon(long microseconds);
    void silence();

private:
    int fd_;
    int timer_;
    // Whether the timer may be set: spares the reader thread a look at the timer per event.
    std::atomic<bool> armed_{false};
};

// Runs `ready` on the main loop each time a bell rings, until stopped.
class NodeBellWatch {
public:
    NodeBellWatch() = default;
    ~NodeBellWatch() { stop(); }
    NodeBellWatch(const NodeBellWatch &) = delete;
    NodeBellWatch &operator=(const NodeBellWatch &) = delete;

    void start(const NodeBell &bell, std::function<void()> ready);
    // Also from inside `ready`.
    void stop();
    // Stops listening without giving up the watch (the node ended; the owner reopens).
    void pause();

private:
    QSocketNotifier *notifier_ = nullptr;
    QSocketNotifier *timerNotifier_ = nullptr;
};

// Which of a device's values reach its owner, and how.
struct HidValueFilter {
    std::vector<HidElementMatch> matching;
    HidDevice::InputValueCallback callback;

    bool passes(const HidElement &element) const;
};

} // namespace kestrovane::platform
