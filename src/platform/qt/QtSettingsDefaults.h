#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QObject>
#include <QString>
#include <QVariant>

#include "platform/Defaults.h"

namespace kestrovane::platform {

// User defaults in an INI file (QSettings). The file is read once, when made; from then on the
// GUI thread reads and changes a copy of its own. A change is written after the event loop's turn
// that made it, by a thread of the defaults' own (the write flushes a lock file and the file to
// disk, which on a busy disk takes longer than a start), and what is left when the defaults are
// destroyed. Only that thread holds a QSettings of the file: QSettings objects of one file in one
// process share it under one lock, held for the whole write. INI keeps every value as text: a
// boolean is the text "true" or "false" exactly as QSettings writes it, and any other text is no
// boolean.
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
    void set(std::string_view key, QVariant value);

    std::map<std::string, QVariant, std::less<>> values_;
    bool writeScheduled_ = false;
    // Where the next turn of the loop is asked for; none when nothing is written.
    std::unique_ptr<QObject> turn_;
    std::unique_ptr<Writer> writer_;   // none: the file is ignored, values live in memory
};

} // namespace kestrovane::platform
