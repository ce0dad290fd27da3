/*
 * Checks the settings window's root view at two levels: the pure decision rules, called with plain
 * values, and a real RootView whose model runs on a fake platform. In the fixture tests, make()
 * puts the model, preferences, window and view together. A test then changes the model or the
 * presentation, or answers the fake Bluetooth query, and calls settle() before it reads widgets
 * that react through the event queue. Whatever the model should find on disk is written before the
 * model is made. The language is set through static calls and outlives a test, so the tests that
 * change it put it back to English.
 */
#include <gtest/gtest.h>

// Before Qt, whose `emit` macro would empty the fake touch input's member of that name.
#include "support/ModelHarness.h"

#include <fstream>

#include <QAbstractButton>
#include <QAction>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/views/presentation/AppPreferences.h"
#include "app/views/window/RemoteSidebar.h"
#include "app/views/window/RootView.h"
#include "app/views/dictation/VoiceTrialView.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/ViewTranslation.h"
#include "core/ConfigurationStore.h"
#include "support/FakeLoginItem.h"
#include "support/ViewHosts.h"
#include "support/WidgetTesting.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;

namespace {

using Page = AppPresentation::MappingPage;
using Sheet = AppPresentation::Sheet;

// The rows overlap on purpose, because the order of the rules is what is tested. Diagnostics wins
// for either step: {diagnostics, mapping, true} would also suit the mapping page, yet diagnostics
// is expected. With the editor chosen, the connection step gives the connection page whatever
// completedSetup says, and only at the mapping step does that flag choose between mapping and
// setupVerification.
TEST(RootViewRulesTest, PageChoiceFirstMatchWins) {
    struct Case {
        Page mappingPage;
        SetupStep step;
        bool completedSetup;
        RootPage expected;
    };
    const Case cases[] = {
        {Page::diagnostics, SetupStep::connection, false, RootPage::diagnostics},
        {Page::diagnostics, SetupStep::mapping, true, RootPage::diagnostics},
        {Page::editor, SetupStep::mapping, true, RootPage::mapping},
        {Page::editor, SetupStep::mapping, false, RootPage::setupVerification},
        {Page::editor, SetupStep::connection, true, RootPage::connection},
        {Page::editor, SetupStep::connection, false, RootPage::connection},
    };
    for (const Case &c : cases) {
        // The inputs are streamed because a failure inside the loop would otherwise not say which
        // row it came from. EXPECT lets the remaining rows run.
        EXPECT_EQ(RootViewRules::page(c.mappingPage, c.step, c.completedSetup), c.expected)
            << int(c.mappingPage) << " " << int(c.step) << " " << c.completedSetup;
    }
}

// Either a storage error or a message gives the line something to show; awaiting or poweredOff
// then turns plain into warning. Without either text the two hints count for nothing, as the first
// row shows with both of them set.
TEST(RootViewRulesTest, StatusLineIsEmptyWithoutMessageAndWarnsWhileOffline) {
    using S = RootViewRules::StatusLine;
    struct Case {
        bool storageError, message, awaiting, poweredOff;
        S expected;
    };
    const Case cases[] = {
        {false, false, true, true, S::empty},   // no message: empty even though a hint exists
        {true, false, false, false, S::plain},
        {false, true, false, false, S::plain},
        {false, true, true, false, S::warning},
        {false, true, false, true, S::warning},
        {true, false, false, true, S::warning},
    };
    for (const Case &c : cases) {
        // The four flags print as digits in argument order, so a failure in the fourth row reads
        // 0110: no storage error, a message, awaiting, not powered off.
        EXPECT_EQ(RootViewRules::statusLine(c.storageError, c.message, c.awaiting, c.poweredOff), c.expected)
            << c.storageError << c.message << c.awaiting << c.poweredOff;
    }
}

TEST(RootViewRulesTest, ContextMenuFollowsPauseAndNeverEnablesTheConnectionLine) {
    const auto running = RootViewRules::contextMenu(false, "已连接 · Siri Remote");
    // The entries below are read by index up to 5, so a shorter menu has to stop the test here
    // instead of being read past its end.
    ASSERT_EQ(running.size(), 6u);
    EXPECT_EQ(running[1].title, msg("暂停映射"));
    EXPECT_EQ(RootViewRules::contextMenu(true, "")[1].title, msg("恢复映射"));
    // The connection title arrives as finished text and is expected to stay verbatim, not to
    // become a key for translation.
    EXPECT_EQ(running[2].title, LocalizedMessage::verbatim("已连接 · Siri Remote"));
    EXPECT_FALSE(running[2].enabled);
    EXPECT_FALSE(running[3].command);   // the separator
    EXPECT_EQ(running[4].command, RootViewRules::MenuCommand::checkForUpdates);
    EXPECT_EQ(running[5].command, RootViewRules::MenuCommand::about);
}

TEST(ViewTranslationSystemTest, SystemLocaleFollowsTheSystemLanguageNotTheChoice) {
    // The second member stands in for the system's language list. Chinese system and English
    // choice are set against each other here, so "单击" can only come from the system; the later
    // en_GB case alone would not tell the two apart.
    AppLocalization::setEnvironment({{}, [] { return std::vector<std::string>{"zh_CN"}; }});
    AppLocalization::setLanguage(AppLanguage::english);   // the user chose English
    QWidget widget;
    ViewTranslation::setLocale(&widget, "system");
    EXPECT_EQ(ViewTranslation(&widget)(msg("单击")), "单击");
    // The same widget keeps its "system" locale while the system language changes beneath it. A
    // region form such as en_GB has to lead to the English text.
    AppLocalization::setEnvironment({{}, [] { return std::vector<std::string>{"en_GB"}; }});
    EXPECT_EQ(ViewTranslation(&widget)(msg("单击")), "Click");
    // These settings belong to no object in the test, so they would carry over into the next test
    // in the same process.
    AppLocalization::setEnvironment({});
    AppLocalization::setLanguage(AppLanguage::english);
}

// A root view over a real model on the fake platform, in a window-sized frame.
class RootViewTest : public ::testing::Test {
protected:
    // Resetting the window also deletes the root view, its child. It goes first so that no widget
    // is alive to react when the language is put back.
    ~RootViewTest() override {
        window.reset();
        AppLocalization::setLanguage(AppLanguage::english);
    }

