/*
 * Tests the shell's parts that need files, sockets or widgets. Starts of the program are played by
 * several SingleInstance objects sharing one temporary folder, and the settings window keeps its
 * frame in fake defaults. Tray icons are drawn to images and judged by their pixels, by opacity
 * for the slash and by contrast for the panels. Some tests also save pictures for a person to look
 * at; nothing compares those.
 */
#include <cmath>
#include <fstream>

#include <gmock/gmock.h>

#include <QPainter>
#include <QPointer>
#include <QTest>

#include "app/shell/SettingsWindow.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TrayIcon.h"
#include "app/views/style/ViewTranslation.h"
#include "support/FakeDefaults.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

using testing::saveScreenshot;

TEST(SingleInstanceTest, ASecondStartAsksTheFirstToReopen) {
    testing::TemporaryDirectory folder;
    const QString path = QString::fromStdString(folder.path().string());
    // The same folder and name are what make the later objects find this one.
    SingleInstance first(path, "kestrovane");
    std::vector<ActivationToken> reopened;
    first.onReopen = [&](const ActivationToken &token) { reopened.push_back(token); };
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);

    SingleInstance second(path, "kestrovane");
    EXPECT_EQ(second.start(), SingleInstance::Role::secondary);
    // The second start can return before the first has handled its request, so the callback is
    // awaited. It must have come before reopened[0] is read.
    ASSERT_TRUE(testing::waitUntil([&] { return reopened.size() == 1; }));
    // The second start was given no token, so the request arrives with an empty one.
    EXPECT_TRUE(reopened[0].empty());

    // The desktop's token of the second start reaches the first, spaces and all.
    const ActivationToken token{"wayland token 7", "kestrovane-1-host-launcher-0_TIME4242"};
    SingleInstance third(path, "kestrovane");
    EXPECT_EQ(third.start(2.0, token), SingleInstance::Role::secondary);
    ASSERT_TRUE(testing::waitUntil([&] { return reopened.size() == 2; }));
    EXPECT_EQ(reopened[1], token);
}

// A run that crashed leaves its lock file and socket behind; the next start is the first
// instance again, and once that one has gone, so is the one after it.
TEST(SingleInstanceTest, WhatAnEndedRunLeftBehindIsTakenOver) {
    testing::TemporaryDirectory folder;
    const QString path = QString::fromStdString(folder.path().string());
    // The leftovers are written by hand: a lock naming process 4242 on another host, and an empty
    // ordinary file where the socket belongs.
    folder.write("kestrovane.lock", "4242\nkestrovane\nanother-host\n");
    folder.write("kestrovane.socket", "");
    {
        // The block ends this instance before the next start; were it still alive, the next would
        // become secondary.
        SingleInstance first(path, "kestrovane");
        ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    }
    SingleInstance next(path, "kestrovane");
    EXPECT_EQ(next.start(0.2), SingleInstance::Role::primary);
}

