/*
 * Covers the update and feedback sheets, the frame that places a sheet over its window, and the
 * small notice panel in its paused and resumed forms. The feedback tests run from typed keys
 * through the view into the form, hold the completion in `pending`, and check that the answer
 * travels back to the view. Placement is tested as plain arithmetic on rectangles first and then
 * on real widgets. The notice runs on a fake clock, so its time-out is stepped by hand.
 */
#include <gmock/gmock.h>

#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include "app/views/sheets/FeedbackForm.h"
#include "app/views/sheets/FeedbackView.h"
#include "app/views/hud/HUDPanel.h"
#include "app/views/hud/MappingNotice.h"
#include "app/views/sheets/UpdatesView.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRSheet.h"
#include "app/views/style/ViewTranslation.h"
#include "support/FakeScheduler.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

using testing::saveScreenshot;

// These strings also serve as raw values for AppLanguages::fromRawValue(), whose result is
// dereferenced, so an entry must be one it knows.
const char *const languages[] = {"en", "zh-Hans"};

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(UpdatesViewTest, ShowsTheVersionAndClosesOnReturnAndEscape) {
    for (const char *language : languages) {
        QWidget window;
        int dismissed = 0;
        auto *view = new UpdatesView("1.4.2");
        // The sheet is declared after its parent window, so it is destroyed first and the window
        // does not delete a child that lives on the stack.
        KRSheet sheet(view, &window);
        ViewTranslation::setLocale(&sheet, language);
        view->dismiss = [&] { ++dismissed; };
        // Both ways out lead to the same counter. It does not close the sheet, so Escape still
        // arrives after Return and the total is 2.
        sheet.onDismiss = view->dismiss;
        sheet.show();
        saveScreenshot(&sheet, std::string("updates-") + language);
        auto labels = view->findChildren<KRLabel *>();
        const std::string expected = AppLocalization::render(msg("当前版本 ", std::string("1.4.2")),
                                                             *AppLanguages::fromRawValue(language));
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                [&](KRLabel *label) { return label->text().toStdString() == expected; }));
        QTest::keyClick(&sheet, Qt::Key_Return);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_EQ(dismissed, 2) << language;
    }
}

struct FeedbackViewTest : ::testing::Test {
    FeedbackForm form;
    FeedbackClient::SubmitCompletion pending;
    int sends = 0;
    FeedbackViewTest() {
        form.send = [this](const platform::HttpRequest &, FeedbackClient::SubmitCompletion completion) {
            ++sends;
            pending = std::move(completion);
        };
    }
};

TEST_F(FeedbackViewTest, CounterButtonsAndStatusFollowTheForm) {
    for (const char *language : languages) {
        // A new form for each language keeps the text and status of the last round out. Its hook
        // is a copy of the fixture's, so completions still land in the fixture's `pending`.
        FeedbackForm fresh;
        fresh.send = form.send;
        FeedbackView view(fresh, "1.4.0", "27");
        ViewTranslation::setLocale(&view, language);
        view.show();
        settle();
        const std::string suffix = std::string("-") + language;
        EXPECT_EQ(view.counter()->text(), "0 / 2000");
        EXPECT_FALSE(view.sendButton()->isEnabled());
        saveScreenshot(&view, "feedback-empty" + suffix);

        QTest::keyClicks(view.messageEditor(), "  ");
        settle();
        EXPECT_FALSE(view.sendButton()->isEnabled());   // only spaces count as nothing
        QTest::keyClicks(view.messageEditor(), "Scrolling stops after sleep");
        QTest::keyClicks(view.emailField(), "ada@example.org");
        settle();
        EXPECT_EQ(fresh.email(), "ada@example.org");
        // Two spaces were typed before the 27 characters of the sentence, and the count leaves
        // them out.
        EXPECT_EQ(view.counter()->text(), "27 / 2000");
        EXPECT_TRUE(view.sendButton()->isEnabled());

        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
        settle();
        EXPECT_FALSE(view.sendButton()->isEnabled());
        EXPECT_FALSE(view.messageEditor()->isEnabled());
        saveScreenshot(&view, "feedback-sending" + suffix);

        auto completion = std::move(pending);
        completion(std::unexpected(FeedbackClient::SubmitFailure(FeedbackError::rateLimited)));
        settle();
        EXPECT_EQ(view.statusText()->text().toStdString(),
                  AppLocalization::render(FeedbackErrors::message(FeedbackError::rateLimited),
                                          *AppLanguages::fromRawValue(language)));
        saveScreenshot(&view, "feedback-failed" + suffix);

        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
        completion = std::move(pending);
        completion(std::string("fb_8K2"));
        settle();
        EXPECT_EQ(view.messageEditor()->toPlainText(), "");
        EXPECT_EQ(view.emailField()->text(), "");
        EXPECT_FALSE(view.sendButton()->isEnabled());
        EXPECT_TRUE(view.statusText()->text().contains("fb_8K2"));
        saveScreenshot(&view, "feedback-sent" + suffix);

        // Written straight into the form, so the counter shows that the view also follows changes
        // it did not make. At one over the limit the button stays on.
        fresh.setMessage(std::string(2001, 'x'));
        settle();
        EXPECT_EQ(view.counter()->text(), "2001 / 2000");
        EXPECT_TRUE(view.sendButton()->isEnabled());   // it answers with the message failure
        saveScreenshot(&view, "feedback-too-long" + suffix);
    }
}