    // Keeps a model the test has already made, so that a test can prepare files, permissions or a
    // started model first; otherwise it makes one that is not started. The reference it returns is
    // valid until the window is reset.
    RootView &make(AppLanguage language = AppLanguage::english) {
        if (!harness.model) harness.make();
        // The language list is fixed to "en", so the result does not depend on the machine that
        // runs the tests.
        preferences = std::make_unique<AppPreferences>(defaults, loginItem, [] { return std::vector<std::string>{"en"}; });
        preferences->setLanguage(language);
        window = std::make_unique<QWidget>();
        window->setPalette(kt::appearancePalette(false));
        window->resize(960, 636);
        // The window given as parent owns the view. The root member only points at it and must not
        // be deleted.
        root = new RootView(*harness.model, presentation, *preferences, harness.scheduler, window.get());
        root->resize(960, 636);
        presentation.setReduceMotion(true);   // no cross-fade in pictures
        // Answers the reload question without a dialog and counts how often it is asked. The
        // answer is read at the time of the call, so a test can change reloadAnswer after make().
        root->confirmReload = [this](QWidget *) {
            ++confirmations;
            return reloadAnswer;
        };
        root->openFolder = [this](const std::filesystem::path &folder) { openedFolders.push_back(folder); };
        window->show();
        settle();
        return *root;
    }
    // Lets the widgets catch up with a change in the model or the presentation. The second pass
    // takes events that handlers queued during the first and left pending. Time on
    // harness.scheduler does not move here; timed work needs its advance().
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void screenshots(const std::string &name) { kt::rootScreenshots(window.get(), root, *preferences, "root-" + name); }
    // Call it before harness.make(): the tests expect the load error to be there without
    // model.start(). The temporary stream closes at the end of its statement, so the file is
    // complete when the model reads it.
    void writeBrokenConfiguration() {
        std::filesystem::create_directories(harness.configurationURL().parent_path());
        std::ofstream(harness.configurationURL()) << "{ not json";
    }
    // Searches all descendants by object name and returns null when none matches. The names are
    // therefore a contract with the views: renaming one there breaks the tests that click it.
    QAbstractButton *button(const char *name) { return root->findChild<QAbstractButton *>(name); }

