// First: the fakes name a member `emit`, which Qt's headers make a keyword.
#include "support/ModelHarness.h"

#include <gmock/gmock.h>

#include <QAction>
#include <QVBoxLayout>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/views/mapping/MappingButtonGrid.h"
#include "app/views/mapping/MappingButtonsTab.h"
#include "app/views/mapping/MappingCards.h"
#include "app/views/mapping/MappingKeyEditor.h"
#include "app/views/mapping/MappingView.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/ViewTranslation.h"
#include "platform/EventPoster.h"
#include "platform/qt/QtKeyEventSource.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

namespace kt = kestrovane::testing;
using Gen = SiriRemoteIdentity::Generation;
using Tab = AppPresentation::MappingTab;

// Raw values accepted both by AppLanguages::fromRawValue() and by ViewTranslation::setLocale();
// they also end the names of the screenshots.
const char *const kLanguages[] = {"en", "zh-Hans"};

// Handling one event can post others, such as a layout request after a signal, so a single pass
// may leave the widgets half updated. Three passes let such follow-up events run before a test
// reads the page.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The page on a real model over the fakes, with keys coming through the Qt key filter, inside a
// window as wide as the settings window's content column.
class MappingViewTest : public ::testing::Test {
protected:
    MappingViewTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }

    // Brings the model to the mapping step with the given configuration. The copy is marked as
    // fully set up before it is saved, whatever the caller passed, and the last check confirms
    // that the model did not stop at an earlier step. Call this before show(), which needs
    // harness.model.
    AppModel &start(AppConfiguration configuration = {}) {
        configuration.completedSetup = true;
        configuration.setupVolumeVerification = VolumeVerification::confirmed;
        // The file has to exist before the model is made and started, since this is how the test's
        // mappings reach it.
        EXPECT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
        // Set before make(), so that the model listens to the Qt key source of this fixture and
        // typed keys can reach a recording.
        harness.keySourceInUse = &keys;
        harness.connectRemote();
        AppModel &model = harness.make();
        model.start();
        // The system's Bluetooth report keeps the remote connected while recording stops capture.
        EXPECT_TRUE(harness.answerBluetooth(kt::ModelHarness::bluetoothReport({{"Siri Remote", "AA:BB:CC:DD:EE:FF"}})));
        EXPECT_EQ(model.step(), SetupStep::mapping);
        return model;
    }

    // Builds a new window and page over the existing model. A second call destroys the previous
    // window together with its page, so pointers to old widgets must not be kept; model and
    // presentation live on and keep their state, including the chosen tab.
    MappingView &show(const char *language = "zh-Hans") {
        // The application's language and the window's locale are two separate settings. Both are
        // set before the page is built, so that titles and translated widget texts agree.
        AppLocalization::setLanguage(*AppLanguages::fromRawValue(language));
        window = std::make_unique<QWidget>();
        window->setPalette(kt::appearancePalette(false));
        window->setAutoFillBackground(true);
        // With margins of 20 on either side, the page gets 640 - 20 - 20 = 600 pixels.
        window->setFixedWidth(640);
        ViewTranslation::setLocale(window.get(), language);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(20, 16, 20, 16);
        page = new MappingView(*harness.model, presentation, window.get());
        column->addWidget(page);
        window->show();
        // Qt reports a focus widget only in an active window, and the tests that type keys depend
        // on it.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
        return *page;
    }

    void screenshot(const std::string &state, const char *language) {
        settle();
        // Events are handled first so that the size hint is current; the width is fixed, so only
        // the height changes.
        window->adjustSize();
        kt::saveScreenshot(window.get(), "mapping-" + state + "-" + language);
    }

    // Gives null while another tab shows, because the cast then fails. grid() and editor() go
    // through this pointer without a check, so they may be used only while the Buttons tab is the
    // current one.
    MappingButtonsTab *buttonsTab() const { return dynamic_cast<MappingButtonsTab *>(page->currentTab()); }
    MappingButtonGrid *grid() const { return buttonsTab()->grid(); }
    MappingKeyEditor *editor() const { return buttonsTab()->editor(); }

    void clickCell(RemoteButton button, ButtonGesture gesture) {
        MappingGridCellButton *cell = grid()->cell(button, gesture);
        // An ASSERT leaves only this helper, not the calling test; the failure is recorded and the
        // test runs on.
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton);
        settle();
    }
    // The field works as a switch: a click starts a recording, and a click during a recording ends
    // it.
    void clickRecord() {
        QTest::mouseClick(editor()->recordButton(), Qt::LeftButton);
        settle();
    }
    // A key typed into the window, as the desktop would deliver it.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go to the focused widget; without one the window itself receives them.
        QWidget *target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key, modifiers);
        settle();
    }
    // Finds a button of the open alert by its visible text, translated with the page's current
    // locale. The alert keeps the language it was built in, so look the button up before the
    // locale changes. Gives null when no alert is open or no text matches.
    QPushButton *alertButton(const LocalizedMessage &title) const {
        QMessageBox *alert = page->conflictAlert();
        if (alert == nullptr) return nullptr;
        const QString text = ViewTranslation(page)(title);
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == text) return static_cast<QPushButton *>(button);
        }
        return nullptr;
    }
    // Reads the mapping back from the file and not from the model, after pending writes are
    // flushed, so a match proves that it was stored. A file that cannot be loaded records a
    // failure and yields none, so a test expecting none still fails.
    MappingAction saved(RemoteButton button, ButtonGesture gesture) const {
        harness.model->flushPendingWrites();
        auto configuration = ConfigurationStore(harness.configurationURL()).load();
        EXPECT_TRUE(configuration.has_value());
        return configuration ? configuration->configuredAction(button, gesture) : MappingAction::none();
    }

    platform::QtKeyEventSource keys;   // outlives the model that listens to it
    kt::ModelHarness harness;
    // Takes its folder from `harness`, so it must be declared after it.
    AppPresentation presentation{harness.folder / "config"};
    // Declared after the harness and the presentation, so it is destroyed before them: the page
    // inside holds references to both.
    std::unique_ptr<QWidget> window;
    // Owned by `window` as a child widget; show() points it at the new page.
    MappingView *page = nullptr;
};

