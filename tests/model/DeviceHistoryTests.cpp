// "device-history.json": its codec, and how the model remembers, orders and forgets remotes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/ModelHarness.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;
using Generation = SiriRemoteIdentity::Generation;
using Json = nlohmann::json;

namespace {

BluetoothDevice device(std::string id, bool connected, std::optional<Generation> generation = std::nullopt,
                       std::optional<int> battery = std::nullopt) {
    return BluetoothDevice{std::move(id), "Remote", connected, battery, generation, std::nullopt};
}

BluetoothSnapshot report(std::vector<BluetoothDevice> devices) {
    BluetoothSnapshot snapshot;
    snapshot.devices = std::move(devices);
    snapshot.power = BluetoothPowerState::on;
    for (const auto &each : snapshot.devices) {
        if (each.connected && !snapshot.remote) snapshot.remote = BluetoothRemote{each.name, each.batteryPercent, each.generation};
    }
    return snapshot;
}

std::vector<std::string> ids(const std::vector<BluetoothDevice> &devices) {
    std::vector<std::string> out;
    for (const auto &each : devices) out.push_back(each.id);
    return out;
}

TEST(DeviceHistoryCodecTest, DecodesEachFormAndRefusesTheRest) {
    const std::string stored = R"({"id":"A","name":"Remote","connected":false,"generation":"second"})";
    struct Case {
        std::string data;
        DeviceHistory::Form form;
        size_t devices;
    };
    const Case cases[] = {
        {R"({"devices":{"A":)" + stored + R"(},"removedIDs":["B"],"recentIDs":["A"]})", DeviceHistory::Form::current, 1},
        {R"({"A":)" + stored + "}", DeviceHistory::Form::legacy, 1},
        {"{}", DeviceHistory::Form::legacy, 0},
        {R"({"devices":{},"removedIDs":[1]})", DeviceHistory::Form::unreadable, 0},
        {R"({"A":{"id":"A"}})", DeviceHistory::Form::unreadable, 0},
        {"[]", DeviceHistory::Form::unreadable, 0},
        {"{\"devices\":", DeviceHistory::Form::unreadable, 0},
        {std::string(100, '[') + std::string(100, ']'), DeviceHistory::Form::unreadable, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        auto decoded = DeviceHistory::decode(c.data);
        EXPECT_EQ(decoded.form, c.form);
        EXPECT_EQ(decoded.history.devices.size(), c.devices);
        if (c.form == DeviceHistory::Form::unreadable) {
            EXPECT_FALSE(decoded.error.empty());
        }
    }

    DeviceHistory history;
    history.devices["AA:01"] = device("AA:01", false, Generation::second, 40);
    history.removedIDs = {"AA:02"};
    history.usedIDs = std::vector<std::string>{"AA:01"};
    const std::string encoded = history.encode();
    EXPECT_EQ(Json::parse(encoded).contains("recentIDs"), false);
    EXPECT_EQ(DeviceHistory::decode(encoded).history, history);
}

class DeviceHistoryModelTest : public ::testing::Test {
protected:
    DeviceHistoryModelTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }
    Json file() const { return Json::parse(kt::TemporaryDirectory::read(harness.historyURL())); }
    kt::ModelHarness harness;
};

TEST_F(DeviceHistoryModelTest, ConnectedRemotesAreRememberedAndOrderedByRecency) {
    AppModel &model = harness.make();
    model.receiveBluetooth(report({device("AA:01", true, Generation::second, 50), device("AA:02", false)}));
    Json saved = file();
    EXPECT_EQ(saved["devices"]["AA:01"]["connected"], false);
    EXPECT_EQ(saved["devices"]["AA:01"]["batteryPercent"], 50);
    EXPECT_FALSE(saved["devices"].contains("AA:02"));
    EXPECT_EQ(saved["recentIDs"], Json::array({"AA:01"}));

    // Still connected, no battery now: the stored level stays and the order doesn't move.
    model.receiveBluetooth(report({device("AA:03", true), device("AA:01", true)}));
    EXPECT_EQ(model.deviceHistory().recentIDs, (std::vector<std::string>{"AA:03", "AA:01"}));
    EXPECT_EQ(model.deviceHistory().devices.at("AA:01").batteryPercent, 50);

    // Two arriving together: the one never seen first, then the known one in its old place.
    model.receiveBluetooth(report({}));
    model.receiveBluetooth(report({device("AA:01", true), device("AA:04", true)}));
    EXPECT_EQ(model.deviceHistory().recentIDs, (std::vector<std::string>{"AA:04", "AA:01", "AA:03"}));

    // Unaddressed remotes are never written, but they leave the removed list.
    DeviceHistory history = model.deviceHistory();
    model.receiveBluetooth(report({device("unaddressed:7", true)}));
    EXPECT_FALSE(model.deviceHistory().devices.contains("unaddressed:7"));
    EXPECT_EQ(model.deviceHistory().recentIDs, history.recentIDs);
}

TEST_F(DeviceHistoryModelTest, OnlineAndOfflineOrder) {
    harness.folder.write("config/device-history.json", Json{
        {"devices", {{"AA:05", device("AA:05", false).toJSON()}, {"AA:04", device("AA:04", false).toJSON()},
                     {"AA:09", device("AA:09", false).toJSON()}}},
        {"removedIDs", Json::array({"AA:03"})},
        {"recentIDs", Json::array({"AA:02", "AA:01"})},
        {"usedIDs", Json::array({"AA:09", "AA:01"})}}.dump());
    AppModel &model = harness.make();
    model.receiveBluetooth(report({device("AA:02", true), device("AA:01", true), device("AA:06", true),
                                   device("AA:03", false), device("AA:07", false)}));
    // Used first, then recent (the one never seen before is the most recent).
    EXPECT_EQ(ids(model.onlineDeviceRecords()), (std::vector<std::string>{"AA:01", "AA:06", "AA:02"}));
    // Report order without removed ones, then the remembered ones by identifier; used ones first.
    EXPECT_EQ(ids(model.offlineDeviceRecords()), (std::vector<std::string>{"AA:09", "AA:07", "AA:04", "AA:05"}));

    // A failed query lists every reported remote as offline.
    BluetoothSnapshot failed;
    failed.errorMessage = "no bus";
    model.receiveBluetooth(failed);
    EXPECT_EQ(ids(model.offlineDeviceRecords()),
              (std::vector<std::string>{"AA:09", "AA:01", "AA:02", "AA:06", "AA:07", "AA:04", "AA:05"}));
    model.selectInputDevice("AA:02");   // refused while the query fails
    EXPECT_FALSE(model.selectedInputDeviceID());
}

TEST_F(DeviceHistoryModelTest, RemovingAnOfflineRemoteHidesItUntilItConnects) {
    AppModel &model = harness.make();
    model.receiveBluetooth(report({device("AA:01", true), device("AA:02", true)}));
    model.removeOfflineDeviceRecord("AA:01");   // connected: refused
    EXPECT_TRUE(model.rememberedDevice("AA:01"));

    model.receiveBluetooth(report({device("AA:02", true), device("AA:01", false)}));
    model.removeOfflineDeviceRecord("AA:01");
    EXPECT_FALSE(model.rememberedDevice("AA:01"));
    EXPECT_EQ(file()["removedIDs"], Json::array({"AA:01"}));
    EXPECT_EQ(model.deviceHistory().recentIDs, std::vector<std::string>{"AA:02"});
    EXPECT_TRUE(ids(model.offlineDeviceRecords()).empty());

    model.receiveBluetooth(report({device("AA:01", true)}));
    EXPECT_TRUE(model.rememberedDevice("AA:01"));
    EXPECT_TRUE(model.deviceHistory().removedIDs.empty());
}

TEST_F(DeviceHistoryModelTest, ALegacyFileIsReadAndTheNextChangeWritesTheCurrentForm) {
    harness.folder.write("config/device-history.json",
                         Json{{"AA:01", device("AA:01", false, Generation::first).toJSON()}}.dump());
    AppModel &model = harness.make();
    EXPECT_EQ(model.deviceHistory().devices.size(), 1u);
    EXPECT_FALSE(model.deviceHistory().recentIDs);
    EXPECT_EQ(model.lastRemoteGeneration(), Generation::first);

    model.receiveBluetooth(report({device("AA:02", true)}));
    EXPECT_TRUE(file().contains("devices"));
    EXPECT_EQ(file()["devices"].size(), 2u);
}

TEST_F(DeviceHistoryModelTest, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite) {
    const std::string damaged = R"({"devices": {"AA:01": {"id": "AA:01", "name": "Remote", "conn)";
    harness.folder.write("config/device-history.json", damaged);
    AppModel &model = harness.make();
    EXPECT_TRUE(model.deviceHistory().devices.empty());
    EXPECT_FALSE(model.messageText());
    ASSERT_EQ(harness.logLines.size(), 1u);
    EXPECT_EQ(kt::TemporaryDirectory::read(harness.historyURL()), damaged);   // nothing written at load

