// The composition root: the Qt application, the Linux backends, the shell. One instance runs
// per user session; a second start asks the first to show its window and ends.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QIcon>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "app/model/AppModel.h"
#include "app/services/bluetooth/BluetoothReportProgram.h"
#include "app/services/remote/RemoteService.h"
#include "app/shell/ActivationHandOver.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BlueZBusReports.h"
#include "app/shell/CommandLine.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TerminationWatchdog.h"
#include "app/shell/TrayIcon.h"
#include "app/views/permissions/PermissionsView.h"
#include "app/views/style/KRStyle.h"
#include "platform/CachedSystemShortcuts.h"
#include "platform/linux/audio/PulseAudioSystem.h"
#include "platform/linux/audio/PulseInputDevices.h"
#include "platform/linux/dbus/FcitxInputSources.h"
#include "platform/linux/dbus/GnomeSystemShortcuts.h"
#include "platform/linux/dbus/PortalMotionPreference.h"
#include "platform/linux/dbus/LogindSleepNotifier.h"
#include "platform/linux/files/BundleFolderLocator.h"
#include "platform/linux/files/LinuxEnvironment.h"
#include "platform/linux/files/PlistFileDefaults.h"
#include "platform/linux/files/XdgAutostartLoginItem.h"
#include "platform/linux/input/EvdevPermissionProbe.h"
#include "platform/linux/input/UdevHidManager.h"
#include "platform/linux/output/UinputEventPoster.h"
#include "platform/linux/tray/DesktopTrayHosts.h"
#include "platform/linux/update/UnavailableUpdater.h"
#include "platform/linux/workspace/SessionWorkspace.h"
#include "platform/qt/BackgroundWork.h"
#include "platform/qt/ModuleHttpClient.h"
#include "platform/qt/QtKeyEventSource.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtSettingsDefaults.h"

using namespace kestrovane;