TEST_F(MappingViewTest, ShowingThePageEditsGlobalMappingsOnAVisibleRow) {
    AppModel &model = start();
    // These three settings are leftovers that the page must clear when it appears: a selected
    // profile, a button without a row and a fixed gesture being viewed.
    model.setSelectedProfileID("org.gnome.TextEditor");
    model.setSelectedButton(RemoteButton::center);
    presentation.setViewedFixedGesture(ButtonGesture::hold);
    show();
    EXPECT_FALSE(model.selectedProfileID());
    // Centre has no row, so the selection falls back to the click of the back key.
    EXPECT_EQ(model.selectedButton(), RemoteButton::back);
    EXPECT_EQ(model.selectedGesture(), ButtonGesture::click);
    EXPECT_FALSE(presentation.viewedFixedGesture());
    ASSERT_NE(buttonsTab(), nullptr);
    EXPECT_TRUE(grid()->cell(RemoteButton::back, ButtonGesture::click)->cell().selected);
    // A second-generation remote: the modern design, with its mute row.
    EXPECT_EQ(grid()->rowCount(), 6);

    // Mute selected, then a first-generation remote is identified: no mute row, back to back.
    clickCell(RemoteButton::mute, ButtonGesture::hold);
    // Hold is chosen so that the later return to click can be seen; with click selected, a missing
    // reset of the gesture would go unnoticed.
    EXPECT_EQ(model.selectedGesture(), ButtonGesture::hold);
    // Only the generation changes in the copied status, so the loss of the mute row cannot come
    // from a lost connection.
    RemoteStatus status = model.remoteStatus();
    status.generation = Gen::first;
    model.receiveRemoteStatus(status);
    settle();
    EXPECT_EQ(grid()->rowCount(), 5);
    EXPECT_EQ(model.selectedButton(), RemoteButton::back);
    // The gesture is reset along with the button: mute and hold become back and click, not back
    // and hold.
    EXPECT_EQ(model.selectedGesture(), ButtonGesture::click);
}

