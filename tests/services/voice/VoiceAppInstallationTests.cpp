/*
 * Checks which voice apps count as installed and which as running, with a fake locator in place of
 * the system's application registry. Installed presets come from two routes: a lookup by
 * identifier, and a search through input method folders. The first test leaves the folder list
 * empty and the second uses a lookup that finds nothing, so each route is proved alone. Bundles
 * are real folders in a temporary directory, while their identifiers live in the fake locator.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/services/voice/VoiceAppInstallation.h"
#include "support/FakeEnvironment.h"
#include "support/FakeVoiceAppLocator.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane;
namespace fs = std::filesystem;
using kestrovane::testing::FakeVoiceAppLocator;
using kestrovane::testing::TemporaryDirectory;

namespace {

// A bundle folder on disk whose identifier the fake locator reports.
fs::path bundle(const TemporaryDirectory &root, FakeVoiceAppLocator &locator, const std::string &relative,
                const std::string &identifier) {
    // Creates the folder and its identifier but does not register a location. Callers that want
    // the app found by lookup must store the returned path in locator.locations themselves.
    fs::path path = root / relative;
    fs::create_directories(path);
    locator.identifiers[path] = identifier;
    return path;
}

TEST(VoiceAppInstallationTest, CountsRegisteredApplicationsOutsideTrashWithTheirIdentifier) {
    TemporaryDirectory root;
    FakeVoiceAppLocator locator;
    // Codex is the one entry that should survive. The next two sit in a user's Trash and a
    // volume's Trash, and the Doubao path leads to a bundle that reports a different identifier
    // from the one it is registered under.
    locator.locations["com.openai.codex"] = bundle(root, locator, "Applications/Codex.app", "com.openai.codex");
    locator.locations["com.electron.wispr-flow"] =
        bundle(root, locator, "home/.Trash/Wispr Flow.app", "com.electron.wispr-flow");
    locator.locations["com.superduper.superwhisper"] =
        bundle(root, locator, "Volumes/Disk/.Trashes/501/superwhisper.app", "com.superduper.superwhisper");
    locator.locations["com.bytedance.inputmethod.doubaoime"] =
        bundle(root, locator, "Applications/Doubao.app", "com.bytedance.inputmethod.other");
    auto result = VoiceAppInstallation::installedPresets(
        locator, [&](std::string_view id) { return locator.applicationLocation(id); }, {});
    EXPECT_EQ(result, std::set<VoiceShortcutPreset>{VoiceShortcutPreset::codex});

    // Registered, but the bundle is gone or carries no identifier.
    locator.locations["com.electron.wispr-flow"] = root / "Applications/Gone.app";
    // The identifier is supplied on purpose, so that the missing folder is the sole reason to
    // reject this entry.
    locator.identifiers[root / "Applications/Gone.app"] = "com.electron.wispr-flow";
    // This folder exists, created along with the first bundle, but has no identifier in the
    // locator.
    locator.locations["com.superduper.superwhisper"] = root / "Applications";
    result = VoiceAppInstallation::installedPresets(
        locator, [&](std::string_view id) { return locator.applicationLocation(id); }, {});
    EXPECT_EQ(result, std::set<VoiceShortcutPreset>{VoiceShortcutPreset::codex});
}

TEST(VoiceAppInstallationTest, FindsTheDoubaoInputMethodInTheInputMethodFolders) {
    TemporaryDirectory root;
    kestrovane::testing::FakeEnvironment environment(root / "home");
    FakeVoiceAppLocator locator;
    auto folders = VoiceAppInstallation::inputMethodDirectories(environment);
    // Guards the two index accesses that follow.
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], "/Library/Input Methods");
    EXPECT_EQ(folders[1], root / "home/Library/Input Methods");

    // The lookup finds nothing, so whatever is reported must come from the folder search.
    auto none = [](std::string_view) { return std::optional<fs::path>(); };
    // The first folder does not exist. It has to be skipped without ending the search, or the
    // second would never be reached.
    std::vector<fs::path> searched{root / "missing", root / "home/Library/Input Methods"};
    bundle(root, locator, "home/Library/Input Methods/Other.app", "com.example.ime");
    // A plain file and an unrelated bundle share the folder and must neither match nor disturb the
    // search.
    root.write("home/Library/Input Methods/notes.txt", "plain file");
    EXPECT_TRUE(VoiceAppInstallation::installedPresets(locator, none, searched).empty());

    bundle(root, locator, "home/Library/Input Methods/DoubaoIme.app", "com.bytedance.inputmethod.doubaoime");
    EXPECT_EQ(VoiceAppInstallation::installedPresets(locator, none, searched),
              std::set<VoiceShortcutPreset>{VoiceShortcutPreset::doubao});
}

TEST(VoiceAppInstallationTest, RunningNeedsAnInstanceThatHasNotTerminated) {
    FakeVoiceAppLocator locator;
    EXPECT_FALSE(VoiceAppInstallation::isRunning(VoiceShortcutPreset::codex, locator));
    // The list holds one flag per instance, true once it has terminated. A finished instance alone
    // is not enough, but {true, false} below counts as running because one instance is still
    // alive.
    locator.running["com.openai.codex"] = {true};
    EXPECT_FALSE(VoiceAppInstallation::isRunning(VoiceShortcutPreset::codex, locator));
    locator.running["com.openai.codex"] = {true, false};
    EXPECT_TRUE(VoiceAppInstallation::isRunning(VoiceShortcutPreset::codex, locator));
    // The running Codex instance must not leak into the answer for another preset.
    EXPECT_FALSE(VoiceAppInstallation::isRunning(VoiceShortcutPreset::wisprFlow, locator));
}

} // namespace
