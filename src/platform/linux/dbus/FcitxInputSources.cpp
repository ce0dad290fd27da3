/*
 * Reports the desktop's current input method over D-Bus without waiting for a reply on the calling
 * thread. desktopInputSources hands out a chooser that asks the session bus for fcitx5 and adopts
 * a polling source if it is there, or else looks up the IBus address and connects on a separate
 * thread. The polling source asks the controller on a timer, and a differing answer travels
 * through its observer list to the chooser's own. Replies, timer ticks and the thread's end arrive
 * as Qt signals, so the owning thread needs a running event loop.
 */
#include "platform/linux/dbus/FcitxInputSources.h"

#include "platform/linux/dbus/IBusInputSources.h"

#include <algorithm>
#include <vector>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThread>

namespace kestrovane::platform {

namespace {
const QString kService = QStringLiteral("org.fcitx.Fcitx5");
const QString kPath = QStringLiteral("/controller");
const QString kInterface = QStringLiteral("org.fcitx.Fcitx.Controller1");
constexpr int kMinimumTimeoutMs = 250;

QDBusMessage currentInputMethodCall() {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CurrentInputMethod"));
}

// An error reply, a timeout, a reply without arguments and an empty name all come out as no input
// method, so losing the daemon looks to observers like a switch to none.
std::optional<std::string> inputMethodOf(const QDBusMessage &reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QString name = reply.arguments().first().toString();
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

} // namespace

FcitxInputSources::FcitxInputSources(QDBusConnection bus, double pollInterval, QObject *parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Seconds become whole milliseconds, the fraction cut off: 1.0 gives 1000. The timer is only
    // configured here; updateTimer starts it once there is an observer.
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
    // The first observer starts the polling here; the callback above makes the same check again,
    // so the timer stops once the list is empty.
    updateTimer();
    return handle;
}

// Can be called at any time: an active timer is left running, because starting it again would
// reset its interval and put off the next poll.
void FcitxInputSources::updateTimer() {
    if (observers_.empty() || !bus_.isConnected()) timer_.stop();
    else if (!timer_.isActive()) timer_.start();
}

void FcitxInputSources::poll() {
    // One question at a time: a tick that comes while an answer is outstanding is dropped, so a
    // slow daemon does not pile up calls and answers cannot overtake each other.
    if (pending_) return;
    pending_ = true;
    // The timeout follows the interval but is at least 250 ms: an interval of 1000 waits 1000, one
    // of 100 waits 250. A timeout also finishes the watcher, which clears pending_ and lets
    // polling go on.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(currentInputMethodCall(), std::max(timer_.interval(), kMinimumTimeoutMs)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        pending_ = false;
        received(inputMethodOf(done->reply()));
    });
}

// Polling brings the same name again and again; only a differing value is stored and announced. It
// is stored before notifying, so a handler that reads the current input method sees the new one.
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

namespace {

// The session's framework, chosen without waiting on a bus: whether fcitx5 is on the session bus
// is asked without waiting, and the IBus daemon's bus is connected to on a thread. Until one is
// chosen there is no input method; then the chosen one's changes are passed on.
class ChosenInputSources final : public QObject, public InputSources {
public:
    explicit ChosenInputSources(QDBusConnection session) {
        // Without a session bus there is nobody to ask about fcitx5, but the IBus daemon has a bus
        // of its own and may still be found.
        if (!session.isConnected()) {
            tryIBus();
            return;
        }
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << kService;
        // An error or no answer within 5000 ms counts as no fcitx5 and leads to IBus. The watcher
        // is a child of this object and the connection has it as context, so nothing runs after
        // destruction.
        auto *watcher = new QDBusPendingCallWatcher(session.asyncCall(ask, 5000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, session](QDBusPendingCallWatcher *done) {
            done->deleteLater();
            const QDBusMessage reply = done->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                reply.arguments().first().toBool()) {
                adopt(std::make_unique<FcitxInputSources>(session));
            } else {
                tryIBus();
            }
        });
    }

    std::optional<std::string> currentInputMethod() const override {
        return chosen_ ? chosen_->currentInputMethod() : std::nullopt;
    }
    std::unique_ptr<Subscription> observeChanges(std::function<void()> handler) override {
        return observe(observers_, std::move(handler));
    }

private:
    void tryIBus() {
        const std::optional<std::string> address = ibusSessionAddress();
        // Without an address nothing is adopted, and the input method stays none.
        if (!address) return;
        // Connecting waits on the daemon: on a thread, then taken up here by the connection's name.
        static const QString name = QStringLiteral("kr-ibus");
        QThread *connector = QThread::create([address = QString::fromStdString(*address)] {
            // A failed attempt is removed under its name, so the lookup after the thread ends
            // finds no connected bus and adopts nothing.
            if (!QDBusConnection::connectToBus(address, name).isConnected()) QDBusConnection::disconnectFromBus(name);
        });
        // With this object as context the handler runs on its thread, not on the connector's, and
        // is dropped if the object is gone by then. The connector has no parent and deletes
        // itself, so destruction does not wait for it.
        connect(connector, &QThread::finished, this, [this] {
            QDBusConnection ibus(name);
            if (ibus.isConnected()) adopt(std::make_unique<IBusInputSources>(ibus));
        });
        connect(connector, &QThread::finished, connector, &QObject::deleteLater);
        connector->start();
    }

    // Reached at most once per object, since the fcitx5 and IBus paths exclude each other. The
    // subscription reports later changes only, so a value the source already holds is announced
    // separately.
    void adopt(std::unique_ptr<InputSources> chosen) {
        chosen_ = std::move(chosen);
        chosenSubscription_ = chosen_->observeChanges([this] { observers_.notify(); });
        if (chosen_->currentInputMethod()) observers_.notify();
    }

    std::unique_ptr<InputSources> chosen_;
    // Declared after chosen_ and therefore destroyed before it, so the subscription ends while its
    // source still exists.
    std::unique_ptr<Subscription> chosenSubscription_;
    ObserverList<> observers_;
};

} // namespace

std::unique_ptr<InputSources> desktopInputSources(QDBusConnection session) {
    return std::make_unique<ChosenInputSources>(std::move(session));
}

} // namespace kestrovane::platform