TEST_F(MappingViewTest, ADesignChangeOnAnotherTabWaitsForTheButtonsTab) {
    AppModel &model = start();
    show();
    presentation.setMappingTab(Tab::pointer);
    settle();
    // Mute is selected after leaving the Buttons tab, and the first design has no row for it. The
    // selection may stay as it is while no grid is shown and must be corrected as soon as the tab
    // returns.
    model.setSelectedButton(RemoteButton::mute);
    RemoteStatus status = model.remoteStatus();
    status.generation = Gen::first;
    model.receiveRemoteStatus(status);
    settle();
    EXPECT_EQ(model.selectedButton(), RemoteButton::mute);
    QTest::mouseClick(page->tabButton(Tab::buttons), Qt::LeftButton);
    settle();
    EXPECT_EQ(presentation.mappingTab(), Tab::buttons);
    EXPECT_EQ(model.selectedButton(), RemoteButton::back);
}

TEST_F(MappingViewTest, TabsSwitchContentEndRecordingAndRefreshTheVoiceApplications) {
    AppModel &model = start();
    show();
    for (const char *language : kLanguages) {
        ViewTranslation::setLocale(window.get(), language);
        AppLocalization::setLanguage(*AppLanguages::fromRawValue(language));
        presentation.setMappingTab(Tab::buttons);
        settle();
        screenshot("buttons", language);
    }
    ViewTranslation::setLocale(window.get(), "zh-Hans");
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    settle();

    // The recording is started so that the switch to the Voice tab has one to end.
    clickRecord();
    ASSERT_TRUE(model.isRecording());
    // Changed only after the model has started and the page is shown, so the model can know of
    // this app only if opening the tab asks again.
    harness.installedVoiceApps = {VoiceShortcutPreset::superwhisper};
    QTest::mouseClick(page->tabButton(Tab::voice), Qt::LeftButton);
    settle();
    EXPECT_EQ(presentation.mappingTab(), Tab::voice);
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(model.installedVoicePresets(), harness.installedVoiceApps);
    EXPECT_TRUE(page->tabButton(Tab::voice)->isChecked());
    EXPECT_FALSE(page->tabButton(Tab::buttons)->isChecked());
    // Null here means that the current tab widget is no longer the buttons tab, so the content has
    // changed and not just the checked tab button.
    EXPECT_EQ(buttonsTab(), nullptr);

    // Another tab chosen from elsewhere (the remote drawing) shows as well.
    presentation.setMappingTab(Tab::pointer);
    settle();
    EXPECT_TRUE(page->tabButton(Tab::pointer)->isChecked());
}

TEST_F(MappingViewTest, ThePermissionReminderShowsWhileAPermissionIsMissingAndOpensTheSheet) {
    AppModel &model = start();
    show();
    EXPECT_FALSE(page->permissionReminder()->isVisible());
    // The fake's value and the report given to the model are changed together, so the two do not
    // contradict each other.
    harness.permissions.accessibility = false;
    model.receivePermissions({.accessibility = false, .inputMonitoring = true});
    settle();
    ASSERT_TRUE(page->permissionReminder()->isVisible());
    for (const char *language : kLanguages) {
        ViewTranslation::setLocale(window.get(), language);
        AppLocalization::setLanguage(*AppLanguages::fromRawValue(language));
        screenshot("permission-reminder", language);
    }
    // With a recording under way, the click on the reminder must do two things: open the
    // permissions sheet and end the recording.
    clickRecord();
    ASSERT_TRUE(model.isRecording());
    QTest::mouseClick(page->permissionReminder(), Qt::LeftButton);
    settle();
    EXPECT_EQ(presentation.sheet(), AppPresentation::Sheet::permissions);
    EXPECT_FALSE(model.isRecording());
    EXPECT_FALSE(model.isTesting());
}