    // Declared first because presentation's initializer reads harness.folder, and because members
    // are destroyed in reverse order, which lets the harness outlive everything that refers to it.
    kt::ModelHarness harness;
    AppPresentation presentation{harness.folder / "config"};
    kt::FakeDefaults defaults;
    kt::FakeLoginItem loginItem;
    std::unique_ptr<AppPreferences> preferences;
    std::unique_ptr<QWidget> window;
    RootView *root = nullptr;
    bool reloadAnswer = true;
    int confirmations = 0;
    std::vector<std::filesystem::path> openedFolders;
};

TEST_F(RootViewTest, LaysOutSidebarSeparatorAndColumnAndFollowsThePageChoice) {
    RootView &view = make();
    EXPECT_EQ(view.sidebar()->width(), RootView::sidebarWidth);
    EXPECT_EQ(view.sidebar()->geometry().left(), 0);
    EXPECT_EQ(view.statusLineWidget()->height(), 26);
    // The column starts one pixel after the sidebar, the width of the separator. mapTo() is needed
    // because the status line's own position is relative to its parent, not to the root view.
    EXPECT_EQ(view.statusLineWidget()->mapTo(&view, QPoint()).x(), RootView::sidebarWidth + 1);
    // The separator is a line the window's full height, not a dot.
    const auto *separator = view.findChild<QWidget *>("sidebarSeparator");
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->geometry(), QRect(RootView::sidebarWidth, 0, 1, view.height()));
    EXPECT_EQ(view.currentPage(), RootPage::connection);
    screenshots("connection");

    // A QPointer turns null when its widget is destroyed, so the old page can be asked about later
    // without touching freed memory.
    QPointer<QWidget> connectionPage = view.pageWidget();
    presentation.setMappingPage(Page::diagnostics);
    settle();
    EXPECT_EQ(view.currentPage(), RootPage::diagnostics);
    EXPECT_TRUE(connectionPage.isNull());   // the page left is gone
    screenshots("diagnostics");
}

TEST_F(RootViewTest, ReturningToTheConnectionStepLeavesDiagnosticsButMappingStepDoesNot) {
    harness.connectRemote();
    AppModel &model = harness.make();
    model.start();
    RootView &view = make();
    ASSERT_TRUE(harness.answerBluetooth(kt::ModelHarness::bluetoothReport({{"Siri Remote", "AA:BB:CC:DD:EE:FF"}})));
    ASSERT_TRUE(model.canContinueToPermissions());

    presentation.setMappingPage(Page::diagnostics);
    model.navigate(SetupStep::mapping);
    ASSERT_EQ(model.step(), SetupStep::mapping);
    // Read before settle(), so an immediate reset of the page would show up here.
    EXPECT_EQ(presentation.mappingPage(), Page::diagnostics);   // a change to mapping does nothing
    settle();
    EXPECT_EQ(view.currentPage(), RootPage::diagnostics);

    presentation.setMappingPage(Page::editor);
    settle();
    EXPECT_EQ(view.currentPage(), RootPage::setupVerification);   // setup not yet complete
    screenshots("verification");

    presentation.setMappingPage(Page::diagnostics);
    model.navigate(SetupStep::connection);
    // The step change has already put the page choice back to the editor, before any event is
    // processed; the visible page follows only after settle().
    EXPECT_EQ(presentation.mappingPage(), Page::editor);
    settle();
    EXPECT_EQ(view.currentPage(), RootPage::connection);
}

TEST_F(RootViewTest, MappingPageOnlyOnceTheRunningConfigurationCompletedSetup) {
    AppConfiguration configuration;
    configuration.completedSetup = true;
    configuration.setupVolumeVerification = VolumeVerification::confirmed;
    // Saved before the model is made, so that the running configuration starts with setup
    // completed. That flag is what makes the mapping step show the mapping page here and the
    // verification page in the test above.
    ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    harness.connectRemote();
    AppModel &model = harness.make();
    model.start();
    RootView &view = make();
    model.navigate(SetupStep::mapping);
    settle();
    EXPECT_EQ(view.currentPage(), RootPage::mapping);
    screenshots("mapping");
}

