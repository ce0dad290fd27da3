#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrovane::platform {

// Creates and destroys the virtual devices. The only code that issues uinput ioctls; the event
// poster only writes events to the descriptors it gets here, so tests can hand it pipes.
class UinputDevices {
public:
    virtual ~UinputDevices() = default;
    // Whether the uinput node may be opened for writing (the posting permission).
    virtual bool canOpen() = 0;
    // A keyboard that reports exactly `keys`; a descriptor, or -1.
    virtual int createKeyboard(std::span<const uint16_t> keys) = 0;
    // A mouse with absolute axes 0…absMax, left, right and middle buttons and both wheels
    // (with high-resolution wheels); a descriptor, or -1.
    virtual int createPointer(int32_t absMax) = 0;
    virtual void destroy(int fd) = 0;
};

class KernelUinputDevices final : public UinputDevices {
public:
    // The node's usual places; the first that opens is used.
    explicit KernelUinputDevices(std::vector<std::string> paths = {"/dev/uinput", "/dev/input/uinput"})
        : paths_(std::move(paths)) {}
    bool canOpen() override;
    int createKeyboard(std::span<const uint16_t> keys) override;
    int createPointer(int32_t absMax) override;
    void destroy(int fd) override;

private:
    int openNode() const;

    std::vector<std::string> paths_;
};

} // namespace kestrovane::platform
