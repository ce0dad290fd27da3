// The shell over the real model (on the fake platform): the tray follows the model, reopening
// shows the window, and the close rule and the quit command end the program when they should.
// The fakes name a member `emit`: they come before Qt's headers define it away.
#include "support/ModelHarness.h"

#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "app/model/AppModel.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/TrayIcon.h"
#include "app/views/presentation/AppPreferences.h"
#include "app/views/presentation/AppPresentation.h"
#include "app/views/window/RootView.h"
#include "core/ConfigurationStore.h"
#include "platform/linux/update/UnavailableUpdater.h"
#include "support/FakeLoginItem.h"
#include "support/QtEventLoop.h"

namespace kestrovane {
namespace {

// The icon in a tray: keeps what the shell last set.
class FakeTrayIcon final : public TrayIcon {
public:
    void setVisible(bool visible) override { visible_ = visible; }
    bool isVisible() const override { return visible_; }
    void setIcon(const QIcon &shown) override {
        icon = shown;
        ++iconChanges;
    }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setMenu(QMenu *opened) override { menu = opened; }

    QIcon icon;
    int iconChanges = 0;
    QString toolTip;
    QMenu *menu = nullptr;

private:
    bool visible_ = false;
};

// The desktop's trays, set by the test.
class FakeTrayHosts final : public platform::TrayHosts {
public:
    State current{.xembed = true, .settled = true};
    ObserverList<> changes;
    State state() const override { return current; }
    std::unique_ptr<platform::ObserverHandle> observeChanges(std::function<void()> handler) override {
        return platform::observe(changes, std::move(handler));
    }
    void set(State next) {
        current = next;
        changes.notify();
    }
};

class FakeMotionPreference final : public platform::MotionPreference {
public:
    bool reduce = true;
    ObserverList<> changes;
    bool reducesMotion() const override { return reduce; }
    std::unique_ptr<Subscription> observeChanges(std::function<void()> handler) override {
        return platform::observe(changes, std::move(handler));
    }
};

class NoHttp final : public platform::HttpClient {
public:
    void send(const platform::HttpRequest &, Completion) override {}
};

std::string english(const LocalizedMessage &message) { return AppLocalization::render(message, AppLanguage::english); }

struct AppDelegateTest : ::testing::Test {
    testing::ModelHarness harness;
    testing::FakeLoginItem loginItem;
    platform::UnavailableUpdaterFramework updaterFramework;
    NoHttp http;
    FakeTrayIcon *tray = nullptr;
    int traysMade = 0;
    FakeTrayHosts trayHosts;
    FakeMotionPreference motion;
    std::unique_ptr<AppDelegate> delegate;

    void launch(bool completedSetup) {
        if (completedSetup) {
            AppConfiguration configuration;
            configuration.completedSetup = true;
            ASSERT_TRUE(ConfigurationStore(harness.configurationURL()).save(configuration));
        }
        delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
            .configurationFolder = harness.configurationURL().parent_path(),
            .defaults = harness.defaults,
            .loginItem = loginItem,
            .scheduler = harness.scheduler,
            .updaterFramework = updaterFramework,
            .httpClient = http,
            .makeModel =
                [this](const std::filesystem::path &url, BuildInfo) {
                    harness.make([&](AppModel::Parameters &parameters) { parameters.configurationURL = url; });
                    return std::shared_ptr<AppModel>(std::move(harness.model));
                },
            .makeTrayIcon =
                [this] {
                    auto icon = std::make_unique<FakeTrayIcon>();
                    tray = icon.get();
                    ++traysMade;
                    return icon;
                },
            .trayHosts = &trayHosts,
            .preferredLanguages = [] { return std::vector<std::string>{"en"}; },
            .log = [](const std::string &) {},
            .motionPreference = &motion,
        });
        delegate->applicationDidFinishLaunching();
        settle();
    }
    // The shell refreshes on the event loop's next turn.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    QAction *trayItem(const LocalizedMessage &title) const {
        for (QAction *action : tray->menu->actions()) {
            if (action->text().toStdString() == english(title)) return action;
        }
        return nullptr;
    }
    // Runs `action` inside the program's event loop; true when that made the loop end.
    static bool endsTheProgram(const std::function<void()> &action) {
        QTimer::singleShot(0, action);
        QTimer::singleShot(3000, [] { QCoreApplication::exit(1); });
        return QApplication::exec() == 0;
    }

    void TearDown() override {
        if (delegate) delegate->applicationWillTerminate();
        delegate.reset();
        AppLocalization::setLanguage(AppLanguage::english);
    }
};

