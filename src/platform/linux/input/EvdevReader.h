#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "platform/linux/input/EvdevDecoder.h"

namespace kestrovane::platform {

// Reads whole input_event records from a non-blocking descriptor and decodes them. The read and
// the key-state query are replaceable so recorded streams can be fed through a pipe.
class EvdevReader {
public:
    using ReadFunction = std::function<ssize_t(int fd, void *buffer, size_t size)>;
    using KeyStateFunction = std::function<std::optional<EvdevKeyBits>(int fd)>;
    // (value) -> whether to go on; false when the receiver closed the node meanwhile.
    using Sink = std::function<bool(const HidValue &)>;

    enum class Status {
        drained,   // nothing more to read now
        stopped,   // the sink asked to stop
        removed,   // the device is gone (ENODEV, or end of file)
        failed,    // another read error, in `error`
    };
    struct Outcome {
        Status status;
        int error = 0;
    };

    // Empty functions mean the real read(2) and EVIOCGKEY.
    explicit EvdevReader(ReadFunction read = {}, KeyStateFunction keyState = {});

    Outcome drain(int fd, const Sink &sink);
    void reset();

private:
    bool deliver(std::vector<HidValue> &values, const Sink &sink);

    ReadFunction read_;
    KeyStateFunction keyState_;
    EvdevDecoder decoder_;
    std::vector<unsigned char> partial_;   // a record cut by a short read (pipes do that)
};

} // namespace kestrovane::platform
