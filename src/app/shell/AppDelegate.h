#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>

#include "app/model/BuildInfo.h"
#include "app/views/dictation/VoiceMicrophoneReader.h"
#include "app/shell/ShellRules.h"
#include "app/shell/TrayIcon.h"
#include "core/ObserverList.h"
#include "platform/Defaults.h"
#include "platform/HttpClient.h"
#include "platform/LoginItem.h"
#include "platform/MotionPreference.h"
#include "platform/Scheduler.h"
#include "platform/TrayHosts.h"
#include "platform/Updater.h"

class QAction;
class QMenu;

namespace kestrovane {

class AboutDialog;
class AppModel;
class AppPreferences;
class AppPresentation;
class MappingNoticeHUDController;
class SettingsWindow;
class SheetPresenter;
class TrayIcon;
class WebsiteUpdater;

// The application shell: creates every long-lived object in order, builds the tray icon, its
// menu and the settings window, ties the preferences to them, installs the model's hooks,
// starts the model, shows the window and finally starts the updater. Afterwards it answers the
// commands, keeps the tray icon in step with the model, applies the window's close rule and
// shuts the model down at the end. Main thread only.
class AppDelegate final : public QObject {
public:
    struct Services {
        std::filesystem::path configurationFolder;
        platform::Defaults &defaults;
        platform::LoginItem &loginItem;
        platform::Scheduler &scheduler;
        platform::UpdaterFramework &updaterFramework;
        platform::HttpClient &httpClient;
        std::function<std::shared_ptr<AppModel>(const std::filesystem::path &configurationURL, BuildInfo)> makeModel;
        // Makes the tray icon, once `trayHosts` has a tray.
        std::function<std::unique_ptr<TrayIcon>()> makeTrayIcon;
        // The desktop's trays; none: no tray is ever shown.
        platform::TrayHosts *trayHosts = nullptr;
        std::function<std::vector<std::string>()> preferredLanguages;
        std::function<void(const std::string &)> log;
        // The settings page of the setup screens' permissions sheet, once it exists.
        std::function<QWidget *(AppModel &, std::function<void()> dismiss)> makePermissionsView = {};
        // Reads the voice applications' microphones for the voice tab.
        VoiceMicrophoneRead readVoiceMicrophones = {};
        // The desktop's reduce-motion setting; none: motion is never reduced.
        platform::MotionPreference *motionPreference = nullptr;
    };

    // Set once the notice that this desktop has no tray was shown.
    static constexpr std::string_view noTrayNoticeShownKey = "noTrayNoticeShown";

    explicit AppDelegate(Services services);
    ~AppDelegate() override;

    // The launch sequence; once.
    void applicationDidFinishLaunching();
    // The termination steps; once, before the event loop's objects go.
    void applicationWillTerminate();
    // Another start of the program (or the desktop) asked for the window.
    void applicationShouldHandleReopen() { showSettings(); }

    void showSettings();
    void showPreferences();
    void showUpdates();
    void showAbout();
    void togglePause();
    void hideApplication();

    SettingsWindow *settingsWindow() const { return window_.get(); }
    AppModel *model() const { return model_.get(); }
    AppPresentation *presentation() const { return presentation_.get(); }
    AppPreferences *preferences() const { return preferences_.get(); }
    TrayIcon *trayIcon() const { return tray_.get(); }
    QMenu *statusMenu() const { return statusMenu_; }
    QAction *pauseItem() const { return pauseItem_; }
    MappingNoticeHUDController *notice() const { return notice_.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void followTrayHosts();
    void buildWindow();
    void bindModel();
    void refreshStatusControls();
    void refreshLocalizedMenus();
    void windowShouldClose();
    void run(ShellRules::Command command);
    void applyDockVisibility(bool visible);

    Services services_;
    std::shared_ptr<AppPresentation> presentation_;
    std::unique_ptr<AppPreferences> preferences_;
    std::unique_ptr<platform::ObserverHandle> motionSubscription_;   // goes before the presentation
    std::shared_ptr<AppModel> model_;
    std::unique_ptr<SettingsWindow> window_;
    std::unique_ptr<TrayIcon> tray_;
    bool trayOnStatusNotifier_ = false;   // how Qt shows the icon, fixed when it is made
    std::optional<TrayIconStyle> iconStyle_;
    MenuBarIcons icons_;
    bool noTrayLogged_ = false;
    std::unique_ptr<platform::ObserverHandle> traySubscription_;
    std::unique_ptr<QMenu> statusMenuOwner_;
    QMenu *statusMenu_ = nullptr;
    QAction *pauseItem_ = nullptr;
    std::vector<QAction *> windowActions_;
    std::optional<bool> iconShowsPaused_;
    bool statusRefreshPending_ = false;
    std::unique_ptr<WebsiteUpdater> updater_;
    std::unique_ptr<MappingNoticeHUDController> notice_;
    std::unique_ptr<SheetPresenter> sheets_;
    QPointer<AboutDialog> about_;
    std::optional<AppLanguage> shownLanguage_;
    bool terminated_ = false;
    Subscription observation_;
    Subscription preferenceObservation_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestrovane
