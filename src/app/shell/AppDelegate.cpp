/*
 * Assembles the program's shell and keeps its parts in step. Launch creates the presentation,
 * preferences and model first, then the menus and window, which read them, and last the tray icon
 * and updater. Afterwards control arrives through callbacks: menu commands go through run(), model
 * notifications are gathered into one tray refresh, and preference changes are applied on the next
 * event-loop turn. Callbacks handed to the preferences, model, tray service and presentation hold
 * a weak reference to alive_ and check it before they use the delegate. Shutdown stops the model
 * and flushes its writes before the members are destroyed.
 */
#include "app/shell/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QTimer>

#include "app/model/AppModel.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/TrayIcon.h"
#include "app/shell/WebsiteUpdater.h"
#include "app/views/presentation/AppPreferences.h"
#include "app/views/presentation/AppPresentation.h"
#include "app/views/window/RootView.h"
#include "app/views/sheets/FeedbackView.h"
#include "app/views/hud/MappingNotice.h"
#include "app/views/sheets/PreferencesView.h"
#include "app/views/sheets/SheetPresenter.h"
#include "app/views/sheets/UpdatesView.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {

// One shared message, because followTrayHosts() shows it and later compares the current notice
// with it to take down that notice and no other.
const LocalizedMessage &noTrayNotice() {
    static const LocalizedMessage notice =
        msg("此桌面没有系统托盘，Kestrovane 将只在窗口中运行。关闭窗口后，从应用程序菜单再次启动 Kestrovane 即可打开窗口。");
    return notice;
}

} // namespace

AppDelegate::AppDelegate(Services services) : services_(std::move(services)) {}

// Covers a delegate destroyed without an earlier call; after one, the terminated_ flag makes this
// a no-op.
AppDelegate::~AppDelegate() { applicationWillTerminate(); }

void AppDelegate::applicationDidFinishLaunching() {
    const std::filesystem::path folder = services_.configurationFolder;
    presentation_ = std::make_shared<AppPresentation>(folder);
    presentation_->readVoiceMicrophones = services_.readVoiceMicrophones;
    if (platform::MotionPreference *motion = services_.motionPreference) {
        presentation_->setReduceMotion(motion->reducesMotion());
        motionSubscription_ = motion->observeChanges([this, motion] {
            if (presentation_) presentation_->setReduceMotion(motion->reducesMotion());
        });
    }
    preferences_ = std::make_unique<AppPreferences>(services_.defaults, services_.loginItem, services_.preferredLanguages);
    const BuildInfo buildInfo = BuildInfo::from(BuildInfo::mainBundleInformation());
    model_ = services_.makeModel(folder / "configuration.json", buildInfo);

    // Neither tray nor window exists yet, so this builds the status menu alone, for
    // followTrayHosts() to attach later. It needs the model for the pause state.
    buildMenus();
    std::weak_ptr<int> alive = alive_;
    preferences_->onMenuBarVisibilityChange = [this, alive](bool visible) {
        if (!alive.expired() && tray_) tray_->setVisible(visible);
    };
    preferences_->onDockVisibilityChange = [this, alive](bool visible) {
        if (!alive.expired()) applyDockVisibility(visible);
    };

    // Preference notifications run before anything else has seen the change; the updater's
    // flag follows on the next turn.
    preferenceObservation_ = preferences_->subscribe([this, alive] {
        QTimer::singleShot(0, this, [this, alive] {
            if (alive.expired()) return;
            if (updater_ && updater_->isStarted()) updater_->applyAutomaticChecks(preferences_->automaticallyChecksForUpdates());
            // Rebuilds the menus only when the language really differs; other preference changes
            // leave them alone.
            if (shownLanguage_ != preferences_->displayLanguage()) refreshLocalizedMenus();
        });
    });
    // Records the language that the menus above were built in, as the base for the comparison in
    // the subscription.
    shownLanguage_ = preferences_->displayLanguage();

    buildWindow();
    applyDockVisibility(preferences_->showInDock());
    qApp->installEventFilter(this);   // the locale changes, and the program's activation
    // Every state other than active counts as resigning, including inactive and hidden, and ends a
    // recording that is under way.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (!model_) return;
        if (state == Qt::ApplicationActive) {
            model_->applicationDidBecomeActive();
        } else {
            model_->applicationDidResignActive();
            if (model_->isRecording()) model_->cancelRecording();
        }
    });

    bindModel();
    // The tray may start later than the program (the usual order at login): the icon shows
    // as soon as one does.
    if (services_.trayHosts) {
        traySubscription_ = services_.trayHosts->observeChanges([this, alive] {
            if (!alive.expired()) followTrayHosts();
        });
    }
    followTrayHosts();
    // Started after bindModel(), so the callbacks and the window they ask about are in place
    // before the model begins to report.
    model_->start();
    showSettings();

    // The updater gets only a weak reference to the model, so it does not keep the model alive
    // past the delegate.
    updater_ = std::make_unique<WebsiteUpdater>(std::weak_ptr<const void>(model_), presentation_,
                                                preferences_->automaticallyChecksForUpdates(),
                                                services_.updaterFramework, std::string(BuildInfo::websiteHost()),
                                                services_.log);
    // Without a running updater a check shows the updates sheet instead.
    if (updater_->isStarted()) {
        presentation_->checkWebsiteUpdate = [this, alive] {
            if (!alive.expired() && updater_) updater_->updater().checkForUpdates();
        };
    }
}