TEST_F(MappingViewTest, CellsAndThePickerSelectWhatTheEditorShows) {
    AppModel &model = start();
    show();
    clickCell(RemoteButton::back, ButtonGesture::doubleClick);
    EXPECT_EQ(model.selectedButton(), RemoteButton::back);
    EXPECT_EQ(model.selectedGesture(), ButtonGesture::doubleClick);
    // No mapping was configured, so this is the default for a double click on back, the right
    // mouse button.
    EXPECT_EQ(editor()->recordButton()->fieldText().toStdString(), MappingAction::mouseClick(MouseButton::right).title());
    // The picker counts click as 0, double click as 1 and hold as 2; the option() calls below use
    // the same numbers.
    EXPECT_EQ(editor()->gesturePicker()->selectedIndex(), 1);

    // TV double is only viewed: the fixed row replaces record and restore.
    clickCell(RemoteButton::tv, ButtonGesture::doubleClick);
    // A fixed gesture is kept in the presentation and never becomes the model's selection. The
    // model stays on TV click, while the viewed gesture decides which cell is marked and which row
    // the editor shows.
    EXPECT_EQ(model.selectedGesture(), ButtonGesture::click);
    EXPECT_EQ(presentation.viewedFixedGesture(), ButtonGesture::doubleClick);
    EXPECT_TRUE(grid()->cell(RemoteButton::tv, ButtonGesture::doubleClick)->cell().selected);
    EXPECT_FALSE(grid()->cell(RemoteButton::tv, ButtonGesture::click)->cell().selected);
    EXPECT_TRUE(editor()->fixedRow()->isVisible());
    EXPECT_FALSE(editor()->recordRow()->isVisible());
    EXPECT_EQ(editor()->fixedActionLabel()->text().toStdString(), MappingAction::toggleApp().title());
    for (const char *language : kLanguages) {
        ViewTranslation::setLocale(window.get(), language);
        AppLocalization::setLanguage(*AppLanguages::fromRawValue(language));
        screenshot("tv-double-fixed", language);
    }
    ViewTranslation::setLocale(window.get(), "zh-Hans");
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);

    // The picker's click returns to the record row of TV click.
    editor()->gesturePicker()->option(0)->click();
    settle();
    EXPECT_FALSE(presentation.viewedFixedGesture());
    EXPECT_TRUE(editor()->recordRow()->isVisible());
    EXPECT_TRUE(grid()->cell(RemoteButton::tv, ButtonGesture::click)->cell().selected);

    // The picker's hold on another button selects that gesture; choosing a cell ends a recording.
    clickRecord();
    ASSERT_TRUE(model.isRecording());
    // Moving to another cell must end the recording, or the next key would be stored for a cell
    // other than the one where recording began.
    clickCell(RemoteButton::volumeDown, ButtonGesture::click);
    EXPECT_FALSE(model.isRecording());
    editor()->gesturePicker()->option(2)->click();
    settle();
    EXPECT_EQ(model.selectedButton(), RemoteButton::volumeDown);
    EXPECT_EQ(model.selectedGesture(), ButtonGesture::hold);
    EXPECT_TRUE(grid()->cell(RemoteButton::volumeDown, ButtonGesture::hold)->cell().selected);
}