// An empty token and no value differ: the first is a valid request to reopen without a token, the
// second is no reopen request at all. Spaces separate the fields, so one inside a token travels as
// %20 and "a%20b" is read as "a b". Unknown fields such as future=1, and a field without "=", are
// skipped rather than making the request invalid.
TEST(SingleInstanceTest, RequestsOfOlderAndNewerProgramsAreUnderstood) {
    struct Case {
        QByteArray line;
        std::optional<ActivationToken> expected;
    };
    const Case cases[] = {
        {"reopen", ActivationToken{}},   // an older program's request
        {"reopen startup-id=abc_TIME1", ActivationToken{"", "abc_TIME1"}},
        {"reopen xdg-activation-token=a%20b future=1", ActivationToken{"a b", ""}},
        {"reopen startup-id", ActivationToken{}},
        {"quit", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(SingleInstance::parseRequest(c.line), c.expected) << c.line.toStdString();
    // The request ends with a newline, which the lines given to parseRequest above do not have.
    EXPECT_EQ(SingleInstance::request({"t", "s"}), "reopen xdg-activation-token=t startup-id=s\n");
}

TEST(SingleInstanceTest, AStaleSocketDoesNotStopAFreshStart) {
    testing::TemporaryDirectory folder;
    // Unlike the test before, there is no lock file: a file at the socket's path alone must not
    // count as a running instance.
    folder.write("kestrovane.socket", "left behind");
    SingleInstance only(QString::fromStdString(folder.path().string()), "kestrovane");
    EXPECT_EQ(only.start(), SingleInstance::Role::primary);
}

TEST(SettingsWindowTest, ClosingAsksTheShellAndKeepsTheWindow) {
    // Both windows are given this object's address, so it is declared first and destroyed last.
    testing::FakeDefaults defaults;
    SettingsWindow window(&defaults);
    int closeRequests = 0;
    int preferences = 0;
    window.onCloseRequest = [&] { ++closeRequests; };
    window.onPreferences = [&] { ++preferences; };
    window.show();
    // close() returns false because the window refuses the close event and only reports it through
    // onCloseRequest; whether to hide or quit is left to the callback's owner.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(960, 680));
    QTest::mouseClick(window.preferencesButton(), Qt::LeftButton);
    EXPECT_EQ(preferences, 1);

    // The position comes back, the size stays fixed.
    window.move(120, 90);
    window.saveFrame();
    // A second window on the same defaults stands for the next run: what it restores can only have
    // come from saveFrame.
    SettingsWindow again(&defaults);
    again.restoreFrame();
    EXPECT_EQ(again.pos(), QPoint(120, 90));
    EXPECT_EQ(again.size(), QSize(960, 680));
}

TEST(SettingsWindowTest, Screenshots) {
    for (const char *language : {"en", "zh-Hans"}) {
        SettingsWindow window;
        // The locale is set before the tool tip is read and the picture taken, so both show the
        // language under test. The Chinese text passed to msg is the key, rendered here into
        // either language.
        ViewTranslation::setLocale(&window, language);
        EXPECT_EQ(window.preferencesButton()->toolTip().toStdString(),
                  AppLocalization::render(msg("设置"), *AppLanguages::fromRawValue(language)));
        saveScreenshot(&window, std::string("window-") + language);
        AboutDialog about("1.4.0");
        ViewTranslation::setLocale(&about, language);
        saveScreenshot(&about, std::string("about-") + language);
    }
}

TEST(AboutDialogTest, EscapeAndTheCloseShortcutCloseIt) {
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // QPointer turns null when the dialog is deleted, which is how the test sees that it
        // closed.
        QPointer<AboutDialog> about = new AboutDialog("1.4.0");   // deletes itself once closed
        about->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
        QApplication::setActiveWindow(about);
        // Key presses go to a window that is shown and active, so both states are awaited before
        // the keys are sent.
        ASSERT_TRUE(QTest::qWaitForWindowActive(about));
        QTest::keySequence(about, keys);
        EXPECT_TRUE(testing::waitUntil([&] { return about.isNull(); })) << keys.toString().toStdString();
        // Does nothing once the dialog has deleted itself; if the keys failed to close it, this
        // frees it before the next round.
        delete about.data();
    }
}

TEST(TrayIconTest, ThePausedIconIsTheActiveOneSlashed) {
    // The expectations below read only alpha, so the colour chosen here does not matter to them.
    MenuBarIcons icons = MenuBarIcons::make(Qt::black);
    QImage active = icons.active.pixmap(18, 18).toImage();
    QImage paused = icons.paused.pixmap(18, 18).toImage();
    ASSERT_EQ(active.size(), QSize(18, 18));
    EXPECT_NE(active, paused);
    // Along the slash the paused icon is drawn, beside it a gap is cut out of the remote.
    EXPECT_GT(paused.pixelColor(9, 9).alpha(), 200);
    int cut = 0;
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 18; ++x) {
            // Counts pixels nearly opaque in the active icon but clearly fainter in the paused
            // one. The slash alone could only add ink, so such pixels show that some of the remote
            // was removed.
            if (active.pixelColor(x, y).alpha() > 200 && paused.pixelColor(x, y).alpha() < 160) ++cut;
        }
    }
    EXPECT_GT(cut, 0);
    QWidget stage;
    stage.resize(80, 40);
    stage.setAutoFillBackground(true);
    stage.setPalette(testing::appearancePalette(false));
    stage.show();
    QImage picture = stage.grab().toImage();
    {
        QPainter painter(&picture);
        painter.drawPixmap(10, 11, icons.active.pixmap(18, 18));
        painter.drawPixmap(50, 11, icons.paused.pixmap(18, 18));
    }
    std::filesystem::create_directories(testing::screenshotFolder());
    picture.save(QString::fromStdString((testing::screenshotFolder() / "tray-icons.png").string()));
}

// How many of the icon's pixels stand out from a panel of `background`: a contrast ratio of at
// least 3 against it, the WCAG figure for graphics.
int readablePixels(const QIcon &icon, const QColor &background) {
    QImage panel(18, 18, QImage::Format_ARGB32_Premultiplied);
    panel.fill(background);
    {
        QPainter painter(&panel);
        // Drawn over the panel's colour, so half-transparent edge pixels are judged as the blend
        // that is seen on screen.
        painter.drawPixmap(0, 0, icon.pixmap(18, 18));
    }
    // WCAG relative luminance: each channel is made linear first, then weighted, with green
    // counting most. Black gives 0 and white 1.
    auto luminance = [](const QColor &color) {
        auto channel = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    };
    const double panelLuminance = luminance(background);
    int readable = 0;
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 18; ++x) {
            const double pixel = luminance(panel.pixelColor(x, y));
            // The lighter goes on top, so the ratio is at least 1 for light on dark and dark on
            // light alike. White on black gives 1.05 / 0.05 = 21; the added 0.05 also keeps a
            // black panel from dividing by zero.
            const double ratio = (std::max(pixel, panelLuminance) + 0.05) / (std::min(pixel, panelLuminance) + 0.05);
            if (ratio >= 3) ++readable;
        }
    }
    return readable;
}