    model.receiveBluetooth(report({device("AA:02", true)}));
    EXPECT_EQ(kt::TemporaryDirectory::read(harness.folder / "config" / "device-history.unreadable.json"), damaged);
    EXPECT_TRUE(file()["devices"].contains("AA:02"));
    EXPECT_EQ(harness.logLines.size(), 2u);
}

TEST_F(DeviceHistoryModelTest, APersistentWriteFailureIsReportedOnce) {
    AppModel &model = harness.make();
    std::filesystem::create_directories(harness.historyURL() / "blocker");   // a folder in the file's place
    model.receiveBluetooth(report({device("AA:01", true)}));
    EXPECT_EQ(model.messageText(), msg("设备记录保存失败，请重试"));
    EXPECT_TRUE(model.deviceHistory().devices.empty());
    ASSERT_EQ(harness.logLines.size(), 1u);
    EXPECT_TRUE(harness.logLines[0].starts_with("Kestrovane: failed to save device history: "));

    model.setMessageText(std::nullopt);
    model.receiveBluetooth(report({}));
    model.receiveBluetooth(report({device("AA:01", true)}));   // tried again, same failure
    EXPECT_NE(model.messageText(), msg("设备记录保存失败，请重试"));
    EXPECT_EQ(harness.logLines.size(), 1u);

    std::filesystem::remove_all(harness.historyURL());
    model.receiveBluetooth(report({}));
    model.receiveBluetooth(report({device("AA:01", true)}));
    EXPECT_TRUE(model.rememberedDevice("AA:01"));
}