TEST_F(AppDelegateTest, TheTrayFollowsThePauseStateAndTheRemote) {
    launch(false);
    AppModel &model = *delegate->model();
    ASSERT_NE(tray, nullptr);
    ASSERT_NE(tray->menu, nullptr);
    EXPECT_TRUE(tray->isVisible());
    const QIcon activeIcon = tray->icon;
    EXPECT_EQ(delegate->pauseItem()->text().toStdString(), english(msg("暂停映射")));
    EXPECT_EQ(tray->toolTip.toStdString(), "Kestrovane · " + english(msg("未连接遥控器")));

    // The system reports the remote connected: the tooltip names it.
    ASSERT_TRUE(harness.answerBluetooth(testing::ModelHarness::bluetoothReport({{"Living Room", "AA:BB:CC:DD:EE:01"}})));
    settle();
    EXPECT_EQ(tray->toolTip.toStdString(), "Kestrovane · " + english(msg("已连接 · ", std::string("Living Room"))));

    // Pausing from the tray menu: the model pauses, and the icon, title and tooltip follow.
    delegate->pauseItem()->trigger();
    settle();
    EXPECT_TRUE(model.isPaused());
    EXPECT_EQ(delegate->pauseItem()->text().toStdString(), english(msg("恢复映射")));
    EXPECT_EQ(tray->toolTip.toStdString(), "Kestrovane · " + english(msg("映射已暂停")));
    EXPECT_NE(tray->icon.cacheKey(), activeIcon.cacheKey());
    const int changes = tray->iconChanges;

    // A model change that leaves the pause state alone does not replace the icon.
    model.setPaused(true);
    harness.scheduler.runPosted();
    settle();
    EXPECT_EQ(tray->iconChanges, changes);

    // Resuming from the model itself (the remote's TV hold) restores all three.
    model.setPaused(false);
    settle();
    EXPECT_EQ(delegate->pauseItem()->text().toStdString(), english(msg("暂停映射")));
    EXPECT_EQ(tray->icon.cacheKey(), activeIcon.cacheKey());
    EXPECT_EQ(tray->toolTip.toStdString(), "Kestrovane · " + model.connectionMenuTitle());

    // Another display language rebuilds the menu in it, with the pause state kept.
    model.setPaused(true);
    delegate->preferences()->setLanguage(AppLanguage::simplifiedChinese);
    settle();
    EXPECT_EQ(delegate->pauseItem()->text().toStdString(), "恢复映射");
    EXPECT_EQ(tray->toolTip.toStdString(), "Kestrovane · 映射已暂停");
}

TEST_F(AppDelegateTest, ADesktopWithoutATrayIsToldOnlyAtTheFirstStart) {
    const std::string notice = english(
        msg("此桌面没有系统托盘，Kestrovane 将只在窗口中运行。关闭窗口后，从应用程序菜单再次启动 Kestrovane 即可打开窗口。"));
    // Nothing is said while the first look at the trays is still under way.
    trayHosts.current = {.settled = false};
    launch(true);
    EXPECT_FALSE(delegate->presentation()->notice().has_value());
    trayHosts.set({.settled = true});
    ASSERT_TRUE(delegate->presentation()->notice().has_value());
    EXPECT_EQ(*delegate->presentation()->notice(), notice);
    EXPECT_EQ(tray, nullptr);
    // The alert sits over the window, wherever the window went, inside the screen.
    settle();
    auto *root = static_cast<RootView *>(delegate->settingsWindow()->rootView());
    QWidget *alert = root->noticeAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->isVisible());
    const QRect window = delegate->settingsWindow()->frameGeometry();
    EXPECT_NEAR(alert->frameGeometry().center().x(), window.center().x(), 1);
    EXPECT_TRUE(window.contains(alert->frameGeometry().topLeft()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(alert->frameGeometry().topLeft()));
    delegate->presentation()->setNotice(std::nullopt);
    delegate->applicationWillTerminate();
    delegate.reset();

    launch(true);
    EXPECT_FALSE(delegate->presentation()->notice().has_value());
}

