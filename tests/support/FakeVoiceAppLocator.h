/*
 * Answers application lookups from three independent maps that a test fills, so a bundle can be
 * running without having a location.
 */
#pragma once

#include <map>

#include "platform/VoiceAppLocator.h"

namespace kestrovane::testing {

// Registry entries, bundle identifiers by path and running instances, all set by the test.
class FakeVoiceAppLocator final : public platform::VoiceAppLocator {
public:
    std::map<std::string, std::filesystem::path, std::less<>> locations;
    std::map<std::filesystem::path, std::string> identifiers;
    std::map<std::string, std::vector<bool>, std::less<>> running;

    std::optional<std::filesystem::path> applicationLocation(std::string_view bundleID) const override {
        auto found = locations.find(bundleID);
        return found == locations.end() ? std::nullopt : std::optional(found->second);
    }
    // Paths are compared lexically without touching the disk, so /a/../b does not find an entry
    // stored as /b.
    std::optional<std::string> bundleIdentifier(const std::filesystem::path &location) const override {
        auto found = identifiers.find(location);
        return found == identifiers.end() ? std::nullopt : std::optional(found->second);
    }
    // An unlisted bundle gives an empty vector, the same answer as a listed one with no instances.
    std::vector<bool> runningInstancesTerminated(std::string_view bundleID) const override {
        auto found = running.find(bundleID);
        return found == running.end() ? std::vector<bool>{} : found->second;
    }
};

} // namespace kestrovane::testing
