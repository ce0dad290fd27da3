#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/LocalizedMessage.h"

namespace kestrovane::platform {

// A self-update framework: it reads its feed, downloads, verifies and installs updates and has
// a standard interface of its own. The program only starts it, keeps its automatic-check flag,
// asks it for a check, and judges each update item it offers.

// One offered update.
struct UpdateItem {
    std::optional<double> releaseDate;        // seconds since the Unix epoch
    std::optional<std::string> downloadURL;   // the file's address as the feed gives it
    int signingValidationStatus = 0;          // 1: the signature was verified
};

// What the user chose in the framework's interface; 0 is skip, the others are the framework's.
using UpdateChoice = int;
inline constexpr UpdateChoice skipUpdate = 0;
using UpdateReply = std::function<void(UpdateChoice)>;

// The framework's questions to the program.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // Whether to go on with `item`; a refusal carries the reason.
    virtual std::expected<void, LocalizedMessage> shouldProceed(const UpdateItem &item) = 0;
    virtual void didNotFindUpdate() = 0;
};

// The framework's user interface. The program wraps the standard one with a gate.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showUpdateFound(const UpdateItem &item, UpdateReply reply) = 0;
    virtual void showReadyToInstallAndRelaunch(UpdateReply reply) = 0;
};

class Updater {
public:
    virtual ~Updater() = default;
    virtual std::expected<void, LocalizedMessage> start() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool check) = 0;
    // A check the user asked for; its progress shows in the framework's interface.
    virtual void checkForUpdates() = 0;
};

// Makes the framework's pieces for this program: its standard interface, and an updater that
// shows its questions to `driver` and asks `delegate`.
class UpdaterFramework {
public:
    virtual ~UpdaterFramework() = default;
    virtual std::unique_ptr<UpdateUserDriver> makeStandardUserDriver() = 0;
    virtual std::unique_ptr<Updater> makeUpdater(UpdateUserDriver &driver, UpdaterDelegate &delegate) = 0;
};

} // namespace kestrovane::platform
