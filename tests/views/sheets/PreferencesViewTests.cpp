/*
 * Drives the preferences sheet over fake defaults and a fake login item, then looks at which rows
 * show, what gets stored and which actions fire. The fixture joins the parts: the view reads and
 * writes through `preferences`, changes sheets through `presentation`, and reports other actions
 * as names in `calls`. Tests set the fakes first, build a view, usually show it, and call settle()
 * before reading visibility or geometry. The simulated system language is Chinese, so buttons are
 * looked up by their Chinese titles.
 */
#include <gmock/gmock.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "app/views/presentation/AppPreferences.h"
#include "app/views/sheets/PreferencesView.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRSwitch.h"
#include "app/views/style/ViewTranslation.h"
#include "support/FakeDefaults.h"
#include "support/FakeLoginItem.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

using platform::LoginItemStatus;
using testing::saveScreenshot;

// Handling one event can post another, for instance a new layout request after a row hides, so a
// single pass may stop too early.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Member order matters: `preferences` works on `defaults` and `loginItem`, so they are declared
// before it and destroyed after it. The hooks made in make() hold `this`, so a view must not
// outlive the fixture.
struct PreferencesViewTest : ::testing::Test {
    testing::FakeDefaults defaults;
    testing::FakeLoginItem loginItem;
    // Nothing is stored at first, so the language resolves from this list, where zh-CN gives
    // Simplified Chinese.
    AppPreferences preferences{defaults, loginItem, [] { return std::vector<std::string>{"zh-CN"}; }};
    AppPresentation presentation{"/config"};
    std::vector<std::string> calls;

    // An unset `packageURL` leaves the sheet without a package link. The login settings hook is
    // replaced too, so a click leaves a name in `calls` instead of opening a folder.
    std::unique_ptr<PreferencesView> make(std::optional<std::string> packageURL = std::nullopt) {
        PreferencesView::ModelAccess access{"1.4.0", "27", std::move(packageURL),
                                            [this] { calls.push_back("endTransientModes"); },
                                            [this] { calls.push_back("openDiagnostics"); },
                                            [this] { calls.push_back("requestUpdateCheck"); }};
        auto view = std::make_unique<PreferencesView>(access, presentation, preferences);
        view->openLoginItemsSettings = [this] { calls.push_back("openLoginItemsSettings"); };
        return view;
    }
    // The active language is shared by the whole process, so it goes back to English before the
    // next test.
    ~PreferencesViewTest() override { AppLocalization::setLanguage(AppLanguage::english); }
};

TEST_F(PreferencesViewTest, LanguagePickerShowsTheResolvedLanguage) {
    auto view = make();
    view->show();
    settle();
    EXPECT_EQ(view->languagePicker()->currentText(), "简体中文");   // `system` on a Chinese system
    // QComboBox emits `activated` for a user's choice but not for a change made in code, so the
    // test emits it itself with the index of the entry.
    view->languagePicker()->activated(view->languagePicker()->findText("English"));
    settle();
    EXPECT_EQ(defaults.stringValue("appLanguage"), "en");
    EXPECT_EQ(preferences.displayLanguage(), AppLanguage::english);
    EXPECT_EQ(view->languagePicker()->currentText(), "English");
}

