#include <gmock/gmock.h>

#include "app/shell/WebsiteUpdater.h"
#include "app/views/presentation/AppPresentation.h"

namespace kestrovane {
namespace {

using platform::UpdateChoice;
using platform::UpdateItem;
using platform::UpdateReply;

// A framework that records what it is asked and shows its standard interface as a list of
// pending replies the test answers.
struct FakeFramework final : platform::UpdaterFramework {
    struct Driver final : platform::UpdateUserDriver {
        FakeFramework &framework;
        explicit Driver(FakeFramework &owner) : framework(owner) {}
        void showUpdateFound(const UpdateItem &item, UpdateReply reply) override {
            framework.shown.push_back(item);
            framework.pending = std::move(reply);
        }
        void showReadyToInstallAndRelaunch(UpdateReply reply) override {
            ++framework.readyShown;
            framework.pending = std::move(reply);
        }
    };
    struct FakeUpdater final : platform::Updater {
        FakeFramework &framework;
        explicit FakeUpdater(FakeFramework &owner) : framework(owner) {}
        std::expected<void, LocalizedMessage> start() override {
            if (framework.startFailure) return std::unexpected(*framework.startFailure);
            return {};
        }
        bool automaticallyChecksForUpdates() const override { return framework.automatic; }
        void setAutomaticallyChecksForUpdates(bool check) override {
            framework.automatic = check;
            ++framework.flagWrites;
        }
        void checkForUpdates() override { ++framework.checks; }
    };

    std::optional<LocalizedMessage> startFailure;
    bool automatic = true;
    int flagWrites = 0;
    int checks = 0;
    std::vector<UpdateItem> shown;
    int readyShown = 0;
    UpdateReply pending;
    platform::UpdaterDelegate *delegate = nullptr;

    std::unique_ptr<platform::UpdateUserDriver> makeStandardUserDriver() override {
        return std::make_unique<Driver>(*this);
    }
    std::unique_ptr<platform::Updater> makeUpdater(platform::UpdateUserDriver &, platform::UpdaterDelegate &d) override {
        delegate = &d;
        return std::make_unique<FakeUpdater>(*this);
    }
};

UpdateItem goodItem() {
    return {.releaseDate = 1.8e9, .downloadURL = "https://kestrovane.app/updates/kestrovane_1.5.0-40_amd64.deb",
            .signingValidationStatus = 1};
}

struct UpdaterTest : ::testing::Test {
    std::shared_ptr<int> model = std::make_shared<int>(0);
    std::shared_ptr<AppPresentation> presentation = std::make_shared<AppPresentation>("/config");
    FakeFramework framework;
    std::vector<std::string> log;