TEST_F(RootViewTest, ConnectionPageAfterSetupFitsWithBothHeaderActions) {
    AppConfiguration configuration;
    configuration.completedSetup = true;
    ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
    // Set before the model is made. One missing permission is enough to bring up the reminder.
    harness.permissions.accessibility = false;
    AppModel &model = harness.make();
    model.start();
    model.navigate(SetupStep::connection);
    RootView &view = make();
    ASSERT_EQ(view.currentPage(), RootPage::connection);
    EXPECT_TRUE(button("permissionReminder")->isVisible());
    EXPECT_TRUE(button("backToMappingLink")->isVisible());
    screenshots("connection-after-setup-permissions-missing");
}

TEST_F(RootViewTest, AFailedBluetoothQueryStaysOnOneLineBesideCheckAgain) {
    harness.make().start();
    make();
    ASSERT_TRUE(harness.answerBluetooth(std::unexpected(BluetoothError::failed)));
    settle();
    QAbstractButton *recheck = button("recheck");
    ASSERT_TRUE(recheck && recheck->isVisible());
    // Takes the first label under the button's parent, so the error text has to stay the first
    // QLabel there.
    const QLabel *error = recheck->parentWidget()->findChild<QLabel *>();
    // Less than two line spacings means the text did not wrap, while leaving room for padding.
    // With a spacing of 16, a label 20 high passes and two lines, at least 32, fail.
    EXPECT_LT(error->height(), 2 * QFontMetrics(error->font()).lineSpacing()) << error->text().toStdString();
}

TEST_F(RootViewTest, BluetoothTurningOffClosesTheSheetAndTurningOnReopensNothing) {
    AppModel &model = harness.make();
    model.start();
    make();
    presentation.setSheet(Sheet::permissions);
    harness.answerBluetooth(kt::ModelHarness::bluetoothReport({}, false));
    ASSERT_TRUE(model.bluetoothPoweredOff());
    // No settle() before this: the sheet closes while the report is being handled.
    EXPECT_EQ(presentation.sheet(), std::nullopt);
    screenshots("bluetooth-off");

    // Moves the fake clock on by one background interval before the next report is given.
    harness.scheduler.advance(AppModel::backgroundBluetoothInterval);
    harness.answerBluetooth(kt::ModelHarness::bluetoothReport({}, true));
    ASSERT_FALSE(model.bluetoothPoweredOff());
    EXPECT_EQ(presentation.sheet(), std::nullopt);
    // Opened while Bluetooth is on, to show that a further report of "on" is not taken as a change
    // and leaves the sheet alone.
    presentation.setSheet(Sheet::feedback);
    harness.scheduler.advance(AppModel::backgroundBluetoothInterval);
    harness.answerBluetooth(kt::ModelHarness::bluetoothReport({}, true));   // still on: no change
    EXPECT_EQ(presentation.sheet(), Sheet::feedback);
}

TEST_F(RootViewTest, StorageFailureBoxRetriesReloadsAndOpensTheFolder) {
    writeBrokenConfiguration();
    AppModel &model = harness.make();
    RootView &view = make();
    ASSERT_TRUE(model.storageErrorText());
    EXPECT_TRUE(view.storageFailureBox()->isVisible());
    // Above the page, 12 apart, in the same column.
    EXPECT_EQ(view.pageWidget()->geometry().top() - view.storageFailureBox()->geometry().bottom() - 1, 12);
    screenshots("storage-failure");

    button("retrySave")->click();   // refused while the load failed: the box stays
    settle();
    EXPECT_EQ(model.messageText(), msg("原配置读取失败，已保留原文件；请修复文件后重新读取"));
    EXPECT_TRUE(view.storageFailureBox()->isVisible());

    // The input test is switched on only so that the cancelled reload below has something to end.
    model.setTesting(true);
    reloadAnswer = false;
    button("reload")->click();   // cancelled: the input test still ends, nothing is read
    EXPECT_EQ(confirmations, 1);
    EXPECT_FALSE(model.isTesting());
    EXPECT_TRUE(model.storageErrorText());

    button("openFolder")->click();
    EXPECT_EQ(openedFolders, std::vector<std::filesystem::path>{harness.folder / "config"});

    // With the broken file gone, the reload succeeds: a missing configuration is no error, unlike
    // one that cannot be parsed.
    std::filesystem::remove(harness.configurationURL());
    reloadAnswer = true;
    button("reload")->click();
    settle();
    EXPECT_FALSE(model.storageErrorText());
    EXPECT_EQ(model.messageText(), msg("配置已重新读取"));
    EXPECT_FALSE(view.storageFailureBox()->isVisible());
}

