#include <gmock/gmock.h>

#include <QLineEdit>
#include <QPlainTextEdit>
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

const char *const languages[] = {"en", "zh-Hans"};

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(UpdatesViewTest, ShowsTheVersionAndClosesOnReturnAndEscape) {
    for (const char *language : languages) {
        QWidget window;
        int dismissed = 0;
        auto *view = new UpdatesView("1.4.2");
        KRSheet sheet(view, &window);
        ViewTranslation::setLocale(&sheet, language);
        view->dismiss = [&] { ++dismissed; };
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

TEST(MappingNoticeTest, FrameSitsAtTheBottomCentre) {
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
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    controller.show(true);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.geometry(), QRect(470, 652, 340, 84));
    scheduler.advance(3);
    controller.show(false);
    EXPECT_FALSE(static_cast<MappingNoticeView *>(panel.content())->paused());
    scheduler.advance(1.5);
    EXPECT_TRUE(panel.isVisible());   // not 4 s after the first show
    scheduler.advance(2.5);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);

    controller.close();
    controller.close();
    controller.show(true);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(MappingNoticeTest, Screenshots) {
    for (const char *language : languages) {
        for (bool paused : {true, false}) {
            QWidget stage;
            stage.setPalette(testing::appearancePalette(false));
            auto *view = new MappingNoticeView(paused, &stage);
            ViewTranslation::setLocale(&stage, language);
            stage.resize(380, 124);
            view->setGeometry(20, 20, 340, 84);
            saveScreenshot(&stage, std::string("notice-") + (paused ? "paused-" : "resumed-") + language);
        }
    }
}

} // namespace
} // namespace kestrovane
