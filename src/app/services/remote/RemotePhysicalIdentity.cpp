/*
 * Turns what a device reports about itself into text that compares equal whenever it means the
 * same remote or address; both functions work on their arguments alone and keep no state.
 */
#include "app/services/remote/RemotePhysicalIdentity.h"

namespace kestrovane::RemoteCapturePolicy {

std::optional<std::string> physicalID(const std::optional<std::string> &uniqueID,
                                      const std::optional<std::string> &serialNumber,
                                      const std::optional<std::string> &transport) {
    if (uniqueID && !uniqueID->empty()) return "physical:" + *uniqueID;
    if (serialNumber && !serialNumber->empty()) {
        return "serial:" + transport.value_or(std::string()) + ":" + *serialNumber;
    }
    return std::nullopt;
}

std::string normalizedAddress(std::string_view address) {
    std::string result(address);
    for (char &c : result) {
        // Only ASCII letters are folded, so "a4-5e" gives "A4:5E" in every locale.
        if (c == '-') c = ':';
        else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

} // namespace kestrovane::RemoteCapturePolicy