TEST_F(RootViewTest, StatusLineShowsTheFooterOnlyWithAMessage) {
    AppModel &model = harness.make();
    RootView &view = make();
    auto *text = view.statusLineWidget()->findChild<QLabel *>();
    EXPECT_TRUE(text->text().isEmpty());
    model.setMessageText(msg("请先连接遥控器"));
    settle();
    EXPECT_EQ(text->text().toStdString(), model.footerMessage());
    EXPECT_EQ(text->toolTip(), text->text());
    EXPECT_TRUE(view.statusLineWidget()->findChild<KRSymbolView *>()->isHidden());
    // No connection is dropped here. Setting this message is enough to make isAwaitingReconnect()
    // true and show the symbol, so the wording and that state are tied together.
    model.setMessageText(msg("遥控器连接已断开，等待自动重连"));
    settle();
    ASSERT_TRUE(model.isAwaitingReconnect());
    EXPECT_FALSE(view.statusLineWidget()->findChild<KRSymbolView *>()->isHidden());
    screenshots("awaiting-reconnect");
}

TEST_F(RootViewTest, LongDeviceNameStaysOnTheStatusLineAndInTheMenu) {
    AppModel &model = harness.make();
    RootView &view = make();
    // Besides its length, the name carries a tag and an ampersand, which Qt widgets can take as
    // rich text or a mnemonic. It has to be found unchanged in the label's text.
    const std::string name = "Siri Remote of the living room <b>downstairs</b> by the very long sofa & the window";
    model.openBluetoothSettings(name);   // its status message names the device
    settle();
    auto *text = view.statusLineWidget()->findChild<QLabel *>();
    EXPECT_NE(text->text().toStdString().find(name), std::string::npos);
    EXPECT_LE(text->geometry().right(), view.statusLineWidget()->width());
    EXPECT_EQ(view.statusLineWidget()->height(), 26);
    screenshots("long-device-name");
}

TEST_F(RootViewTest, NoticeAlertShowsThePlainTextAndClearsItWhenAnswered) {
    make();
    presentation.setNotice("<b>not bold</b> & more");
    // The alert has to open without running an event loop of its own, or settle() would not return
    // for the checks below.
    settle();
    QMessageBox *alert = root->noticeAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Kestrovane");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->text(), "<b>not bold</b> & more");
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), "OK");
    kt::saveScreenshot(alert, "root-notice-en");
    alert->buttons()[0]->click();
    settle();
    EXPECT_EQ(presentation.notice(), std::nullopt);
    EXPECT_EQ(root->noticeAlert(), nullptr);

    // The notice is optional, and only nullopt means there is none; an empty string is a notice.
    presentation.setNotice("");   // an empty notice still shows the alert
    settle();
    ASSERT_NE(root->noticeAlert(), nullptr);
    // Closing without the button has to clear the notice as well.
    root->noticeAlert()->reject();   // dismissed by the system
    settle();
    EXPECT_EQ(presentation.notice(), std::nullopt);
}

TEST_F(RootViewTest, ContextMenuAndExitCommandRunTheirOperations) {
    AppModel &model = harness.make();
    RootView &view = make();
    int aboutShown = 0;
    model.showAboutPanel = [&] { ++aboutShown; };
    // Reparenting keeps the actions alive when the menu is destroyed at the end of the lambda. The
    // caller then owns them and frees them with qDeleteAll.
    auto actionsOf = [&] {
        std::unique_ptr<QMenu> menu(view.makeContextMenu());
        QList<QAction *> actions = menu->actions();
        for (QAction *a : actions) a->setParent(nullptr);
        return actions;
    };
    QList<QAction *> actions = actionsOf();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), "Settings…");
    EXPECT_EQ(actions[2]->text().toStdString(), model.connectionMenuTitle());
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[3]->isSeparator());

    model.setTesting(true);
    actions[0]->trigger();
    EXPECT_FALSE(model.isTesting());
    EXPECT_EQ(presentation.sheet(), Sheet::preferences);
    actions[1]->trigger();
    EXPECT_TRUE(model.isPaused());
    // A menu takes its titles from the state at the moment it is built, so a new one is needed to
    // see the entry change to "Resume Mapping".
    qDeleteAll(actions);
    actions = actionsOf();
    EXPECT_EQ(actions[1]->text(), "Resume Mapping");
    actions[5]->trigger();
    EXPECT_EQ(aboutShown, 1);
    // Clears the preferences sheet left by the first action, so that the sheet checked next can
    // only come from the updates entry.
    presentation.setSheet(std::nullopt);
    actions[4]->trigger();   // no updater running: the updates sheet
    EXPECT_EQ(presentation.sheet(), Sheet::updates);
    qDeleteAll(actions);

    model.setTesting(true);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(model.isTesting());
}

