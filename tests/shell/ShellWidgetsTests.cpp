#include <gmock/gmock.h>

#include <QPainter>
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
    SingleInstance first(path, "kestrovane");
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);

    SingleInstance second(path, "kestrovane");
    EXPECT_EQ(second.start(), SingleInstance::Role::secondary);
    EXPECT_TRUE(testing::waitUntil([&] { return reopened == 1; }));
}

TEST(SingleInstanceTest, AStaleSocketDoesNotStopAFreshStart) {
    testing::TemporaryDirectory folder;
    folder.write("kestrovane.socket", "left behind");
    SingleInstance only(QString::fromStdString(folder.path().string()), "kestrovane");
    EXPECT_EQ(only.start(), SingleInstance::Role::primary);
}

TEST(SettingsWindowTest, ClosingAsksTheShellAndKeepsTheWindow) {
    testing::FakeDefaults defaults;
    SettingsWindow window(&defaults);
    int closeRequests = 0;
    int preferences = 0;
    window.onCloseRequest = [&] { ++closeRequests; };
    window.onPreferences = [&] { ++preferences; };
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(960, 680));
    QTest::mouseClick(window.preferencesButton(), Qt::LeftButton);
    EXPECT_EQ(preferences, 1);

    // The position comes back, the size stays fixed.
    window.move(120, 90);
    window.saveFrame();
    SettingsWindow again(&defaults);
    again.restoreFrame();
    EXPECT_EQ(again.pos(), QPoint(120, 90));
    EXPECT_EQ(again.size(), QSize(960, 680));
}

TEST(SettingsWindowTest, Screenshots) {
    for (const char *language : {"en", "zh-Hans"}) {
        SettingsWindow window;
        ViewTranslation::setLocale(&window, language);
        EXPECT_EQ(window.preferencesButton()->toolTip().toStdString(),
                  AppLocalization::render(msg("设置"), *AppLanguages::fromRawValue(language)));
        saveScreenshot(&window, std::string("window-") + language);
        AboutDialog about("1.4.0");
        ViewTranslation::setLocale(&about, language);
        saveScreenshot(&about, std::string("about-") + language);
    }
}

TEST(TrayIconTest, ThePausedIconIsTheActiveOneSlashed) {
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

} // namespace
} // namespace kestrovane
