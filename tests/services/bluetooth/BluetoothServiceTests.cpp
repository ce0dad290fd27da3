// The status service with scripted runners and the fake scheduler.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/bluetooth/BluetoothService.h"
#include "support/FakeScheduler.h"

using namespace kestrovane;
using Model = SiriRemoteIdentity::Model;
using Generation = SiriRemoteIdentity::Generation;
using Json = nlohmann::json;

namespace {

// A runner that finishes when the test says so, from the test's thread.
class FakeRunner final : public BluetoothRunner {
public:
    // Both arguments are kept so a test can check which command the service asked for and with
    // what limit.
    FakeRunner(BluetoothCommand asked, double seconds) : command(std::move(asked)), timeout(seconds) {}
    // Nothing is launched here; the completion is only stored, so the query stays open until the
    // test calls finish.
    void start(std::function<void(BluetoothOutput)> done) override { completion = std::move(done); }
    // An ended runner doesn't complete by itself. That lets a test deliver a result after the
    // service has already given up on the run.
    void end(BluetoothError error) override { ended.push_back(error); }
    // Completes the run at most once. A moved-from std::function has an unspecified state, so the
    // explicit reset to null is what makes a second finish fail at the assertion instead of
    // calling the service twice.
    void finish(BluetoothOutput output) {
        ASSERT_TRUE(completion);
        auto done = std::move(completion);
        completion = nullptr;
        done(std::move(output));
    }

    BluetoothCommand command;
    double timeout;
    std::function<void(BluetoothOutput)> completion;
    std::vector<BluetoothError> ended;
};

// Builds one device entry, an object whose single key is the device name. Without a battery
// argument the level key is left out entirely, which is what sends the service to the power
// report; 80 becomes the text "80%".
Json remote(const std::string &name, const std::string &address, int product, std::optional<int> battery = {}) {
    Json properties = {{"device_address", address}, {"device_vendorID", "0x004C"}, {"device_productID", product}};
    if (battery) properties["device_batteryLevelMain"] = std::to_string(*battery) + "%";
    return Json{{name, properties}};
}

// Wraps the devices in the layout of the system report. An empty list leaves its key out instead
// of writing an empty array, so report({}) holds the controller's state and nothing else.
std::string report(std::vector<Json> connected, std::vector<Json> notConnected = {}, const char *state = "attrib_on") {
    Json controller = {{"controller_properties", {{"controller_state", state}}}};
    if (!connected.empty()) controller["device_connected"] = connected;
    if (!notConnected.empty()) controller["device_not_connected"] = notConnected;
    // The braces around the controller make it a one-element array, the same shape as the
    // handwritten report in the failure cases.
    return Json{{"SPBluetoothDataType", {controller}}}.dump();
}

const BluetoothCommand reportCommand{"/usr/libexec/report", {"--json"}};
const BluetoothCommand powerCommand{"/usr/libexec/report", {"--power"}};

class BluetoothServiceTest : public ::testing::Test {
protected:
    // Sets the language first because the failure cases compare against Chinese text. The runner
    // factory keeps each runner it hands out, so a test can reach it by the order of its creation.
    BluetoothServiceTest() {
        AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
        service = std::make_unique<BluetoothService>(
            scheduler, reportCommand, powerCommand, 8.0,
            [this](const BluetoothCommand &command, double timeout) {
                runners.push_back(std::make_shared<FakeRunner>(command, timeout));
                return runners.back();
            },
            [](std::string_view) { return std::optional<Model>(); });
        service->onChange = [this](const BluetoothSnapshot &snapshot) { snapshots.push_back(snapshot); };
    }

    // Hands a runner's result to the service as its thread would, then lets the main thread run.
    void finish(size_t runner, BluetoothOutput output) {
        // The checked access throws if the service never created that runner, rather than reading
        // past the vector.
        runners.at(runner)->finish(std::move(output));
        // The service handles a result in a posted task, so no snapshot can be expected before
        // this call.
        scheduler.runPosted();
    }