TEST_F(PreferencesViewTest, HiddenIconsHintOnlyWithBothIconsOff) {
    auto view = make();
    view->show();
    settle();
    EXPECT_FALSE(view->hiddenIconsHint()->isVisible());
    // Both icons start on. Turning off the menu bar one still leaves the Dock as a way in, so the
    // hint waits until the second is off too.
    QTest::mouseClick(view->menuBarSwitch(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(preferences.showInMenuBar());
    EXPECT_FALSE(view->hiddenIconsHint()->isVisible());
    QTest::mouseClick(view->dockSwitch(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(view->hiddenIconsHint()->isVisible());
    QTest::mouseClick(view->dockSwitch(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(view->hiddenIconsHint()->isVisible());
    EXPECT_EQ(defaults.boolValue("showInDock"), true);
}

TEST_F(PreferencesViewTest, ButtonsOpenTheirSheetsAndPages) {
    auto view = make();
    presentation.setSheet(AppPresentation::Sheet::preferences);
    QTest::mouseClick(view->button("管理权限…"), Qt::LeftButton);
    EXPECT_EQ(presentation.sheet(), AppPresentation::Sheet::permissions);
    QTest::mouseClick(view->button("发送反馈…"), Qt::LeftButton);
    EXPECT_EQ(presentation.sheet(), AppPresentation::Sheet::feedback);
    QTest::mouseClick(view->button("故障排查…"), Qt::LeftButton);
    QTest::mouseClick(view->button("检查更新…"), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"endTransientModes", "endTransientModes", "openDiagnostics",
                                               "requestUpdateCheck"}));
    int dismissed = 0;
    view->dismiss = [&] { ++dismissed; };
    QTest::mouseClick(view->button("完成"), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(PreferencesViewTest, PackageLinkOnlyWithAnAddress) {
    EXPECT_EQ(make()->packageLink(), nullptr);
    auto view = make("https://kestrovane.app/updates/kestrovane_1.4.0-27_amd64.deb");
    ASSERT_NE(view->packageLink(), nullptr);
    EXPECT_THAT(static_cast<QLabel *>(view->packageLink())->text().toStdString(),
                ::testing::HasSubstr("kestrovane_1.4.0-27_amd64.deb"));
}

TEST_F(PreferencesViewTest, LoginProblemFollowsTheSystemWhenTheProgramComesBack) {
    loginItem.currentStatus = LoginItemStatus::requiresApproval;
    auto view = make();
    view->show();   // showing refreshes the login item
    settle();
    EXPECT_TRUE(view->loginProblem()->isVisible());
    EXPECT_TRUE(view->loginSettingsButton()->isVisible());
    QTest::mouseClick(view->loginSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"openLoginItemsSettings"});

    loginItem.currentStatus = LoginItemStatus::enabled;
    // Emitting the application's own signal stands in for the user returning from another program.
    // The view then reads the login item again, without a new show().
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_FALSE(view->loginProblem()->isVisible());
    EXPECT_TRUE(view->launchAtLoginSwitch()->isChecked());
}

// A row that hides, or a window taller than the rows, leaves no band under the title.
TEST_F(PreferencesViewTest, TheTitleKeepsItsPlaceWhenRowsHide) {
    // The sheet is first laid out with the problem row and then loses it, so the freed height has
    // to leave the window instead of going to the title.
    loginItem.currentStatus = LoginItemStatus::requiresApproval;
    auto view = make();
    view->show();
    settle();
    ASSERT_TRUE(view->loginProblem()->isVisible());
    loginItem.currentStatus = LoginItemStatus::enabled;
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    ASSERT_FALSE(view->loginProblem()->isVisible());

    // Finds a label by its shown text. The first match wins, and null means no label has that
    // text.
    auto label = [&](const std::string &text) -> QLabel * {
        for (QLabel *candidate : view->findChildren<QLabel *>()) {
            if (candidate->text().toStdString() == text) return candidate;
        }
        return nullptr;
    };
    QLabel *title = label(AppLocalization::render(msg("设置"), AppLocalization::currentLanguage()));
    QLabel *general = label(AppLocalization::render(msg("通用"), AppLocalization::currentLanguage()));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(general, nullptr);
    // mapTo() brings the heading into the view's coordinates. QRect::bottom() is the last row
    // inside the rectangle, hence the extra 1: a title ending at row 49 and a heading starting at
    // row 68 have rows 50 to 67 between them, and 68 - 49 - 1 = 18.
    auto gapUnderTitle = [&] { return general->mapTo(view.get(), QPoint()).y() - title->geometry().bottom() - 1; };
    EXPECT_EQ(view->height(), view->sizeHint().height());
    EXPECT_EQ(title->height(), title->sizeHint().height());
    EXPECT_EQ(gapUnderTitle(), 18);

    // The extra 200 px must not stretch the title or widen the gap.
    view->resize(view->width(), view->height() + 200);
    settle();
    EXPECT_EQ(title->height(), title->sizeHint().height());
    EXPECT_EQ(gapUnderTitle(), 18);
}

// Where no updater can run (this system's case) the automatic-check row says so instead of
// offering a switch that could never do anything.
TEST_F(PreferencesViewTest, AutomaticChecksOnlyWhereAnUpdaterRuns) {
    for (const char *language : {"en", "zh-Hans"}) {
        // The hook is what tells whether an updater exists, so it is set before each view is
        // built. An empty function is enough for the second view: being set is what counts.
        presentation.checkWebsiteUpdate = nullptr;
        auto view = make();
        ViewTranslation::setLocale(view.get(), language);
        view->show();
        settle();
        EXPECT_FALSE(view->automaticChecksRow()->isVisible()) << language;
        EXPECT_TRUE(view->updatesUnavailable()->isVisible()) << language;
        saveScreenshot(view.get(), std::string("preferences-no-updater-") + language);

        presentation.checkWebsiteUpdate = [] {};
        auto withUpdater = make();
        withUpdater->show();
        settle();
        EXPECT_TRUE(withUpdater->automaticChecksRow()->isVisible()) << language;
        EXPECT_FALSE(withUpdater->updatesUnavailable()->isVisible()) << language;
    }
    presentation.checkWebsiteUpdate = nullptr;
}

// Without a file manager the autostart folder cannot open: the sheet says where it is.
TEST_F(PreferencesViewTest, AnAutostartFolderThatCannotOpenIsNamed) {
    loginItem.currentStatus = LoginItemStatus::requiresApproval;
    for (const char *language : {"en", "zh-Hans"}) {
        // Built without make(), which would replace `openLoginItemsSettings` and keep the click
        // from reaching `openFolder`.
        auto view = std::make_unique<PreferencesView>(
            PreferencesView::ModelAccess{"1.4.0", "27", std::nullopt, [] {}, [] {}, [] {}}, presentation, preferences);
        std::vector<QUrl> opened;
        view->openFolder = [&](const QUrl &url) {
            opened.push_back(url);
            // False reports that the folder did not open, which brings up the note with its path.
            return false;
        };
        ViewTranslation::setLocale(view.get(), language);
        view->show();
        settle();
        ASSERT_TRUE(view->loginSettingsButton()->isVisible());
        EXPECT_FALSE(view->folderProblem()->isVisible());
        QTest::mouseClick(view->loginSettingsButton(), Qt::LeftButton);
        settle();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_TRUE(opened[0].toLocalFile().endsWith("/autostart"));
        EXPECT_TRUE(view->folderProblem()->isVisible());
        EXPECT_THAT(view->folderProblem()->text().toStdString(), ::testing::HasSubstr(opened[0].toLocalFile().toStdString()));
        saveScreenshot(view.get(), std::string("preferences-autostart-unopened-") + language);

        view->openFolder = [](const QUrl &) { return true; };
        QTest::mouseClick(view->loginSettingsButton(), Qt::LeftButton);
        EXPECT_FALSE(view->folderProblem()->isVisible());
    }
}

TEST_F(PreferencesViewTest, Screenshots) {
    for (const char *language : {"en", "zh-Hans"}) {
        auto view = make("https://kestrovane.app/updates/kestrovane_1.4.0-27_amd64.deb");
        ViewTranslation::setLocale(view.get(), language);
        view->show();
        settle();
        saveScreenshot(view.get(), std::string("preferences-") + language);
        // At the sheet's fixed width every button still shows its whole title.
        for (KRButton *button : view->findChildren<KRButton *>()) {
            if (!button->isVisible()) continue;
            EXPECT_GE(button->width(), button->sizeHint().width()) << language << ": " << button->text().toStdString();
        }
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->wordWrap()) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << language << ": " << label->text().toStdString();
            }
        }

        // The switch-on is made to fail with a message and to end in `requiresApproval`. With both
        // icons off and an update waiting, one screenshot then holds the problem states together.
        loginItem.failure = "Permission denied";
        loginItem.statusAfterChange = LoginItemStatus::requiresApproval;
        preferences.setLaunchAtLogin(true);
        preferences.setShowInMenuBar(false);
        preferences.setShowInDock(false);
        presentation.setHasAvailableUpdate(true);
        settle();
        saveScreenshot(view.get(), std::string("preferences-problems-") + language);
        // Assigned in place, since `preferences` goes on using this same object. Without the
        // resets, the next language would start with the problems still showing.
        loginItem = {};
        preferences.setShowInMenuBar(true);
        preferences.setShowInDock(true);
        presentation.setHasAvailableUpdate(false);
    }
}

} // namespace
} // namespace kestrovane