TEST_F(DeviceHistoryModelTest, ChoosingAnotherRemoteStopsThePreviousOneAndShowsTheNew) {
    AppModel &model = harness.make();
    model.start();
    BluetoothSnapshot two = report({device("AA:01", true, Generation::first), device("AA:02", true, Generation::third)});
    model.receiveBluetooth(two);
    EXPECT_EQ(model.bluetooth()->generation, Generation::first);
    EXPECT_FALSE(model.identifiedRemoteGeneration());   // two connected, none chosen

    model.selectInputDevice("AA:03");   // not connected
    EXPECT_FALSE(model.selectedInputDeviceID());
    model.selectInputDevice("AA:02");
    EXPECT_EQ(model.selectedInputDeviceID(), "AA:02");
    EXPECT_EQ(model.bluetooth()->generation, Generation::third);
    EXPECT_EQ(model.identifiedRemoteGeneration(), Generation::third);
    EXPECT_EQ(model.remoteService().selectedBluetoothAddress, "AA:02");
    EXPECT_EQ(model.deviceHistory().usedIDs, std::vector<std::string>{"AA:02"});
    EXPECT_EQ(model.activeInputDeviceID(), "AA:02");
    EXPECT_EQ(ids(model.onlineDeviceRecords()), (std::vector<std::string>{"AA:02", "AA:01"}));
}

TEST_F(DeviceHistoryModelTest, AReportWithoutARemoteKeepsTheCheckWhileHIDStillHoldsOne) {
    AppModel &model = harness.make();
    model.receiveBluetooth(report({device("AA:01", true)}));
    RemoteStatus status;
    status.interfaceCount = 1;
    model.receiveRemoteStatus(status);
    model.confirmSystemConnection();
    model.receiveInput(RemoteButton::volumeUp, ButtonTransition::pressed, false, 1);
    ASSERT_EQ(model.volumeVerification(), VolumeVerification::confirmed);

    model.receiveBluetooth(report({}));
    EXPECT_FALSE(model.systemConnectionConfirmed());
    EXPECT_EQ(model.volumeVerification(), VolumeVerification::confirmed);

    status.interfaceCount = 0;
    model.receiveRemoteStatus(status);
    model.receiveBluetooth(report({}));
    EXPECT_EQ(model.volumeVerification(), VolumeVerification::pending);
}

} // namespace
