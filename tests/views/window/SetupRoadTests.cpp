// A new user's way through the settings window, on the real model over the fake platform: the
// remote's keys go in at the fake HID layer, the window is clicked like a user would.
#include <gtest/gtest.h>

// Before Qt, whose `emit` macro would empty the fake touch input's member of that name.
#include "support/ModelHarness.h"

#include <QAbstractButton>
#include <QTest>

#include "app/views/presentation/AppPreferences.h"
#include "app/views/connection/ConnectionView.h"
#include "app/views/window/RemoteSidebar.h"
#include "app/views/window/RootView.h"
#include "app/views/permissions/SetupVerificationView.h"
#include "app/views/style/KRButton.h"
#include "core/ConfigurationStore.h"
#include "support/FakeLoginItem.h"
#include "support/ViewHosts.h"
#include "support/WidgetTesting.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;

namespace {

constexpr uint32_t kConsumer = 0x0C;
constexpr uint32_t kBack = 0x40;
constexpr uint32_t kVolumeUp = 0xE9;

class SetupRoadTest : public ::testing::Test {
protected:
    ~SetupRoadTest() override {
        window.reset();
        AppLocalization::setLanguage(AppLanguage::english);
    }

    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    void click(uint32_t usage) {
        remote->sendUsage(kConsumer, usage, 1);
        harness.scheduler.advance(0.05);
        remote->sendUsage(kConsumer, usage, 0);
        harness.scheduler.advance(RemoteSidebar::flashDuration);
        settle();
    }
    // The window as the user sees it, in both languages.
    void screenshots(const std::string &step) {
        kt::rootScreenshots(window.get(), root, *preferences, "root-setup-" + step);
    }
    QAbstractButton *primaryAction() { return root->pageWidget()->findChild<QAbstractButton *>("primaryAction"); }

    kt::ModelHarness harness;
    std::shared_ptr<kt::FakeHidDevice> remote;
    AppPresentation presentation{harness.folder / "config"};
    kt::FakeDefaults defaults;
    kt::FakeLoginItem loginItem;
    std::unique_ptr<AppPreferences> preferences;
    std::unique_ptr<QWidget> window;
    RootView *root = nullptr;
};

TEST_F(SetupRoadTest, FromAFirstStartToTheMappingPage) {
    AppModel &model = harness.make();
    model.start();
    preferences = std::make_unique<AppPreferences>(defaults, loginItem, [] { return std::vector<std::string>{"en"}; });
    preferences->setLanguage(AppLanguage::english);
    window = std::make_unique<QWidget>();
    window->setPalette(kt::appearancePalette(false));
    window->resize(960, 636);
    root = new RootView(model, presentation, *preferences, harness.scheduler, window.get());
    root->resize(960, 636);
    presentation.setReduceMotion(true);   // no cross-fade in pictures
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();

    // No remote yet: the connection page with the pairing guide; the sidebar waits.
    ASSERT_TRUE(dynamic_cast<ConnectionView *>(root->pageWidget()));
    auto *sidebar = static_cast<RemoteSidebar *>(root->sidebar());
    EXPECT_EQ(sidebar->state().caption, "Waiting for a connection");
    screenshots("1-no-remote");

    // The remote appears: its buttons at the HID layer, the Bluetooth report names it.
    remote = harness.connectRemote();
    ASSERT_TRUE(harness.answerBluetooth(kt::ModelHarness::bluetoothReport({{"Siri Remote", "AA:BB:CC:DD:EE:FF"}})));
    settle();
    ASSERT_TRUE(model.connected());
    EXPECT_EQ(model.connectionStage(), ConnectionStage::verifying);
    EXPECT_TRUE(sidebar->state().status.startsWith("Connected"));
    screenshots("2-remote-connected");

    // A physical volume key confirms that the keys reach this computer.
    click(kVolumeUp);
    EXPECT_EQ(model.volumeVerification(), VolumeVerification::confirmed);
    screenshots("3-volume-verified");

    // Continue: the verification page, both permissions granted by the fake probes.
    QAbstractButton *next = primaryAction();
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(next->isEnabled());
    next->click();
    settle();
    ASSERT_EQ(model.step(), SetupStep::mapping);
    auto *verification = dynamic_cast<SetupVerificationView *>(root->pageWidget());
    ASSERT_NE(verification, nullptr);
    EXPECT_TRUE(model.permissions().accessibility && model.permissions().inputMonitoring);
    EXPECT_FALSE(verification->finishButton()->isEnabled());
    EXPECT_EQ(sidebar->drawing()->state().verificationHint, RemoteButton::back);   // the Back key glows
    QTest::keyClick(window.get(), Qt::Key_Return);   // nothing to press yet
    EXPECT_EQ(root->currentPage(), RootPage::setupVerification);
    screenshots("4-waiting-for-back");

    // One press of the physical Back key enables finishing.
    click(kBack);
    EXPECT_TRUE(model.inputVerified());
    EXPECT_TRUE(verification->finishButton()->isEnabled());
    EXPECT_EQ(sidebar->drawing()->state().verificationHint, std::nullopt);
    screenshots("5-back-verified");

    // Return presses the page's primary action, as on the connection page.
    QTest::keyClick(window.get(), Qt::Key_Return);
    harness.settle();   // setup is finished once the file says so
    settle();
    EXPECT_TRUE(model.runningConfiguration().completedSetup);
    EXPECT_TRUE(ConfigurationStore(harness.configurationURL()).load()->completedSetup);
    EXPECT_EQ(root->currentPage(), RootPage::mapping);
    EXPECT_TRUE(presentation.canEditMapping(model));
    screenshots("6-mapping");
}

} // namespace
