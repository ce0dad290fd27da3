/*
 * Wraps three evdev ioctls on a descriptor the caller keeps open, giving back an errno value or an
 * optional.
 */
#include "platform/linux/EvdevIo.h"

#include <cerrno>
#include <cstdint>

#include <sys/ioctl.h>

namespace kestrovane::platform::EvdevIo {

int grab(int fd, bool exclusive) {
    return ::ioctl(fd, EVIOCGRAB, exclusive ? 1 : 0) == 0 ? 0 : errno;
}

std::optional<EvdevKeyBits> keyState(int fd) {
    uint8_t bytes[KEY_CNT / 8 + 1] = {};
    if (::ioctl(fd, EVIOCGKEY(sizeof bytes), bytes) < 0) return std::nullopt;
    return EvdevDecoder::bitsFromBytes(bytes, sizeof bytes);
}

std::optional<std::string> uniqueID(int fd) {
    char text[256] = {};
    // Offers one byte less than the zeroed buffer holds, so even 255 bytes of text stay
    // null-terminated.
    int length = ::ioctl(fd, EVIOCGUNIQ(sizeof text - 1), text);
    if (length <= 0) return std::nullopt;
    std::string result(text);
    if (result.empty()) return std::nullopt;
    return result;
}

} // namespace kestrovane::platform::EvdevIo