void AppDelegate::followTrayHosts() {
    // Without a tray service the state counts as settled, so the check below does not wait for a
    // later answer.
    const platform::TrayHosts::State hosts =
        services_.trayHosts ? services_.trayHosts->state() : platform::TrayHosts::State{.settled = true};
    if (!hosts.any()) {
        // An icon made earlier stays: Qt shows it again when a tray comes back.
        if (tray_ || !hosts.settled || noTrayLogged_) return;
        // The program still works from its window. Logged at every start, but shown only the
        // first time: a desktop without a tray (GNOME's default) stays without one.
        noTrayLogged_ = true;
        if (services_.log) services_.log(AppLocalization::render(noTrayNotice(), AppLanguage::english));
        if (!services_.defaults.boolValue(noTrayNoticeShownKey).value_or(false)) {
            services_.defaults.setBool(noTrayNoticeShownKey, true);
            presentation_->setNotice(kestrovane::tr(noTrayNotice()));
        }
        return;
    }
    if (!tray_) {
        tray_ = services_.makeTrayIcon();
        // Taken once, when the icon is made: later style choices use the kind of host present at
        // that moment, even if the hosts change.
        trayOnStatusNotifier_ = hosts.statusNotifier;
        tray_->setMenu(statusMenu_);
        iconShowsPaused_.reset();
        // A tray came after all: the window no longer needs to say there is none.
        if (presentation_->notice() == kestrovane::tr(noTrayNotice())) presentation_->setNotice(std::nullopt);
    }
    const TrayIconStyle style = TrayIconStyle::forHosts(hosts, trayOnStatusNotifier_);
    if (iconStyle_ != style) {
        iconStyle_ = style;
        icons_ = MenuBarIcons::forStyle(style);
        // The pause state may be unchanged while the images are new; clearing this makes
        // refreshStatusControls() set the icon again.
        iconShowsPaused_.reset();
    }
    refreshStatusControls();
    tray_->setVisible(preferences_->showInMenuBar());
}

