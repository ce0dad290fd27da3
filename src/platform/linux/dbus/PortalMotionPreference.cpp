/*
 * Keeps the last known GNOME and KDE animation settings and answers from them whether motion
 * should be reduced. Values come in two ways, by a full asynchronous read and by single change
 * signals, and both pass through the same filter that recognises and converts them. Each way notes
 * the answer before it updates the values, and observers hear only when the combined answer
 * differs afterwards. A generation counter settles which of the two ways is newer.
 */
#include "platform/linux/dbus/PortalMotionPreference.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QStringList>

namespace kestrovane::platform {

namespace {
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeAnimations = QStringLiteral("enable-animations");
const QString kKdeGlobals = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeAnimationFactor = QStringLiteral("AnimationDurationFactor");
constexpr int kReadTimeoutMs = 5000;

// A value as the portal sends it: a variant may arrive wrapped once more.
QVariant unwrapped(QVariant value) {
    // At most four layers come off, which bounds the work on a deeply nested value; a plain value
    // passes through unchanged.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}
} // namespace

PortalMotionPreference::PortalMotionPreference(QDBusConnection bus, QObject *parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // The whole message: a slot taking a QDBusVariant is refused by this Qt.
    bus_.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                 QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QDBusMessage)));
    // A portal started (or started again) later is read then.
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(service), bus_,
                                       QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { readAll(); });
    // Subscribing comes before this first read, so a change made in between is not missed.
    readAll();
}

PortalMotionPreference::~PortalMotionPreference() {
    if (bus_.isConnected()) {
        bus_.disconnect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                        QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QDBusMessage)));
    }
}

bool PortalMotionPreference::reducesMotion() const {
    // A setting not yet known does not ask for less motion. A factor of 0 reduces motion, 0.5 does
    // not, and either desktop's setting is enough by itself.
    return (gnomeAnimations_ && !*gnomeAnimations_) || (kdeAnimationFactor_ && *kdeAnimationFactor_ <= 0);
}

std::unique_ptr<MotionPreference::Subscription> PortalMotionPreference::observeChanges(std::function<void()> handler) {
    return observe(observers_, std::move(handler));
}

void PortalMotionPreference::readAll() {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("ReadAll"));
    call << QStringList{kGnomeInterface, kKdeGlobals};
    // Each read takes a new number, so when two overlap only the later one's answer is used.
    const uint64_t generation = ++generation_;
    auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReadTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        // A change announced after this read was asked for is newer than its answer.
        if (generation != generation_) return;
        const QDBusMessage reply = done->reply();
        // An error or a timeout leaves the earlier values in place.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        const QVariant first = reply.arguments().first();
        if (!first.canConvert<QDBusArgument>()) return;
        // Const selects QDBusArgument's reading overloads of calls such as endMap.
        const QDBusArgument settings = first.value<QDBusArgument>();
        if (settings.currentType() != QDBusArgument::MapType) return;
        const bool before = reducesMotion();
        // Cleared first, so a setting absent from the answer becomes unknown instead of keeping
        // its old value.
        gnomeAnimations_.reset();
        kdeAnimationFactor_.reset();
        settings.beginMap();
        while (!settings.atEnd()) {
            QString nameSpace;
            QVariantMap values;
            settings.beginMapEntry();
            settings >> nameSpace >> values;
            settings.endMapEntry();
            for (auto it = values.cbegin(); it != values.cend(); ++it) take(nameSpace, it.key(), it.value());
        }
        settings.endMap();
        publish(before);
    });
}

void PortalMotionPreference::settingChanged(const QDBusMessage &message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 3) return;
    const bool before = reducesMotion();
    if (!take(arguments[0].toString(), arguments[1].toString(), arguments[2])) return;
    // Raised only for a setting used here, so unrelated changes do not void a read in flight.
    ++generation_;
    publish(before);
}

// Returns true for a recognised key even when its value is of no use: the setting then becomes
// unknown, which can still change the answer. The text "0" from KDE becomes 0.0, while "fast"
// clears the factor.
bool PortalMotionPreference::take(const QString &nameSpace, const QString &key, const QVariant &raw) {
    const QVariant value = unwrapped(raw);
    if (nameSpace == kGnomeInterface && key == kGnomeAnimations) {
        if (value.metaType() == QMetaType::fromType<bool>()) gnomeAnimations_ = value.toBool();
        else gnomeAnimations_.reset();
        return true;
    }
    if (nameSpace == kKdeGlobals && key == kKdeAnimationFactor) {
        // KDE's portal sends its configuration values as text.
        bool number = false;
        const double factor = value.toString().toDouble(&number);
        if (number) kdeAnimationFactor_ = factor;
        else kdeAnimationFactor_.reset();
        return true;
    }
    return false;
}

void PortalMotionPreference::publish(bool before) {
    // Going from factor 1 to 0.5 stays silent; going from 1 to 0 notifies, unless GNOME's setting
    // already reduced motion.
    if (reducesMotion() != before) observers_.notify();
}

} // namespace kestrovane::platform
