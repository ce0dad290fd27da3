/*
 * Replaces the node share's open and ioctl calls with ones that serve pipes and scripted answers
 * from a table of nodes. The constructor installs the two calls and the destructor takes them out
 * again, so the object must exist for as long as the share opens or queries nodes. A test adds a
 * node, lets the share open it, then writes events into the pipe. One mutex guards the table
 * because the share may call in from another thread.
 */
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include "touch_support/KREvdevNodeShare.h"

namespace kestrovane::testing {

// Evdev nodes for the process's node share: opening a listed path gives the read end of a
// non-blocking pipe whose write end the test feeds, and the node's ioctls answer from the state
// set here. Closing the write end is a removal (the reader sees the hang-up). One at a time.
class FakeEvdevNodes {
public:
    struct Node {
        input_absinfo x{}, y{}, slot{};
        // Room for 32 slots whatever count addTouchNode was given, so a slot index must lie in 0
        // to 31.
        std::array<int32_t, 32> trackingIDs{}, xs{}, ys{};
        // One bit per key code, code 0 being the lowest bit of byte 0; a test sets bits here to
        // make keys appear held.
        std::vector<uint8_t> keys = std::vector<uint8_t>(KEY_CNT / 8 + 1);
        int grabError = 0;
        std::vector<int> grabs;   // every EVIOCGRAB argument, in order
        int opens = 0;
        // The opener owns the reader and closes it; this class closes only the writer. A writer of
        // -1 means there is no pipe to feed.
        int reader = -1, writer = -1;
    };

    FakeEvdevNodes() {
        instance() = this;
        std::signal(SIGPIPE, SIG_IGN);   // a write after the reader closed fails instead
        // Static storage keeps the table valid after the constructor returns, since only its
        // address is handed over.
        static const KREvdevSystemCalls calls{&FakeEvdevNodes::open, &FakeEvdevNodes::ioctl};
        KREvdevShareSetSystemCalls(&calls);
    }
    ~FakeEvdevNodes() {
        // The calls are taken out before the instance pointer is cleared, because open and ioctl
        // use that pointer without a null check.
        KREvdevShareSetSystemCalls(nullptr);
        instance() = nullptr;
        for (auto &[path, node] : nodes_) {
            if (node.writer >= 0) ::close(node.writer);
        }
    }
    FakeEvdevNodes(const FakeEvdevNodes &) = delete;
    FakeEvdevNodes &operator=(const FakeEvdevNodes &) = delete;

    // A multitouch node with `slots` slots over 0...1000 on both axes, every slot empty.
    Node &addTouchNode(const std::string &path, int slots = 4) {
        std::lock_guard lock(mutex_);
        Node &node = nodes_[path];
        node.x.maximum = node.y.maximum = 1000;
        // The maximum is the highest slot index, not the count: 4 slots give 3.
        node.slot.maximum = slots - 1;
        // A tracking ID of -1 marks a slot with no contact; the arrays' zero default would read as
        // contact 0.
        node.trackingIDs.fill(-1);
        return node;
    }
    Node &node(const std::string &path) {
        std::lock_guard lock(mutex_);
        return nodes_.at(path);
    }
    void setSlot(const std::string &path, int slot, int32_t trackingID, int32_t x = 0, int32_t y = 0) {
        std::lock_guard lock(mutex_);
        Node &n = nodes_.at(path);
        n.trackingIDs[slot] = trackingID;
        n.xs[slot] = x;
        n.ys[slot] = y;
    }
    std::vector<int> grabs(const std::string &path) {
        std::lock_guard lock(mutex_);
        return nodes_.at(path).grabs;
    }
    // True only if the whole batch went into the pipe. A node not yet opened, or one removed,
    // gives false, as does a full pipe or a closed reader.
    bool write(const std::string &path, const std::vector<input_event> &events) {
        int writer = node(path).writer;
        const auto size = static_cast<ssize_t>(events.size() * sizeof(input_event));
        return writer >= 0 && ::write(writer, events.data(), static_cast<size_t>(size)) == size;
    }
    void remove(const std::string &path) {
        std::lock_guard lock(mutex_);
        Node &n = nodes_.at(path);
        // Events already in the pipe can still be read before the reader sees the end.
        if (n.writer >= 0) ::close(n.writer);
        n.writer = -1;
    }

