/*
 * Checks how desktop entry files turn into application names, from parsing the text to looking
 * entries up on disk. The first test passes entry text and a locale straight to the parser; the
 * second derives the folder list and the locale from a fake environment. The last two write real
 * files into temporary folders and query a DesktopEntries built over them, where the order of the
 * folders decides which file of the same name counts.
 */
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "platform/linux/files/DesktopEntries.h"
#include "support/FakeEnvironment.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane;
using namespace kestrovane::platform;

namespace {

TEST(DesktopEntriesTest, NameFollowsTheLocaleFromMostToLeastSpecific) {
    // French appears only in a comment line, in GenericName and in an action group, so a French
    // locale that still gets "Files" proves that none of the three is taken for the entry's name.
    const std::string entry =
        "# Name[fr]=comment\n"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name = Files\n"
        "Name[de]=Dateien\n"
        "Name[de_CH]=Dateie\n"
        "Name[sr@latin]=Datoteke\n"
        "Name[zh_CN]=文件\n"
        "Name[es]=Mis\\sarchivos\\\\\n"
        "GenericName[fr]=Gestionnaire\n"
        "[Desktop Action new-window]\n"
        "Name[fr]=Nouvelle fenêtre\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"de_CH.UTF-8", "Dateie"}, {"de_AT.UTF-8", "Dateien"}, {"de", "Dateien"},
        {"sr_RS.UTF-8@latin", "Datoteke"}, {"sr_RS", "Files"}, {"zh_CN.UTF-8", "文件"},
        {"es_ES.UTF-8", "Mis archivos\\"}, {"fr_FR.UTF-8", "Files"}, {"C", "Files"}, {"", "Files"},
    };
    for (const auto &[locale, name] : cases) EXPECT_EQ(desktopEntryName(entry, locale), name) << locale;

    EXPECT_EQ(desktopEntryName("[Desktop Action x]\nName=Action\n", "C"), std::nullopt);
    // An empty Name counts as no name, and the German one is not borrowed for a French locale.
    EXPECT_EQ(desktopEntryName("[Desktop Entry]\nName=\nName[de]=Leer\n", "fr"), std::nullopt);
    EXPECT_EQ(desktopEntryName("", "C"), std::nullopt);
}

TEST(DesktopEntriesTest, FoldersFollowTheXdgVariables) {
    kestrovane::testing::FakeEnvironment environment("/home/ada");
    EXPECT_EQ(applicationFolders(environment),
              (std::vector<std::filesystem::path>{"/home/ada/.local/share/applications",
                                                  "/usr/local/share/applications", "/usr/share/applications"}));
    // The empty and the relative item of XDG_DATA_DIRS are skipped; the others keep their order
    // behind XDG_DATA_HOME.
    environment.variables = {{"XDG_DATA_HOME", "/data"}, {"XDG_DATA_DIRS", "/opt/share::relative:/usr/share"}};
    EXPECT_EQ(applicationFolders(environment),
              (std::vector<std::filesystem::path>{"/data/applications", "/opt/share/applications",
                                                  "/usr/share/applications"}));

    environment.variables = {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}};
    EXPECT_EQ(messagesLocale(environment), "fr_FR.UTF-8");
    // An empty LC_ALL counts as unset, so LC_MESSAGES still decides; once filled, it overrides
    // both others.
    environment.variables["LC_ALL"] = "";
    EXPECT_EQ(messagesLocale(environment), "fr_FR.UTF-8");
    environment.variables["LC_ALL"] = "zh_CN.UTF-8";
    EXPECT_EQ(messagesLocale(environment), "zh_CN.UTF-8");
}

TEST(DesktopEntriesTest, FindsTheEntryOfTheMostImportantFolderAndDescribesTheApplication) {
    kestrovane::testing::TemporaryDirectory home, shared;
    home.write("org.gnome.Nautilus.desktop", "[Desktop Entry]\nName=My Files\nName[de]=Meine Dateien\n");
    shared.write("org.gnome.Nautilus.desktop", "[Desktop Entry]\nName=Files\n");
    shared.write("firefox-esr.desktop", "[Desktop Entry]\nName=Firefox ESR\n");
    shared.write("nameless.desktop", "[Desktop Entry]\nType=Application\n");
    shared.write("org.kde.dolphin.desktop", "[Desktop Entry]\nName=Dolphin\nStartupWMClass = dolphin\n");
    shared.write("gimp.desktop", "[Desktop Entry]\nName=GIMP\n[Desktop Action new]\nStartupWMClass=Gimp-2.10\n");
    // The home folder comes first, so its Nautilus entry hides the shared one.
    DesktopEntries entries({home.path(), shared.path()}, "de_DE.UTF-8");

    EXPECT_EQ(entries.find("org.gnome.Nautilus"), (DesktopEntries::Entry{"org.gnome.Nautilus", "Meine Dateien"}));
    // An X11 class finds its entry through its lower case, and takes the entry's identifier.
    EXPECT_EQ(entries.describe({"Firefox-esr", std::nullopt}), (RunningApplication{"firefox-esr", "Firefox ESR"}));
    // No entry has this identifier, so both fields come back as given.
    EXPECT_EQ(entries.describe({"org.gnome.Terminal", "Gnome-terminal"}),
              (RunningApplication{"org.gnome.Terminal", "Gnome-terminal"}));
    // The entry exists but has no Name, so the name passed in is kept.
    EXPECT_EQ(entries.describe({"nameless", "Nameless Window"}), (RunningApplication{"nameless", "Nameless Window"}));
    EXPECT_EQ(entries.describe({std::nullopt, std::nullopt}), (RunningApplication{std::nullopt, std::nullopt}));
    // A window class that only an entry's StartupWMClass names (case ignored) finds that entry,
    // so the X11 class and the Wayland id agree; a class in an action group counts for nothing.
    EXPECT_EQ(entries.describe({"Dolphin", std::nullopt}), (RunningApplication{"org.kde.dolphin", "Dolphin"}));
    EXPECT_EQ(entries.find("Gimp-2.10"), std::nullopt);
    // Identifiers that are no file name of an applications folder are never looked up.
    shared.write("sub/evil.desktop", "[Desktop Entry]\nName=Evil\n");
    // The file behind "sub/evil" does exist, so an empty result means the identifier was refused,
    // not merely missing.
    for (const char *id : {"sub/evil", "../applications/firefox-esr", ".hidden", ""}) {
        EXPECT_EQ(entries.find(id), std::nullopt) << id;
    }
}

TEST(DesktopEntriesTest, OnlySmallRegularFilesAreRead) {
    kestrovane::testing::TemporaryDirectory home, shared;
    // Nothing writes to this FIFO, so a blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((home / "blocked.desktop").c_str(), 0600), 0);
    shared.write("blocked.desktop", "[Desktop Entry]\nName=Blocked\n");
    std::string large = "[Desktop Entry]\nName=Large\n";
    // One byte over the limit. The padding follows a newline and so forms a comment line, leaving
    // size as the only reason to refuse this entry.
    large.resize(DesktopEntries::maxEntryBytes + 1, '#');
    shared.write("large.desktop", large);
    std::filesystem::create_directory(shared / "folder.desktop");
    DesktopEntries entries({home.path(), shared.path()}, "C");

    // The FIFO is refused without blocking and still hides the entry below it.
    EXPECT_EQ(entries.find("blocked"), std::nullopt);
    EXPECT_EQ(entries.find("large"), std::nullopt);
    EXPECT_EQ(entries.find("folder"), std::nullopt);
}

} // namespace
