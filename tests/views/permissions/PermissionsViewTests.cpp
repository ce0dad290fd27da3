/*
 * Tests how missing system permissions are shown and how the user is led to grant them, first as
 * pure rules and then on real widgets. A change travels from the fake system through a reading of
 * the model to the switches, and a tap travels the other way: it opens a settings pane and may
 * leave a permission pending, which brings up the drag panel. Time is moved by hand on the harness
 * scheduler, and settle() then lets the widgets catch up. The last tests cover the sheet around
 * the view, both on its own and opened from the preferences.
 */
#include <gmock/gmock.h>

// Before Qt, whose `emit` keyword macro would eat the fake touch input's emit().
#include "support/ModelHarness.h"

#include <QTest>

#include "app/model/AppModel.h"
#include "app/views/presentation/AppPreferences.h"
#include "app/views/presentation/AppPresentation.h"
#include "app/views/sheets/PreferencesView.h"
#include "app/views/sheets/SheetPresenter.h"
#include "app/views/hud/HUDPanel.h"
#include "app/views/permissions/PermissionsView.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/ViewTranslation.h"
#include "support/FakeDefaults.h"
#include "support/FakeLoginItem.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

using testing::saveScreenshot;
constexpr AppPermission inputMonitoring = AppPermission::inputMonitoring;
constexpr AppPermission accessibility = AppPermission::accessibility;

// Several passes let an update that queues another update finish before the checks. No real time
// is waited for, so an animation needs its own wait.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(PermissionsViewRulesTest, PendingPermissionAfterASwitchTap) {
    // `before` is the permission pending when the tap comes, `opened` tells whether the settings
    // pane could be opened, and `after` is what must be pending next.
    struct Case {
        const char *name;
        std::optional<AppPermission> before;
        AppPermission tapped;
        bool granted, opened, hasAppPath;
        std::optional<AppPermission> after;
    };
    // A pane that failed to open leaves `before` as it was, whatever the other columns say. Once
    // it opened, the tapped permission becomes pending only if it is still missing and there is a
    // program file to drag; otherwise nothing is pending. So row three drops inputMonitoring
    // although that one was never granted, because the tap was on a card already granted.
    const std::vector<Case> cases = {
        {"missing, pane opened", std::nullopt, inputMonitoring, false, true, true, inputMonitoring},
        {"the other card takes over", inputMonitoring, accessibility, false, true, true, accessibility},
        {"granted: nothing to drag", inputMonitoring, accessibility, true, true, true, std::nullopt},
        {"no program file: nothing to drag", std::nullopt, accessibility, false, true, false, std::nullopt},
        {"pane failed: unchanged", inputMonitoring, accessibility, false, false, true, inputMonitoring},
        {"pane failed with nothing pending", std::nullopt, accessibility, true, false, true, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PermissionsViewRules::pendingAfterTap(c.before, c.tapped, c.granted, c.opened, c.hasAppPath), c.after)
            << c.name;
    }
}

TEST(PermissionsViewRulesTest, TheDragPanelFollowsAPendingPermissionOnlyWhileItIsMissing) {
    // A default snapshot counts both permissions as missing, so the second check below still gets
    // its panel.
    const PermissionSnapshot none{};
    const PermissionSnapshot onlyInput{.accessibility = false, .inputMonitoring = true};
    EXPECT_EQ(PermissionsViewRules::dragPanelKey(std::nullopt, none), std::nullopt);
    EXPECT_EQ(PermissionsViewRules::dragPanelKey(inputMonitoring, none), inputMonitoring);
    EXPECT_EQ(PermissionsViewRules::dragPanelKey(inputMonitoring, onlyInput), std::nullopt);
    EXPECT_EQ(PermissionsViewRules::dragPanelKey(accessibility, onlyInput), accessibility);

    // The order of the cards is part of the rule and does not depend on which one is granted.
    const auto cards = PermissionsViewRules::cards(onlyInput);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].permission, inputMonitoring);   // left
    EXPECT_TRUE(cards[0].granted);
    EXPECT_EQ(cards[1].permission, accessibility);
    EXPECT_FALSE(cards[1].granted);
}

// A settings program that never shows a window, as on this desktop, unless the test lists one.
struct ListedSettingsWindows final : SettingsWindowList {
    // Empty by default, so a drag panel finds no window to sit over. A test that wants the panel
    // visible fills this in before it builds the view.
    std::vector<Window> windows;
    std::vector<Window> settingsWindows() override { return windows; }
};

// Both permissions start out missing. The view refers to the harness's model, and since each test
// holds its view in a local variable, the view is gone before the fixture's members are destroyed.
struct PermissionsViewTest : ::testing::Test {
    testing::ModelHarness harness;
    ListedSettingsWindows windows;

