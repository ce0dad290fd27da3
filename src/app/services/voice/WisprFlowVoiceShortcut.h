#pragma once

#include <optional>
#include <string_view>

#include "core/MappingAction.h"
#include "platform/Environment.h"

namespace kestrovane {

// Wispr Flow's push-to-talk binding, read from its configuration file (only read).
namespace WisprFlowVoiceShortcut {

// Reads "Library/Application Support/Wispr Flow/config.json" in the home folder; none when the
// file cannot be read or holds no usable binding.
std::optional<KeyboardShortcut> read(const platform::Environment &environment);
std::optional<KeyboardShortcut> parse(std::string_view bytes);

} // namespace WisprFlowVoiceShortcut

} // namespace kestrovane
