#pragma once

#include <optional>

#include "platform/linux/input/EvdevDecoder.h"

// Every ioctl on an evdev node lives here.
namespace kestrovane::platform::EvdevIo {

// Takes (or gives back) the node for this descriptor alone. 0 or errno.
int grab(int fd, bool exclusive);
// The keys the kernel holds down now; none when the node can't tell (errno set).
std::optional<EvdevKeyBits> keyState(int fd);

} // namespace kestrovane::platform::EvdevIo
