#include "platform/qt/QtSettingsDefaults.h"

#include <QSettings>
#include <QTimer>

namespace kestrovane::platform {

namespace {
QString keyOf(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }
} // namespace

QtSettingsDefaults::QtSettingsDefaults(const QString &path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

QtSettingsDefaults::~QtSettingsDefaults() = default;

// Written on the next turn of the event loop, once for every change made in this one: each
// write flushes a lock file and the settings to disk, which a start made twice before its window
// showed. This process reads its own changes at once either way.
void QtSettingsDefaults::scheduleWrite() {
    if (writeScheduled_) return;
    writeScheduled_ = true;
    QTimer::singleShot(0, settings_.get(), [this] {
        writeScheduled_ = false;
        settings_->sync();
    });
}

std::optional<bool> QtSettingsDefaults::boolValue(std::string_view key) const {
    QVariant value = settings_->value(keyOf(key));
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<std::string> QtSettingsDefaults::stringValue(std::string_view key) const {
    QVariant value = settings_->value(keyOf(key));
    // A list or a number read from INI is not a string the program wrote.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

void QtSettingsDefaults::setBool(std::string_view key, bool value) {
    settings_->setValue(keyOf(key), value);
    scheduleWrite();
}

void QtSettingsDefaults::setString(std::string_view key, std::string_view value) {
    settings_->setValue(keyOf(key), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    scheduleWrite();
}

} // namespace kestrovane::platform
