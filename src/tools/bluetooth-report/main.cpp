// kestrovane-bluetooth-report: prints the Bluetooth report that Kestrovane's status service reads,
// from BlueZ over the system bus. With --power it prints the accessories' battery lines from
// UPower instead (nothing when UPower is not there).
//
// Exit status: 0 report printed; 2 the system bus or BlueZ can't be reached; 3 BlueZ has no
// adapter; 64 bad arguments.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QList>
#include <QVariant>

#include "tools/bluetooth-report/BlueZBus.h"

namespace {

namespace report = kestrovane::bluetooth_report;

constexpr int callTimeoutMilliseconds = 2000;   // well inside the service's 8 s

QDBusMessage call(QDBusConnection &bus, const char *service, const QString &path, const char *interface,
                  const char *method, const QVariantList &arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, callTimeoutMilliseconds);
}

void print(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Exit statuses the status service tells apart (BluetoothError::forExitStatus): no Bluetooth
// service to ask, and a service without an adapter.
constexpr int noServiceStatus = 2;
constexpr int noAdapterStatus = 3;

int bluetoothReport(QDBusConnection &bus) {
    QDBusMessage reply = call(bus, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "kestrovane-bluetooth-report: BlueZ is not available: %s\n",
                     qPrintable(reply.errorMessage()));
        return noServiceStatus;
    }
    std::optional<report::ObjectTree> objects = report::managedObjects(reply);
    if (!objects) {
        std::fprintf(stderr, "kestrovane-bluetooth-report: unexpected reply from BlueZ (%s)\n",
                     qPrintable(reply.signature()));
        return noServiceStatus;
    }
    auto text = report::buildReport(*objects);
    if (!text) {
        std::fprintf(stderr, "kestrovane-bluetooth-report: BlueZ has no Bluetooth adapter\n");
        return noAdapterStatus;
    }
    print(*text);
    return 0;
}

int powerReport(QDBusConnection &bus) {
    const char *service = "org.freedesktop.UPower";
    QDBusMessage reply = call(bus, service, "/org/freedesktop/UPower", service, "EnumerateDevices");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("ao")) return 0;
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    report::ObjectTree tree;
    for (const auto &path : paths) {
        QDBusMessage properties = call(bus, service, path.path(), "org.freedesktop.DBus.Properties", "GetAll",
                                       {QStringLiteral("org.freedesktop.UPower.Device")});
        if (properties.type() != QDBusMessage::ReplyMessage || properties.signature() != QLatin1String("a{sv}")) {
            continue;
        }
        tree[path.path().toStdString()]["org.freedesktop.UPower.Device"] =
            report::plainProperties(qdbus_cast<QVariantMap>(properties.arguments().at(0)));
    }
    print(report::buildPowerReport(tree));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const bool power = argc == 2 && std::strcmp(argv[1], "--power") == 0;
    if (argc > 2 || (argc == 2 && !power)) {
        std::fprintf(stderr, "usage: kestrovane-bluetooth-report [--power]\n");
        return 64;
    }
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (power) return 0;
        std::fprintf(stderr, "kestrovane-bluetooth-report: no system bus: %s\n", qPrintable(bus.lastError().message()));
        return noServiceStatus;
    }
    return power ? powerReport(bus) : bluetoothReport(bus);
}