// The usual order at login: the program starts before the panel with its tray.
TEST_F(AppDelegateTest, TheIconShowsAsSoonAsATrayStarts) {
    trayHosts.current = {.settled = true};
    launch(true);
    ASSERT_TRUE(delegate->presentation()->notice().has_value());
    EXPECT_EQ(tray, nullptr);

    trayHosts.set({.statusNotifier = true, .settled = true});
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    ASSERT_NE(tray->menu, nullptr);
    EXPECT_NE(trayItem(msg("暂停映射")), nullptr);
    EXPECT_FALSE(tray->icon.isNull());
    EXPECT_EQ(tray->toolTip.toStdString(), "Kestrovane · " + english(msg("未连接遥控器")));
    // The notice that there is no tray goes with it.
    EXPECT_FALSE(delegate->presentation()->notice().has_value());

    // The tray restarting keeps the one icon (Qt docks it again); the "show in tray" preference
    // still hides it.
    trayHosts.set({.settled = true});
    trayHosts.set({.xembed = true, .xembedForeground = 0xffffff, .settled = true});
    EXPECT_EQ(traysMade, 1);
    delegate->preferences()->setShowInMenuBar(false);
    EXPECT_FALSE(tray->isVisible());
}

// Turning the taskbar entry off makes a new native window: the open sheet comes back over it,
// tied to it and still the one modal window, so the window does not sit blocked behind it.
TEST_F(AppDelegateTest, TheTaskbarSwitchKeepsTheOpenSheetOverTheWindow) {
    launch(true);
    SettingsWindow *window = delegate->settingsWindow();
    delegate->showPreferences();
    settle();
    QWidget *sheet = QApplication::activeModalWidget();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());

    delegate->preferences()->setShowInDock(false);
    settle();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), sheet);
    ASSERT_NE(sheet->windowHandle(), nullptr);
    EXPECT_EQ(sheet->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(delegate->presentation()->sheet(), AppPresentation::Sheet::preferences);

    delegate->preferences()->setShowInDock(true);
    settle();
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowHandle()->transientParent(), window->windowHandle());
}

// A first start puts the window in the middle of the screen, not in a corner.
TEST_F(AppDelegateTest, TheFirstWindowIsCentred) {
    launch(true);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(delegate->settingsWindow()->pos(),
              ShellRules::centredFrame(delegate->settingsWindow()->size(), screen).topLeft());
}

TEST_F(AppDelegateTest, TheDesktopsReduceMotionIsFollowed) {
    launch(true);
    EXPECT_TRUE(delegate->presentation()->reduceMotion());
    motion.reduce = false;
    motion.changes.notify();
    EXPECT_FALSE(delegate->presentation()->reduceMotion());
}

TEST_F(AppDelegateTest, ReopenBringsBackTheWindowThatClosingHid) {
    launch(true);
    SettingsWindow *window = delegate->settingsWindow();
    ASSERT_TRUE(window->isVisible());

    // Setup done and both permissions granted: closing hides, the program goes on.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    delegate->applicationShouldHandleReopen();
    EXPECT_TRUE(window->isVisible());

    // The tray's "show" entry does the same.
    window->close();
    ASSERT_FALSE(window->isVisible());
    trayItem(msg("显示 Kestrovane"))->trigger();
    EXPECT_TRUE(window->isVisible());

    // The remote's toggle hides the shown window and shows it again.
    delegate->model()->toggleSettingsWindow();
    EXPECT_FALSE(window->isVisible());
    delegate->model()->toggleSettingsWindow();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AppDelegateTest, ClosingBeforeSetupIsDoneEndsTheProgram) {
    launch(false);
    EXPECT_TRUE(endsTheProgram([this] { delegate->settingsWindow()->close(); }));
}

TEST_F(AppDelegateTest, ClosingWithoutAPermissionEndsTheProgram) {
    harness.permissions.accessibility = false;
    launch(true);
    harness.scheduler.advance(AppModel::permissionInterval);
    EXPECT_TRUE(endsTheProgram([this] { delegate->settingsWindow()->close(); }));
}

// Quitting is not closing: it ends the program even where closing would only hide the window.
TEST_F(AppDelegateTest, QuitFromTheTrayEndsTheProgramWhateverTheCloseRuleSays) {
    launch(true);
    ASSERT_TRUE(delegate->settingsWindow()->isVisible());
    QAction *quit = trayItem(msg("退出 Kestrovane"));
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(endsTheProgram([quit] { quit->trigger(); }));
}

} // namespace
} // namespace kestrovane
