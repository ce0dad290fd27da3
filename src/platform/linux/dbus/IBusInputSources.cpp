/*
 * Finds the IBus daemon's private bus and follows its global engine. ibusSessionAddress takes the
 * address from the environment or from the file the daemon keeps per machine and display, and the
 * caller connects with it. Given that connection, IBusInputSources subscribes to engine changes
 * and asks once for the current engine; both routes meet in received, which stores the name and
 * notifies observers when it differs.
 */
#include "platform/linux/dbus/IBusInputSources.h"

#include <cstdlib>
#include <vector>

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include "platform/FileContents.h"

namespace kestrovane::platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.IBus");
const QString kPath = QStringLiteral("/org/freedesktop/IBus");
const QString kInterface = QStringLiteral("org.freedesktop.IBus");

// An unset variable and an empty one look the same to callers. The view points into the
// environment, so it must be copied before the environment changes.
std::string_view env(const char *name) {
    const char *value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view(value);
}

// Empty unless a regular file: the address file is the input method's, and a FIFO in its place
// would block the read.
std::string readFile(const std::string &path) {
    return readFileContents(path).value_or(std::string());
}

// Cuts only the end of the text, where files leave a line break; leading spaces stay.
std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

// The engine's name in an IBusEngineDesc: a serialised object (type name, attachments, name, ...).
std::optional<std::string> engineName(const QVariant &value) {
    // The value may be wrapped in a D-Bus variant; one such layer is taken off to reach the
    // serialised structure. Anything that is not a structure gives no name.
    QVariant inner = value;
    if (inner.canConvert<QDBusVariant>()) inner = inner.value<QDBusVariant>().variant();
    if (!inner.canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = inner.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType) return std::nullopt;
    QString typeName;
    QString name;
    argument.beginStructure();
    argument >> typeName;
    // The fields can only be read in order, so the attachments must be consumed entry by entry,
    // though their contents are discarded, before the reader stands at the name.
    if (argument.currentType() == QDBusArgument::MapType) {
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            QString key;
            QDBusVariant attachment;
            argument >> key >> attachment;
            argument.endMapEntry();
        }
        argument.endMap();
    }
    if (!argument.atEnd() && argument.currentType() == QDBusArgument::BasicType) argument >> name;
    argument.endStructure();   // releases the nested reader; the remaining fields are not needed
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

} // namespace

// Builds the path <config>/ibus/bus/<machine>-<host>-<number>. Display ":0.0" gives "unix" and
// "0", "localhost:10.0" gives "localhost" and "10"; without an X display, "wayland-0" gives "unix"
// and "wayland-0". A non-empty display takes precedence, and one without a colon gives no path,
// even if a Wayland display is set.
std::optional<std::string> ibusAddressFile(std::string_view configHome, std::string_view machineID,
                                           std::string_view display, std::string_view waylandDisplay) {
    if (configHome.empty() || machineID.empty()) return std::nullopt;
    std::string host = "unix";
    std::string number;
    if (!display.empty()) {
        const size_t colon = display.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        if (colon > 0) host = std::string(display.substr(0, colon));
        std::string_view rest = display.substr(colon + 1);
        // Drops the screen number after the dot. Without a dot, find returns npos and substr keeps
        // the whole rest.
        number = std::string(rest.substr(0, rest.find('.')));
    } else {
        number = std::string(waylandDisplay);
    }
    // Both parts come from environment variables and go into a file name: a slash would lead to
    // another directory, and an empty number means that no display is known.
    if (number.empty() || number.find('/') != std::string::npos || host.find('/') != std::string::npos) {
        return std::nullopt;
    }
    return std::string(configHome) + "/ibus/bus/" + std::string(machineID) + "-" + host + "-" + number;
}

// Returns the first non-empty value of a line that starts with the key, so comment lines and other
// variables are passed over. Only the key is cut off: equals signs within the address stay part of
// it.
std::optional<std::string> ibusAddressFromFile(std::string_view contents) {
    static constexpr std::string_view key = "IBUS_ADDRESS=";
    while (!contents.empty()) {
        const size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        if (line.starts_with(key)) {
            std::string address = trimmed(line.substr(key.size()));
            if (!address.empty()) return address;
        }
        // The last line may lack its line break; it has been examined by now, and going on would
        // add one to npos.
        if (end == std::string_view::npos) break;
        contents.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The environment variable wins, without a look at any file. Otherwise the configuration directory
// falls back to .config under HOME, and the machine id to the D-Bus copy. A file that cannot be
// read counts as empty, which ends in no address.
std::optional<std::string> ibusSessionAddress() {
    if (!env("IBUS_ADDRESS").empty()) return std::string(env("IBUS_ADDRESS"));
    std::string configHome(env("XDG_CONFIG_HOME"));
    if (configHome.empty() && !env("HOME").empty()) configHome = std::string(env("HOME")) + "/.config";
    std::string machineID = trimmed(readFile("/etc/machine-id"));
    if (machineID.empty()) machineID = trimmed(readFile("/var/lib/dbus/machine-id"));
    const auto file = ibusAddressFile(configHome, machineID, env("DISPLAY"), env("WAYLAND_DISPLAY"));
    if (!file) return std::nullopt;
    return ibusAddressFromFile(readFile(*file));
}

IBusInputSources::IBusInputSources(QDBusConnection bus, QObject *parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // Subscribed before the current engine is asked for, so that a switch between the two steps is
    // not missed.
    listening_ = bus_.connect(kService, kPath, kInterface, QStringLiteral("GlobalEngineChanged"), this,
                              SLOT(globalEngineChanged(QString)));
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("GlobalEngine");
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        // A switch announced meanwhile is newer than this answer.
        if (changedSinceAsked_) return;
        const QDBusMessage reply = done->reply();
        // A failed request leaves the current engine untouched, while a valid reply without a
        // readable name sets it to none.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        received(engineName(reply.arguments().first()));
    });
}

IBusInputSources::~IBusInputSources() {
    // Only a subscription that was made is taken back; on a bus that was not connected, listening_
    // was not set by the constructor.
    if (listening_) {
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("GlobalEngineChanged"), this,
                        SLOT(globalEngineChanged(QString)));
    }
}

std::unique_ptr<InputSources::Subscription> IBusInputSources::observeChanges(std::function<void()> handler) {
    return observe(observers_, std::move(handler));
}

void IBusInputSources::globalEngineChanged(const QString &engine) {
    // Set even if the engine turns out to be the same: any announcement makes the answer to the
    // constructor's request out of date.
    changedSinceAsked_ = true;
    received(engine.isEmpty() ? std::nullopt : std::optional<std::string>(engine.toStdString()));
}

// The initial answer and later announcements may repeat the known engine; only a differing one is
// stored, and then announced, so handlers read the new value.
void IBusInputSources::received(std::optional<std::string> engine) {
    if (engine == current_) return;
    current_ = std::move(engine);
    observers_.notify();
}

} // namespace kestrovane::platform