TEST_F(MappingViewTest, RecordsAShortcutThroughTheKeyFilterWithoutTheWindowsShortcuts) {
    AppModel &model = start();
    show();
    // Counts how often the window's own Ctrl+K fires. The test then records the same combination,
    // so a key that slips past the recording shows up as a count above 0.
    int windowShortcut = 0;
    auto *action = new QAction(window.get());
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    window->addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++windowShortcut; });

    clickCell(RemoteButton::volumeUp, ButtonGesture::click);
    clickRecord();
    ASSERT_TRUE(model.isRecording());
    // The badge is hidden while the field waits for a key and returns once a shortcut has been
    // recorded.
    EXPECT_FALSE(editor()->recordButton()->showsBadge());
    EXPECT_EQ(editor()->recordButton()->fieldText(), ViewTranslation(page)(msg("按下按键，Esc 取消")));
    for (const char *language : kLanguages) {
        ViewTranslation::setLocale(window.get(), language);
        AppLocalization::setLanguage(*AppLanguages::fromRawValue(language));
        screenshot("recording", language);
    }
    ViewTranslation::setLocale(window.get(), "zh-Hans");
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);

    // A modifier alone records nothing; the combination is recorded, saved and shown.
    type(Qt::Key_Control, Qt::ControlModifier);
    // Control arrives as a key press of its own before the combination; taking it as the shortcut
    // would make Ctrl+K impossible to record.
    EXPECT_TRUE(model.isRecording());
    type(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(windowShortcut, 0);
    EXPECT_FALSE(model.isRecording());
    const MappingAction recorded = saved(RemoteButton::volumeUp, ButtonGesture::click);
    ASSERT_EQ(recorded.kind(), MappingAction::Kind::shortcut);
    // Qt::Key_K has the value 0x4B, or 75, so a 40 here shows that the key source translates Qt's
    // keys into the configuration's own codes.
    EXPECT_EQ(recorded.keyboardShortcut()->keyCode, 40);
    EXPECT_EQ(recorded.keyboardShortcut()->modifiers, ShortcutModifiers::control);
    EXPECT_EQ(recorded.keyboardShortcut()->label, "Ctrl+K");   // stored as shown
    EXPECT_EQ(grid()->cell(RemoteButton::volumeUp, ButtonGesture::click)->cell().text, recorded.title());
    EXPECT_EQ(editor()->recordButton()->fieldText().toStdString(), recorded.title());
    EXPECT_TRUE(editor()->recordButton()->showsBadge());
    // saved() has flushed the write by now, so nothing is pending and the line is hidden.
    EXPECT_FALSE(editor()->saveStateLabel()->isVisible());

    // Once recording ends, the window's shortcuts work again.
    type(Qt::Key_K, Qt::ControlModifier);
    // The count goes from 0 to 1: the same key that was kept from the window during recording now
    // reaches it.
    EXPECT_EQ(windowShortcut, 1);

    // Escape cancels and a second click on the field does too; the mapping stays.
    clickRecord();
    type(Qt::Key_Escape);
    EXPECT_FALSE(model.isRecording());
    clickRecord();
    ASSERT_TRUE(model.isRecording());
    // The second click must cancel and not start over, so the check after it expects no recording.
    clickRecord();
    EXPECT_FALSE(model.isRecording());
    // Compared with the file, so neither way of cancelling may have written anything over the
    // recorded Ctrl+K.
    EXPECT_EQ(saved(RemoteButton::volumeUp, ButtonGesture::click), recorded);
}

