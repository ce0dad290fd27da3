/*
 * Answers with a copy of the last result and leaves the slow read to a background thread.
 * symbolicHotKeys takes the copy and judges its age under mutex_, then calls startRead, which
 * locks the same non-recursive mutex and so must run after the first lock is released. The reader
 * stores its result, clears reading_ and wakes waitForRead.
 */
#include "platform/CachedSystemShortcuts.h"

#include <system_error>

namespace kestrovane::platform {

CachedSystemShortcuts::CachedSystemShortcuts(std::unique_ptr<SystemShortcuts> source, const Clock &clock,
                                             double maximumAge)
    : source_(std::move(source)), clock_(clock), maximumAge_(maximumAge) {}

CachedSystemShortcuts::~CachedSystemShortcuts() {
    if (reader_.joinable()) reader_.join();
}

std::expected<std::vector<nlohmann::json>, SystemShortcutsError> CachedSystemShortcuts::symbolicHotKeys() {
    std::expected<std::vector<nlohmann::json>, SystemShortcutsError> result = std::vector<nlohmann::json>{};
    bool stale;
    {
        std::lock_guard lock(mutex_);
        if (last_) result = *last_;
        // Age counts from the start of a read: with a limit of 10 and a start at 100, 110 is
        // stale.
        stale = clock_.uptime() - lastStart_ >= maximumAge_;
    }
    if (stale) startRead();
    return result;
}

void CachedSystemShortcuts::waitForRead() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return !reading_; });
}

void CachedSystemShortcuts::startRead() {
    std::lock_guard lock(mutex_);
    if (reading_) return;
    // The reader of the previous read has finished (reading_ is false): collect it.
    if (reader_.joinable()) reader_.join();
    // Set under the lock, which the new thread needs to clear it, so reader_ is assigned before
    // reading_ turns false.
    reading_ = true;
    lastStart_ = clock_.uptime();
    try {
        reader_ = std::thread([this] {
            auto read = source_->symbolicHotKeys();
            std::lock_guard lock(mutex_);
            last_ = std::move(read);
            reading_ = false;
            finished_.notify_all();
        });
    } catch (const std::system_error &) {
        reading_ = false;   // no thread to be had: keep the last read, try again later
    }
}

} // namespace kestrovane::platform
