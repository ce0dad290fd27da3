#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrovane {

// What this build is: version and build number from the bundle information, and where its
// disk image lies on the product website.
struct BuildInfo {
    std::string version;
    std::string buildNumber;

    // Reads "CFBundleShortVersionString" and "CFBundleVersion"; a missing key or a value that
    // is not a string falls back to the rendered "unknown version" and an em dash.
    static BuildInfo from(const nlohmann::json &information);
    // The information of this program, compiled in from the build configuration.
    static nlohmann::json mainBundleInformation();

    // `text` when it is an absolute https address with a host and without user or password.
    static std::optional<std::string> httpsURL(std::string_view text);

    // "https://<website>/updates/Kestrovane-<version>-<build>.dmg" for a version of three
    // numbers and a build number without leading zero; none otherwise.
    std::optional<std::string> websiteDMGURL() const;
    // This build's Debian package on the website, by the same rule:
    // "https://<website>/updates/kestrovane_<version>-<build>_<architecture>.deb".
    std::optional<std::string> websitePackageURL() const;
    // The product website's host, a setting of the build.
    static std::string_view websiteHost();

    friend bool operator==(const BuildInfo &, const BuildInfo &) = default;
};

} // namespace kestrovane