// Rebuilds from scratch, since titles are translated when the actions are made. It runs before the
// window exists, again once it does, and after a language change, so both the tray part and the
// window part are optional.
void AppDelegate::buildMenus() {
    auto menu = std::make_unique<QMenu>();
    // Points into the old menu, which is destroyed further down, so it is cleared before the new
    // menu is filled.
    pauseItem_ = nullptr;
    for (const ShellRules::MenuItem &item : ShellRules::statusMenu(model_->isPaused())) {
        if (item.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(ShellRules::menuTitle(QString::fromStdString(kestrovane::tr(*item.title))));
        action->setShortcut(item.shortcut);
        const ShellRules::Command command = item.command;
        QObject::connect(action, &QAction::triggered, this, [this, command] { run(command); });
        // Kept so that refreshStatusControls() can switch this one title between pausing and
        // resuming without a rebuild.
        if (command == ShellRules::Command::togglePause) pauseItem_ = action;
    }
    if (tray_) tray_->setMenu(menu.get());
    statusMenu_ = menu.get();
    statusMenuOwner_ = std::move(menu);   // the old menu goes only after the icon has the new one

    if (window_) {
        for (QAction *action : windowActions_) {
            // Removed and deleted before the new ones are added; otherwise two actions would claim
            // the same shortcut and Qt would treat it as ambiguous.
            window_->removeAction(action);
            delete action;
        }
        windowActions_.clear();
        for (const ShellRules::MenuItem &item : ShellRules::applicationMenu()) {
            // Only entries with a shortcut matter here: the actions exist for their keys and are
            // not shown in a menu by this code.
            if (item.isSeparator() || item.shortcut.isEmpty()) continue;
            auto *action = new QAction(ShellRules::menuTitle(QString::fromStdString(kestrovane::tr(*item.title))), window_.get());
            action->setShortcut(item.shortcut);
            action->setShortcutContext(Qt::WindowShortcut);
            const ShellRules::Command command = item.command;
            QObject::connect(action, &QAction::triggered, this, [this, command] { run(command); });
            window_->addAction(action);
            windowActions_.push_back(action);
        }
    }
    iconShowsPaused_.reset();
    refreshStatusControls();
}

void AppDelegate::run(ShellRules::Command command) {
    using ShellRules::Command;
    switch (command) {
    case Command::showAbout: showAbout(); break;
    case Command::showPreferences: showPreferences(); break;
    case Command::showUpdates: showUpdates(); break;
    case Command::hide: hideApplication(); break;
    case Command::quit: QApplication::quit(); break;
    case Command::closeWindow: window_->close(); break;
    case Command::togglePause: togglePause(); break;
    case Command::showSettings: showSettings(); break;
    }
}

// The window must exist before the second buildMenus() call and before the sheet presenter, which
// receives a pointer to it. The model, presentation and preferences must exist too, because the
// root view takes references to them.
void AppDelegate::buildWindow() {
    window_ = std::make_unique<SettingsWindow>(&services_.defaults);
    window_->onCloseRequest = [this] { windowShouldClose(); };
    window_->onPreferences = [this] { showPreferences(); };
    window_->onDeactivate = [this] {
        if (model_ && model_->isRecording()) model_->cancelRecording();
    };
    window_->centre();   // where a first start puts it; a saved position replaces it
    window_->restoreFrame();
    window_->applyVisibleFrameIfNeeded();
    window_->setRootView(new RootView(*model_, *presentation_, *preferences_, services_.scheduler));
    buildMenus();   // the window's shortcuts

    // The factory makes a new view for a requested sheet and passes on `dismiss`, with which the
    // view closes itself. It returns null for the permissions sheet when no maker was supplied.
    sheets_ = std::make_unique<SheetPresenter>(
        *presentation_, window_.get(), [this](AppPresentation::Sheet sheet, std::function<void()> dismiss) -> QWidget * {
            switch (sheet) {
            case AppPresentation::Sheet::preferences: {
                auto *view = new PreferencesView(PreferencesView::access(*model_, *presentation_), *presentation_,
                                                 *preferences_);
                view->dismiss = dismiss;
                return view;
            }
            case AppPresentation::Sheet::updates: {
                auto *view = new UpdatesView(model_->buildInfo().version);
                view->dismiss = dismiss;
                return view;
            }
            case AppPresentation::Sheet::feedback: {
                auto *view = new FeedbackView(presentation_->liveFeedbackForm(), model_->buildInfo().version,
                                              model_->buildInfo().buildNumber);
                view->dismiss = dismiss;
                return view;
            }
            case AppPresentation::Sheet::permissions:
                return services_.makePermissionsView ? services_.makePermissionsView(*model_, dismiss) : nullptr;
            }
            return nullptr;
        });

    platform::HttpClient &http = services_.httpClient;
    // Captures the HTTP client by reference and not the delegate, so the client has to outlive
    // every use of the form.
    presentation_->liveFeedbackForm().send = [&http](const platform::HttpRequest &request,
                                                      FeedbackClient::SubmitCompletion completion) {
        FeedbackClient::submit(http, request, std::move(completion));
    };
}

// Does nothing before the window exists or when the flag already fits: a visible entry wants no
// Qt::Tool, a hidden one wants it. This spares the window a needless hide and show.
void AppDelegate::applyDockVisibility(bool visible) {
    // Desktops list every ordinary window in their taskbar; a tool window is left out.
    if (!window_ || window_->windowFlags().testFlag(Qt::Tool) == !visible) return;
    // Read before the flag changes, because setWindowFlag() hides the widget; without the show()
    // below, a visible window would vanish. A hidden window stays hidden.
    const bool shown = window_->isVisible();
    // The new flag makes a new native window: an open sheet would stay tied to the old one,
    // below the window that it still blocks. It is shown again over the new window.
    QWidget *sheet = sheets_ ? sheets_->current() : nullptr;
    const bool sheetShown = sheet != nullptr && sheet->isVisible();
    if (sheetShown) sheet->hide();
    window_->setWindowFlag(Qt::Tool, !visible);
    if (shown) window_->show();
    if (sheetShown) {
        sheet->show();
        sheet->raise();
        sheet->activateWindow();
    }
}

void AppDelegate::bindModel() {
    // Closes an earlier notice before its controller is replaced.
    if (notice_) notice_->close();
    notice_ = std::make_unique<MappingNoticeHUDController>(services_.scheduler);
    std::weak_ptr<int> alive = alive_;
    model_->onMappingStateChanged = [this, alive](bool paused) {
        if (!alive.expired() && notice_) notice_->show(paused);
    };
    // True only when the program is active and this very window has the focus, so an open About
    // dialog does not count as the settings window.
    model_->settingsWindowIsFocused = [this, alive] {
        return !alive.expired() && QGuiApplication::applicationState() == Qt::ApplicationActive && window_ &&
               window_->isActiveWindow() && window_->isVisible();
    };
    model_->toggleSettingsWindow = [this, alive] {
        if (alive.expired() || !window_) return;
        // A minimized window still reports itself as visible, so it is tested separately and
        // brought back instead of closed.
        if (window_->isVisible() && !window_->isMinimized()) {
            window_->close();   // through the close rule
        } else {
            showSettings();
        }
    };
    model_->showAboutPanel = [this, alive] {
        if (!alive.expired()) showAbout();
    };
    // Every remote press notifies; one pending refresh of the tray covers any number of them.
    observation_ = model_->subscribe([this, alive] {
        if (statusRefreshPending_) return;
        statusRefreshPending_ = true;
        QTimer::singleShot(0, this, [this, alive] {
            if (alive.expired()) return;
            // Lowered before the refresh, so a notification that arrives during it queues another
            // one instead of being lost.
            statusRefreshPending_ = false;
            refreshStatusControls();
        });
    });
    refreshStatusControls();
}

// Safe to call at any stage of the launch: without a model or a tray it returns, and
// followTrayHosts() calls it again once an icon exists.
void AppDelegate::refreshStatusControls() {
    if (!model_ || !tray_) return;
    const bool paused = model_->isPaused();
    // An empty iconShowsPaused_ differs from both true and false, so a reset forces the icon to be
    // set. Otherwise the icon is touched only when the pause state changes, while title and
    // tooltip are renewed on every call.
    if (iconShowsPaused_ != paused) {
        tray_->setIcon(paused ? icons_.paused : icons_.active);
        iconShowsPaused_ = paused;
    }
    if (pauseItem_ != nullptr) {
        pauseItem_->setText(ShellRules::menuTitle(QString::fromStdString(kestrovane::tr(paused ? msg("恢复映射") : msg("暂停映射")))));
    }
    tray_->setToolTip(ShellRules::statusToolTip(paused, model_->connectionMenuTitle(), AppLocalization::currentLanguage()));
}

// The language is recorded first, so a refresh already queued for the same change finds nothing
// left to do. The views are told separately, because buildMenus() covers menu and shortcut titles
// only.
void AppDelegate::refreshLocalizedMenus() {
    shownLanguage_ = preferences_->displayLanguage();
    buildMenus();
    ViewTranslation::announceLanguageChange();
}

void AppDelegate::showSettings() {
    if (!window_) return;
    // Decided before the window is shown, since both tests would give another answer afterwards.
    const bool newlyShown = !window_->isVisible() || window_->isMinimized();
    if (newlyShown) model_->showConnectionIfOffline();
    if (window_->isMinimized()) window_->showNormal();
    window_->applyVisibleFrameIfNeeded();
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Clears the initial focus only when the window has just appeared; in one already open, the
    // field being typed in keeps it.
    if (newlyShown && window_->focusWidget() != nullptr) window_->focusWidget()->clearFocus();
}

void AppDelegate::showPreferences() {
    // The window comes first because the sheet is presented over it.
    showSettings();
    AppPresentation::endTransientModes(*model_);
    presentation_->setSheet(AppPresentation::Sheet::preferences);
}

void AppDelegate::showUpdates() {
    showSettings();
    presentation_->requestUpdateCheck(*model_);
}

void AppDelegate::showAbout() {
    if (!about_) about_ = new AboutDialog(model_->buildInfo().version);
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void AppDelegate::togglePause() { model_->setPaused(!model_->isPaused()); }

// Hides without consulting the close rule, so unlike windowShouldClose() it never quits and leaves
// the mapping page as it is.
void AppDelegate::hideApplication() {
    model_->settingsWillHide();
    if (window_) window_->hide();
}

// The model and the mapping page are put in order before the outcome is known, so a hidden window
// opens on the editor next time. Whether closing hides or quits depends on the completed setup in
// the running configuration and on the permissions.
void AppDelegate::windowShouldClose() {
    model_->settingsWillHide();
    presentation_->setMappingPage(AppPresentation::MappingPage::editor);
    const ShellRules::CloseOutcome outcome =
        ShellRules::closeOutcome(model_->runningConfiguration().completedSetup, model_->permissions());
    if (outcome == ShellRules::CloseOutcome::hide) {
        window_->hide();
    } else {
        QApplication::quit();
    }
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event) {
    if (watched == qApp && event->type() == QEvent::LocaleChange && preferences_) {
        // The menus are not rebuilt here; the preference subscription does that when it sees a
        // different display language. The event itself travels on to its receiver.
        preferences_->refreshDisplayLanguage();
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::applicationWillTerminate() {
    // Returns on a second call, and also when the launch never got as far as making a model.
    if (terminated_ || !model_) return;
    terminated_ = true;
    if (notice_) notice_->close();
    notice_.reset();
    // Detached before stop(), so a state change reported while stopping cannot reach for the
    // notice that was just dropped.
    model_->onMappingStateChanged = nullptr;
    model_->stop();
    // The last edits may still be queued for the disk; the process may end before the model does.
    model_->flushPendingWrites();
    // Dropped while the window and presentation it was built on still exist.
    sheets_.reset();
}

} // namespace kestrovane