namespace {

namespace fs = std::filesystem;

void logLine(const std::string &line) { std::fprintf(stderr, "kestrovane: %s\n", line.c_str()); }

// Files installed beside the program (<prefix>/bin/kestrovane -> <prefix>/share/kestrovane),
// else the source tree's when running from a build folder.
fs::path dataFile(const fs::path &relative) {
    const fs::path executableFolder = QCoreApplication::applicationDirPath().toStdString();
    for (const fs::path &base : {executableFolder / "../share/kestrovane", fs::path(KR_SOURCE_DATA_DIR)}) {
        std::error_code error;
        const fs::path candidate = fs::weakly_canonical(base / relative, error);
        if (!error && fs::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

} // namespace

int main(int argc, char **argv) {
    // Answered before Qt, a display, a bus or a device is touched.
    if (auto answer = CommandLine::answer(std::span<char *const>(argv, static_cast<size_t>(argc)),
                                          BuildInfo::from(BuildInfo::mainBundleInformation()))) {
        std::fputs(answer->text.c_str(), stdout);
        return answer->exitCode;
    }
    // Qt takes the startup id out of the environment: read this start's token first.
    const ActivationToken activationToken = ActivationToken::fromEnvironment();
    QApplication application(argc, argv);
    // Reads the font setup on a thread while the services are built; waits for it when destroyed.
    const KR::FontPreparation fontPreparation;
    // The backends below find their bus connections made, or under way, off the GUI thread: a
    // connection is a socket connect, an authentication and a round trip to the bus daemon. Qt
    // keeps one per bus for the whole process; asking for it is what makes it.
    const platform::BackgroundWork busConnections([] {
        QDBusConnection::sessionBus();
        QDBusConnection::systemBus();
    });
    // Device, application and error names reach tooltips: shown as written, never as markup.
    KR::installPlainToolTips(&application);
    QApplication::setApplicationName(QStringLiteral("kestrovane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrovane"));
    QApplication::setDesktopFileName(QStringLiteral("kestrovane"));
    QApplication::setQuitOnLastWindowClosed(false);

    // SIGTERM and SIGINT end the event loop, so the shell shuts the model down cleanly; when the
    // main thread is stuck, the watchdog releases held keys, runs the last actions and ends.
    TerminationWatchdog watchdog;
    QSocketNotifier signalNotifier(watchdog.signalDescriptor(), QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &application, [] { QApplication::quit(); });

    platform::QtScheduler scheduler;
    // The lock and socket live in a folder only this user can enter.
    std::optional<SingleInstance> instance;
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeFolder.isEmpty()) {
        if (std::optional<std::string> problem = SingleInstance::folderProblem(runtimeFolder)) {
            logLine("XDG_RUNTIME_DIR is not used for the single-instance lock: " + *problem);
        }
    }
    const auto instanceFolder = SingleInstance::privateFolder(runtimeFolder, QDir::tempPath());
    if (instanceFolder) {
        instance.emplace(*instanceFolder, QStringLiteral("kestrovane"), scheduler);
        switch (instance->start(2.0, activationToken)) {
        case SingleInstance::Role::secondary: return 0;
        case SingleInstance::Role::failed:
            logLine("could not tell whether Kestrovane already runs (" + instance->problem() + "); starting anyway");
            break;
        case SingleInstance::Role::primary: break;
        }
    } else {
        logLine("no private folder for the single-instance lock (" + instanceFolder.error() + "); starting anyway");
    }
    // The installed icon from the desktop's theme, else the one built in, set once a window has
    // drawn its first frame (the window manager takes a new icon whenever it comes): drawing the
    // built-in one at every size the window offers, and finding a theme's icon (which reads the
    // index of every theme), each held the first frame back. The built-in one (the one
    // installed, unless a theme has its own) serves until the theme's is found.
    KR::afterFirstFrame(&application, [] {
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/kestrovane.svg")));
        QTimer::singleShot(0, qApp, [] {
            const QIcon themed = QIcon::fromTheme(QStringLiteral("kestrovane"));
            if (!themed.isNull()) QApplication::setWindowIcon(themed);
        });
    });

    platform::LinuxEnvironment environment;
    const fs::path configurationFolder =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()) / "kestrovane";
    platform::QtSettingsDefaults defaults(QString::fromStdString((configurationFolder / "kestrovane.conf").string()));
    AppLocalization::setEnvironment({[&defaults] { return defaults.stringValue(AppLocalization::preferenceKey); },
                                     AppLocalization::posixPreferredLanguages});

    platform::SystemClock clock;
    platform::XdgAutostartLoginItem loginItem(platform::XdgAutostartLoginItem::entryFile(environment, "kestrovane"),
                                              QCoreApplication::applicationFilePath().toStdString());
    platform::UnavailableUpdaterFramework updaterFramework;
    const fs::path programFolder = QCoreApplication::applicationDirPath().toStdString();
    platform::ModuleHttpClient httpClient({(programFolder / "kestrovane-http.so").string(),
                                           (programFolder / KR_HTTP_MODULE_FROM_BINDIR).lexically_normal().string()});

    platform::UinputEventPoster eventPoster(std::make_unique<platform::KernelUinputDevices>(),
                                            std::make_unique<platform::QtUinputDesktop>());
    // First of the last actions: no key or button stays down on the desktop.
    const auto releaseHeldInput = watchdog.addLastAction([&eventPoster] { eventPoster.releaseHeldInput(); });
    platform::WorkspaceResources resources;
    if (fs::path help = dataFile("help/permissions.html"); !help.empty()) {
        resources.permissionHelpPage = QUrl::fromLocalFile(QString::fromStdString(help.string()));
    }
    resources.kwinScript = dataFile("kwin/kestrovane-focus.js");
    std::unique_ptr<platform::Workspace> workspace = platform::makeWorkspace(environment, resources);
    std::unique_ptr<platform::InputSources> inputSources = platform::desktopInputSources();
    platform::QtKeyEventSource keySource;
    platform::LogindSleepNotifier sleepNotifier;
    platform::EvdevPermissionProbe permissionProbe(RemoteService::deviceMatching(), clock);
    platform::PulseAudioSystem audioSystem(scheduler);
    // Read off the GUI thread: GNOME's shortcuts come from running `gsettings`.
    platform::CachedSystemShortcuts systemShortcuts(std::make_unique<platform::GnomeSystemShortcuts>(), clock);
    platform::BundleFolderLocator voiceAppLocator(environment);
    platform::PulseInputDevices inputDevices(scheduler);
    platform::PortalMotionPreference motionPreference;
    platform::PlistFileDefaults foreignDefaults(environment);
    BackgroundVoiceMicrophoneReader microphoneReader(scheduler, environment, inputDevices, foreignDefaults,
                                                     VoiceMicrophone::CodexHashing::configured());
    // An XEmbed tray lives on the X display the program's windows are on.
    std::optional<std::string> trayDisplay;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && qEnvironmentVariableIsSet("DISPLAY")) {
        trayDisplay = qEnvironmentVariable("DISPLAY").toStdString();
    }
    platform::DesktopTrayHosts trayHosts(trayDisplay, QDBusConnection::sessionBus());
    const fs::path reportProgram =
        locateBluetoothReportProgram().value_or(fs::path(std::string(bluetoothReportProgramName)));
    // The status poll asks BlueZ over the bus itself: a process per poll was most of the idle CPU.
    BlueZBusReports blueZReports;