    // Declaration order matters: the scheduler is built from the clock, and the service comes last
    // so that it is destroyed first, while the runners and snapshots its callbacks use still
    // exist.
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler{clock};
    std::vector<std::shared_ptr<FakeRunner>> runners;
    std::vector<BluetoothSnapshot> snapshots;
    std::unique_ptr<BluetoothService> service;
};

TEST_F(BluetoothServiceTest, OneQueryAtATime) {
    service->refresh();
    // The second call falls into the running query and is dropped, not queued: after the result
    // arrives there is still one runner.
    service->refresh();
    ASSERT_EQ(runners.size(), 1u);
    EXPECT_EQ(runners[0]->command.executable, reportCommand.executable);
    EXPECT_EQ(runners[0]->command.arguments, reportCommand.arguments);
    EXPECT_EQ(runners[0]->timeout, 8.0);
    EXPECT_TRUE(snapshots.empty());

    // A connected remote with a battery level: no power report.
    finish(0, report({remote("Siri Remote", "AA:BB:CC:DD:EE:01", 0x315, 80)}));
    ASSERT_EQ(runners.size(), 1u);
    ASSERT_EQ(snapshots.size(), 1u);
    // Product 0x315 gives both the third generation and model a2854, and the level "80%" shows up
    // as 80 in the remote and in the device list.
    const BluetoothSnapshot expected{
        BluetoothRemote{"Siri Remote", 80, Generation::third},
        std::nullopt,
        {BluetoothDevice{"AA:BB:CC:DD:EE:01", "Siri Remote", true, 80, Generation::third, Model::a2854}},
        BluetoothPowerState::on};
    EXPECT_EQ(snapshots[0], expected);
    EXPECT_FALSE(service->isQuerying());

    // Publishing ended the query, so this call starts a new run instead of being dropped.
    service->refresh();
    EXPECT_EQ(runners.size(), 2u);
}

TEST_F(BluetoothServiceTest, StopWhileTheReportRunsDropsItsResult) {
    service->refresh();
    service->stop();
    // The runner is told to end exactly once, and the service counts as idle without waiting for
    // its completion.
    ASSERT_EQ(runners[0]->ended, std::vector<BluetoothError>{BluetoothError::cancelled});
    EXPECT_FALSE(service->isQuerying());

    service->refresh();   // a new query starts at once
    ASSERT_EQ(runners.size(), 2u);
    // The result arrives while the second query is running, so the service has to tell runs apart.
    // Taking it would publish a cancelled error and close a query that is still open.
    finish(0, std::unexpected(BluetoothError::cancelled));   // the stopped run's result
    EXPECT_TRUE(snapshots.empty());
    EXPECT_TRUE(service->isQuerying());

    finish(1, report({}, {remote("Siri Remote", "AA:BB:CC:DD:EE:01", 0x314)}));
    ASSERT_EQ(snapshots.size(), 1u);
    // No connected device: no remote, the full list, no power report.
    EXPECT_EQ(snapshots[0].remote, std::nullopt);
    EXPECT_EQ(snapshots[0].devices.size(), 1u);
    EXPECT_EQ(runners.size(), 2u);
}

TEST_F(BluetoothServiceTest, PowerReportFillsAMissingLevel) {
    service->refresh();
    // The connected remote has no level, so the query moves on to a second runner and holds the
    // snapshot back until that one answers.
    finish(0, report({remote("Siri Remote", "AA:BB:CC:DD:EE:01", 0x314)}));
    ASSERT_EQ(runners.size(), 2u);
    EXPECT_EQ(runners[1]->command.arguments, powerCommand.arguments);
    EXPECT_EQ(runners[1]->timeout, 8.0);
    EXPECT_TRUE(snapshots.empty());

    // Invalid UTF-8 elsewhere in the text doesn't spoil the line that matters.
    finish(1, std::string("-Siri Remote (id=4242)\t64%; discharging\n-\xff\xfe (id=1)\t3%\n"));
    // One query gives one snapshot although two commands ran. The 64 comes from the line naming
    // the remote, not the 3 of the other line, and is filled into both the remote and its device
    // entry.
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].remote, (BluetoothRemote{"Siri Remote", 64, Generation::second}));
    EXPECT_EQ(snapshots[0].devices.at(0).batteryPercent, 64);
    EXPECT_EQ(snapshots[0].errorMessage, std::nullopt);
    EXPECT_FALSE(service->isQuerying());
}

TEST_F(BluetoothServiceTest, FailedPowerReportLeavesTheLevelMissing) {
    service->refresh();
    finish(0, report({remote("Siri Remote", "AA:BB:CC:DD:EE:01", 0x314)}, {}, "attrib_off"));
    // The device list is already known at this point, so a timeout here costs only the level: the
    // snapshot carries no error and keeps the power state from the first report.
    finish(1, std::unexpected(BluetoothError::timedOut));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].remote, (BluetoothRemote{"Siri Remote", std::nullopt, Generation::second}));
    EXPECT_EQ(snapshots[0].errorMessage, std::nullopt);
    EXPECT_EQ(snapshots[0].power, BluetoothPowerState::off);
}

TEST_F(BluetoothServiceTest, StopWhileThePowerReportRunsPublishesNothing) {
    service->refresh();
    finish(0, report({remote("Siri Remote", "AA:BB:CC:DD:EE:01", 0x314)}));
    // Stopping in the second stage also discards the device list already read in the first, and
    // the late level below must not bring it back.
    service->stop();
    EXPECT_EQ(runners[1]->ended, std::vector<BluetoothError>{BluetoothError::cancelled});
    finish(1, std::string("-Siri Remote (id=1)\t64%\n"));
    EXPECT_TRUE(snapshots.empty());
    EXPECT_FALSE(service->isQuerying());
}

