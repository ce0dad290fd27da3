#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/LocalizedMessage.h"
#include "platform/Updater.h"

namespace kestrovane {

class AppPresentation;

// Why an update item was turned away.
struct UpdateCheckError {
    enum class Kind { invalidField, invalidResponse };
    Kind kind = Kind::invalidResponse;
    std::string field;   // for invalidField: "releasedAt" or "downloadURL"

    static UpdateCheckError invalidField(std::string name) { return {Kind::invalidField, std::move(name)}; }
    static UpdateCheckError invalidResponse() { return {Kind::invalidResponse, {}}; }
    LocalizedMessage message() const;
    friend bool operator==(const UpdateCheckError &, const UpdateCheckError &) = default;
};

// The framework's standard interface behind a gate: an item is shown, and a choice other than
// skip passed on, only while `allowsUpdate` accepts it.
class WebsiteUpdateDriver final : public platform::UpdateUserDriver {
public:
    explicit WebsiteUpdateDriver(std::unique_ptr<platform::UpdateUserDriver> standard);

    std::function<bool(const platform::UpdateItem &)> allowsUpdate;
    // The last item that passed the gate when it was shown.
    const std::optional<platform::UpdateItem> &item() const { return item_; }

    void showUpdateFound(const platform::UpdateItem &item, platform::UpdateReply reply) override;
    void showReadyToInstallAndRelaunch(platform::UpdateReply reply) override;

private:
    bool allows(const platform::UpdateItem &item) const { return allowsUpdate && allowsUpdate(item); }
    platform::UpdateReply wrap(platform::UpdateItem item, platform::UpdateReply reply);

    std::unique_ptr<platform::UpdateUserDriver> standard_;
    std::optional<platform::UpdateItem> item_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Wraps the self-update framework: starts it, keeps its automatic-check flag on the user's
// preference, and lets only signed, dated items downloaded over HTTPS from the product
// website through, telling the presentation state whether one is available.
class WebsiteUpdater final : public platform::UpdaterDelegate {
public:
    // `model` stands for the application model, which must still exist for an item to pass;
    // `websiteHost` is the one host downloads are accepted from.
    WebsiteUpdater(std::weak_ptr<const void> model, std::weak_ptr<AppPresentation> presentation,
                   bool automaticallyChecksForUpdates, platform::UpdaterFramework &framework,
                   std::string websiteHost, std::function<void(const std::string &)> log);
    WebsiteUpdater(const WebsiteUpdater &) = delete;
    WebsiteUpdater &operator=(const WebsiteUpdater &) = delete;

    platform::Updater &updater() { return *updater_; }
    WebsiteUpdateDriver &driver() { return *driver_; }
    // False when the framework would not start; it stays in place all the same.
    bool isStarted() const { return started_; }
    // Sets the framework's flag when it differs from the preference.
    void applyAutomaticChecks(bool automaticallyChecksForUpdates);

    std::expected<void, UpdateCheckError> validate(const platform::UpdateItem &item);

    std::expected<void, LocalizedMessage> shouldProceed(const platform::UpdateItem &item) override;
    void didNotFindUpdate() override;

private:
    std::weak_ptr<const void> model_;
    std::weak_ptr<AppPresentation> presentation_;
    std::string websiteHost_;
    std::unique_ptr<WebsiteUpdateDriver> driver_;
    std::unique_ptr<platform::Updater> updater_;
    bool started_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestrovane
