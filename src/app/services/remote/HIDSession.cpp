/*
 * Tracks which remote buttons are held across several HID interfaces, and owns the manager and
 * devices of one attach. RemoteInputState gives each element of an interface its own source number
 * and leaves it to ButtonState to combine the sources. HIDSession tears down in a fixed order:
 * manager callbacks off, devices closed, maps emptied, then the manager closed and the owner
 * dropped. The property helpers read device values by type and pick out the elements that decode
 * to a remote button.
 */
#include "app/services/remote/HIDSession.h"

#include <utility>

namespace kestrovane {

std::optional<ButtonTransition> RemoteInputState::update(uint64_t interfaceID, uint32_t cookie,
                                                         RemoteButton button, bool pressed) {
    auto &cookies = sources[interfaceID];
    auto found = cookies.find(cookie);
    uint64_t source;
    if (found != cookies.end()) {
        source = found->second;
    } else {
        // Cookies are only told apart within one interface, so each pair gets a number of its own.
        // Cookie 3 on interface 7 may become source 1, and cookie 3 on interface 9 source 2.
        source = ++nextSource;
        cookies.emplace(cookie, source);
    }
    return buttons.update(source, button, pressed);
}

std::set<RemoteButton> RemoteInputState::remove(uint64_t interfaceID) {
    std::set<RemoteButton> released;
    auto found = sources.find(interfaceID);
    if (found == sources.end()) return released;
    // A device that disappears sends no button ups, so its sources are withdrawn one by one and
    // the resulting releases gathered.
    for (const auto &[cookie, source] : found->second) released.merge(buttons.removeSource(source));
    sources.erase(found);
    return released;
}

std::set<RemoteButton> RemoteInputState::reset() {
    std::set<RemoteButton> released;
    while (!sources.empty()) released.merge(remove(sources.begin()->first));
    buttons.reset();
    // Numbering can restart because no source or held button is left that an old number could
    // refer to.
    nextSource = 0;
    return released;
}

HIDSession::HIDSession(std::weak_ptr<Owner> owner_, std::unique_ptr<platform::HidManager> manager_)
    : owner(std::move(owner_)), manager(std::move(manager_)) {}

HIDSession::~HIDSession() { close(); }

void HIDSession::closeDevice(uint64_t id) {
    auto found = devices.find(id);
    if (found != devices.end()) {
        // Keep the device alive: closing it may run inside its own callback.
        std::shared_ptr<platform::HidDevice> device = found->second;
        // Cleared before closing, so the device has no handler to call while it shuts down.
        device->setInputValueCallback(nullptr);
        // A device can be in `devices` without having been opened, and then there is nothing to
        // close.
        if (opened.contains(id)) device->close();
    }
    opened.erase(id);
    exclusive.erase(id);
}

void HIDSession::close() {
    if (closed) return;
    // Set before the teardown, so a call that comes back here while devices are closing returns at
    // once.
    closed = true;
    if (manager) {
        manager->setDeviceMatchingCallback(nullptr);
        manager->setDeviceRemovalCallback(nullptr);
    }
    // The ids are copied first so that the loop does not depend on iterators into `devices` while
    // devices are being closed.
    std::vector<uint64_t> ids;
    for (const auto &[id, device] : devices) ids.push_back(id);
    for (uint64_t id : ids) closeDevice(id);
    devices.clear();
    pendingDevices.clear();
    if (manager) manager->close();
    owner.reset();
}

namespace HIDProperties {

std::string base64(const std::vector<uint8_t> &data) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for empty or one-byte data.
    for (; i + 2 < data.size(); i += 3) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // One or two bytes remain, and missing bits count as zero. The single byte 0x4D gives indexes
    // 19 and 16, so the text is "TQ==".
    if (size_t rest = data.size() - i; rest > 0) {
        uint32_t n = uint32_t(data[i]) << 16;
        if (rest == 2) n |= uint32_t(data[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> text(const platform::HidDevice &device, std::string_view key) {
    platform::HidProperty value = device.property(key);
    if (auto *string = std::get_if<std::string>(&value); string && !string->empty()) return *string;
    if (auto *data = std::get_if<std::vector<uint8_t>>(&value); data && !data->empty()) {
        return base64(*data);
    }
    return std::nullopt;
}

std::optional<int64_t> number(const platform::HidDevice &device, std::string_view key) {
    platform::HidProperty value = device.property(key);
    // Only a property stored as an integer counts; numeric text is not parsed.
    if (auto *n = std::get_if<int64_t>(&value)) return *n;
    return std::nullopt;
}

std::vector<platform::HidElement> buttonElements(const platform::HidDevice &device) {
    std::vector<platform::HidElement> result;
    for (const platform::HidElement &element : device.elements()) {
        // Both tests are needed: the element must be a button input, and the decoder must know its
        // usage page and usage.
        if (element.type == platform::HidElementType::inputButton &&
            HIDButtonDecoder::button(element.usagePage, element.usage)) {
            result.push_back(element);
        }
    }
    return result;
}

bool hasButtonInput(const platform::HidDevice &device) { return !buttonElements(device).empty(); }

} // namespace HIDProperties

} // namespace kestrovane
