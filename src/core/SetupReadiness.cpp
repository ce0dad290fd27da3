/*
 * Maps the volume check's outcome to text and back; parsing compares with rawValue(), so matching
 * is case-sensitive and other text, empty included, gives nullopt.
 */
#include "core/SetupReadiness.h"

namespace kestrovane {

std::optional<VolumeVerification> VolumeVerification::fromRawValue(std::string_view raw) {
    for (Value value : {pending, confirmed, deferred}) {
        if (VolumeVerification(value).rawValue() == raw) return VolumeVerification(value);
    }
    return std::nullopt;
}

std::string_view VolumeVerification::rawValue() const {
    switch (value_) {
    case pending: return "pending";
    case confirmed: return "confirmed";
    case deferred: return "deferred";
    }
    return "";
}

} // namespace kestrovane
