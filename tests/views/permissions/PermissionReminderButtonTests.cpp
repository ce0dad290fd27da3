/*
 * Checks a push button that carries a title and an action given by the caller: a left click must
 * run the action exactly once, and a longer title must widen the size hint. The second test lays
 * the button out in a host widget, renders it in English and in Simplified Chinese, and samples
 * one pixel of the picture for the fill colour.
 */
#include <gmock/gmock.h>

#include <QHBoxLayout>
#include <QTest>

#include "app/views/permissions/PermissionReminderButton.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

TEST(PermissionReminderButtonTest, ClickRunsTheCallersActionOnce) {
    int runs = 0;
    PermissionReminderButton button(QStringLiteral("Grant permissions"), [&runs] { ++runs; });
    // Nothing lays this button out, so it takes its hinted size by hand; mouseClick aims at the
    // centre of that area.
    button.resize(button.sizeHint());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(button.accessibleName(), "Grant permissions");
    // A new title widens the button: the whole text stays readable.
    const int narrow = button.sizeHint().width();
    button.setTitle(QStringLiteral("Grant permissions to read the remote"));
    EXPECT_GT(button.sizeHint().width(), narrow);
}

TEST(PermissionReminderButtonTest, DrawsAnOrangeWarningInBothLanguages) {
    for (const char *locale : {"en", "zh-Hans"}) {
        QWidget host;
        auto *row = new QHBoxLayout(&host);
        auto *button = new PermissionReminderButton(msg("应用权限"), [] {});
        row->addWidget(button);
        ViewTranslation::setLocale(&host, locale);
        EXPECT_EQ(button->text(), ViewTranslation(std::string_view(locale) == "en" ? std::optional(AppLanguage::english)
                                                                                    : std::optional(AppLanguage::simplifiedChinese))(
                                      msg("应用权限")));
        QImage image = testing::saveScreenshot(&host, std::string("permissions-reminder-button-") + locale);
        // Its fill is KR::orangeSoft and its label KR::orange, whatever the platform style.
        const QPoint inside = button->geometry().topLeft() + QPoint(3, button->height() / 2);
        // Widget geometry is in logical pixels and the image may be denser, so the point is scaled
        // first: at a ratio of 2, (10, 20) reads image pixel (20, 40).
        EXPECT_EQ(image.pixelColor(inside * image.devicePixelRatio()).rgb(), KR::orangeSoft.resolve(false).rgb());
    }
}

} // namespace
} // namespace kestrovane
