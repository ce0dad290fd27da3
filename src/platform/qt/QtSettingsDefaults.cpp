#include "platform/qt/QtSettingsDefaults.h"

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QTimer>

namespace kestrovane::platform {

namespace {

QString keyOf(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

// Why the file at `file` must not be read, or nothing when it is a regular file of a fair size
// or absent (QSettings makes it on the first write).
std::optional<std::string> refusal(const std::filesystem::path &file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    if (S_ISREG(status.st_mode)) {
        if (static_cast<uint64_t>(status.st_size) <= QtSettingsDefaults::maximumFileSize) return std::nullopt;
        return "is larger than " + std::to_string(QtSettingsDefaults::maximumFileSize) + " bytes";
    }
    if (S_ISDIR(status.st_mode)) return "is a folder, not a regular file";
    if (S_ISFIFO(status.st_mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "is a device, not a regular file";
    return "is not a regular file";
}

} // namespace

// Writes the changes handed to it on a thread of its own, through the only QSettings of the file
// after the first read: QSettings holds a lock shared by all its objects of one file while it
// writes, so any other would wait for the disk.
class QtSettingsDefaults::Writer {
public:
    Writer(QString path, std::function<void()> beforeWrite)
        : path_(std::move(path)), beforeWrite_(std::move(beforeWrite)), thread_([this] { run(); }) {}
    // After any write under way, what was handed over and not yet written is written.
    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // Kept for the next write; the lock is never held across a write.
    void hand(const std::string &key, const QVariant &value) {
        std::lock_guard lock(mutex_);
        changes_[key] = value;
    }
    void requestWrite() {
        {
            std::lock_guard lock(mutex_);
            requested_ = true;
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_ptr<QSettings> settings;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return requested_ || stopping_; });
            if (!requested_ && changes_.empty()) break;
            requested_ = false;
            const auto changes = std::exchange(changes_, {});
            lock.unlock();
            if (beforeWrite_) beforeWrite_();
            if (!settings) settings = std::make_unique<QSettings>(path_, QSettings::IniFormat);
            for (const auto &[key, value] : changes) settings->setValue(keyOf(key), value);
            settings->sync();
            // Its own request to write on a turn of this thread's loop, which has none.
            QCoreApplication::removePostedEvents(settings.get(), QEvent::UpdateRequest);
            lock.lock();
        }
    }

    const QString path_;
    const std::function<void()> beforeWrite_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, QVariant> changes_;
    bool requested_ = false;
    bool stopping_ = false;
    std::thread thread_;   // last: started once the rest is in place
};

QtSettingsDefaults::QtSettingsDefaults(const QString &path, std::function<void(const std::string &)> log,
                                       std::function<void()> beforeWrite) {
    if (!log) log = [](const std::string &line) { qWarning("%s", line.c_str()); };
    const std::filesystem::path file = path.toStdString();
    if (auto reason = refusal(file)) {
        // Moved aside, so the next write makes a good file and nothing of the user's is lost.
        std::error_code code = std::make_error_code(std::errc::file_exists);
        std::filesystem::path aside;
        for (int attempt = 1; attempt <= 100; ++attempt) {
            aside = file;
            aside += attempt == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(attempt);
            std::error_code ignored;
            if (!std::filesystem::exists(std::filesystem::symlink_status(aside, ignored))) {
                code.clear();
                std::filesystem::rename(file, aside, code);
                break;
            }
        }
        if (code) {
            log("Kestrovane: settings file \"" + file.string() + "\" " + *reason + "; it is ignored (" +
                code.message() + " when moving it aside) and settings are kept until the program ends");
            return;
        }
        log("Kestrovane: settings file \"" + file.string() + "\" " + *reason + "; moved it to \"" + aside.string() +
            "\" and started with default settings");
    }
    {
        const QSettings stored(path, QSettings::IniFormat);
        for (const QString &key : stored.allKeys()) values_[key.toStdString()] = stored.value(key);
    }
    turn_ = std::make_unique<QObject>();
    writer_ = std::make_unique<Writer>(path, std::move(beforeWrite));
}

// The writer writes what is left as the program ends.
QtSettingsDefaults::~QtSettingsDefaults() { writer_.reset(); }

// This process reads its own changes at once; the file is written on the next turn of the event
// loop, once for every change made in this one.
void QtSettingsDefaults::set(std::string_view key, QVariant value) {
    auto &stored = values_[std::string(key)];
    stored = std::move(value);
    if (!writer_) return;
    writer_->hand(std::string(key), stored);
    if (writeScheduled_) return;
    writeScheduled_ = true;
    QTimer::singleShot(0, turn_.get(), [this] {
        writeScheduled_ = false;
        writer_->requestWrite();
    });
}

std::optional<bool> QtSettingsDefaults::boolValue(std::string_view key) const {
    const auto found = values_.find(key);
    const QVariant value = found != values_.end() ? found->second : QVariant();
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<std::string> QtSettingsDefaults::stringValue(std::string_view key) const {
    const auto found = values_.find(key);
    const QVariant value = found != values_.end() ? found->second : QVariant();
    // A list or a number read from INI is not a string the program wrote.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

void QtSettingsDefaults::setBool(std::string_view key, bool value) { set(key, value); }

void QtSettingsDefaults::setString(std::string_view key, std::string_view value) {
    set(key, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

} // namespace kestrovane::platform
