/*
 * Finds an application by listing two folders and reading each ".app" entry's property list until
 * an identifier matches, afresh on each call.
 */
#include "platform/linux/files/BundleFolderLocator.h"

#include <system_error>

#include "platform/FileContents.h"
#include "platform/PropertyList.h"

namespace kestrovane::platform {

std::optional<std::filesystem::path>
BundleFolderLocator::applicationLocation(std::string_view bundleID) const {
    const std::filesystem::path folders[] = {"/Applications", environment_.homeDirectory() / "Applications"};
    for (const auto &folder : folders) {
        // The error-code form throughout: a folder that fails while being listed ends its listing.
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            // The extension test comes first, so other entries are not opened. A bundle without a
            // readable identifier yields none, which equals no string, not even an empty one.
            if (entry->path().extension() == ".app" && bundleIdentifier(entry->path()) == bundleID) {
                return entry->path();
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string>
BundleFolderLocator::bundleIdentifier(const std::filesystem::path &location) const {
    auto contents = readFileContents(location / "Contents/Info.plist");
    if (!contents) {
        return std::nullopt;
    }
    auto info = parsePropertyList(*contents);
    // A file that does not parse, a missing key and a value that is not a string all end as none.
    const PropertyListValue *identifier = info ? info->member("CFBundleIdentifier") : nullptr;
    const auto *text = identifier != nullptr ? identifier->as<std::string>() : nullptr;
    if (text == nullptr) {
        return std::nullopt;
    }
    // Copied out, since the parsed list ends with this call.
    return *text;
}

std::vector<bool> BundleFolderLocator::runningInstancesTerminated(std::string_view) const {
    return {};
}

} // namespace kestrovane::platform