// The tray icon reads on dark panels (GNOME's, Breeze Dark, most XFCE themes) as on light ones,
// whichever way it reaches the tray; the pictures show each on both.
TEST(TrayIconTest, ReadsOnDarkAndLightPanels) {
    const QColor dark(0x20, 0x21, 0x24);
    const QColor light(0xf6, 0xf6, 0xf6);
    struct Case {
        const char *name;
        TrayIconStyle style;
        QColor panel;   // the panel the style is for; invalid: any panel
    };
    // With no colour asked for, the icon must read on both panels. A tray that asks for a
    // foreground is held only to the panel which that colour suits, though the picture shows it on
    // both.
    const Case cases[] = {
        {"XEmbed tray, colours unknown", {}, QColor()},
        {"StatusNotifierItem host, icon not in the theme", {.statusNotifier = true}, QColor()},
        {"XEmbed tray asking for white", {.foreground = 0xffffff}, dark},
        {"XEmbed tray asking for black", {.foreground = 0x000000}, light},
    };
    // Four cases of two 30-pixel cells each, plus 20 spare pixels at the right; the active icons
    // fill the upper row, the paused ones the lower. The 4 is the number of cases, so a new case
    // needs a wider picture.
    QImage picture(2 * 4 * 30 + 20, 2 * 30, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    int column = 0;
    for (const Case &c : cases) {
        const MenuBarIcons icons = MenuBarIcons::forStyle(c.style);
        for (const QColor &panel : {dark, light}) {
            const bool meant = !c.panel.isValid() || c.panel == panel;
            for (const auto &[state, icon] : {std::pair{"active", icons.active}, std::pair{"paused", icons.paused}}) {
                if (meant) {
                    EXPECT_GE(readablePixels(icon, panel), 30) << c.name << ", " << state << " on " << panel.name().toStdString();
                }
            }
            // The third case, column 2, has its dark cell at x = 120 and its light one at 150. The
            // offset of 6 centres an 18-pixel icon in a 30-pixel cell.
            const int x = column * 60 + (panel == light ? 30 : 0);
            painter.fillRect(x, 0, 30, 60, panel);
            painter.drawPixmap(x + 6, 6, icons.active.pixmap(18, 18));
            painter.drawPixmap(x + 6, 36, icons.paused.pixmap(18, 18));
        }
        ++column;
    }
    painter.end();
    std::filesystem::create_directories(testing::screenshotFolder());
    picture.save(QString::fromStdString((testing::screenshotFolder() / "tray-icons-on-panels.png").string()));

    // The icon drawn in one dark colour, as before, vanishes into a dark panel.
    EXPECT_LT(readablePixels(MenuBarIcons::make(QColor(0x1d, 0x1d, 0x1f)).active, dark), 30);
}

// Hosts that recolour get the installed "-symbolic" icons by name, so they can draw them in the
// panel's own colour; the names are the files the package installs.
TEST(TrayIconTest, StatusNotifierHostsGetTheSymbolicIconsByName) {
    const QString themes = QString::fromStdString((std::filesystem::path(KR_BINARY_DIR) / "test-icon-themes").string());
    const std::filesystem::path apps = std::filesystem::path(themes.toStdString()) / "hicolor/scalable/apps";
    std::filesystem::create_directories(apps);
    // The index belongs in hicolor, two levels above apps. The stream is a temporary, so the file
    // is written and closed before Qt looks up the theme.
    std::ofstream(apps.parent_path().parent_path() / "index.theme")
        << "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n[scalable/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    for (const char *name : {MenuBarIcons::activeThemeName, MenuBarIcons::pausedThemeName}) {
        const std::filesystem::path source = std::filesystem::path(KR_SOURCE_DIR) / "data/icons" / (std::string(name) + ".svg");
        ASSERT_TRUE(std::filesystem::exists(source)) << source;
        // The folder lies in the build tree and outlives the run, so a copy from an earlier run
        // has to be overwritten.
        std::filesystem::copy_file(source, apps / source.filename(), std::filesystem::copy_options::overwrite_existing);
    }
    // The theme settings are global to the process and are put back at the end. The checks in
    // between are EXPECT, not ASSERT, so a failure still reaches that point.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const MenuBarIcons named = MenuBarIcons::forStyle({.statusNotifier = true});
    EXPECT_EQ(named.active.name().toStdString(), MenuBarIcons::activeThemeName);
    EXPECT_EQ(named.paused.name().toStdString(), MenuBarIcons::pausedThemeName);
    // An XEmbed tray shows pixels: never the theme's icon, whose colour it would not change.
    EXPECT_TRUE(MenuBarIcons::forStyle({}).active.name().isEmpty());
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(theme);
}

} // namespace
} // namespace kestrovane