// A failure is published as a snapshot with a message, no remote, no devices and an unknown power
// state, so nothing from an earlier query can pass for current.
TEST_F(BluetoothServiceTest, FailuresBecomeErrorSnapshots) {
    struct Case {
        BluetoothOutput output;
        const char *text;
    };
    const Case cases[] = {
        {std::unexpected(BluetoothError::failed), "蓝牙状态查询失败"},
        {std::unexpected(BluetoothError::timedOut), "蓝牙状态查询超时"},
        {std::unexpected(BluetoothError::oversized), "蓝牙状态查询超出大小限制"},
        // The power state of an unreadable device list is not used.
        {std::string(R"({"SPBluetoothDataType": [{"controller_properties": {"controller_state": "attrib_on"},
                        "device_connected": {}}]})"),
         "无法解析蓝牙连接状态"},
        {std::string("not json"), "无法解析蓝牙连接状态"},
    };
    // All cases share one service, so each also shows that the failure before it left the service
    // able to query again. The newest runner is the last one, and its index is taken after refresh
    // has added it.
    for (const auto &c : cases) {
        snapshots.clear();
        service->refresh();
        finish(runners.size() - 1, c.output);
        ASSERT_EQ(snapshots.size(), 1u) << c.text;
        EXPECT_EQ(snapshots[0], (BluetoothSnapshot{std::nullopt, std::string(c.text), {}, BluetoothPowerState::unknown}));
        EXPECT_FALSE(service->isQuerying());
    }
}

TEST_F(BluetoothServiceTest, RefreshFromInsideOnChangeIsIgnored) {
    int calls = 0;
    service->onChange = [&](const BluetoothSnapshot &) {
        ++calls;
        // The query still counts as running during the callback; that is why the nested refresh
        // starts nothing and can't loop. It ends once the callback returns.
        EXPECT_TRUE(service->isQuerying());
        service->refresh();
    };
    service->refresh();
    finish(0, report({}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(runners.size(), 1u);
    EXPECT_FALSE(service->isQuerying());
}

TEST_F(BluetoothServiceTest, StopFromInsideOnChangeLeavesTheServiceIdle) {
    // Stopping in the middle of publishing must not leave the query marked as running, or the
    // refresh below would be dropped.
    service->onChange = [&](const BluetoothSnapshot &) { service->stop(); };
    service->refresh();
    finish(0, report({}));
    EXPECT_FALSE(service->isQuerying());
    service->refresh();
    EXPECT_EQ(runners.size(), 2u);
}

TEST_F(BluetoothServiceTest, ReleaseEndsTheRunAndDropsItsResult) {
    service->refresh();
    auto runner = runners[0];
    service.reset();
    EXPECT_EQ(runner->ended, std::vector<BluetoothError>{BluetoothError::cancelled});
    // Calls the runner directly, not through the fixture's helper, so the queue can be checked
    // before anything runs it. The completion must cope with a service that no longer exists, and
    // here it doesn't even post.
    runner->finish(report({}));   // the runner's thread finishing late
    EXPECT_EQ(scheduler.pendingPosts(), 0u);
    EXPECT_TRUE(snapshots.empty());
}

TEST_F(BluetoothServiceTest, ReleaseWhileAResultIsQueued) {
    service->refresh();
    runners[0]->finish(report({}));
    // The result is already in the scheduler's queue when the service goes away, so the posted
    // task itself has to notice that and do nothing.
    service.reset();
    scheduler.runPosted();
    EXPECT_TRUE(snapshots.empty());
}

TEST_F(BluetoothServiceTest, UsesTheModelLookupForReportsWithoutIdentifiers) {
    std::vector<std::string> asked;
    service = std::make_unique<BluetoothService>(
        scheduler, reportCommand, powerCommand, 8.0,
        [this](const BluetoothCommand &command, double timeout) {
            runners.push_back(std::make_shared<FakeRunner>(command, timeout));
            return runners.back();
        },
        [&](std::string_view address) {
            // Records each address the service asks about, to show both how often the lookup is
            // used and in what form the address arrives.
            asked.emplace_back(address);
            return std::optional<Model>(Model::a1962);
        });
    service->onChange = [this](const BluetoothSnapshot &snapshot) { snapshots.push_back(snapshot); };
    service->refresh();
    // With no product ID in the entry the lookup decides the model. The address is normalised
    // first, from "aa-bb-cc-dd-ee-01" to "AA:BB:CC:DD:EE:01", and the level of 5 makes a power
    // report unnecessary.
    finish(0, report({Json{{"Remote", {{"device_address", "aa-bb-cc-dd-ee-01"}, {"device_batteryLevelMain", "5%"}}}}}));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(asked, std::vector<std::string>{"AA:BB:CC:DD:EE:01"});
    EXPECT_EQ(snapshots[0].remote, (BluetoothRemote{"Remote", 5, Generation::first}));
}

} // namespace
