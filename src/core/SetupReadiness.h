#pragma once

#include <optional>
#include <string_view>

namespace kestrovane {

// Whether the program may post events (Accessibility) and read HID input (Input Monitoring).
struct PermissionSnapshot {
    bool accessibility = false;
    bool inputMonitoring = false;

    bool allGranted() const { return accessibility && inputMonitoring; }
    friend bool operator==(const PermissionSnapshot &, const PermissionSnapshot &) = default;
};

// Outcome of the setup step in which the user confirms the volume buttons reach the computer.
class VolumeVerification {
public:
    enum Value : unsigned char { pending, confirmed, deferred };
    constexpr VolumeVerification(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    static std::optional<VolumeVerification> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

private:
    Value value_;
};

struct SetupReadiness {
    bool connected = false;
    VolumeVerification volume = VolumeVerification::pending;
    PermissionSnapshot permissions;
    bool inputVerified = false;

    bool canContinueToPermissions() const { return connected && volume != VolumeVerification::pending; }
    bool canConfigure() const {
        return canContinueToPermissions() && permissions.allGranted() && inputVerified;
    }
};

} // namespace kestrovane