    static input_event event(uint16_t type, uint16_t code, int32_t value, long usec = 0) {
        input_event e{};
        // The seconds are fixed, so usec alone orders events: 1000 and 9000 lie 8 ms apart.
        e.input_event_sec = 50;
        e.input_event_usec = usec;
        e.type = type;
        e.code = code;
        e.value = value;
        return e;
    }

private:
    // The share takes plain function pointers, which carry no object, so the static calls find the
    // current one here.
    static FakeEvdevNodes *&instance() {
        static FakeEvdevNodes *current = nullptr;
        return current;
    }

    static int open(const char *path, int) {
        FakeEvdevNodes *self = instance();
        std::lock_guard lock(self->mutex_);
        auto found = self->nodes_.find(path);
        if (found == self->nodes_.end()) {
            errno = ENOENT;
            return -1;
        }
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
        Node &node = found->second;
        // Opening a path again ends the earlier pipe, and from then on ioctl knows the node by the
        // new descriptor only.
        if (node.writer >= 0) ::close(node.writer);
        node.reader = fds[0];
        node.writer = fds[1];
        ++node.opens;
        return fds[0];
    }

    static int ioctl(int fd, unsigned long request, void *argument) {
        FakeEvdevNodes *self = instance();
        std::lock_guard lock(self->mutex_);
        Node *node = nullptr;
        for (auto &[path, n] : self->nodes_) {
            if (n.reader == fd) node = &n;
        }
        if (node == nullptr || _IOC_TYPE(request) != 'E') {
            errno = ENOTTY;
            return -1;
        }
        const unsigned nr = _IOC_NR(request);
        if (request == EVIOCGRAB) {
            // The argument is the number itself, not a pointer to it. It is recorded before
            // grabError is looked at, so refused grabs show up too.
            node->grabs.push_back(static_cast<int>(reinterpret_cast<intptr_t>(argument)));
            if (node->grabError != 0) {
                errno = node->grabError;
                return -1;
            }
            return 0;
        }
        if (request == EVIOCSCLOCKID) return 0;
        // Axis queries carry the axis code in the request number: ABS_MT_SLOT is 0x2f and arrives
        // as 0x6f. Axes other than the three held here fail with EINVAL.
        if (nr >= 0x40 && nr < 0x40 + ABS_CNT && _IOC_DIR(request) == _IOC_READ) {
            const unsigned code = nr - 0x40;
            const input_absinfo *info = code == ABS_MT_POSITION_X   ? &node->x
                                        : code == ABS_MT_POSITION_Y ? &node->y
                                        : code == ABS_MT_SLOT       ? &node->slot
                                                                    : nullptr;
            if (info == nullptr) {
                errno = EINVAL;
                return -1;
            }
            std::memcpy(argument, info, sizeof *info);
            return 0;
        }
        if (nr == 0x0a) {   // EVIOCGMTSLOTS: a code, then one value per slot
            auto *values = static_cast<int32_t *>(argument);
            const auto &source = values[0] == ABS_MT_TRACKING_ID ? node->trackingIDs
                                 : values[0] == ABS_MT_POSITION_X ? node->xs
                                                                  : node->ys;
            // The first integer holds the code, so a 68-byte request has 17 integers and room for
            // 16 slots. Copying stops at the smaller of that and 32.
            const size_t count = (_IOC_SIZE(request) / sizeof(int32_t)) - 1;
            for (size_t i = 0; i < count && i < source.size(); ++i) values[i + 1] = source[i];
            return 0;
        }
        if (nr == 0x18) {   // EVIOCGKEY
            // The smaller size bounds the copy, so neither the caller's buffer nor the bitmap is
            // overrun.
            std::memcpy(argument, node->keys.data(), std::min<size_t>(_IOC_SIZE(request), node->keys.size()));
            return 0;
        }
        errno = ENOTTY;
        return -1;
    }

    std::mutex mutex_;
    std::map<std::string, Node> nodes_;
};

} // namespace kestrovane::testing