    PermissionsViewTest() {
        harness.permissions.inputMonitoring = false;
        harness.permissions.accessibility = false;
    }
    // The language is shared by the whole process, so a test that switched to Chinese must not
    // leave it to the next one.
    ~PermissionsViewTest() override { AppLocalization::setLanguage(AppLanguage::english); }

    // Builds the model only if the test has not done so, which means that a grant() made before
    // the first make() is already in place when the model is created. Program path, window list
    // and screen check are all supplied here, so the result does not depend on the machine running
    // the test.
    std::unique_ptr<PermissionsView> make(const char *locale = "en") {
        if (!harness.model) harness.make();
        auto view = std::make_unique<PermissionsView>(*harness.model);
        view->setAppPath(std::filesystem::path("/usr/bin/kestrovane"));
        view->setWindowList(windows);
        view->setHasScreen([] { return true; });
        ViewTranslation::setLocale(view.get(), locale);
        view->resize(620, view->sizeHint().height());
        return view;
    }
    // Changes the fake system only. The model keeps its old snapshot until its next reading, which
    // a test brings about with the scheduler or the recheck button.
    void grant(bool input, bool access) {
        harness.permissions.inputMonitoring = input;
        harness.permissions.accessibility = access;
    }
    std::vector<std::string> opened() const { return harness.workspace.openedURLs; }
};

TEST_F(PermissionsViewTest, GrantsAppearLiveInBothLanguages) {
    for (const char *locale : {"en", "zh-Hans"}) {
        grant(false, false);
        // Each language starts from a new model. The view of the previous round was destroyed at
        // the end of the loop body, so no view is left holding the model dropped here.
        harness.model.reset();
        harness.make().start();
        AppLocalization::setLanguage(std::string_view(locale) == "en" ? AppLanguage::english
                                                                     : AppLanguage::simplifiedChinese);
        auto view = make(locale);
        view->show();
        settle();
        const auto *input = view->permissionSwitch(inputMonitoring);
        const auto *access = view->permissionSwitch(accessibility);
        EXPECT_FALSE(input->granted());
        EXPECT_EQ(input->accessibleName(), std::string_view(locale) == "en" ? "Input Monitoring permission" : "输入监控授权");
        saveScreenshot(view.get(), std::string("permissions-view-both-missing-") + locale);

        // The model reads the system every second; the switch follows without any click.
        grant(true, false);
        // The reading happens on the scheduler's time, while the switches are updated through the
        // event loop, so both steps are needed before the checks.
        harness.scheduler.advance(1.0);
        settle();
        EXPECT_TRUE(input->granted());
        EXPECT_FALSE(access->granted());
        EXPECT_EQ(input->accessibleDescription(), std::string_view(locale) == "en" ? "Granted" : "已授权");
        EXPECT_EQ(access->accessibleDescription(), std::string_view(locale) == "en" ? "Not granted" : "未授权");
        // The slide runs on real time, which the fake scheduler does not move; without this wait
        // the screenshot could catch the knob halfway.
        QTest::qWait(250);   // the knob's slide
        saveScreenshot(view.get(), std::string("permissions-view-one-granted-") + locale);

        grant(true, true);
        harness.scheduler.advance(1.0);
        settle();
        EXPECT_TRUE(access->granted());
        QTest::qWait(250);
        saveScreenshot(view.get(), std::string("permissions-view-both-granted-") + locale);
        harness.model->stop();
    }
}

TEST_F(PermissionsViewTest, RecheckReadsTheSystemAgain) {
    auto view = make();
    grant(true, false);
    QTest::mouseClick(view->recheckButton(), Qt::LeftButton);
    // No time was advanced, so the click alone brought the new state in. The model is checked
    // before settle() because it must be up to date as soon as the click returns; the switch may
    // follow later.
    EXPECT_EQ(harness.model->permissions(), (PermissionSnapshot{.accessibility = false, .inputMonitoring = true}));
    settle();
    EXPECT_TRUE(view->permissionSwitch(inputMonitoring)->granted());
}

