/*
 * Decides which update items reach the user and which answers go back to the framework.
 * WebsiteUpdater creates the driver first, gives it a predicate that runs validate(), then makes
 * and starts the framework's updater. An item is judged when it is found, when it is ready to
 * install and again when the user answers, and one that no longer passes is answered with skip.
 * The callbacks of both classes carry a weak token, so one that outlives its owner lets nothing
 * through.
 */
#include "app/shell/WebsiteUpdater.h"

#include <QString>
#include <QUrl>

#include "app/model/BuildInfo.h"
#include "app/views/presentation/AppPresentation.h"

namespace kestrovane {

using platform::UpdateChoice;
using platform::UpdateItem;
using platform::UpdateReply;

// An invalidField error with a name other than "releasedAt" gets the downloadURL text.
LocalizedMessage UpdateCheckError::message() const {
    if (kind == Kind::invalidResponse) return msg("更新服务器返回了无法识别的响应");
    if (field == "releasedAt") return msg("更新清单的 releasedAt 不是 ISO 8601 日期，例如 2026-11-09T00:00:00Z");
    return msg("更新清单的 downloadURL 必须是不含账号信息的 HTTPS 地址");
}

// --- The gate in the interface ----------------------------------------------------------------

WebsiteUpdateDriver::WebsiteUpdateDriver(std::unique_ptr<platform::UpdateUserDriver> standard)
    : standard_(std::move(standard)) {}

UpdateReply WebsiteUpdateDriver::wrap(UpdateItem item, UpdateReply reply) {
    // The returned callback may run after this driver is gone. The token is therefore tested
    // before allows(), which would otherwise read a dangling `this`.
    std::weak_ptr<int> alive = alive_;
    return [this, alive, item = std::move(item), reply = std::move(reply)](UpdateChoice choice) {
        // The item is judged again when the user has chosen: it may no longer pass.
        const bool pass = choice != platform::skipUpdate && !alive.expired() && allows(item);
        reply(pass ? choice : platform::skipUpdate);
    };
}

void WebsiteUpdateDriver::showUpdateFound(const UpdateItem &item, UpdateReply reply) {
    if (!allows(item)) {
        reply(platform::skipUpdate);
        return;
    }
    // Kept because showReadyToInstallAndRelaunch() is given no item. A refused item returns above
    // and leaves the earlier one in place.
    item_ = item;
    standard_->showUpdateFound(item, wrap(item, std::move(reply)));
}

void WebsiteUpdateDriver::showReadyToInstallAndRelaunch(UpdateReply reply) {
    if (!item_ || !allows(*item_)) {
        reply(platform::skipUpdate);
        return;
    }
    standard_->showReadyToInstallAndRelaunch(wrap(*item_, std::move(reply)));
}

// --- The wrapper --------------------------------------------------------------------------------

WebsiteUpdater::WebsiteUpdater(std::weak_ptr<const void> model, std::weak_ptr<AppPresentation> presentation,
                               bool automaticallyChecksForUpdates, platform::UpdaterFramework &framework,
                               std::string websiteHost, std::function<void(const std::string &)> log)
    : model_(std::move(model)), presentation_(std::move(presentation)), websiteHost_(std::move(websiteHost)) {
    driver_ = std::make_unique<WebsiteUpdateDriver>(framework.makeStandardUserDriver());
    std::weak_ptr<int> alive = alive_;
    // Must be set before the updater starts: allows() refuses every item while this function is
    // empty.
    driver_->allowsUpdate = [this, alive](const UpdateItem &item) {
        return !alive.expired() && validate(item).has_value();
    };
    updater_ = framework.makeUpdater(*driver_, *this);
    auto started = updater_->start();
    if (!started) {
        if (log) log("Kestrovane update startup: " + tr(started.error()));
        return;
    }
    started_ = true;
    applyAutomaticChecks(automaticallyChecksForUpdates);
}

void WebsiteUpdater::applyAutomaticChecks(bool automaticallyChecksForUpdates) {
    if (updater_->automaticallyChecksForUpdates() != automaticallyChecksForUpdates) {
        updater_->setAutomaticallyChecksForUpdates(automaticallyChecksForUpdates);
    }
}

// The first failed check decides the error. Passing has a side effect: the presentation is told an
// update is available, while a failure leaves that flag as it was.
std::expected<void, UpdateCheckError> WebsiteUpdater::validate(const UpdateItem &item) {
    std::shared_ptr<AppPresentation> presentation = presentation_.lock();
    if (model_.expired() || !presentation) return std::unexpected(UpdateCheckError::invalidResponse());
    if (item.signingValidationStatus != 1) return std::unexpected(UpdateCheckError::invalidResponse());
    if (!item.releaseDate) return std::unexpected(UpdateCheckError::invalidField("releasedAt"));
    const auto badDownload = std::unexpected(UpdateCheckError::invalidField("downloadURL"));
    if (!item.downloadURL || !BuildInfo::httpsURL(*item.downloadURL)) return badDownload;
    const QUrl url(QString::fromStdString(*item.downloadURL), QUrl::StrictMode);
    // The whole host must match, ignoring case, so a subdomain is refused.
    if (url.host().toLower() != QString::fromStdString(websiteHost_).toLower()) return badDownload;
    // QUrl gives -1 when the address names no port; that and 443 pass, 8443 does not.
    if (url.port() != -1 && url.port() != 443) return badDownload;
    presentation->setHasAvailableUpdate(true);
    return {};
}

std::expected<void, LocalizedMessage> WebsiteUpdater::shouldProceed(const UpdateItem &item) {
    auto valid = validate(item);
    if (!valid) return std::unexpected(valid.error().message());
    return {};
}

void WebsiteUpdater::didNotFindUpdate() {
    if (auto presentation = presentation_.lock()) presentation->setHasAvailableUpdate(false);
}

} // namespace kestrovane
