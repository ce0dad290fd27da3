#pragma once

#include <memory>

#include <QString>

#include "platform/Defaults.h"

class QSettings;

namespace kestrovane::platform {

// User defaults in an INI file (QSettings), written on the event loop's next turn after a change
// and when destroyed. INI keeps every value as text: a boolean is the
// text "true" or "false" exactly as QSettings writes it, and any other text is no boolean.
class QtSettingsDefaults final : public Defaults {
public:
    // The file `path`, created on the first write.
    explicit QtSettingsDefaults(const QString &path);
    ~QtSettingsDefaults() override;

    std::optional<bool> boolValue(std::string_view key) const override;
    std::optional<std::string> stringValue(std::string_view key) const override;
    void setBool(std::string_view key, bool value) override;
    void setString(std::string_view key, std::string_view value) override;

private:
    void scheduleWrite();

    std::unique_ptr<QSettings> settings_;
    bool writeScheduled_ = false;
};

} // namespace kestrovane::platform
