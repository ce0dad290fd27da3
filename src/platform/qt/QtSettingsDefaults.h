#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "platform/Defaults.h"

class QSettings;

namespace kestrovane::platform {

// User defaults in an INI file (QSettings). A change is written after the event loop's turn that
// made it, by a thread of the defaults' own (the write flushes a lock file and the file to disk,
// which on a busy disk takes longer than a start), and what is left when the defaults are
// destroyed. INI keeps every value as text: a boolean is the text "true" or "false" exactly as
// QSettings writes it, and any other text is no boolean.
class QtSettingsDefaults final : public Defaults {
public:
    // The settings of a few switches take a few hundred bytes.
    static constexpr size_t maximumFileSize = 1024 * 1024;

    // The file `path`, created on the first write. Anything there but a regular file of at most
    // `maximumFileSize` bytes (a FIFO would block the read for ever, a device would never end) is
    // moved aside, or else ignored, and the defaults start empty; `log` (none: Qt's warning
    // log) says which.
    // `beforeWrite` (tests) runs on the writing thread before each write.
    explicit QtSettingsDefaults(const QString &path, std::function<void(const std::string &)> log = {},
                                std::function<void()> beforeWrite = {});
    ~QtSettingsDefaults() override;

    std::optional<bool> boolValue(std::string_view key) const override;
    std::optional<std::string> stringValue(std::string_view key) const override;
    void setBool(std::string_view key, bool value) override;
    void setString(std::string_view key, std::string_view value) override;

private:
    class Writer;
    void scheduleWrite();

    std::unique_ptr<QSettings> settings_;   // none: the file is ignored, values live in memory
    std::map<std::string, QString, std::less<>> memory_;
    bool writeScheduled_ = false;
    std::unique_ptr<QObject> updateFilter_;
    std::unique_ptr<Writer> writer_;
};

} // namespace kestrovane::platform
