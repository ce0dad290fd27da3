#include "platform/linux/dbus/FcitxInputSources.h"

#include "platform/linux/dbus/IBusInputSources.h"

#include <algorithm>
#include <vector>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kestrovane::platform {

namespace {
const QString kService = QStringLiteral("org.fcitx.Fcitx5");
const QString kPath = QStringLiteral("/controller");
const QString kInterface = QStringLiteral("org.fcitx.Fcitx.Controller1");
constexpr int kMinimumTimeoutMs = 250;

QDBusMessage currentInputMethodCall() {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CurrentInputMethod"));
}

std::optional<std::string> inputMethodOf(const QDBusMessage &reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QString name = reply.arguments().first().toString();
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

} // namespace

FcitxInputSources::FcitxInputSources(QDBusConnection bus, double pollInterval, QObject *parent)
    : QObject(parent), bus_(std::move(bus)) {
    timer_.setInterval(static_cast<int>(pollInterval * 1000));
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    // Never block the main thread on the daemon: the first answer arrives like any switch.
    if (bus_.isConnected()) poll();
}

std::unique_ptr<InputSources::Subscription> FcitxInputSources::observeChanges(std::function<void()> handler) {
    auto handle = observe(observers_, std::move(handler), [this, alive = std::weak_ptr<char>(alive_)] {
        // The handle may outlive this object: it only touches the timer while we exist.
        if (!alive.expired()) updateTimer();
    });
    updateTimer();
    return handle;
}

void FcitxInputSources::updateTimer() {
    if (observers_.empty() || !bus_.isConnected()) timer_.stop();
    else if (!timer_.isActive()) timer_.start();
}

void FcitxInputSources::poll() {
    if (pending_) return;
    pending_ = true;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(currentInputMethodCall(), std::max(timer_.interval(), kMinimumTimeoutMs)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        pending_ = false;
        received(inputMethodOf(done->reply()));
    });
}

void FcitxInputSources::received(std::optional<std::string> inputMethod) {
    if (inputMethod == current_) return;
    current_ = std::move(inputMethod);
    observers_.notify();
}

namespace {
class NoInputSources final : public InputSources {
public:
    std::optional<std::string> currentInputMethod() const override { return std::nullopt; }
    std::unique_ptr<Subscription> observeChanges(std::function<void()>) override {
        return std::make_unique<Subscription>();
    }
};
} // namespace

std::unique_ptr<InputSources> desktopInputSources() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected() && session.interface() != nullptr &&
        session.interface()->isServiceRegistered(kService).value()) {
        return std::make_unique<FcitxInputSources>(session);
    }
    if (const auto address = ibusSessionAddress()) {
        QDBusConnection ibus = QDBusConnection::connectToBus(QString::fromStdString(*address), QStringLiteral("kr-ibus"));
        if (ibus.isConnected()) return std::make_unique<IBusInputSources>(ibus);
        QDBusConnection::disconnectFromBus(QStringLiteral("kr-ibus"));
    }
    return std::make_unique<NoInputSources>();
}

} // namespace kestrovane::platform
