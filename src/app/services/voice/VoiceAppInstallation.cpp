/*
 * Asks the locator and the file system which voice applications are present and which are running.
 * The shorter installedPresets passes the locator's own lookup and the default folders to the
 * longer one. That one first checks the registered location of each preset, then scans the folders
 * for the Doubao input method, and both passes add to one set. Failures of the file system calls
 * here arrive as error codes and read as "not there".
 */
#include "app/services/voice/VoiceAppInstallation.h"

#include <algorithm>
#include <system_error>

namespace kestrovane::VoiceAppInstallation {

namespace {

// An application left in a Trash still shows up in the registry but does not count.
bool isInTrash(const std::filesystem::path &path) {
    return std::any_of(path.begin(), path.end(), [](const std::filesystem::path &component) {
        return component == ".Trash" || component == ".Trashes";
    });
}

bool fileExists(const std::filesystem::path &path) {
    // The error_code overload gives false on failure instead of throwing. Links are followed, so a
    // dangling link counts as missing.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

std::vector<std::filesystem::path> inputMethodDirectories(const platform::Environment &environment) {
    return {"/Library/Input Methods", environment.homeDirectory() / "Library/Input Methods"};
}

std::set<VoiceShortcutPreset> installedPresets(const platform::VoiceAppLocator &locator,
                                               const ApplicationURL &applicationURL,
                                               const std::vector<std::filesystem::path> &directories) {
    std::set<VoiceShortcutPreset> installed;
    for (VoiceShortcutPreset preset : VoiceShortcutPreset::allCases) {
        auto location = applicationURL(preset.rawValue());
        if (!location || isInTrash(*location) || !fileExists(*location)) {
            continue;
        }
        // The bundle at the registered path must itself carry the identifier, so a location that
        // now holds another application does not count.
        if (locator.bundleIdentifier(*location) == preset.rawValue()) {
            installed.insert(preset);
        }
    }
    for (const auto &folder : directories) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        if (error) {
            continue;   // a folder that cannot be listed counts as empty
        }
        for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
            if (error) {
                break;
            }
            const auto &path = entry->path();
            if (isInTrash(path) || !fileExists(path)) {
                continue;
            }
            if (locator.bundleIdentifier(path) == DoubaoInputMethod::bundleID) {
                installed.insert(VoiceShortcutPreset::doubao);
                // Ends the scan of this folder only. The next folder is still read, and a second
                // insert of the same preset changes nothing.
                break;
            }
        }
    }
    return installed;
}

std::set<VoiceShortcutPreset> installedPresets(const platform::VoiceAppLocator &locator,
                                               const platform::Environment &environment) {
    return installedPresets(
        locator, [&locator](std::string_view bundleID) { return locator.applicationLocation(bundleID); },
        inputMethodDirectories(environment));
}

bool isRunning(VoiceShortcutPreset preset, const platform::VoiceAppLocator &locator) {
    auto instances = locator.runningInstancesTerminated(preset.rawValue());
    // With no instances at all any_of is false, so the application counts as not running.
    return std::any_of(instances.begin(), instances.end(), [](bool terminated) { return !terminated; });
}

} // namespace kestrovane::VoiceAppInstallation