TEST_F(FeedbackViewTest, TheFormOutlivesTheSheet) {
    form.setMessage("half written");
    {
        FeedbackView view(form, "1.4.0", "27");
        // The view goes away with the answer still due; the form carries the submission and its
        // text over to the next view.
        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
    }
    FeedbackView reopened(form, "1.4.0", "27");
    settle();
    EXPECT_EQ(reopened.messageEditor()->toPlainText(), "half written");
    EXPECT_FALSE(reopened.sendButton()->isEnabled());   // still sending
    pending(std::string("fb_1"));
    settle();
    EXPECT_EQ(reopened.messageEditor()->toPlainText(), "");
}

TEST(KRSheetTest, SitsOverTheWindowInsideTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char *name;
        QRect window;
        QSize sheet;
        QRect expected;
    };
    // The sheet is centred on the window, 44 px below its top, then pulled inside the screen.
    // First case: x = 160 + (960 - 440) / 2 = 420 and y = 60 + 44 = 104. Second: 900 + 260 = 1160
    // is cut to 1280 - 440 = 840. Third: -300 + 44 = -256 rises to 0. Fourth: 444 is cut to 800 -
    // 500 = 300. In the last, 800 - 900 = -100 would push the top off, so the lower bound 0 wins.
    const Case cases[] = {
        {"centred under the top", QRect(160, 60, 960, 680), QSize(440, 500), QRect(420, 104, 440, 500)},
        {"window near the right edge", QRect(900, 60, 960, 680), QSize(440, 500), QRect(840, 104, 440, 500)},
        {"window above the screen", QRect(100, -300, 960, 680), QSize(440, 500), QRect(360, 0, 440, 500)},
        {"taller than what is left below", QRect(160, 400, 960, 680), QSize(440, 500), QRect(420, 300, 440, 500)},
        {"taller than the screen: the title bar stays on it", QRect(160, 60, 960, 680), QSize(440, 900),
         QRect(420, 0, 440, 900)},
    };
    for (const Case &c : cases) EXPECT_EQ(KRSheet::frameOver(c.window, c.sheet, screen), c.expected) << c.name;
    // An empty screen rectangle means no limits, so the plain centred place comes back.
    EXPECT_EQ(KRSheet::frameOver(QRect(160, 60, 960, 680), QSize(440, 500), QRect()), QRect(420, 104, 440, 500));
}

// A sheet whose view grows right after it opens (the login problem appearing) is placed again
// for its new size: still over the window, never at the screen's corner.
TEST(KRSheetTest, APlacedSheetFollowsItsGrowingViewUntilMoved) {
    QWidget window;
    window.setFixedSize(960, 680);
    window.move(150, 50);
    window.show();
    // The frame around the window is part of the calculation, so the window has to be up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *content = new QWidget;
    content->setFixedSize(440, 300);
    auto *sheet = new KRSheet(content, &window);
    sheet->show();
    settle();
    const QRect screen = window.screen()->availableGeometry();
    auto expected = [&] { return KRSheet::frameOver(window.frameGeometry(), sheet->frameGeometry().size(), screen); };
    EXPECT_EQ(sheet->pos(), expected().topLeft());

    content->setFixedSize(440, 560);
    settle();
    EXPECT_EQ(sheet->height(), 560);
    EXPECT_EQ(sheet->pos(), expected().topLeft());
    EXPECT_TRUE(screen.contains(sheet->frameGeometry().topLeft()));

    // Moved by the user: it stays there.
    sheet->move(30, 40);
    content->setFixedSize(440, 580);
    settle();
    EXPECT_EQ(sheet->pos(), QPoint(30, 40));
    delete sheet;
}

TEST(MappingNoticeTest, FrameSitsAtTheBottomCentre) {
    // Centred across, with 64 px left below: x = (1920 - 340) / 2 = 790 and y = 1040 - 64 - 84 =
    // 892. The second area starts at 1920 and 30, giving 1920 + 470 = 2390 and 30 + 990 - 148 =
    // 872.
    EXPECT_EQ(MappingNoticeHUDController::frame(QRect(0, 0, 1920, 1040)), QRect(790, 892, 340, 84));
    EXPECT_EQ(MappingNoticeHUDController::frame(QRect(1920, 30, 1280, 990)), QRect(2390, 872, 340, 84));
    // No screen: centred on a zero area, 64 px above its bottom.
    EXPECT_EQ(MappingNoticeHUDController::frame(std::nullopt), QRect(-170, -148, 340, 84));
}

