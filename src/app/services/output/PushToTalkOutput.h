#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/LocalizedMessage.h"
#include "core/MappingAction.h"

namespace kestrovane {

// Why keyboard or media-key output failed.
class ExecutionError {
public:
    // postingFailed: the events were built but could not be delivered.
    enum Value : uint8_t { permissionRequired, eventCreationFailed, postingFailed };
    constexpr ExecutionError(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    LocalizedMessage message() const;
    std::string localizedDescription() const { return tr(message()); }

private:
    Value value_;
};

// Holds a shortcut's keys down until told to let go. At most one hold at a time.
class PushToTalkOutput {
public:
    virtual ~PushToTalkOutput() = default;
    // Posts the key downs now and keeps the key ups; a previous hold is released first.
    virtual std::expected<void, ExecutionError> beginPushToTalk(const KeyboardShortcut &shortcut) = 0;
    // Posts the kept key ups, if any.
    virtual std::expected<void, ExecutionError> endPushToTalk() = 0;
};

} // namespace kestrovane