TEST_F(PermissionsViewTest, AMissingPermissionsSwitchOpensItsPaneAndTheDragPanel) {
    auto view = make();
    QTest::mouseClick(view->permissionSwitch(inputMonitoring), Qt::LeftButton);
    EXPECT_EQ(opened(), std::vector<std::string>{std::string(platform::settings::inputMonitoringURL)});
    EXPECT_FALSE(view->permissionSwitch(inputMonitoring)->granted());   // the switch toggles nothing
    ASSERT_NE(view->dragPanel(), nullptr);
    EXPECT_EQ(view->dragPanelPermission(), inputMonitoring);
    // The tooltip ends with the step that follows the grant, and it differs by card: reconnecting
    // the remote for Input Monitoring, starting the program again for Accessibility.
    EXPECT_THAT(view->dragPanel()->panel()->content()->toolTip().toStdString(),
                ::testing::EndsWith("Then reconnect the remote so the new access rule applies"));

    // The same card again keeps the running panel; the other card replaces it.
    PermissionDragPanel *first = view->dragPanel();
    QTest::mouseClick(view->permissionSwitch(inputMonitoring), Qt::LeftButton);
    // Comparing pointers shows that the running panel was kept and not rebuilt with the same
    // content.
    EXPECT_EQ(view->dragPanel(), first);
    QTest::mouseClick(view->permissionSwitch(accessibility), Qt::LeftButton);
    EXPECT_EQ(view->dragPanelPermission(), accessibility);
    EXPECT_THAT(view->dragPanel()->panel()->content()->toolTip().toStdString(),
                ::testing::EndsWith("Then start Kestrovane again"));

    // Granting it in the system closes the panel at the model's next reading.
    harness.model->start();
    // Accessibility is the pending card by now, so granting it alone must close the panel, even
    // though Input Monitoring is still missing.
    grant(false, true);
    harness.scheduler.advance(1.0);
    settle();
    EXPECT_EQ(view->dragPanel(), nullptr);
    EXPECT_EQ(view->dragPanelPermission(), std::nullopt);
    harness.model->stop();
}

TEST_F(PermissionsViewTest, AGrantedSwitchOpensItsPaneAndClosesTheOtherCardsPanel) {
    grant(false, true);
    auto view = make();
    QTest::mouseClick(view->permissionSwitch(inputMonitoring), Qt::LeftButton);
    ASSERT_NE(view->dragPanel(), nullptr);
    QTest::mouseClick(view->permissionSwitch(accessibility), Qt::LeftButton);
    // The tap on a granted card still opens its pane, as the second URL. It also clears what was
    // pending, and with that the panel of the other card goes away.
    EXPECT_EQ(opened().back(), platform::settings::accessibilityURL);
    EXPECT_EQ(view->pendingPermission(), std::nullopt);
    EXPECT_EQ(view->dragPanel(), nullptr);
}

TEST_F(PermissionsViewTest, AFailedPaneKeepsWhatWasPending) {
    auto view = make();
    QTest::mouseClick(view->permissionSwitch(inputMonitoring), Qt::LeftButton);
    PermissionDragPanel *panel = view->dragPanel();
    ASSERT_NE(panel, nullptr);
    // Refusal starts only after the first tap has succeeded, so there is a pending permission and
    // a running panel that the failed tap could wrongly disturb.
    harness.workspace.openSucceeds = false;
    QTest::mouseClick(view->permissionSwitch(accessibility), Qt::LeftButton);
    EXPECT_EQ(view->pendingPermission(), inputMonitoring);
    EXPECT_EQ(view->dragPanel(), panel);
    EXPECT_EQ(harness.model->messageText(), msg("无法打开系统隐私设置，请手动打开系统设置"));
}

TEST_F(PermissionsViewTest, WithoutASettingsWindowThePanelGivesUpAfterFiveSeconds) {
    auto view = make();
    QTest::mouseClick(view->permissionSwitch(accessibility), Qt::LeftButton);
    ASSERT_NE(view->dragPanel(), nullptr);
    EXPECT_FALSE(view->dragPanel()->panel()->isVisible());
    // 4.9 seconds stay below the limit of five and the next 0.2 bring the total to 5.1. The panel
    // object exists all this time but stays hidden, as the window list is empty.
    harness.scheduler.advance(4.9);
    EXPECT_NE(view->dragPanel(), nullptr);
    harness.scheduler.advance(0.2);
    EXPECT_EQ(view->dragPanel(), nullptr);
    // Giving up must clear the pending permission too. If it stayed set, dragPanelKey would go on
    // naming Accessibility, which is still missing, and the panel would be asked for again.
    EXPECT_EQ(view->pendingPermission(), std::nullopt);
    harness.scheduler.advance(6);
    EXPECT_EQ(view->dragPanel(), nullptr);   // not offered again
}

TEST_F(PermissionsViewTest, TheDragPanelShowsOverTheSettingsWindowAndLeavingClosesIt) {
    windows.windows = {{3, QRectF(100, 50, 800, 600), 0}};
    auto view = make();
    view->show();
    QTest::mouseClick(view->permissionSwitch(inputMonitoring), Qt::LeftButton);
    ASSERT_NE(view->dragPanel(), nullptr);
    // Hiding the view destroys the panel, so the test needs a pointer that turns null by itself; a
    // raw one would dangle at the check below.
    QPointer<HUDPanel> panel = view->dragPanel()->panel();
    EXPECT_TRUE(panel->isVisible());
    // The settings window covers x 100 to 900 and y 50 to 650. The panel spans x 330 to 890 and y
    // 574 to 638, so it sits at the lower right, 10 in from the right edge and 12 up from the
    // bottom.
    EXPECT_EQ(panel->geometry(), QRect(330, 574, 560, 64));
    view->hide();
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(view->dragPanel(), nullptr);
    EXPECT_EQ(view->pendingPermission(), std::nullopt);
}

