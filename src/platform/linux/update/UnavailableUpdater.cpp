#include "platform/linux/update/UnavailableUpdater.h"

namespace kestrovane::platform {

namespace {

class SilentUserDriver final : public UpdateUserDriver {
public:
    // The reply is answered at once with a skip, so whoever offers an update is not left waiting
    // for a user.
    void showUpdateFound(const UpdateItem &, UpdateReply reply) override { reply(skipUpdate); }
    void showReadyToInstallAndRelaunch(UpdateReply reply) override { reply(skipUpdate); }
};

class UnavailableUpdater final : public Updater {
public:
    std::expected<void, LocalizedMessage> start() override {
        return std::unexpected(msg("此系统上的 Kestrovane 不能自行更新，新版本请从官网下载安装包。"));
    }
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool check) override { automatic_ = check; }
    void checkForUpdates() override {}

private:
    // Lives only in this object, so a new updater begins with false.
    bool automatic_ = false;
};

} // namespace

std::unique_ptr<UpdateUserDriver> UnavailableUpdaterFramework::makeStandardUserDriver() {
    return std::make_unique<SilentUserDriver>();
}

std::unique_ptr<Updater> UnavailableUpdaterFramework::makeUpdater(UpdateUserDriver &, UpdaterDelegate &) {
    return std::make_unique<UnavailableUpdater>();
}

} // namespace kestrovane::platform
