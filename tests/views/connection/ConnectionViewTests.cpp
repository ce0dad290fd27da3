// The connection page on a real model over the fake platform: what the user clicks reaches the
// model, and what the model publishes reaches the page.
// First, before Qt defines `emit` as a macro: the fakes name a member so.
#include "support/ModelHarness.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include <QAccessible>
#include <QBoxLayout>
#include <QLabel>
#include <QTest>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/connection/ConnectionGuide.h"
#include "app/views/connection/ConnectionRow.h"
#include "app/views/connection/ConnectionView.h"
#include "app/views/connection/RememberedRemotesView.h"
#include "app/views/connection/VolumeKeyTestView.h"
#include "core/ConfigurationStore.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

using testing::ModelHarness;
using testing::saveScreenshot;

constexpr uint32_t kConsumer = 0x0C;
constexpr uint32_t kVolumeUp = 0xE9;
constexpr const char *kAddress = "AA:BB:CC:DD:EE:FF";

void settle() {
    // Several passes, because handling one event can post another, such as a layout request after
    // a text changes.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Searches the whole tree below the view by object name and type, and gives null when there is no
// match.
template <typename T = QWidget>
T *child(QWidget *view, const char *name) {
    return view->findChild<T *>(QString::fromLatin1(name));
}

// A missing widget counts as not shown, so a negative check also passes for one that was never
// built. A widget inside a hidden parent is not visible either.
bool shown(QWidget *widget) { return widget != nullptr && widget->isVisible(); }

// A device history that remembers `devices`, read when the model is made.
void writeHistoryTo(ModelHarness &harness, const std::vector<BluetoothDevice> &devices) {
    // The map holds the records and the separate list holds their order, which follows the
    // argument.
    DeviceHistory history;
    std::vector<std::string> recent;
    for (const BluetoothDevice &device : devices) {
        history.devices.emplace(device.id, device);
        recent.push_back(device.id);
    }
    history.recentIDs = recent;
    // The stream does not create directories; without this the write would fail unnoticed and the
    // history would be empty.
    std::filesystem::create_directories(harness.historyURL().parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // model is made from it.
    std::ofstream(harness.historyURL()) << history.encode();
}

// Each test gets its own harness and model. The order is fixed: history and permissions first,
// then start, then makeView, then connectRemote, because the model reads the first two as it comes
// up and the view needs the model.
class ConnectionViewTest : public ::testing::Test {
protected:
    // The language is global to the process, so the destructor sets it to English for whichever
    // test runs next.
    ConnectionViewTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }
    ~ConnectionViewTest() override { AppLocalization::setLanguage(AppLanguage::english); }

    // Must run before makeView, which dereferences the harness's model. The optional function can
    // change the model's parameters before it is made.
    AppModel &start(const std::function<void(AppModel::Parameters &)> &adjust = {}) {
        AppModel &model = harness.make(adjust);
        model.start();
        return model;
    }

    std::unique_ptr<ConnectionView> makeView(const char *language = "zh-Hans") {
        auto view = std::make_unique<ConnectionView>(*harness.model, presentation);
        // Replaces the default announcer before the view is shown, so that the list holds
        // everything said from then on. It captures the fixture, which outlives the views held by
        // the tests.
        view->announce = [this](const QString &text) { announcements.push_back(text.toStdString()); };
        // Set on the view itself, so it may differ from the program's language.
        ViewTranslation::setLocale(view.get(), language);
        view->setFixedWidth(605);   // the window's content column
        view->show();
        settle();
        return view;
    }

    // The remote's buttons appear and the Bluetooth report lists it.
    void connectRemote(const std::string &name = "Siri Remote") {
        // Kept in the fixture because clickVolumeUp sends its keys through it.
        remote = harness.connectRemote();
        // A failed assertion here ends only this helper; the calling test goes on and fails at its
        // own checks.
        ASSERT_TRUE(harness.answerBluetooth(ModelHarness::bluetoothReport({{name, kAddress}})));
        settle();
    }

    // Needs connectRemote first. The press and the release lie 0.05 seconds apart on the harness's
    // scheduler, so no real time passes.
    void clickVolumeUp() {
        remote->sendUsage(kConsumer, kVolumeUp, 1);
        harness.scheduler.advance(0.05);
        remote->sendUsage(kConsumer, kVolumeUp, 0);
        settle();
    }

    void writeHistory(const std::vector<BluetoothDevice> &devices) { writeHistoryTo(harness, devices); }

    ModelHarness harness;
    AppPresentation presentation{"/config"};
    std::shared_ptr<testing::FakeHidDevice> remote;
    // In the order spoken. Tests compare the whole list to count the announcements, or the last
    // entry when only the latest matters.
    std::vector<std::string> announcements;
};

// The whole path of a first-time user on one page: searching, connected, verified, on to the
// mapping.
TEST_F(ConnectionViewTest, ARemoteAppearsIsVerifiedAndContinuesToTheMappingStep) {
    AppModel &model = start();
    auto view = makeView();
    EXPECT_TRUE(shown(view->guide()));
    EXPECT_FALSE(shown(view->volumeTest()));
    EXPECT_TRUE(announcements.empty());   // nothing is said when the page first shows
    EXPECT_EQ(child(view->deviceCards()[0], "remoteImage"), nullptr);   // a symbol while searching

    connectRemote("Living Room Remote");
    EXPECT_NE(child(view->deviceCards()[0], "remoteImage"), nullptr);
    EXPECT_FALSE(shown(view->guide()));
    ASSERT_EQ(view->deviceCards().size(), 1u);
    EXPECT_EQ(child<QLabel>(view->deviceCards()[0], "deviceTitle")->text(), "Living Room Remote");
    EXPECT_EQ(child<QLabel>(view->deviceCards()[0], "deviceStatus")->text(), "当前输入设备");
    EXPECT_TRUE(shown(view->volumeTest()));
    // The capture and the Bluetooth report both announce the same remote to the model; comparing
    // the whole list shows that the page speaks once.
    EXPECT_EQ(announcements, std::vector<std::string>{"已连接"});

    clickVolumeUp();
    EXPECT_EQ(model.volumeVerification(), VolumeVerification::confirmed);
    EXPECT_FALSE(shown(view->volumeTest()));
    // The test's place is taken by the confirmation, which is a separate widget.
    EXPECT_TRUE(shown(child(view.get(), "volumeConfirmed")));
    EXPECT_EQ(announcements.back(), "已验证音量按键响应");

    auto *primary = child<QAbstractButton>(view.get(), "primaryAction");
    ASSERT_TRUE(shown(primary));
    EXPECT_EQ(primary->text(), "继续：授权与按键验证");
    QTest::mouseClick(primary, Qt::LeftButton);
    // The click acts at once, so no events need to be processed before reading the step.
    EXPECT_EQ(model.step(), SetupStep::mapping);
}

TEST_F(ConnectionViewTest, ContinueTakesReturnAndDefersAnUnansweredVolumeCheck) {
    AppModel &model = start();
    auto view = makeView();
    connectRemote();
    // The level is cut and not rounded: 0.456 becomes 45%, both in the text and in what a screen
    // reader hears from the bar.
    model.receiveSystemVolume(0.456, SystemVolumeSource::initial);
    settle();
    EXPECT_EQ(view->volumeTest()->row()->trailingLabel()->text(), "当前响应值：45%");
    EXPECT_EQ(view->volumeTest()->bar()->accessibleValue(), "45%");

    // Sent to the page and not to the button, which shows that Return works without focus on the
    // button.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(model.step(), SetupStep::mapping);
    // Continuing with the check unanswered has to settle it somehow; it is recorded as put off,
    // not as confirmed.
    EXPECT_EQ(model.volumeVerification(), VolumeVerification::deferred);
    EXPECT_EQ(announcements.back(), "已连接");   // verified by putting it off: nothing was verified
}

// The volume key test is built only once a remote connects: it still speaks the page's
// language, not the program's.
TEST_F(ConnectionViewTest, TheVolumeTestBuiltLaterSpeaksThePagesLanguage) {
    // Program and page differ on purpose. If the late widget took the program's language, the
    // texts below would be in English.
    AppLocalization::setLanguage(AppLanguage::english);
    AppModel &model = start();
    auto view = makeView("zh-Hans");
    connectRemote();
    model.receiveSystemVolume(0.456, SystemVolumeSource::initial);
    settle();
    ASSERT_TRUE(shown(view->volumeTest()));
    EXPECT_EQ(view->volumeTest()->row()->trailingLabel()->text(), "当前响应值：45%");
    EXPECT_EQ(view->volumeTest()->bar()->accessibleName(), "系统音量");
    // Below the actions and above the confirmation, as the page is laid out.
    auto *page = static_cast<QBoxLayout *>(view->layout());
    // Directly before the confirmation in the layout, so a widget simply appended at the end when
    // it is built would fail here.
    EXPECT_EQ(page->indexOf(view->volumeTest()), page->indexOf(child(view.get(), "volumeConfirmed")) - 1);
}

TEST_F(ConnectionViewTest, PairAgainOpensTheGuideAndItsLinkClosesIt) {
    AppModel &model = start();
    auto view = makeView();
    connectRemote();
    // The guide is hidden, not destroyed, so its link can be asked for at this point.
    EXPECT_FALSE(shown(view->guide()->backToVolumeLink()));

    QTest::mouseClick(child<QAbstractButton>(view.get(), "pairAgain"), Qt::LeftButton);
    settle();
    // The click changes the model, and the page then follows the model; both ends are checked.
    EXPECT_TRUE(model.resetGuideExpanded());
    EXPECT_TRUE(shown(view->guide()));
    EXPECT_FALSE(shown(view->volumeTest()));
    EXPECT_EQ(announcements.back(), "已展开重置遥控器向导");
    ASSERT_TRUE(shown(view->guide()->backToVolumeLink()));

    QTest::mouseClick(view->guide()->backToVolumeLink(), Qt::LeftButton);
    settle();
    // Closing the guide brings back the volume test, since the check is still unanswered and the
    // remote still connected.
    EXPECT_FALSE(model.resetGuideExpanded());
    EXPECT_FALSE(shown(view->guide()));
    EXPECT_TRUE(shown(view->volumeTest()));
}

TEST_F(ConnectionViewTest, ResetExplanationToggles) {
    start();
    auto view = makeView();
    QAbstractButton *help = view->guide()->resetRow()->helpButton();
    ASSERT_TRUE(shown(help));
    EXPECT_EQ(help->toolTip(), "为什么要重置遥控器");
    // The other row has no explanation, so it has no button at all, not a hidden one.
    EXPECT_EQ(view->guide()->pairingRow()->helpButton(), nullptr);

    QTest::mouseClick(help, Qt::LeftButton);
    // The page's flag and the popover's visibility are checked together because a click has to
    // move both.
    EXPECT_TRUE(view->showingResetTip());
    EXPECT_TRUE(shown(view->guide()->resetRow()->helpPopover()));
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_FALSE(view->showingResetTip());
    EXPECT_FALSE(shown(view->guide()->resetRow()->helpPopover()));

    // Dismissed from outside (a click elsewhere hides the popup).
    QTest::mouseClick(help, Qt::LeftButton);
    // The page has to notice a popup that closes without its button. A flag left set would claim
    // the explanation is still open.
    view->guide()->resetRow()->helpPopover()->hide();
    EXPECT_FALSE(view->showingResetTip());
}

TEST_F(ConnectionViewTest, BluetoothSettingsButtonsAskTheModel) {
    start();
    auto view = makeView();
    QTest::mouseClick(view->guide()->bluetoothSettingsButton(), Qt::LeftButton);
    // Compares the message as the model holds it, before any translation.
    EXPECT_EQ(harness.model->messageText(),
              msg("请在系统蓝牙设置的“附近设备”中找到遥控器（可能显示为“Bluetooth Device”）并点连接；返回后确认状态"));
    EXPECT_EQ(view->guide()->bluetoothSettingsButton()->accessibleName(), "前往系统蓝牙设置，在附近设备中连接遥控器");
}

TEST_F(ConnectionViewTest, ConfirmingTheConnectionByHand) {
    AppModel &model = start();
    auto view = makeView();
    auto *confirm = view->rememberedRemotes()->confirmButton();
    // Offered because nothing is connected yet; once confirmed, there is nothing left to confirm
    // and it goes away.
    ASSERT_TRUE(shown(confirm));
    QTest::mouseClick(confirm, Qt::LeftButton);
    settle();
    EXPECT_TRUE(model.systemConnectionConfirmed());
    EXPECT_FALSE(shown(confirm));
    ASSERT_EQ(view->deviceCards().size(), 1u);
    EXPECT_EQ(child<QLabel>(view->deviceCards()[0], "deviceTitle")->text(), "连接已手动确认");
    // Confirmed by hand is not the same as seen by the system, so the card carries no mark.
    EXPECT_EQ(child(view->deviceCards()[0], "connectedMark"), nullptr);
    // The connection counts, but no usable remote stands behind it, so the user cannot continue
    // yet.
    EXPECT_FALSE(child<QAbstractButton>(view.get(), "primaryAction")->isEnabled());
}

TEST_F(ConnectionViewTest, ForgettingARememberedRemote) {
    // Written before start, because the history is read when the model is made.
    writeHistory({BluetoothDevice{"11:22:33:44:55:66", "Kitchen Remote", false, 80, SiriRemoteIdentity::Generation::second,
                                  SiriRemoteIdentity::Model::a2540}});
    AppModel &model = start();
    auto view = makeView();
    EXPECT_TRUE(view->deviceCards().empty());   // the remembered remote speaks for itself
    QAbstractButton *remove = view->rememberedRemotes()->deleteButton("11:22:33:44:55:66");
    ASSERT_TRUE(shown(remove));
    EXPECT_EQ(remove->accessibleName(), "删除 Kitchen Remote 的记录");
    // Finds the first such label, which is unambiguous with a single record.
    auto *status = child(view.get(), "recordStatus");
    EXPECT_EQ(status->toolTip(), "Siri Remote · 第二代 · Lightning · A2540 · 上次电量 80% · 曾连接 · 当前未连接");

    QTest::mouseClick(remove, Qt::LeftButton);
    settle();
    EXPECT_TRUE(model.offlineDeviceRecords().empty());
    // The button goes together with its row, so the earlier pointer is not used again after the
    // events are processed.
    EXPECT_EQ(view->rememberedRemotes()->deleteButton("11:22:33:44:55:66"), nullptr);
    std::ifstream saved(harness.historyURL());
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // Read back from the file to show that the removal was saved and not just dropped from memory.
    // The id is kept in a list of removed ones.
    EXPECT_THAT(DeviceHistory::decode(text).history.removedIDs, ::testing::Contains("11:22:33:44:55:66"));
    ASSERT_EQ(view->deviceCards().size(), 1u);   // nothing remembered now: the empty card
}

TEST_F(ConnectionViewTest, AFailedQueryIsRetried) {
    start();
    auto view = makeView();
    // Answers the query that the model has open since its start.
    ASSERT_TRUE(harness.answerBluetooth(std::unexpected(BluetoothError::failed)));
    settle();
    QAbstractButton *recheck = view->rememberedRemotes()->recheckButton();
    ASSERT_TRUE(shown(recheck));
    // Taken after the failure, so the difference counts only what the click starts.
    const size_t queries = harness.bluetoothRunners.size();
    QTest::mouseClick(recheck, Qt::LeftButton);
    // Exactly one more: the click asks again once, and does so without waiting for the event loop.
    EXPECT_EQ(harness.bluetoothRunners.size(), queries + 1);

    // An empty answer is still a success. It clears the error, and the button goes with it
    // although no remote was found.
    ASSERT_TRUE(harness.answerBluetooth(ModelHarness::bluetoothReport({})));
    settle();
    EXPECT_FALSE(shown(recheck));
}

TEST_F(ConnectionViewTest, ChoosingAnotherConnectedRemote) {
    AppModel &model = start();
    auto view = makeView();
    // Not the fixture's helper, because the report here has to list two remotes at once.
    remote = harness.connectRemote();
    ASSERT_TRUE(harness.answerBluetooth(ModelHarness::bluetoothReport(
        {{"Living Room Remote", kAddress}, {"Bedroom Remote", "11:22:33:44:55:66", 0x266, 40}})));
    settle();
    ASSERT_EQ(view->deviceCards().size(), 2u);
    // The first card is the remote in use; only another one offers the button to switch.
    QWidget *other = view->deviceCards()[1];
    EXPECT_EQ(child<QLabel>(other, "deviceTitle")->text(), "Bedroom Remote");
    auto *use = child<QAbstractButton>(other, "useRemote");
    ASSERT_TRUE(shown(use));
    QTest::mouseClick(use, Qt::LeftButton);
    // The model stores the choice by the address from the report, not by the name on the card.
    EXPECT_EQ(model.selectedInputDeviceID(), std::optional<std::string>("11:22:33:44:55:66"));
}

TEST_F(ConnectionViewTest, HeaderActions) {
    // Set before start, so that the page comes up with a permission missing.
    harness.permissions.accessibility = false;
    AppModel &model = start();
    auto view = makeView();
    auto *reminder = child<QAbstractButton>(view.get(), "permissionReminder");
    ASSERT_TRUE(shown(reminder));
    // Setup is not complete, so there is no mapping to go back to.
    EXPECT_FALSE(shown(child(view.get(), "backToMappingLink")));
    // Turned on so that the last check means something: opening the permissions sheet has to end a
    // running test.
    model.setTesting(true);
    QTest::mouseClick(reminder, Qt::LeftButton);
    EXPECT_EQ(presentation.sheet(), AppPresentation::Sheet::permissions);
    EXPECT_FALSE(model.isTesting());
}

// With the permission reminder beside it, the English title still has the room for one line.
TEST_F(ConnectionViewTest, TheTitleWrapsOnlyWhereTheRowIsTooNarrow) {
    AppLocalization::setLanguage(AppLanguage::english);
    harness.permissions.accessibility = false;
    start();
    auto view = makeView("en");
    auto *title = child<QLabel>(view.get(), "connectionTitle");
    ASSERT_TRUE(shown(child(view.get(), "permissionReminder")));
    EXPECT_EQ(title->text(), "Connect your remote");
    // Less than two line spacings tall means the title did not wrap.
    EXPECT_LT(title->height(), 2 * title->fontMetrics().lineSpacing());
    view->setFixedWidth(300);   // too narrow: it wraps rather than overflowing
    settle();
    // The reminder keeps its place inside the narrow page because the title gives way by wrapping.
    EXPECT_LE(view->findChild<QWidget *>("permissionReminder")->geometry().right(), 300);
}

// Without a Bluetooth service or adapter no remote can connect: the card and the status line
// say what is missing and what to do, and the line clears once Bluetooth answers.
TEST_F(ConnectionViewTest, WithoutBluetoothTheCardAndStatusLineSayWhatIsMissing) {
    AppLocalization::setLanguage(AppLanguage::english);
    AppModel &model = start();
    auto view = makeView("en");
    // Each pass answers one query and ends by asking again, which gives the next pass its query.
    // The query from the last pass is the one the successful answer below uses.
    for (BluetoothError error : {BluetoothError::serviceUnavailable, BluetoothError::noAdapter}) {
        ASSERT_TRUE(harness.answerBluetooth(std::unexpected(error)));
        settle();
        const std::string missing = tr(error.description());
        // Both errors must come with advice, as the optional is read without a check.
        const std::string advice = tr(*error.advice());
        ASSERT_EQ(view->deviceCards().size(), 1u);
        EXPECT_EQ(child<QLabel>(view->deviceCards()[0], "deviceNote")->text().toStdString(), advice);
        EXPECT_EQ(model.footerMessage(), missing + ": " + advice);
        // The advice has to name the button the user is to press, so rewording one without the
        // other fails here.
        EXPECT_NE(advice.find("Check Again"), std::string::npos) << advice;
        model.reconnect();
    }
    ASSERT_TRUE(harness.answerBluetooth(ModelHarness::bluetoothReport({})));
    settle();
    // A successful answer clears the message even though it lists no remote.
    EXPECT_EQ(model.messageText(), std::nullopt);
}

TEST_F(ConnectionViewTest, LeavingThePageStopsDiscovery) {
    AppModel &model = start();
    int published = 0;
    // The model's own handler is kept and called from the new one, so the model still receives its
    // snapshots while the test counts them.
    auto previous = model.bluetoothDiscoveryService().onChange;
    model.bluetoothDiscoveryService().onChange = [&](const BluetoothDiscoverySnapshot &snapshot) {
        ++published;
        if (previous) previous(snapshot);
    };
    auto view = makeView();
    // Opening the page alone publishes nothing, so the one snapshot below belongs to leaving it.
    EXPECT_EQ(published, 0);
    view.reset();
    EXPECT_EQ(published, 1);   // stop publishes the idle snapshot, also when nothing ran
}

TEST_F(ConnectionViewTest, AnnouncesFromAnAlertElement) {
    AppModel &model = start();
    // Built directly, since makeView would replace the announcer under test. The view is never
    // shown, and speaks nonetheless.
    ConnectionView view(model, presentation);   // the default announcer
    model.setResetGuideExpanded(true);
    auto *announcer = view.findChild<QWidget *>("stageAnnouncer");
    ASSERT_NE(announcer, nullptr);
    EXPECT_EQ(announcer->accessibleName(), "已展开重置遥控器向导");
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(announcer);
    ASSERT_NE(element, nullptr);
    // The alert role is what lets assistive technology read the text out although the element has
    // no focus.
    EXPECT_EQ(element->role(), QAccessible::AlertMessage);
}

// Renders the page in its states for people to look at; the assertions only make sure that each
// state was reached. Every block has its own model and keeps one view through a series of
// pictures, so each picture starts from the state the previous one left.
TEST_F(ConnectionViewTest, Screenshots) {
    for (const char *language : {"en", "zh-Hans"}) {
        const std::string suffix = std::string("-") + language;
        // Set before the models and views of this round are made, so that both use the language of
        // the pictures.
        AppLocalization::setLanguage(std::string(language) == "en" ? AppLanguage::english
                                                                   : AppLanguage::simplifiedChinese);
        // In the language of the pictures and at the content column's width.
        auto place = [&](ConnectionView &view) {
            ViewTranslation::setLocale(&view, language);
            view.setFixedWidth(605);
            view.show();
        };
        auto shoot = [&](ConnectionView &view, const std::string &name) {
            // Changes are processed first, because the height depends on the texts and rows now in
            // place.
            settle();
            // As tall as the content column's scroll area would make it: wrapped texts included.
            const int height = view.heightForWidth(view.width());
            // A layout without wrapped text reports no height for a width, and the size hint
            // stands in. The height is set anew for each picture, so the page can shrink as well
            // as grow.
            view.setFixedHeight(height > 0 ? height : view.sizeHint().height());
            saveScreenshot(&view, "connection-" + name + suffix);
        };
        {
            ModelHarness local;
            local.permissions.accessibility = false;
            local.make().start();
            AppPresentation localPresentation{"/config"};
            ConnectionView view(*local.model, localPresentation);
            place(view);
            shoot(view, "pairing-first-generation");
            // Changes the presentation alone; the view redraws its guide without any news from the
            // model.
            localPresentation.setPreviewRemoteGeneration(SiriRemoteIdentity::Generation::second);
            shoot(view, "pairing-second-generation");
            localPresentation.setPreviewRemoteGeneration(SiriRemoteIdentity::Generation::third);
            shoot(view, "pairing-third-generation");
            ASSERT_TRUE(local.answerBluetooth(std::unexpected(BluetoothError::failed)));
            shoot(view, "bluetooth-error");
            // Asks again, since the previous query has been answered and the next answer needs an
            // open one.
            local.model->reconnect();
            ASSERT_TRUE(local.answerBluetooth(std::unexpected(BluetoothError::serviceUnavailable)));
            shoot(view, "no-bluetooth-service");
            local.model->reconnect();   // "check again"
            ASSERT_TRUE(local.answerBluetooth(ModelHarness::bluetoothReport(
                {{"Kitchen Remote", "11:22:33:44:55:66", 0x266, 35, false}}, false)));
            shoot(view, "bluetooth-off");
            // Taken with Bluetooth still reported off, so the picture shows the confirmed card
            // beside the remembered remote.
            local.model->confirmSystemConnection();
            shoot(view, "confirmed-by-hand");
        }
        {
            ModelHarness local;
            // Two records that differ in what they know: one has battery and model, the other has
            // neither.
            writeHistoryTo(local, {BluetoothDevice{"11:22:33:44:55:66", "Kitchen Remote", false, 80,
                                                   SiriRemoteIdentity::Generation::first, SiriRemoteIdentity::Model::a1513},
                                   BluetoothDevice{"22:33:44:55:66:77", "Office Remote", false, std::nullopt,
                                                   SiriRemoteIdentity::Generation::third, std::nullopt}});
            local.make().start();
            AppPresentation localPresentation{"/config"};
            ConnectionView view(*local.model, localPresentation);
            place(view);
            shoot(view, "remembered-remotes");

            auto device = local.connectRemote();
            // A name far wider than the column, to show how the card copes with it.
            ASSERT_TRUE(local.answerBluetooth(ModelHarness::bluetoothReport(
                {{"Siri Remote of the Living Room Next to the Very Long Bookshelf by the Window", kAddress}})));
            local.model->receiveSystemVolume(0.456, SystemVolumeSource::initial);
            shoot(view, "volume-test-long-name");
            // The same press and release as in clickVolumeUp, written out because that helper
            // works on the fixture's harness and not on this one.
            device->sendUsage(kConsumer, kVolumeUp, 1);
            local.scheduler.advance(0.05);
            device->sendUsage(kConsumer, kVolumeUp, 0);
            shoot(view, "volume-verified");
            // The volume check is already confirmed here, so this is pairing again from a fully
            // verified connection.
            local.model->setResetGuideExpanded(true);
            shoot(view, "pair-again");
        }
        {
            ModelHarness local;
            AppConfiguration configuration;
            configuration.completedSetup = true;
            configuration.setupVolumeVerification = VolumeVerification::deferred;
            std::filesystem::create_directories(local.configurationURL().parent_path());
            // Saved before the model is made, which then starts as one whose setup is complete.
            ASSERT_TRUE(ConfigurationStore(local.configurationURL()).save(configuration));
            // Connected before the model starts, unlike above: the remote is already there when
            // the program opens.
            auto device = local.connectRemote();
            local.make().start();
            ASSERT_TRUE(local.answerBluetooth(ModelHarness::bluetoothReport(
                {{"Living Room Remote", kAddress, 0x314, 64}, {"Bedroom Remote", "11:22:33:44:55:66", 0x266, 20}})));
            AppPresentation localPresentation{"/config"};
            ConnectionView view(*local.model, localPresentation);
            place(view);
            shoot(view, "after-setup-two-remotes");
        }
    }
}

} // namespace
} // namespace kestrovane
