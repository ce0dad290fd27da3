/*
 * Turns address strings into something the desktop can open. Addresses outside the program's own
 * settings scheme go to the desktop unchanged; within it, the Bluetooth page starts a settings
 * program, and the privacy pages become a help page with an anchor. openDesktopURL and
 * desktopHelpFile share privacyHelpPage for that last step, so what is opened and what is named as
 * a file agree.
 */
#include "platform/linux/workspace/DesktopUrls.h"

#include <algorithm>
#include <cstdlib>

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "core/LocalizedMessage.h"

namespace kestrovane::platform {

namespace {

// An unset variable reads the same as an empty one. The view points into the environment, so it
// must not be kept across a change of that variable.
std::string_view envOrEmpty(const char *name) {
    const char *value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view(value);
}

struct DesktopSettings {
    std::string_view desktop;
    LaunchCommand command;
};

// The order matters: the second pass of bluetoothSettingsCommand takes the first installed program
// from the top.
const std::vector<DesktopSettings> &bluetoothPrograms() {
    static const std::vector<DesktopSettings> programs = {
        {"GNOME", {"gnome-control-center", {"bluetooth"}}},
        {"KDE", {"systemsettings", {"kcm_bluetooth"}}},
        {"X-Cinnamon", {"blueberry", {}}},
        {"XFCE", {"blueman-manager", {}}},
    };
    return programs;
}

} // namespace

std::optional<LaunchCommand> bluetoothSettingsCommand(std::string_view currentDesktop,
                                                      const std::function<bool(const std::string &)> &isInstalled) {
    // The running desktop's own program comes first. With "ubuntu:GNOME" and only blueman-manager
    // installed, this pass matches GNOME but finds no program, and the second pass returns
    // blueman-manager.
    for (const DesktopSettings &entry : bluetoothPrograms()) {
        if (containsToken(currentDesktop, entry.desktop) && isInstalled(entry.command.program)) return entry.command;
    }
    for (const DesktopSettings &entry : bluetoothPrograms()) {
        if (isInstalled(entry.command.program)) return entry.command;
    }
    return std::nullopt;
}


bool containsToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const size_t colon = list.find(':');
        // For "ubuntu:GNOME" the first round compares "ubuntu" and drops seven characters; the
        // second finds no colon, so the substring is all of "GNOME". Comparison is by whole entry
        // and exact case.
        if (list.substr(0, colon) == token) return true;
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return false;
}

const std::vector<PrivacyHelpTopic> &privacyHelpTopics() {
    static const std::vector<PrivacyHelpTopic> topics = {
        {"privacy-accessibility", "accessibility"},
        {"privacy-input-monitoring", "input-monitoring"},
    };
    return topics;
}

QUrl localizedHelpPage(const QUrl &page, std::string_view language) {
    if (!page.isLocalFile() || language.empty()) return page;
    const QFileInfo file(page.toLocalFile());
    // Only the last suffix is split off: help.html with "zh-Hans" becomes help.zh-Hans.html.
    const QString name = file.completeBaseName() + QLatin1Char('.') +
                         QString::fromUtf8(language.data(), static_cast<qsizetype>(language.size())) +
                         QLatin1Char('.') + file.suffix();
    const QFileInfo translated(file.dir(), name);
    if (!translated.isFile()) return page;
    // Built from the path alone, so a fragment on `page` is lost; callers set theirs afterwards.
    return QUrl::fromLocalFile(translated.filePath());
}

namespace {

// The help page, in the active display language and at the topic's anchor, that a privacy page
// address stands for; none for other addresses or when the page is a local file that is missing.
std::optional<QUrl> privacyHelpPage(const QUrl &address, const QUrl &permissionHelpPage) {
    // For kestrovane-settings:privacy-accessibility the path is "privacy-accessibility". The
    // scheme is not looked at here, so callers check it first.
    const std::string page = address.path().toStdString();
    const auto &topics = privacyHelpTopics();
    const auto topic = std::ranges::find(topics, page, &PrivacyHelpTopic::page);
    if (topic == topics.end()) return std::nullopt;
    if (permissionHelpPage.isEmpty()) return std::nullopt;
    if (permissionHelpPage.isLocalFile() && !QFileInfo::exists(permissionHelpPage.toLocalFile())) return std::nullopt;
    const AppLanguage language = AppLocalization::currentLanguage();
    // English passes an empty language, which selects the page itself without looking for a
    // translated file.
    QUrl help = localizedHelpPage(permissionHelpPage,
                                  language == AppLanguage::english ? std::string_view() : AppLanguages::rawValue(language));
    // Set last, because localizedHelpPage may return a new address.
    help.setFragment(QString::fromUtf8(topic->anchor.data(), static_cast<qsizetype>(topic->anchor.size())));
    return help;
}

} // namespace

bool openDesktopURL(const std::string &url, const QUrl &permissionHelpPage) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    // Strict parsing rejects malformed text instead of repairing it, and an address without a
    // scheme is refused.
    if (!address.isValid() || address.isRelative()) return false;
    if (address.scheme() != QLatin1String("kestrovane-settings")) return QDesktopServices::openUrl(address);

    const std::string page = address.path().toStdString();
    if (page == "bluetooth") {
        // A program counts as installed when it is found as an executable on the search path.
        const auto command = bluetoothSettingsCommand(envOrEmpty("XDG_CURRENT_DESKTOP"), [](const std::string &program) {
            return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
        });
        if (!command) return false;
        QStringList arguments;
        for (const std::string &argument : command->arguments) arguments << QString::fromStdString(argument);
        // True means only that the program started; it runs on independently of this process.
        return QProcess::startDetached(QString::fromStdString(command->program), arguments);
    }
    const std::optional<QUrl> help = privacyHelpPage(address, permissionHelpPage);
    return help && QDesktopServices::openUrl(*help);
}

std::optional<std::string> desktopHelpFile(const std::string &url, const QUrl &permissionHelpPage) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("kestrovane-settings")) return std::nullopt;
    const std::optional<QUrl> help = privacyHelpPage(address, permissionHelpPage);
    // A help page on the web can be opened but has no file to name.
    if (!help || !help->isLocalFile()) return std::nullopt;
    return help->toLocalFile().toStdString();
}

} // namespace kestrovane::platform
