#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovane::platform {

// Finds the voice applications by bundle identifier: where the application registry places
// one, which identifier a bundle on disk carries, and which instances run.
class VoiceAppLocator {
public:
    virtual ~VoiceAppLocator() = default;
    // The registered location of the application with this identifier, if any.
    virtual std::optional<std::filesystem::path> applicationLocation(std::string_view bundleID) const = 0;
    // The identifier of the bundle at `location`; none when it is no bundle or names none.
    virtual std::optional<std::string> bundleIdentifier(const std::filesystem::path &location) const = 0;
    // One entry per running instance with this identifier: whether it has terminated.
    virtual std::vector<bool> runningInstancesTerminated(std::string_view bundleID) const = 0;
};

} // namespace kestrovane::platform
