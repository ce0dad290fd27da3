#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrovane::RemoteCapturePolicy {

// The one text that names a physical remote for both its buttons and its touch surface:
// "physical:" + unique ID, else "serial:" + transport (may be empty) + ":" + serial number,
// else none. Missing and empty texts count alike.
std::optional<std::string> physicalID(const std::optional<std::string> &uniqueID,
                                      const std::optional<std::string> &serialNumber,
                                      const std::optional<std::string> &transport);

// A Bluetooth address written with dashes or colons, in either case, in one form:
// "-" becomes ":" and letters become upper case.
std::string normalizedAddress(std::string_view address);

} // namespace kestrovane::RemoteCapturePolicy
