#pragma once

#include "platform/Updater.h"

namespace kestrovane::platform {

// No self-update framework serves this program on Linux: packages come from the website or a
// distribution. The updater never starts (its start says why), shows nothing, and keeps the
// automatic-check flag only so the preference still reads back.
class UnavailableUpdaterFramework final : public UpdaterFramework {
public:
    std::unique_ptr<UpdateUserDriver> makeStandardUserDriver() override;
    std::unique_ptr<Updater> makeUpdater(UpdateUserDriver &driver, UpdaterDelegate &delegate) override;
};

} // namespace kestrovane::platform