TEST_F(MappingViewTest, AConflictIsRecordedAgainCancelledOrSavedAnyway) {
    AppConfiguration configuration;
    // Stored as older files hold it; shown with this desktop's key names.
    const KeyboardShortcut save{0x01, ShortcutModifiers::command, "⌘S"};
    // This is the other use of the key; the recordings below try to give the same shortcut to
    // volume down's double click.
    configuration.setAction(MappingAction::shortcut(save), RemoteButton::volumeUp, ButtonGesture::click);
    AppModel &model = start(configuration);
    show();
    EXPECT_EQ(grid()->cell(RemoteButton::volumeUp, ButtonGesture::click)->cell().text, "Super+S");
    clickCell(RemoteButton::volumeDown, ButtonGesture::doubleClick);
    // Records Super+S for the selected cell and expects the alert. No recording may be running
    // when it is called, since its click would then end that recording. Its ASSERTs leave only the
    // lambda, so the test goes on after a failure.
    auto recordSave = [&] {
        clickRecord();
        ASSERT_TRUE(model.isRecording());
        type(Qt::Key_S, Qt::MetaModifier);
        ASSERT_TRUE(model.shortcutConflict());
        ASSERT_NE(page->conflictAlert(), nullptr);
    };

    recordSave();
    EXPECT_EQ(model.shortcutConflict()->shortcut.label, "Super+S");
    // The key is named as the grid names it.
    EXPECT_EQ(page->conflictAlert()->informativeText(),
              QString::fromUtf8("Super+S · Kestrovane\n已用于音量 +的单击。保存后两处都会发送此按键。"));
    for (const char *language : kLanguages) {
        // The alert is built in the language of its moment.
        QTest::mouseClick(alertButton(msg("取消")), Qt::LeftButton);
        settle();
        ViewTranslation::setLocale(window.get(), language);
        AppLocalization::setLanguage(*AppLanguages::fromRawValue(language));
        recordSave();
        settle();
        // The Chinese text was checked before the loop, so only the English one is compared here.
        if (std::string(language) == "en") {
            EXPECT_EQ(page->conflictAlert()->informativeText(),
                      "Super+S · Kestrovane\nAlready used by Click of Volume +. After saving, both will send this key.");
        }
        kt::saveScreenshot(page->conflictAlert(), std::string("mapping-conflict-alert-") + language);
        screenshot("conflict", language);
    }
    ViewTranslation::setLocale(window.get(), "zh-Hans");
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);

    // Record again: the conflict goes, recording runs again for the same cell.
    QTest::mouseClick(alertButton(msg("重新录入")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(model.shortcutConflict());
    // Recording already runs, so the next step types the key directly; recordSave() would click
    // the field first and stop it.
    EXPECT_TRUE(model.isRecording());
    EXPECT_EQ(page->conflictAlert(), nullptr);

    // Cancel: nothing stored, nothing recording.
    type(Qt::Key_S, Qt::MetaModifier);
    ASSERT_NE(page->conflictAlert(), nullptr);
    QTest::mouseClick(alertButton(msg("取消")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(model.isRecording());
    EXPECT_FALSE(model.shortcutConflict());
    // The cell had no mapping before, so none shows that the cancelled shortcut never reached the
    // file.
    EXPECT_EQ(saved(RemoteButton::volumeDown, ButtonGesture::doubleClick), MappingAction::none());

    // Save anyway: stored for the cell it was recorded for, next to the other use.
    recordSave();
    QTest::mouseClick(alertButton(msg("仍然保存")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(model.shortcutConflict());
    EXPECT_EQ(page->conflictAlert(), nullptr);
    const MappingAction stored = saved(RemoteButton::volumeDown, ButtonGesture::doubleClick);
    ASSERT_TRUE(stored.keyboardShortcut());
    // Code and modifiers are compared and not the whole action, because the label differs: the
    // older entry holds "⌘S", while a newly recorded one is named "Super+S".
    EXPECT_EQ(stored.keyboardShortcut()->keyCode, save.keyCode);
    EXPECT_EQ(stored.keyboardShortcut()->modifiers, save.modifiers);
    // Saving anyway must not take the key away from its first use; both cells hold it afterwards.
    EXPECT_EQ(saved(RemoteButton::volumeUp, ButtonGesture::click), MappingAction::shortcut(save));
    EXPECT_EQ(grid()->cell(RemoteButton::volumeDown, ButtonGesture::doubleClick)->cell().action, stored);
}

TEST_F(MappingViewTest, RestoreDefaultSavesTheDefaultOfTheSelectedGesture) {
    AppConfiguration configuration;
    // One shortcut that is the default of none of the three cells below, so each of them starts
    // out changed and restoring has something to do.
    const KeyboardShortcut tab{0x30, ShortcutModifiers::control, "⌃⇥"};
    configuration.setAction(MappingAction::shortcut(tab), RemoteButton::back, ButtonGesture::doubleClick);
    configuration.setAction(MappingAction::shortcut(tab), RemoteButton::volumeUp, ButtonGesture::hold);
    configuration.setAction(MappingAction::shortcut(tab), RemoteButton::playPause, ButtonGesture::click);
    AppModel &model = start(configuration);
    show();

    struct Case {
        RemoteButton button;
        ButtonGesture gesture;
        MappingAction restored;
        // Needed for volume up's hold, where restoring gives none and the cell shows a dash
        // instead of the action's title.
        const char *cellText;   // none: the action's title
    } cases[] = {
        {RemoteButton::back, ButtonGesture::doubleClick, MappingAction::mouseClick(MouseButton::right), nullptr},
        {RemoteButton::volumeUp, ButtonGesture::hold, MappingAction::none(), "—"},
        {RemoteButton::playPause, ButtonGesture::click, MappingAction::media(MediaAction::playPause), nullptr},
    };
    for (const Case &c : cases) {
        clickCell(c.button, c.gesture);
        // Guards the test itself: if the stored action already were the default, the check after
        // the click would pass without any restore.
        EXPECT_NE(saved(c.button, c.gesture), c.restored);
        QTest::mouseClick(editor()->restoreButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(saved(c.button, c.gesture), c.restored);
        // Restoring has to reach the running configuration as well as the draft; a difference here
        // would mean that a change is still waiting.
        EXPECT_EQ(model.draft(), model.runningConfiguration());
        const MappingGridCell &cell = grid()->cell(c.button, c.gesture)->cell();
        EXPECT_EQ(cell.text, c.cellText != nullptr ? std::string(c.cellText) : c.restored.title());
    }
}

TEST_F(MappingViewTest, TheSaveStateLineShowsAFailedSave) {
    AppModel &model = start();
    show();
    EXPECT_FALSE(editor()->saveStateLabel()->isVisible());
    // A folder in the file's place makes the save fail, whoever runs the test.
    std::filesystem::remove(harness.configurationURL());
    // The path ends in a folder inside the one that takes the file's name. That one is therefore
    // not empty, so it cannot simply be replaced by a file.
    std::filesystem::create_directories(harness.configurationURL() / "blocker");
    clickCell(RemoteButton::playPause, ButtonGesture::hold);
    // Changes the draft without saving it, so draft and running configuration differ and the line
    // first shows the saving text.
    model.setDraftMapping(MappingAction::mouseClick(MouseButton::left), RemoteButton::playPause, std::nullopt,
                          ButtonGesture::hold);
    settle();
    ASSERT_TRUE(editor()->saveStateLabel()->isVisible());
    EXPECT_EQ(editor()->saveStateLabel()->text(), ViewTranslation(page)(msg("保存中…")));
    // Restoring triggers a real save, which runs into the folder and fails.
    QTest::mouseClick(editor()->restoreButton(), Qt::LeftButton);
    // The harness settles first so that the save has failed before the Qt events bring the result
    // to the label.
    harness.settle();
    settle();
    ASSERT_TRUE(model.storageErrorText());
    EXPECT_EQ(editor()->saveStateLabel()->text(), ViewTranslation(page)(msg("未保存 · 保留草稿")));
    // The colour marks the line as an error; it is resolved with false, the same value that show()
    // passes for the window's palette.
    EXPECT_EQ(editor()->saveStateLabel()->palette().color(QPalette::WindowText), KR::orange.resolve(false));
    for (const char *language : kLanguages) {
        ViewTranslation::setLocale(window.get(), language);
        AppLocalization::setLanguage(*AppLanguages::fromRawValue(language));
        screenshot("save-failed", language);
    }
}

TEST_F(MappingViewTest, SiriAndTheCentreKeyRefuseToRecord) {
    AppModel &model = start();
    show();
    // Neither button has a row in the grid, so clickCell() cannot select them and the model is set
    // directly.
    for (RemoteButton button : {RemoteButton::siri, RemoteButton::center}) {
        // Selected from elsewhere while the tab shows; the editor names it but records nothing.
        model.setSelectedButton(button);
        settle();
        clickRecord();
        EXPECT_FALSE(model.isRecording());
        // The badge would be hidden during a recording, so the field must look as if it had never
        // started one.
        EXPECT_TRUE(editor()->recordButton()->showsBadge());
        ASSERT_TRUE(model.messageText());
        // The key is compared and not the translated text, so the check tells the two refusals
        // apart whatever the language is.
        EXPECT_EQ(model.messageText()->key(), button == RemoteButton::siri
                                                  ? "侧边 Siri 仅使用固定预设，不支持自定义快捷键"
                                                  : "中央确认保留默认响应，不在此配置");
    }
}

TEST_F(MappingViewTest, BecomingActiveRefreshesTheInstalledVoiceApps) {
    AppModel &model = start();
    show();
    // Changed after the page is shown, so the match at the end depends on a refresh when the
    // application becomes active.
    harness.installedVoiceApps = {VoiceShortcutPreset::codex};
    // Raises Qt's signal by name, so the test need not move the focus to another application and
    // back. The direct connection type makes the call run before invokeMethod() returns.
    QMetaObject::invokeMethod(qApp, "applicationStateChanged", Qt::DirectConnection,
                              Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
    settle();
    EXPECT_EQ(model.installedVoicePresets(), harness.installedVoiceApps);
}

TEST_F(MappingViewTest, TheFirstDesignAndTheOtherTabsInBothLanguages) {
    AppModel &model = start();
    RemoteStatus status = model.remoteStatus();
    status.generation = Gen::first;
    // Sent before the page exists, so this covers a page built with the first design from the
    // start, not one that changes while it is shown.
    model.receiveRemoteStatus(status);
    for (const char *language : kLanguages) {
        // Builds a fresh window for each language, so no text can be left over from the one
        // before.
        show(language);
        EXPECT_EQ(grid()->rowCount(), 5);
        screenshot("buttons-first-design", language);
        for (Tab tab : {Tab::pointer, Tab::voice}) {
            presentation.setMappingTab(tab);
            settle();
            screenshot(std::string(AppPresentation::rawValue(tab)), language);
        }
        // The presentation outlives the window. If it stayed on Voice, the next round's page would
        // open there, and grid() would go through a null tab.
        presentation.setMappingTab(Tab::buttons);
        settle();
    }
}

TEST(MappingInfoButtonTest, NamesItselfAndTogglesAPopoverWithItsText) {
    for (const char *language : kLanguages) {
        // A new window for each language: the button's name and tooltip are checked as built,
        // without a change of locale on a live widget.
        QWidget window;
        ViewTranslation::setLocale(&window, language);
        const LocalizedMessage text = msg("设置双击后，单击会稍等判断；长按只执行一次。");
        auto *info = new MappingInfoButton(msg("按法"), text, &window);
        window.show();
        const ViewTranslation tr(&window);
        EXPECT_EQ(info->accessibleName(), tr(msg("按法")));
        EXPECT_EQ(info->toolTip(), tr(text));
        EXPECT_FALSE(info->isPresented());
        QTest::mouseClick(info, Qt::LeftButton);
        ASSERT_TRUE(info->isPresented());
        auto labels = info->popover()->findChildren<KRLabel *>();
        // Exactly one label, so the text checked next is all that the popover says through labels.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front()->text(), tr(text));
        EXPECT_LE(info->popover()->width(), 320);
        kt::saveScreenshot(info->popover(), std::string("mapping-info-popover-") + language);
        // Closes the popover through the same state that the click set, which shows that it can be
        // dismissed without a second click.
        info->setPresented(false);
        EXPECT_FALSE(info->isPresented());
    }
}

// A long text fills the popover's 320 px rather than a narrow column; next to the screen's edge
// the popover stays on the screen; its rounded corners are a mask, clear without a compositor.
TEST(MappingInfoButtonTest, APopoverUsesItsWidthAndStaysOnTheScreen) {
    QWidget window;
    window.resize(120, 60);
    const QRect area = window.screen()->availableGeometry();
    // Puts the window in the bottom right corner. On an area of 1920 by 1080 starting at 0,0,
    // right() is 1919 and bottom() is 1079, so the window goes to 1799,1019.
    window.move(area.right() - 120, area.bottom() - 60);
    auto *info = new MappingInfoButton(
        msg("按法"),
        LocalizedMessage::verbatim("Wispr Flow reads its shortcut from its own settings; the other apps use the "
                                   "key shown in their row. The target app must be running."),
        &window);
    // Near the window's own corner: in the same example the button lies at about 1899,1059. A
    // popover 320 wide starting there would end near 2219, beyond 1919, so it has to be moved
    // left.
    info->setGeometry(100, 40, 16, 16);
    window.show();
    QTest::mouseClick(info, Qt::LeftButton);
    ASSERT_TRUE(info->isPresented());
    QWidget *popover = info->popover();
    EXPECT_GE(popover->width(), 300);
    EXPECT_LE(popover->width(), 320);
    // Uses the frame's geometry, so a border around the popover has to fit on the screen too; the
    // position is printed on failure because it depends on the screen.
    EXPECT_TRUE(area.contains(popover->frameGeometry())) << popover->frameGeometry().x() << ","
                                                          << popover->frameGeometry().y();
    // Compares the popover's lowest row with the top of the button, so the popover must lie wholly
    // above it and not cover it.
    EXPECT_LT(popover->geometry().bottom(), info->mapToGlobal(QPoint(0, 0)).y());   // no room below: above
    EXPECT_FALSE(popover->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(popover->mask().isEmpty());
    kt::saveScreenshot(popover, "mapping-info-popover-long");
}

} // namespace
} // namespace kestrovane