TEST_F(PermissionsViewTest, WithoutAProgramFileThereIsNoPathLineAndNoDragPanel) {
    auto view = make();
    view->show();
    settle();
    EXPECT_TRUE(view->pathLabel()->isVisible());
    EXPECT_EQ(view->pathLabel()->text(), "/usr/bin/kestrovane");
    view->setAppPath(std::nullopt);
    // There is no settle() in between: the path line must be gone as soon as setAppPath returns.
    EXPECT_FALSE(view->pathLabel()->isVisible());
    QTest::mouseClick(view->permissionSwitch(inputMonitoring), Qt::LeftButton);
    EXPECT_EQ(opened().size(), 1u);   // the pane still opens
    EXPECT_EQ(view->pendingPermission(), std::nullopt);
    EXPECT_EQ(view->dragPanel(), nullptr);
}

TEST_F(PermissionsViewTest, TheSheetClosesWhenTheSecondPermissionArrivesOrOnDone) {
    for (const char *locale : {"en", "zh-Hans"}) {
        grant(true, false);
        harness.model.reset();
        harness.make();
        int dismissals = 0;
        PermissionsSheet sheet(*harness.model, [&dismissals] { ++dismissals; });
        sheet.permissionsView()->setAppPath(std::filesystem::path("/usr/bin/kestrovane"));
        ViewTranslation::setLocale(&sheet, locale);
        settle();
        saveScreenshot(&sheet, std::string("permissions-sheet-") + locale);
        // Losing the remaining permission is a change as well, but it must not dismiss the sheet.
        // Only the later report with both granted does so, and it counts once. These reports go
        // straight into the model and bypass the fake system.
        harness.model->receivePermissions({.accessibility = false, .inputMonitoring = false});
        settle();
        EXPECT_EQ(dismissals, 0);
        harness.model->receivePermissions({.accessibility = true, .inputMonitoring = true});
        settle();
        EXPECT_EQ(dismissals, 1);
    }
    // Opened with both granted, it stays until Done.
    int dismissals = 0;
    // The model is the one left from the last round and already holds both permissions. The report
    // that follows therefore brings nothing new, and the sheet must not take it for the arrival of
    // the second permission.
    PermissionsSheet sheet(*harness.model, [&dismissals] { ++dismissals; });
    harness.model->receivePermissions({.accessibility = true, .inputMonitoring = true});
    settle();
    EXPECT_EQ(dismissals, 0);
    QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
}

} // namespace
} // namespace kestrovane

namespace kestrovane {
namespace {

// The preferences' permissions entry shows this sheet through the shell's sheet presenter.
TEST_F(PermissionsViewTest, ThePreferencesEntryOpensTheSheet) {
    harness.make();
    testing::FakeDefaults defaults;
    testing::FakeLoginItem loginItem;
    // The fakes are declared before the preferences that use them, and the presentation and window
    // before the presenter, so destruction in reverse order never leaves a user without what it
    // refers to.
    AppPreferences preferences{defaults, loginItem, [] { return std::vector<std::string>{"en"}; }};
    AppPresentation presentation{"/config"};
    QWidget window;
    window.resize(960, 680);
    window.show();
    // Builds the content for the sheet that the presentation names. Only the permissions sheet is
    // handed `dismiss`, which its Done button needs; a sheet this test does not know gets no
    // content.
    SheetPresenter sheets(presentation, &window, [&](AppPresentation::Sheet sheet, std::function<void()> dismiss) -> QWidget * {
        if (sheet == AppPresentation::Sheet::permissions) return PermissionsSheet::make(*harness.model, dismiss);
        if (sheet != AppPresentation::Sheet::preferences) return nullptr;
        return new PreferencesView(PreferencesView::access(*harness.model, presentation), presentation, preferences);
    });
    presentation.setSheet(AppPresentation::Sheet::preferences);
    settle();
    auto *shown = dynamic_cast<PreferencesView *>(sheets.current()->content());
    ASSERT_NE(shown, nullptr);
    // The button is asked for by its Chinese text, the form msg() takes throughout these tests,
    // although the language list above is English.
    QTest::mouseClick(shown->button("管理权限…"), Qt::LeftButton);
    settle();
    ASSERT_NE(sheets.current(), nullptr);
    // The click must have replaced the preferences as the current sheet, so the same accessor now
    // has to yield a different content type.
    auto *sheet = dynamic_cast<PermissionsSheet *>(sheets.current()->content());
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    // Done clears the sheet in the presentation during the click itself, so no event loop pass is
    // needed here.
    EXPECT_EQ(presentation.sheet(), std::nullopt);
}

} // namespace
} // namespace kestrovane
