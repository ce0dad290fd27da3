#pragma once

// Shared by the widget test programs: their main (QApplication on the offscreen platform) and
// the screenshots every view test saves under <build>/screenshots/. Header-only: only the
// Qt test programs include it.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QScrollArea>
#include <QWidget>

#include "app/views/style/RefreshPacer.h"

namespace kestrovane::testing {

inline int runWidgetTests(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A test of one view looks at it after a turn of the event loop, shown or not; the tests of
    // the pacing itself turn it back on.
    RefreshPacer::shared().setPaced(false);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

inline std::filesystem::path screenshotFolder() {
    return std::filesystem::path(KR_BINARY_DIR) / "screenshots";
}

// The two appearances views are drawn in: light and dark window and text colours.
inline QPalette appearancePalette(bool dark) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, dark ? QColor(0x23, 0x23, 0x26) : QColor(Qt::white));
    palette.setColor(QPalette::WindowText, dark ? QColor(0xF2, 0xF2, 0xF5) : QColor(0x1D, 0x1D, 0x1F));
    palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
    palette.setColor(QPalette::Base, dark ? QColor(0x1D, 0x1D, 0x20) : QColor(Qt::white));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::WindowText));
    palette.setColor(QPalette::Button, dark ? QColor(0x33, 0x33, 0x37) : QColor(0xF0, 0xF0, 0xF2));
    return palette;
}

// Lays `widget` out, shows it offscreen and writes <build>/screenshots/<name>.png; returns the
// picture so a test can look at its pixels too.
inline QImage saveScreenshot(QWidget *widget, const std::string &name) {
    widget->ensurePolished();
    if (widget->isWindow() && !widget->isVisible()) widget->show();
    QCoreApplication::processEvents();
    QImage image = widget->grab().toImage();
    std::filesystem::create_directories(screenshotFolder());
    image.save(QString::fromStdString((screenshotFolder() / (name + ".png")).string()));
    return image;
}

// Pages scroll only up and down: a page wider than its scroll area would be cut off at the right.
inline void expectNoSidewaysOverflow(QWidget *root, const std::string &state) {
    for (QScrollArea *area : root->findChildren<QScrollArea *>()) {
        if (!area->isVisible() || !area->widget()) continue;
        EXPECT_LE(area->widget()->width(), area->viewport()->width())
            << state << ": the page needs " << area->widget()->minimumSizeHint().width() << " px";
    }
}

} // namespace kestrovane::testing
