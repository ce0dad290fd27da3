/*
 * Turns the byte stream of a non-blocking evdev node into HID values. Each pass of drain reads up
 * to 64 records, feeds the whole ones to the decoder and hands the results to the sink, until the
 * descriptor runs dry, fails or the sink stops it. Decoder state and a cut record carry over
 * between calls, so reset is needed before reading a different stream.
 */
#include "platform/linux/input/EvdevReader.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/linux/input/EvdevIo.h"

namespace kestrovane::platform {

EvdevReader::EvdevReader(ReadFunction read, KeyStateFunction keyState)
    : read_(read ? std::move(read) : ReadFunction([](int fd, void *buffer, size_t size) {
          return ::read(fd, buffer, size);
      })),
      keyState_(keyState ? std::move(keyState) : KeyStateFunction(EvdevIo::keyState)) {}

void EvdevReader::reset() {
    decoder_ = EvdevDecoder();
    partial_.clear();
}

bool EvdevReader::deliver(std::vector<HidValue> &values, const Sink &sink) {
    for (const HidValue &value : values) {
        // The values not yet handed over are dropped with the caller's vector, as are the records
        // left in its buffer.
        if (!sink(value)) return false;
    }
    values.clear();
    return true;
}

EvdevReader::Outcome EvdevReader::drain(int fd, const Sink &sink) {
    constexpr size_t kRecord = sizeof(input_event);
    unsigned char buffer[64 * sizeof(input_event)];
    std::vector<HidValue> values;
    for (;;) {
        size_t have = partial_.size();
        if (have > 0) std::memcpy(buffer, partial_.data(), have);
        // The leftover is shorter than one record, so the requested size is never zero and a
        // result of 0 really means end of file.
        ssize_t n = read_(fd, buffer + have, sizeof buffer - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return {Status::drained};
            if (errno == ENODEV) return {Status::removed};
            return {Status::failed, errno};
        }
        if (n == 0) return {Status::removed};
        const size_t total = have + static_cast<size_t>(n);
        // With 24-byte records, 60 bytes give 48 to decode now and 12 to keep; the next read
        // continues behind those 12.
        const size_t whole = total / kRecord * kRecord;
        partial_.assign(buffer + whole, buffer + total);
        for (size_t at = 0; at < whole; at += kRecord) {
            input_event event;
            // Copied out because the byte buffer has no alignment guarantee for input_event.
            std::memcpy(&event, buffer + at, kRecord);
            decoder_.feed(event, values);
            if (decoder_.needsResync()) {
                // Without a readable state nothing can be known to be held: release it all.
                decoder_.resync(keyState_(fd).value_or(EvdevKeyBits()), values);
            }
            if (!values.empty() && !deliver(values, sink)) return {Status::stopped};
        }
    }
}

} // namespace kestrovane::platform