// The voice strip, zero high while no test runs, stays out of the window's first build and
// comes once the window has drawn.
TEST_F(RootViewTest, TheVoiceStripComesOnceTheWindowHasDrawn) {
    // Assembled by hand because make() shows the window at once, and the first check needs a view
    // that has processed events without being shown.
    harness.make();
    preferences = std::make_unique<AppPreferences>(defaults, loginItem, [] { return std::vector<std::string>{"en"}; });
    window = std::make_unique<QWidget>();
    window->resize(960, 636);
    root = new RootView(*harness.model, presentation, *preferences, harness.scheduler, window.get());
    root->resize(960, 636);
    settle();
    EXPECT_EQ(root->voiceTrialPanel(), nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
    ASSERT_NE(root->voiceTrialPanel(), nullptr);
    EXPECT_TRUE(root->voiceTrialPanel()->isVisible());
    EXPECT_EQ(root->voiceTrialPanel()->height(), 0);
    EXPECT_EQ(root->voiceTrialPanel()->parentWidget(), root->statusLineWidget()->parentWidget());
}

// The window's own Escape (not only the text area's) ends the voice test, but leaves a
// composition in progress to the input method.
TEST_F(RootViewTest, EscapeEndsTheVoiceTestUnlessAnInputMethodComposes) {
    make();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    VoiceTrialSession &trial = harness.model->voiceTrial();
    // The cast is unchecked and relies on the voice strip being there, which holds because make()
    // has shown the window and the wait above has passed.
    auto *text = static_cast<VoiceTrialView *>(root->voiceTrialPanel())->textView();
    // An ASSERT inside a lambda leaves only the lambda, not the test. It also requires a void
    // return type.
    auto begin = [&] {
        trial.begin();
        ASSERT_TRUE(trial.focusEditor());
        settle();
    };
    begin();
    // Preedit text without a commit string puts the editor into composition. The Escape that
    // follows belongs to the input method, so the test must stay active and still be composing.
    QInputMethodEvent composing(QStringLiteral("ni hao"), {});
    QCoreApplication::sendEvent(text, &composing);
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_TRUE(trial.isActive());
    EXPECT_TRUE(trial.isComposing());
    // An event with an empty preedit and a commit string ends the composition. Only the committed
    // text reaches trial.text(), and the next Escape ends the test.
    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf8("你好"));
    QCoreApplication::sendEvent(text, &committed);
    EXPECT_EQ(trial.text(), "你好");
    screenshots("voice-test");
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_FALSE(trial.isActive());

    // The focus elsewhere in the window: Escape still ends the test.
    begin();
    root->sidebar()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(trial.isActive());
}

TEST_F(RootViewTest, LanguagePreferenceReachesTheViews) {
    // The broken file is there only to bring up the storage failure box, whose button supplies the
    // text to compare.
    writeBrokenConfiguration();
    harness.make();
    RootView &view = make(AppLanguage::simplifiedChinese);
    // The pointer is kept across the language change, so the button has to be retitled in place; a
    // view that rebuilt it would leave this pointer dangling.
    auto *retry = qobject_cast<QPushButton *>(button("retrySave"));
    EXPECT_EQ(retry->text(), "重试保存");
    preferences->setLanguage(AppLanguage::english);
    settle();
    EXPECT_EQ(retry->text(), "Retry Saving");
    EXPECT_EQ(ViewTranslation(view.pageWidget()).language(), AppLanguage::english);
}

} // namespace