    // A forced end still writes the last edit: the configuration writer works apart from the
    // stuck main thread.
    TerminationWatchdog::LastAction flushSaves;
    AppDelegate delegate({
        .configurationFolder = configurationFolder,
        .defaults = defaults,
        .loginItem = loginItem,
        .scheduler = scheduler,
        .updaterFramework = updaterFramework,
        .httpClient = httpClient,
        .makeModel =
            [&](const fs::path &configurationURL, BuildInfo buildInfo) {
                auto model = std::make_shared<AppModel>(AppModel::Parameters{
                    .configurationURL = configurationURL,
                    .buildInfo = std::move(buildInfo),
                    .clock = clock,
                    .scheduler = scheduler,
                    .hidManagerFactory = [] { return std::make_unique<platform::UdevHidManager>(); },
                    .eventPoster = eventPoster,
                    .workspace = *workspace,
                    .inputSources = *inputSources,
                    .keySource = keySource,
                    .sleepNotifier = sleepNotifier,
                    .permissionProbe = permissionProbe,
                    .audioSystem = audioSystem,
                    .systemShortcuts = systemShortcuts,
                    .voiceAppLocator = voiceAppLocator,
                    .environment = environment,
                    .bluetoothReport = bluetoothReportCommand(reportProgram),
                    .bluetoothPowerReport = bluetoothPowerReportCommand(reportProgram),
                    .bluetoothRunner = blueZReports.runnerFactory(),
                    .migrationDefaults = &defaults,
                    .log = logLine,
                    .ownBundleID = "kestrovane",
                });
                flushSaves = watchdog.addLastAction([weak = std::weak_ptr<AppModel>(model)] {
                    if (const auto alive = weak.lock()) {
                        alive->flushPendingWrites();
                    }
                });
                return model;
            },
        .makeTrayIcon = makeSystemTrayIcon,
        .trayHosts = &trayHosts,
        .preferredLanguages = AppLocalization::posixPreferredLanguages,
        .log = logLine,
        .makePermissionsView = &PermissionsSheet::make,
        .readVoiceMicrophones = microphoneReader.function(),
        .motionPreference = &motionPreference,
    });
    if (instance) {
        instance->onReopen = [&delegate](const ActivationToken &token) {
            showWithActivationToken(token, delegate.settingsWindow(), [&delegate] { delegate.applicationShouldHandleReopen(); });
        };
    }
    delegate.applicationDidFinishLaunching();
    const int code = QApplication::exec();
    watchdog.eventLoopEnded();
    delegate.applicationWillTerminate();
    return code;   // the watchdog, destroyed last, guards the teardown as well
}
