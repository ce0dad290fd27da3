/*
 * Each query is one run object made by the factory. A run asks the shared connection holder for a
 * usable bus, sends its D-Bus calls and turns the replies into report text. The Bluetooth report
 * needs one call; the power report first lists the devices, then asks for each one's properties.
 * Results, errors and an early end all pass through `finish`, which hands over the completion once
 * and makes later replies harmless. A run that is destroyed first drops its calls and its
 * completion is not called.
 */
#include "app/shell/BlueZBusReports.h"

#include <algorithm>
#include <cmath>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "tools/bluetooth-report/BlueZBus.h"

namespace kestrovane {

namespace report = bluetooth_report;

namespace {

// A longer device list is cut: with 300 paths, 256 are asked and the other 44 do not appear in the
// report.
constexpr int maxPowerDevices = 256;

// The D-Bus errors that mean the peer did not answer in time, as the report program's time-out.
bool isTimeout(const QDBusMessage &reply) {
    // Other errors, such as an unknown service name, are not time-outs; `receiveObjects` reports
    // those as an unavailable service.
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Timeout");
}

} // namespace

// Held by shared pointer in the factory and in each run, so a private connection stays open until
// the last of them is gone.
struct BlueZBusReports::Connection {
    QString address;
    QString name;   // of our own connection, once the shared one could not be used
    int generation = 0;

    // The connection for the next query: the program's system bus while connected, else ours,
    // made again when the bus went away.
    QDBusConnection bus() {
        // The program's shared bus can only stand in for the system bus, so a given address skips
        // it. If the shared bus is connected again later it is preferred once more, while our own
        // stays open until the destructor.
        if (address.isEmpty()) {
            QDBusConnection shared = QDBusConnection::systemBus();
            if (shared.isConnected()) return shared;
        }
        if (!name.isEmpty()) {
            QDBusConnection own(name);
            if (own.isConnected()) return own;
            // Qt keeps a named connection registered until it is disconnected by name. The counter
            // then gives the next one a fresh name, "kestrovane-bluez-1" followed by
            // "kestrovane-bluez-2". The new connection may still have failed, so the caller has to
            // test `isConnected`.
            QDBusConnection::disconnectFromBus(name);
        }
        name = QStringLiteral("kestrovane-bluez-%1").arg(++generation);
        return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                                 : QDBusConnection::connectToBus(address, name);
    }

    // Only our own connection has its name stored here, so the program's shared one is never
    // closed.
    ~Connection() {
        if (!name.isEmpty()) QDBusConnection::disconnectFromBus(name);
    }
};

namespace {

// One query: its calls in flight, and the completion, called once.
class BusReportRun final : public BluetoothRunner, public std::enable_shared_from_this<BusReportRun> {
public:
    // Seconds become whole milliseconds, rounded up and kept within 1 and 600000: 2.5 gives 2500,
    // 0 gives 1 and 1000 gives 600000. The limit holds for each call, so a power run with its two
    // rounds can take about twice as long.
    BusReportRun(std::shared_ptr<BlueZBusReports::Connection> connection, bool power, double timeout)
        : connection_(std::move(connection)),
          power_(power),
          timeoutMilliseconds_(static_cast<int>(std::clamp(std::ceil(timeout * 1000), 1.0, 600'000.0))) {}
    ~BusReportRun() override { dropCalls(); }

    // The run must already be owned by a shared pointer, because `call` drops replies when its
    // weak pointer is empty. The completion is stored first, since `finish` does nothing without
    // one. With no bus it is called before `start` returns.
    void start(std::function<void(BluetoothOutput)> completion) override {
        completion_ = std::move(completion);
        QDBusConnection bus = connection_->bus();
        if (!bus.isConnected()) {
            // As the report program: no bus is no service, and no power lines to add.
            finish(power_ ? BluetoothOutput("") : std::unexpected(BluetoothError(BluetoothError::serviceUnavailable)));
            return;
        }
        if (power_) {
            const QString upower = QStringLiteral("org.freedesktop.UPower");
            // The handler keeps this bus, so the property calls go over the same connection as the
            // listing.
            call(bus, QDBusMessage::createMethodCall(upower, QStringLiteral("/org/freedesktop/UPower"), upower,
                                                     QStringLiteral("EnumerateDevices")),
                 [this, bus](const QDBusMessage &reply) { receiveDevices(bus, reply); });
        } else {
            // BlueZ returns its whole object tree in one reply, so this report needs no second
            // round.
            call(bus, QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                                     QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                     QStringLiteral("GetManagedObjects")),
                 [this](const QDBusMessage &reply) { receiveObjects(reply); });
        }
    }

    // After the run has finished this does nothing, as the completion is already gone.
    void end(BluetoothError error) override { finish(std::unexpected(error)); }

private:
    // Sends `message` and hands its reply (or error) to `next`, unless the run has ended by then.
    template <typename Next>
    void call(QDBusConnection &bus, const QDBusMessage &message, Next next) {
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMilliseconds_));
        // The list doubles as the count of replies still awaited, which the power report uses to
        // know when it is complete.
        watchers_.push_back(watcher);
        std::weak_ptr<BusReportRun> weak = weak_from_this();
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [weak, watcher, next = std::move(next)](QDBusPendingCallWatcher *) {
                             // The watcher is still emitting its signal here, so it may only be
                             // deleted once control is back in the event loop.
                             watcher->deleteLater();
                             // The strong reference keeps the run alive through `next`, even if
                             // the completion releases the last other owner. That is why the
                             // handlers can capture a plain `this`.
                             auto self = weak.lock();
                             if (!self) return;
                             // Removed before `next` runs, so that an empty list there means this
                             // was the last reply.
                             std::erase(self->watchers_, watcher);
                             if (self->completion_) next(watcher->reply());
                         });
    }

