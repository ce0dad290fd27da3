#pragma once

#include "platform/Environment.h"
#include "platform/VoiceAppLocator.h"

namespace kestrovane::platform {

// The voice applications are macOS bundles. Here a bundle counts only when it really sits in
// "/Applications" or "~/Applications" with a "Contents/Info.plist" naming the identifier;
// none of them can run on Linux, so no instance is ever reported running.
class BundleFolderLocator final : public VoiceAppLocator {
public:
    explicit BundleFolderLocator(const Environment &environment) : environment_(environment) {}

    std::optional<std::filesystem::path> applicationLocation(std::string_view bundleID) const override;
    std::optional<std::string> bundleIdentifier(const std::filesystem::path &location) const override;
    std::vector<bool> runningInstancesTerminated(std::string_view bundleID) const override;

private:
    const Environment &environment_;
};

} // namespace kestrovane::platform
