/*
 * Wraps the evdev ioctls, turning a failed call into an errno value for a grab and into an empty
 * optional for the key state.
 */
#include "platform/linux/input/EvdevIo.h"

#include <cerrno>
#include <cstdint>

#include <sys/ioctl.h>

namespace kestrovane::platform::EvdevIo {

int grab(int fd, bool exclusive) {
    return ::ioctl(fd, EVIOCGRAB, exclusive ? 1 : 0) == 0 ? 0 : errno;
}

std::optional<EvdevKeyBits> keyState(int fd) {
    // Zeroed, so a byte the kernel leaves unwritten reads as keys up.
    uint8_t bytes[KEY_CNT / 8 + 1] = {};
    if (::ioctl(fd, EVIOCGKEY(sizeof bytes), bytes) < 0) return std::nullopt;
    return EvdevDecoder::bitsFromBytes(bytes, sizeof bytes);
}

} // namespace kestrovane::platform::EvdevIo
