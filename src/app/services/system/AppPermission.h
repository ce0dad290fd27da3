#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/SetupReadiness.h"
#include "platform/PermissionProbe.h"
#include "platform/Workspace.h"

namespace kestrovane {

// The two privacy permissions the program needs.
class AppPermission {
public:
    enum Value : uint8_t { accessibility, inputMonitoring };

    constexpr AppPermission(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<AppPermission, 2> allCases;
    static std::optional<AppPermission> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;
    // The settings page where the user grants it.
    std::string_view settingsURL() const;

private:
    Value value_;
};

inline constexpr std::array<AppPermission, 2> AppPermission::allCases{accessibility, inputMonitoring};

// Sends the user to a settings page and reads the permissions; never asks for them.
class PermissionService final {
public:
    PermissionService(platform::Workspace &workspace, const platform::PermissionProbe &probe)
        : workspace_(workspace), probe_(probe) {}

    // False when `url` is not an absolute address; else whether the desktop opened it.
    bool open(const std::string &url);
    PermissionSnapshot snapshot() const { return probe_.snapshot(); }

    // An absolute address: a scheme, a colon and only characters an address may carry, with
    // every percent sign starting an escape.
    static bool isURL(std::string_view text);

private:
    platform::Workspace &workspace_;
    const platform::PermissionProbe &probe_;
};

} // namespace kestrovane
