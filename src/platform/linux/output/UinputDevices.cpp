/*
 * Creates a virtual keyboard and pointer through the kernel's uinput node. Each starts by opening
 * a node, declares what it can send, and is then named and created by finish. The returned
 * descriptor stands for the device: the caller owns it and gives it back to destroy. A failed step
 * closes the descriptor and yields -1.
 */
#include "platform/linux/output/UinputDevices.h"

#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestrovane::platform {

namespace {

bool set(int fd, unsigned long request, int value) { return ::ioctl(fd, request, value) == 0; }

// Names the device and creates it; closes the descriptor on failure.
int finish(int fd, const char *name) {
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    // The struct starts zeroed and the last byte is never written, so a name cut short still ends
    // in a null.
    std::strncpy(setup.name, name, UINPUT_MAX_NAME_SIZE - 1);
    if (::ioctl(fd, UI_DEV_SETUP, &setup) != 0 || ::ioctl(fd, UI_DEV_CREATE) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int fail(int fd) {
    ::close(fd);
    return -1;
}

} // namespace

// Tries the paths in order, and the first that opens for writing wins.
int KernelUinputDevices::openNode() const {
    for (const std::string &path : paths_) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
    }
    return -1;
}

// Asked before every action: a look at the node's rights, not an open (each open of uinput makes
// a device context in the kernel). Effective IDs, as opening uses.
bool KernelUinputDevices::canOpen() {
    for (const std::string &path : paths_) {
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
    }
    return false;
}

int KernelUinputDevices::createKeyboard(std::span<const uint16_t> keys) {
    int fd = openNode();
    if (fd < 0) return -1;
    if (!set(fd, UI_SET_EVBIT, EV_SYN) || !set(fd, UI_SET_EVBIT, EV_KEY)) return fail(fd);
    // Keys must be declared before creation; the kernel drops events for any that were not.
    for (uint16_t key : keys) {
        if (!set(fd, UI_SET_KEYBIT, key)) return fail(fd);
    }
    return finish(fd, "Kestrovane virtual keyboard");
}

int KernelUinputDevices::createPointer(int32_t absMax) {
    int fd = openNode();
    if (fd < 0) return -1;
    for (int type : {EV_SYN, EV_KEY, EV_REL, EV_ABS}) {
        if (!set(fd, UI_SET_EVBIT, type)) return fail(fd);
    }
    for (int button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) {
        if (!set(fd, UI_SET_KEYBIT, button)) return fail(fd);
    }
    for (int axis : {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}) {
        if (!set(fd, UI_SET_RELBIT, axis)) return fail(fd);
    }
    // Both axes run from 0 to absMax inclusive, so positions must be scaled to that range before
    // they are written.
    for (int axis : {ABS_X, ABS_Y}) {
        uinput_abs_setup abs{};
        abs.code = static_cast<uint16_t>(axis);
        abs.absinfo.minimum = 0;
        abs.absinfo.maximum = absMax;
        if (!set(fd, UI_SET_ABSBIT, axis) || ::ioctl(fd, UI_ABS_SETUP, &abs) != 0) return fail(fd);
    }
    return finish(fd, "Kestrovane virtual pointer");
}

// Accepts the -1 of a failed creation, so callers need not check first.
void KernelUinputDevices::destroy(int fd) {
    if (fd < 0) return;
    ::ioctl(fd, UI_DEV_DESTROY);
    ::close(fd);
}

} // namespace kestrovane::platform
