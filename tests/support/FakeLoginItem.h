#pragma once

#include <deque>
#include <vector>

#include "platform/LoginItem.h"

namespace kestrovane::testing {

// A login item whose status and answers the test scripts. `statusAfterChange` (when set) is
// what the status reads once setEnabled has been called, as a system that did or did not
// carry the change out.
class FakeLoginItem final : public platform::LoginItem {
public:
    platform::LoginItemStatus currentStatus = platform::LoginItemStatus::notRegistered;
    std::optional<platform::LoginItemStatus> statusAfterChange;
    std::optional<std::string> failure;   // setEnabled fails with this description
    std::vector<bool> calls;

    platform::LoginItemStatus status() const override { return currentStatus; }
    std::expected<void, std::string> setEnabled(bool enabled) override {
        calls.push_back(enabled);
        if (statusAfterChange) currentStatus = *statusAfterChange;
        else if (!failure) currentStatus = enabled ? platform::LoginItemStatus::enabled
                                                   : platform::LoginItemStatus::notRegistered;
        if (failure) return std::unexpected(*failure);
        return {};
    }
};

} // namespace kestrovane::testing
