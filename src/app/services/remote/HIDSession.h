#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ButtonState.h"
#include "platform/HidManager.h"

namespace kestrovane {

class RemoteService;

// Folds the edges of several interfaces and elements into one state per button. Each
// (interface, element cookie) pair is one source of presses.
struct RemoteInputState {
    ButtonState buttons;
    std::map<uint64_t, std::map<uint32_t, uint64_t>> sources;
    uint64_t nextSource = 0;

    std::optional<ButtonTransition> update(uint64_t interfaceID, uint32_t cookie, RemoteButton button,
                                           bool pressed);
    // Drops the interface's sources; returns the buttons that are no longer held by anyone.
    std::set<RemoteButton> remove(uint64_t interfaceID);
    // Forgets everything; returns every button that was held.
    std::set<RemoteButton> reset();
};

// One attach of the remote service: a HID manager and the interfaces it accepted.
class HIDSession final {
public:
    // Lets the session reach its service without keeping it alive.
    struct Owner {
        RemoteService *service;
    };

    HIDSession(std::weak_ptr<Owner> owner, std::unique_ptr<platform::HidManager> manager);
    ~HIDSession();
    HIDSession(const HIDSession &) = delete;
    HIDSession &operator=(const HIDSession &) = delete;

    // Stops every callback and closes everything; a second call does nothing.
    void close();
    // Callback off, closed if it was opened, out of `opened` and `exclusive`; stays in `devices`.
    void closeDevice(uint64_t id);
    // At least one interface is seized and every opened one is.
    bool allOpenedSeized() const { return !exclusive.empty() && opened == exclusive; }

    std::weak_ptr<Owner> owner;
    std::unique_ptr<platform::HidManager> manager;
    std::map<uint64_t, std::shared_ptr<platform::HidDevice>> devices;
    std::set<uint64_t> opened;
    std::set<uint64_t> exclusive;
    bool closed = false;
    bool enumerating = true;
    std::map<uint64_t, std::shared_ptr<platform::HidDevice>> pendingDevices;
};

namespace HIDProperties {
// A non-empty string as it is, non-empty data as its Base64 text, anything else none.
std::optional<std::string> text(const platform::HidDevice &device, std::string_view key);
std::optional<int64_t> number(const platform::HidDevice &device, std::string_view key);
// Input-button elements whose usage names a remote button.
std::vector<platform::HidElement> buttonElements(const platform::HidDevice &device);
bool hasButtonInput(const platform::HidDevice &device);
// Standard alphabet with padding.
std::string base64(const std::vector<uint8_t> &data);
} // namespace HIDProperties

} // namespace kestrovane