    void receiveObjects(const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ErrorMessage && isTimeout(reply)) {
            finish(std::unexpected(BluetoothError(BluetoothError::timedOut)));
            return;
        }
        // Without a usable object tree the service counts as unavailable; a tree from which no
        // report can be built means there is no adapter.
        std::optional<report::ObjectTree> objects = report::managedObjects(reply);
        if (!objects) {
            finish(std::unexpected(BluetoothError(BluetoothError::serviceUnavailable)));
            return;
        }
        std::optional<std::string> text = report::buildReport(*objects);
        finish(text ? BluetoothOutput(std::move(*text)) : std::unexpected(BluetoothError(BluetoothError::noAdapter)));
    }

    void receiveDevices(QDBusConnection bus, const QDBusMessage &reply) {
        // A time-out or any other error also ends as empty text, not as a failure. Checking the
        // signature first guarantees that argument 0 exists and is a list of paths.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("ao")) {
            finish(BluetoothOutput(""));   // no UPower: nothing to add
            return;
        }
        const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
        const QString upowerDevice = QStringLiteral("org.freedesktop.UPower.Device");
        for (const QDBusObjectPath &path : paths.mid(0, maxPowerDevices)) {
            QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.UPower"), path.path(),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("GetAll"));
            get.setArguments({upowerDevice});
            const std::string key = path.path().toStdString();
            // Replies may come in any order, and one that failed or has another type only leaves
            // its device out. With three devices of which one fails, the third reply empties the
            // list and the report is built from two entries.
            call(bus, get, [this, key, upowerDevice](const QDBusMessage &properties) {
                if (properties.type() == QDBusMessage::ReplyMessage &&
                    properties.signature() == QLatin1String("a{sv}")) {
                    powerTree_[key][upowerDevice.toStdString()] =
                        report::plainProperties(qdbus_cast<QVariantMap>(properties.arguments().at(0)));
                }
                if (watchers_.empty()) finish(BluetoothOutput(report::buildPowerReport(powerTree_)));
            });
        }
        // Handlers run from the event loop, never inside the loop above, so the list is empty here
        // only when there were no devices. No handler would then come to finish the run.
        if (watchers_.empty()) finish(BluetoothOutput(report::buildPowerReport(powerTree_)));
    }

    void finish(BluetoothOutput output) {
        if (!completion_) return;
        dropCalls();
        // Moved out before the call, so a completion that ends this run again finds nothing left
        // to call.
        auto completion = std::exchange(completion_, nullptr);
        completion(std::move(output));
    }

    // The peer still handles the calls already sent; only their answers are ignored. The list is
    // emptied first, so no deleted watcher stays in it.
    void dropCalls() {
        for (QDBusPendingCallWatcher *watcher : std::exchange(watchers_, {})) watcher->deleteLater();
    }

    std::shared_ptr<BlueZBusReports::Connection> connection_;
    const bool power_;
    const int timeoutMilliseconds_;
    std::function<void(BluetoothOutput)> completion_;
    std::vector<QDBusPendingCallWatcher *> watchers_;
    report::ObjectTree powerTree_;
};

} // namespace

// Nothing is connected yet; the first query opens or picks the bus.
BlueZBusReports::BlueZBusReports(QString address) : connection_(std::make_shared<Connection>()) {
    connection_->address = std::move(address);
}

BlueZBusReports::~BlueZBusReports() = default;

BluetoothService::RunnerFactory BlueZBusReports::runnerFactory() {
    // Captures the connection holder and not `this`, so the factory and its runs may outlive this
    // object.
    return [connection = connection_](const BluetoothCommand &command, double timeout) -> std::shared_ptr<BluetoothRunner> {
        const bool power = std::ranges::find(command.arguments, "--power") != command.arguments.end();
        return std::make_shared<BusReportRun>(connection, power, timeout);
    };
}

} // namespace kestrovane
