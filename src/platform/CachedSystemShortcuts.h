#pragma once

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Clock.h"
#include "platform/SystemShortcuts.h"

namespace kestrovane::platform {

// Serves the desktop's shortcuts from the last read and reads them again on a thread of its
// own, so asking never waits on the desktop (GNOME's are read by running `gsettings` several
// times, which takes a noticeable moment and can hang).
class CachedSystemShortcuts final : public SystemShortcuts {
public:
    // Reads nothing yet: the first question starts the first read (the model asks as a
    // recording starts, well before it checks the recorded shortcut).
    CachedSystemShortcuts(std::unique_ptr<SystemShortcuts> source, const Clock &clock, double maximumAge = 10);
    // Waits for a read in progress.
    ~CachedSystemShortcuts() override;

    // What the last finished read gave (an empty list until the first one ends). A read that
    // started `maximumAge` seconds ago or longer starts another one for the next call.
    std::expected<std::vector<nlohmann::json>, SystemShortcutsError> symbolicHotKeys() override;

    // Waits until no read is in progress; for tests.
    void waitForRead();

private:
    void startRead();

    std::unique_ptr<SystemShortcuts> source_;
    const Clock &clock_;
    const double maximumAge_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::optional<std::expected<std::vector<nlohmann::json>, SystemShortcutsError>> last_;
    double lastStart_ = -std::numeric_limits<double>::infinity();
    bool reading_ = false;
    std::thread reader_;
};

} // namespace kestrovane::platform
