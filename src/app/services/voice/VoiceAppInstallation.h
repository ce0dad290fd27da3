#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/VoiceShortcutPreset.h"
#include "platform/Environment.h"
#include "platform/VoiceAppLocator.h"

namespace kestrovane {

// Which voice applications are installed and running. Nothing is stored; every call looks again.
namespace VoiceAppInstallation {

using ApplicationURL = std::function<std::optional<std::filesystem::path>(std::string_view bundleID)>;

// "/Library/Input Methods", then "Library/Input Methods" in the home folder.
std::vector<std::filesystem::path> inputMethodDirectories(const platform::Environment &environment);

// Presets whose application is registered outside a Trash with the right identifier, and the
// Doubao input method when it sits in one of the input-method folders.
std::set<VoiceShortcutPreset> installedPresets(const platform::VoiceAppLocator &locator,
                                               const ApplicationURL &applicationURL,
                                               const std::vector<std::filesystem::path> &inputMethodDirectories);
// The same with the locator's registry and the default input-method folders.
std::set<VoiceShortcutPreset> installedPresets(const platform::VoiceAppLocator &locator,
                                               const platform::Environment &environment);

// At least one instance with the preset's identifier runs and has not terminated.
bool isRunning(VoiceShortcutPreset preset, const platform::VoiceAppLocator &locator);

} // namespace VoiceAppInstallation

} // namespace kestrovane