TEST(MappingNoticeTest, EachShowRestartsTheFourSecondsAndCloseIsFinal) {
    testing::FakeClock clock;
    testing::FakeScheduler scheduler(clock);
    MappingNoticeHUDController controller(scheduler, [] { return std::optional(QRect(0, 0, 1280, 800)); });
    HUDPanel &panel = controller.panel();
    EXPECT_FALSE(panel.isVisible());
    // The notice must not take the keyboard from the program in front, so it neither activates on
    // showing nor accepts focus.
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    controller.show(true);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.geometry(), QRect(470, 652, 340, 84));
    scheduler.advance(3);
    // Shown again at 3 s, the notice must last until 7 s. At 4.5 s, past the first show's limit,
    // it is still there, and 2.5 s later it is gone.
    controller.show(false);
    EXPECT_FALSE(static_cast<MappingNoticeView *>(panel.content())->paused());
    scheduler.advance(1.5);
    EXPECT_TRUE(panel.isVisible());   // not 4 s after the first show
    scheduler.advance(2.5);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);

    controller.close();
    // Closing twice is allowed. A later show() has no effect and leaves no timer behind.
    controller.close();
    controller.show(true);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

// Under X11 without a compositor the card's clear corners would show black: the panel is cut
// to its rounded shape there, so the desktop shows through the corners, dark or light.
TEST(MappingNoticeTest, TheCornersShowTheDesktopBehindWithoutACompositor) {
    testing::FakeClock clock;
    testing::FakeScheduler scheduler(clock);
    MappingNoticeHUDController controller(scheduler, [] { return std::optional(QRect(0, 0, 1280, 800)); });
    HUDPanel &panel = controller.panel();
    // Forces the rounded mask whatever the platform under test does.
    panel.setCutsCorners(true);
    const QRegion shape = panel.mask();
    ASSERT_FALSE(shape.isEmpty());
    // The panel is 340 by 84, so its last pixel is (339, 83). (2, 2) still lies in the cut corner,
    // while (14, 0) and (325, 83), 14 px in from a side, are already past the curve.
    for (const QPoint &corner : {QPoint(0, 0), QPoint(339, 0), QPoint(0, 83), QPoint(339, 83), QPoint(2, 2)}) {
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    }
    for (const QPoint &inside : {QPoint(170, 42), QPoint(14, 0), QPoint(0, 42), QPoint(325, 83)}) {
        EXPECT_TRUE(shape.contains(inside)) << inside.x() << "," << inside.y();
    }

    for (const char *language : languages) {
        for (const QColor &desktop : {QColor(0x1e, 0x1e, 0x1e), QColor(0xf0, 0xf0, 0xf0)}) {
            controller.show(true);
            ViewTranslation::setLocale(&panel, language);
            settle();
            // What an X server without a compositor shows: the desktop, then the window's
            // pixels inside its shape only, opaque.
            QImage screen(panel.size(), QImage::Format_RGB32);
            screen.fill(desktop);
            // RGB32 has no alpha, so the card's clear corners turn opaque here, and the clip to
            // the mask is what keeps them off the desktop.
            QImage card = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
            {
                QPainter painter(&screen);
                painter.setClipRegion(panel.mask());
                painter.drawImage(0, 0, card);
            }
            EXPECT_EQ(screen.pixelColor(0, 0), desktop) << language;
            EXPECT_EQ(screen.pixelColor(339, 83), desktop) << language;
            const bool dark = desktop.lightness() < 128;
            // QImage::save() does not create the folder it writes to.
            std::filesystem::create_directories(testing::screenshotFolder());
            screen.save(QString::fromStdString(
                (testing::screenshotFolder() / (std::string("notice-without-compositor-") + (dark ? "dark-" : "light-") +
                                                language + ".png"))
                    .string()));
        }
    }
    controller.close();
}

TEST(MappingNoticeTest, Screenshots) {
    for (const char *language : languages) {
        for (bool paused : {true, false}) {
            QWidget stage;
            stage.setPalette(testing::appearancePalette(false));
            auto *view = new MappingNoticeView(paused, &stage);
            ViewTranslation::setLocale(&stage, language);
            // The notice's 340 by 84 plus 20 px on each side makes 380 by 124.
            stage.resize(380, 124);
            view->setGeometry(20, 20, 340, 84);
            saveScreenshot(&stage, std::string("notice-") + (paused ? "paused-" : "resumed-") + language);
        }
    }
}

} // namespace
} // namespace kestrovane
