/*
 * Learns the current input method by asking the Fcitx 5 controller over D-Bus, and picks the input
 * source for the desktop. A connected bus is asked once at construction; after that a timer polls
 * only while handlers are registered. Each answer is compared with the last one, and only a
 * difference reaches the handlers. They live in a shared table that subscriptions hold weakly, so
 * either side can go first.
 */
#include "platform/linux/FcitxInputSources.h"

#include "platform/linux/IBusInputSources.h"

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

// An error reply, missing arguments and an empty name all become none, so a daemon that stops
// answering reads as a change to none.
std::optional<std::string> inputMethodOf(const QDBusMessage &reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QString name = reply.arguments().first().toString();
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

class Entry final : public InputSources::Subscription {
public:
    Entry(std::weak_ptr<std::map<uint64_t, std::function<void()>>> table, uint64_t id, std::function<void()> removed)
        : table_(std::move(table)), id_(id), removed_(std::move(removed)) {}
    // Erases before calling back, because the callback checks whether the table is now empty to
    // decide if the timer stops.
    ~Entry() override {
        if (auto table = table_.lock()) {
            table->erase(id_);
            removed_();
        }
    }

private:
    std::weak_ptr<std::map<uint64_t, std::function<void()>>> table_;
    uint64_t id_;
    std::function<void()> removed_;
};
} // namespace

FcitxInputSources::FcitxInputSources(QDBusConnection bus, double pollInterval, QObject *parent)
    : QObject(parent), bus_(std::move(bus)) {
    timer_.setInterval(static_cast<int>(pollInterval * 1000));
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    // Never block the main thread on the daemon: the first answer arrives like any switch.
    if (bus_.isConnected()) poll();
}

std::unique_ptr<InputSources::Subscription> FcitxInputSources::observeChanges(std::function<void()> handler) {
    const uint64_t id = nextId_++;
    (*handlers_)[id] = std::move(handler);
    updateTimer();
    std::weak_ptr<char> alive = alive_;
    // The entry may outlive this object: it only touches the timer while we exist.
    return std::make_unique<Entry>(handlers_, id, [this, alive] {
        if (!alive.expired()) updateTimer();
    });
}

void FcitxInputSources::updateTimer() {
    if (handlers_->empty() || !bus_.isConnected()) timer_.stop();
    else if (!timer_.isActive()) timer_.start();
}

void FcitxInputSources::poll() {
    // One call at a time: a tick that comes while an answer is outstanding is skipped, so calls
    // can't pile up.
    if (pending_) return;
    pending_ = true;
    // A poll interval of 0.1 s would allow the call 100 ms; the floor raises that to 250.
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
    std::vector<uint64_t> ids;
    for (const auto &entry : *handlers_) ids.push_back(entry.first);
    // Shares the table so the loop can finish even if a handler destroys this object; no member is
    // used past here.
    const std::shared_ptr<Handlers> handlers = handlers_;
    for (uint64_t id : ids) {
        auto found = handlers->find(id);
        if (found == handlers->end()) continue;
        // Copied, since the handler may erase its own entry while it runs.
        auto handler = found->second;
        handler();
    }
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

// Prefers Fcitx when its name is registered on the session bus, then a reachable IBus, then a
// source that reports none.
std::unique_ptr<InputSources> desktopInputSources() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected() && session.interface() != nullptr &&
        session.interface()->isServiceRegistered(kService).value()) {
        return std::make_unique<FcitxInputSources>(session);
    }
    if (const auto address = ibusSessionAddress()) {
        QDBusConnection ibus = QDBusConnection::connectToBus(QString::fromStdString(*address), QStringLiteral("kr-ibus"));
        if (ibus.isConnected()) return std::make_unique<IBusInputSources>(ibus);
        // Frees the connection name in Qt's table, so a later call can try to connect under it
        // again.
        QDBusConnection::disconnectFromBus(QStringLiteral("kr-ibus"));
    }
    return std::make_unique<NoInputSources>();
}

} // namespace kestrovane::platform