    std::unique_ptr<WebsiteUpdater> make(bool automatic = true) {
        return std::make_unique<WebsiteUpdater>(model, presentation, automatic, framework, "kestrovane.app",
                                                [this](const std::string &line) { log.push_back(line); });
    }
};

TEST_F(UpdaterTest, AcceptanceRules) {
    auto updater = make();
    const auto date = UpdateCheckError::invalidField("releasedAt");
    const auto download = UpdateCheckError::invalidField("downloadURL");
    const auto response = UpdateCheckError::invalidResponse();
    struct Case {
        const char *name;
        UpdateItem item;
        std::optional<UpdateCheckError> error;
    };
    auto with = [](auto change) {
        UpdateItem item = goodItem();
        change(item);
        return item;
    };
    auto url = [&](const char *address) { return with([&](UpdateItem &i) { i.downloadURL = address; }); };
    const Case cases[] = {
        {"good", goodItem(), std::nullopt},
        {"unsigned", with([](UpdateItem &i) { i.signingValidationStatus = 2; }), response},
        {"undated", with([](UpdateItem &i) { i.releaseDate.reset(); }), date},
        {"no download", with([](UpdateItem &i) { i.downloadURL.reset(); }), download},
        {"http", url("http://kestrovane.app/k.deb"), download},
        {"user", url("https://user@kestrovane.app/k.deb"), download},
        {"password", url("https://user:secret@kestrovane.app/k.deb"), download},
        {"other host", url("https://example.org/k.deb"), download},
        {"subdomain", url("https://cdn.kestrovane.app/k.deb"), download},
        {"port 8443", url("https://kestrovane.app:8443/k.deb"), download},
        {"upper-case host", url("https://KESTROVANE.APP/k.deb"), std::nullopt},
        {"explicit 443", url("https://kestrovane.app:443/k.deb"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presentation->setHasAvailableUpdate(false);
        auto result = updater->validate(c.item);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result);
        }
        EXPECT_EQ(presentation->hasAvailableUpdate(), !c.error);
    }
    // The framework's own question gets the reason in the user's words.
    auto refused = framework.delegate->shouldProceed(url("http://kestrovane.app/k.deb"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), msg("更新清单的 downloadURL 必须是不含账号信息的 HTTPS 地址"));

    model.reset();
    EXPECT_EQ(updater->validate(goodItem()).error(), response);
}

TEST_F(UpdaterTest, StartAppliesTheStoredPreference) {
    framework.automatic = true;
    auto updater = make(false);
    EXPECT_TRUE(updater->isStarted());
    EXPECT_FALSE(framework.automatic);
    updater->applyAutomaticChecks(false);
    EXPECT_EQ(framework.flagWrites, 1);   // only when the two differ
    EXPECT_TRUE(log.empty());
}

TEST_F(UpdaterTest, AFailedStartIsLoggedAndChangesNothing) {
    framework.startFailure = msg("更新服务器返回了无法识别的响应");
    framework.automatic = true;
    auto updater = make(false);
    EXPECT_FALSE(updater->isStarted());
    EXPECT_TRUE(framework.automatic);
    AppLocalization::setLanguage(AppLanguage::english);
    EXPECT_EQ(log, std::vector<std::string>{
                       "Kestrovane update startup: The update server returned a response that couldn't be recognized"});
}

TEST_F(UpdaterTest, TheInterfaceShowsOnlyItemsThatPass) {
    auto updater = make();
    WebsiteUpdateDriver &driver = updater->driver();
    std::vector<UpdateChoice> answers;
    auto reply = [&](UpdateChoice choice) { answers.push_back(choice); };

    // An unsigned item is skipped without any window and changes nothing.
    UpdateItem unsigned_ = goodItem();
    unsigned_.signingValidationStatus = 0;
    driver.showUpdateFound(unsigned_, reply);
    EXPECT_EQ(answers, std::vector<UpdateChoice>{platform::skipUpdate});
    EXPECT_TRUE(framework.shown.empty());
    EXPECT_FALSE(presentation->hasAvailableUpdate());

    // A good item is shown; the user's choice passes while the item still does.
    answers.clear();
    driver.showUpdateFound(goodItem(), reply);
    ASSERT_EQ(framework.shown.size(), 1u);
    EXPECT_TRUE(presentation->hasAvailableUpdate());
    framework.pending(2);
    EXPECT_EQ(answers, std::vector<UpdateChoice>{2});

    // Ready to install: judged again; the model gone by the time the user chooses means skip.
    answers.clear();
    driver.showReadyToInstallAndRelaunch(reply);
    EXPECT_EQ(framework.readyShown, 1);
    model.reset();
    framework.pending(1);
    EXPECT_EQ(answers, std::vector<UpdateChoice>{platform::skipUpdate});
    driver.showReadyToInstallAndRelaunch(reply);
    EXPECT_EQ(framework.readyShown, 1);
    EXPECT_EQ(answers.back(), platform::skipUpdate);
}

TEST_F(UpdaterTest, NoUpdateFoundClearsTheFlag) {
    auto updater = make();
    ASSERT_TRUE(updater->validate(goodItem()));
    framework.delegate->didNotFindUpdate();
    EXPECT_FALSE(presentation->hasAvailableUpdate());
}

TEST_F(UpdaterTest, AReplyAfterTheWrapperIsGoneSkips) {
    auto updater = make();
    std::vector<UpdateChoice> answers;
    updater->driver().showUpdateFound(goodItem(), [&](UpdateChoice choice) { answers.push_back(choice); });
    UpdateReply pending = std::move(framework.pending);
    updater.reset();
    pending(1);
    EXPECT_EQ(answers, std::vector<UpdateChoice>{platform::skipUpdate});
}

} // namespace
} // namespace kestrovane
