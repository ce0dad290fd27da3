/*
 * Runs RemoteService against fake HID devices, a fake scheduler, sleep notices and permissions
 * that tests change at will. setMode() and retry() build a session with one HID manager and one
 * timer that checks permissions; monitoring opens interfaces shared, while mapping by default
 * seizes them. Values from the devices become button edges for onInput, and changes go to
 * onStatus. When capture ends, held buttons are released first, then the status is published, and
 * onDisconnect follows if the remote itself is gone. Callbacks may call back into the service, so
 * several tests change or stop it from inside one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/remote/RemotePhysicalIdentity.h"
#include "app/services/remote/RemoteService.h"
#include "support/FakeHid.h"
#include "support/FakeScheduler.h"
#include "support/FakeSleepNotifier.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;
using kt::FakeHidDevice;
using Mode = RemoteCaptureMode;
using Model = SiriRemoteIdentity::Model;
using Generation = SiriRemoteIdentity::Generation;

namespace {

constexpr uint32_t kConsumer = 0x0C;
constexpr uint32_t kVolumeUp = 0xE9;
constexpr uint32_t kPlayPause = 0xCD;

// Published when a running session loses a permission. An attach that is refused from the start
// has messages of its own.
const LocalizedMessage kLost = msg("遥控器所需权限已失效，请重新授权后重试");

class RemoteServiceTest : public ::testing::Test {
protected:
    // One line per callback, in order, so tests can check what came before what.
    std::vector<std::string> events;
    std::vector<RemoteStatus> statuses;
    kt::FakeClock clock;
    kt::FakeScheduler scheduler{clock};
    kt::FakeSleepNotifier sleep;
    kt::FakeHidSystem hid;
    // Accessibility comes first, input monitoring second. The service asks for this through a
    // callback, so a test can withdraw a permission in the middle of a session.
    PermissionSnapshot permissions{true, true};
    // Declared last so that it is destroyed first, while the fakes it uses still exist. The
    // pointer lets a test destroy it earlier.
    std::unique_ptr<RemoteService> service;

    void SetUp() override {
        service = std::make_unique<RemoteService>(hid.factory(), scheduler, sleep,
                                                  [this] { return permissions; });
        service->onStatus = [this](const RemoteStatus &status) {
            statuses.push_back(status);
            events.push_back("status " + std::to_string(status.interfaceCount));
        };
        service->onInput = [this](RemoteButton button, ButtonTransition transition, bool exclusive) {
            events.push_back(std::string(button.rawValue()) +
                             (transition == ButtonTransition::pressed ? " down" : " up") +
                             (exclusive ? " exclusive" : ""));
        };
        service->onDisconnect = [this] { events.push_back("disconnect"); };
    }

    // Devices made with the default serial number belong to one physical remote; the id tells its
    // interfaces apart.
    std::shared_ptr<FakeHidDevice> remote(uint64_t id, std::string serial = "AA:BB:CC:DD:EE:FF") {
        auto device = hid.makeDevice(id, std::move(serial));
        hid.connect(device);
        return device;
    }

    // Empties the record as it returns it, so the next check sees what happened since this one.
    std::vector<std::string> takeEvents() { return std::exchange(events, {}); }
    // Needs at least one published status, since back() on an empty vector is undefined.
    const RemoteStatus &last() const { return statuses.back(); }
};

TEST_F(RemoteServiceTest, MonitoringOpensSharedAndPublishesTheRemote) {
    auto device = remote(5);
    service->setMode(Mode::monitoring);

    EXPECT_EQ(hid.log, (std::vector<std::string>{"manager.open", "open 5 shared"}));
    EXPECT_EQ(hid.lastMatching, RemoteService::deviceMatching());
    // Matching is by exact triples. 0x267 isn't among them, which the test of skipped interfaces
    // relies on.
    EXPECT_EQ(RemoteService::deviceMatching(),
              (std::vector<platform::HidDeviceMatch>{
                  {1, 0x4C, 0x266}, {1, 0x4C, 0x26D}, {1, 0x4C, 0x314}, {1, 0x4C, 0x315}, {2, 0x5AC, 0x315}}));
    // Fields not set here must keep their defaults, so this also checks that there is no error and
    // no exclusive access.
    RemoteStatus expected;
    expected.name = "Siri Remote";
    expected.interfaceCount = 1;
    expected.generation = Generation::second;
    expected.bluetoothAddress = "AA:BB:CC:DD:EE:FF";
    expected.detectedModel = Model::a2540;
    EXPECT_EQ(last(), expected);
    // This device has no unique ID, so its identity is built from the transport and the serial
    // number.
    EXPECT_EQ(service->selectedPhysicalID(), "serial:Bluetooth:AA:BB:CC:DD:EE:FF");
    // Value callbacks are restricted to the decodable button elements.
    EXPECT_EQ(device->matching().size(), 3u);

    takeEvents();
    device->sendUsage(kConsumer, kVolumeUp, 1);
    device->sendUsage(kConsumer, kVolumeUp, 0);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp down", "volumeUp up"}));
}

TEST_F(RemoteServiceTest, MappingSeizesAndReportsExclusiveEdges) {
    auto device = remote(5);
    service->setMode(Mode::mapping);
    EXPECT_TRUE(device->isSeized());
    EXPECT_TRUE(last().isExclusive);
    takeEvents();
    device->sendUsage(kConsumer, kPlayPause, 1);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"playPause down exclusive"}));

    // The flag takes effect in the new attach that retry() makes; mapping then opens the device
    // shared.
    service->seizesInMappingMode = false;
    service->retry();
    EXPECT_TRUE(device->isOpen());
    EXPECT_FALSE(device->isSeized());
    EXPECT_FALSE(last().isExclusive);
}

TEST_F(RemoteServiceTest, AttachNeedsTheModesPermissions) {
    struct Case {
        Mode mode;
        PermissionSnapshot permissions;
        std::optional<LocalizedMessage> error;
    };
    // Monitoring needs the input permission alone, mapping needs both. For mapping the message is
    // the same whichever one is missing.
    const Case cases[] = {
        {Mode::monitoring, {false, true}, std::nullopt},
        {Mode::monitoring, {true, false}, msg("需要输入监控权限")},
        {Mode::mapping, {false, true}, msg("映射需要输入监控和辅助功能权限")},
        {Mode::mapping, {true, false}, msg("映射需要输入监控和辅助功能权限")},
        {Mode::mapping, {true, true}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.permissions.accessibility * 2 + c.permissions.inputMonitoring);
        // setMode() does nothing for the same mode with a live session, so each case starts from
        // stopped.
        service->stop();
        permissions = c.permissions;
        const int managers = hid.managersCreated();
        service->setMode(c.mode);
        EXPECT_EQ(last().errorMessage, c.error);
        EXPECT_EQ(service->hasSession(), !c.error);
        // A refused attach must not even create a manager.
        EXPECT_EQ(hid.managersCreated(), managers + (c.error ? 0 : 1));
    }

    // Without a session the same mode attaches again once the permission is there.
    service->stop();
    permissions = {true, false};
    service->setMode(Mode::monitoring);
    EXPECT_FALSE(service->hasSession());
    permissions = {true, true};
    service->setMode(Mode::monitoring);
    EXPECT_TRUE(service->hasSession());
    EXPECT_EQ(last().errorMessage, std::nullopt);
}

TEST_F(RemoteServiceTest, SameModeWithALiveSessionDoesNothing) {
    remote(5);
    service->setMode(Mode::monitoring);
    const size_t published = statuses.size();
    const auto log = hid.log;
    // No status, no HID call and no second manager: an owner can repeat the mode without
    // restarting capture.
    service->setMode(Mode::monitoring);
    EXPECT_EQ(statuses.size(), published);
    EXPECT_EQ(hid.log, log);
    EXPECT_EQ(hid.managersCreated(), 1);
}

TEST_F(RemoteServiceTest, RefusedSeizeFallsBackToSharedOpening) {
    auto first = remote(1);
    auto second = remote(2);
    // 16 is the error the second seize returns; opening the same device shared still works.
    second->seizeOpenResult = 16;
    service->setMode(Mode::mapping);

    // One refusal gives up exclusive access for the whole remote: interface 1 was seized already,
    // so it is closed and opened again as shared, then 2 is opened shared. Otherwise one remote
    // would deliver exclusive and shared input side by side.
    EXPECT_EQ(hid.log, (std::vector<std::string>{"manager.open", "open 1 seize", "open 2 seize", "close 1",
                                                  "open 1 shared", "open 2 shared"}));
    EXPECT_EQ(last().errorMessage, msg("无法", msg("独占"), "按键接口（", 16, "），已暂停映射"));
    EXPECT_FALSE(last().isExclusive);
    EXPECT_EQ(last().interfaceCount, 2);
    takeEvents();
    first->sendUsage(kConsumer, kVolumeUp, 1);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp down"}));

    // A later retry seizes again.
    second->seizeOpenResult = 0;
    service->retry();
    EXPECT_TRUE(first->isSeized());
    EXPECT_TRUE(second->isSeized());
    EXPECT_TRUE(last().isExclusive);
    EXPECT_EQ(last().errorMessage, std::nullopt);
}

TEST_F(RemoteServiceTest, FailedSharedOpenAndFailedReadsAreReported) {
    auto device = remote(1);
    device->sharedOpenResult = 13;
    service->setMode(Mode::monitoring);
    EXPECT_EQ(last().errorMessage, msg("无法", msg("读取"), "按键接口（", 13, "），已暂停映射"));
    EXPECT_FALSE(device->isOpen());
    // The interface counts as present even though it could not be opened.
    EXPECT_EQ(last().interfaceCount, 1);

    device->sharedOpenResult = 0;
    service->setMode(Mode::mapping);
    ASSERT_TRUE(device->isSeized());
    device->sendUsage(kConsumer, kVolumeUp, 1);
    takeEvents();
    hid.log.clear();
    EXPECT_TRUE(device->sendError(5));
    // The held button is released, the interface reopened shared and the failure published.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp up", "status 1"}));
    EXPECT_EQ(hid.log, (std::vector<std::string>{"close 1", "open 1 shared"}));
    EXPECT_EQ(last().errorMessage, msg("遥控器输入失败（", 5, "）"));
    EXPECT_FALSE(last().isExclusive);
    device->sendUsage(kConsumer, kVolumeUp, 1);
    // The release above also cleared the held state, so the next press counts as a new one.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp down"}));
}

TEST_F(RemoteServiceTest, TwoInterfacesOfOneRemoteFoldIntoOnePressAndRelease) {
    auto keys = remote(3);
    auto consumer = remote(4);
    service->setMode(Mode::mapping);
    EXPECT_EQ(last().interfaceCount, 2);
    takeEvents();
    keys->sendUsage(kConsumer, kVolumeUp, 1);
    consumer->sendUsage(kConsumer, kVolumeUp, 1);
    // The button goes up when the last interface holding it lets go. The other one still holds it
    // here, so this release is not reported.
    keys->sendUsage(kConsumer, kVolumeUp, 0);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp down exclusive"}));
    consumer->sendUsage(kConsumer, kVolumeUp, 0);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp up exclusive"}));
}

TEST_F(RemoteServiceTest, ValuesOutsideTheRemoteButtonsAreIgnored) {
    auto device = remote(3);
    service->setMode(Mode::monitoring);
    takeEvents();
    // Not a remote button, not a button element, a second press from the same element.
    device->sendValue({platform::HidElementType::inputButton, kConsumer, 0x221, 1}, 1);
    device->sendValue({platform::HidElementType::inputMisc, kConsumer, kVolumeUp, 0x10E9}, 1);
    // 7 counts as pressed, just as 1 does, so this is the one press reported and the next line
    // repeats it.
    device->sendUsage(kConsumer, kVolumeUp, 7);
    device->sendUsage(kConsumer, kVolumeUp, 1);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp down"}));
}

TEST_F(RemoteServiceTest, OnlyOnePhysicalRemoteIsCaptured) {
    auto other = remote(2, "11:11:11:11:11:11");
    auto mine = remote(7, "AA:AA:AA:AA:AA:AA");
    auto mineToo = remote(8, "AA:AA:AA:AA:AA:AA");
    service->setMode(Mode::monitoring);
    // The lowest registry ID is examined first and fixes the remote.
    EXPECT_EQ(service->selectedPhysicalID(), "serial:Bluetooth:11:11:11:11:11:11");
    EXPECT_TRUE(other->isOpen());
    EXPECT_FALSE(mine->isOpen());
    EXPECT_EQ(last().interfaceCount, 1);

    // The preferred name (serial number or product) goes first whatever the IDs.
    service->preferredDeviceName = "AA:AA:AA:AA:AA:AA";
    service->retry();
    EXPECT_EQ(service->selectedPhysicalID(), "serial:Bluetooth:AA:AA:AA:AA:AA:AA");
    EXPECT_FALSE(other->isOpen());
    EXPECT_EQ(last().interfaceCount, 2);

    // Once the captured remote is gone, another one may be taken.
    hid.disconnect(mine);
    hid.disconnect(mineToo);
    EXPECT_EQ(service->selectedPhysicalID(), std::nullopt);
    auto third = remote(9, "33:33:33:33:33:33");
    EXPECT_TRUE(third->isOpen());
    EXPECT_EQ(service->selectedPhysicalID(), "serial:Bluetooth:33:33:33:33:33:33");
}

TEST_F(RemoteServiceTest, SelectedAddressFiltersBySerialNumber) {
    auto other = remote(1, "11:22:33:44:55:66");
    auto noSerial = hid.makeDevice(2, std::nullopt);
    hid.connect(noSerial);
    auto chosen = remote(9, "A1:B2:C3:D4:E5:F6");
    // The address is brought to upper case with colons before it is compared, so this form matches
    // too. Interface 1 would come first by ID, and one without a serial number can't match an
    // address.
    service->selectedBluetoothAddress = "a1-b2-c3-d4-e5-f6";
    service->setMode(Mode::monitoring);
    EXPECT_TRUE(chosen->isOpen());
    EXPECT_FALSE(other->isOpen());
    EXPECT_FALSE(noSerial->isOpen());
    EXPECT_EQ(last().bluetoothAddress, "A1:B2:C3:D4:E5:F6");
    EXPECT_EQ(last().interfaceCount, 1);
}

TEST_F(RemoteServiceTest, InterfacesThatCannotBeCapturedAreSkipped) {
    // An interface with ID 0 is treated as unreadable and is not even counted. The one with 0x267
    // is outside the matching list, so it is left out as well.
    auto unreadableID = hid.makeDevice(0, "AA:BB:CC:DD:EE:FF");
    auto otherModel = hid.makeDevice(3, "AA:BB:CC:DD:EE:FF", {kVolumeUp}, 1, 0x4C, 0x267);
    auto noButtons = hid.makeDevice(4, "AA:BB:CC:DD:EE:FF", {});
    for (const auto &device : std::vector{unreadableID, otherModel, noButtons}) hid.connect(device);
    service->setMode(Mode::monitoring);
    EXPECT_FALSE(unreadableID->isOpen());
    EXPECT_FALSE(otherModel->isOpen());
    // An interface without a remote button counts but is never opened.
    EXPECT_FALSE(noButtons->isOpen());
    EXPECT_EQ(last().interfaceCount, 1);
    EXPECT_EQ(last().errorMessage, std::nullopt);

    // Without unique ID and serial number the remote can't be named.
    auto anonymous = hid.makeDevice(6, std::nullopt);
    hid.connect(anonymous);
    EXPECT_EQ(last().errorMessage, msg("无法确认遥控器物理身份，未捕获此接口"));
    EXPECT_FALSE(anonymous->isOpen());
    // The remote that can't be identified raises an error but doesn't join the count.
    EXPECT_EQ(last().interfaceCount, 1);
}

TEST_F(RemoteServiceTest, PhysicalIdentityRules) {
    using RemoteCapturePolicy::physicalID;
    // A unique ID wins over the serial number. A missing transport leaves its place empty, as in
    // "serial::SN", and without a usable ID or serial number there is no identity.
    EXPECT_EQ(physicalID("U1", "SN", "USB"), "physical:U1");
    EXPECT_EQ(physicalID(std::nullopt, "SN", "USB"), "serial:USB:SN");
    EXPECT_EQ(physicalID("", "SN", std::nullopt), "serial::SN");
    EXPECT_EQ(physicalID(std::nullopt, "", "USB"), std::nullopt);
    EXPECT_EQ(RemoteCapturePolicy::normalizedAddress("aa-bb-0c"), "AA:BB:0C");

    // A unique ID stored as data is used as its Base64 text; an empty string counts as missing.
    auto device = hid.makeDevice(4, "SN");
    // Base64 takes three bytes at a time: DE AD BE gives 3q2+ and the single EF gives 7w==.
    device->properties["PhysicalDeviceUniqueID"] = std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF};
    device->properties["Product"] = std::string();
    hid.connect(device);
    service->setMode(Mode::monitoring);
    EXPECT_EQ(service->selectedPhysicalID(), "physical:3q2+7w==");
    EXPECT_EQ(last().name, "Siri Remote");
    EXPECT_EQ(HIDProperties::base64({'M', 'a'}), "TWE=");
    EXPECT_EQ(HIDProperties::base64({'M', 'a', 'n'}), "TWFu");
}

TEST_F(RemoteServiceTest, RemotesArrivingLaterAreCaptured) {
    service->setMode(Mode::mapping);
    // A session without a remote is normal: the manager is open and waits for a match.
    EXPECT_TRUE(service->hasSession());
    EXPECT_EQ(last().interfaceCount, 0);
    EXPECT_EQ(last().generation, std::nullopt);
    auto device = hid.makeDevice(5, "AA:BB:CC:DD:EE:FF", {kVolumeUp}, 2, 0x5AC, 0x315);
    hid.connect(device);
    EXPECT_TRUE(device->isSeized());
    EXPECT_EQ(last().detectedModel, Model::a2854);
    EXPECT_EQ(last().generation, Generation::third);
    // Matching an interface the session already holds changes nothing.
    const size_t published = statuses.size();
    // The system may match the same interface again, and it must not be published a second time.
    hid.rematch(device);
    EXPECT_EQ(statuses.size(), published);
}

TEST_F(RemoteServiceTest, LosingTheLastInterfaceReleasesThenPublishesThenDisconnects) {
    auto first = remote(1);
    auto second = remote(2);
    second->seizeOpenResult = 16;   // leaves an error that the loss of all interfaces clears
    service->setMode(Mode::mapping);
    // Each interface holds a different button, so the releases show which loss they belong to.
    first->sendUsage(kConsumer, kVolumeUp, 1);
    second->sendUsage(kConsumer, kPlayPause, 1);
    takeEvents();

    // One interface is left, so the lost one's button is released, the error stays and no
    // disconnect is reported.
    hid.disconnect(first);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp up", "status 1"}));
    EXPECT_TRUE(last().errorMessage.has_value());
    hid.disconnect(second);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"playPause up", "status 0", "disconnect"}));
    RemoteStatus empty;
    EXPECT_EQ(last(), empty);
    EXPECT_EQ(service->selectedPhysicalID(), std::nullopt);
    EXPECT_TRUE(service->hasSession());   // waits for the remote to come back

    auto back = remote(3);
    // The seize is tried again for the new interface, although the earlier refusal had dropped to
    // shared access.
    EXPECT_TRUE(back->isSeized());
    EXPECT_TRUE(last().isExclusive);
}

TEST_F(RemoteServiceTest, WithdrawnPermissionEndsCaptureOnTheTimerOrTheNextValue) {
    for (bool onValue : {false, true}) {
        SCOPED_TRACE(onValue);
        permissions = {true, true};
        auto device = remote(onValue ? 2 : 1);
        service->setMode(Mode::monitoring);
        device->sendUsage(kConsumer, kVolumeUp, 1);
        takeEvents();

        permissions.inputMonitoring = false;
        if (onValue) {
            // The permission is checked before the value is reported, so the playPause press never
            // appears.
            device->sendUsage(kConsumer, kPlayPause, 1);
        } else {
            // The loss is still unnoticed at 0.5 seconds; by 0.75 the timer has run and ended the
            // session.
            scheduler.advance(0.5);
            EXPECT_TRUE(service->hasSession());
            scheduler.advance(0.25);
        }
        // No disconnect follows, because the remote is still connected.
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp up", "status 0"}));
        EXPECT_FALSE(service->hasSession());
        EXPECT_FALSE(device->isOpen());
        EXPECT_EQ(last().errorMessage, kLost);
        EXPECT_EQ(scheduler.pendingTimers(), 0u);
        hid.disconnect(device);
        service->stop();
    }
}

TEST_F(RemoteServiceTest, MappingNeedsAccessibilityOnEveryCheck) {
    auto device = remote(1);
    service->setMode(Mode::mapping);
    // Monitoring can start without accessibility, but mapping ends. The mode stays mapping after
    // the loss, so the owner can set it again to attach.
    permissions.accessibility = false;
    scheduler.advance(0.75);
    EXPECT_EQ(last().errorMessage, kLost);
    EXPECT_EQ(service->mode(), Mode::mapping);
}

TEST_F(RemoteServiceTest, SleepTearsDownWithoutANewMessage) {
    auto first = remote(1);
    auto second = remote(2);
    // Leaves an error on the status, so the test can see that sleep keeps it.
    second->seizeOpenResult = 16;
    service->setMode(Mode::mapping);
    const auto error = last().errorMessage;
    first->sendUsage(kConsumer, kVolumeUp, 1);
    takeEvents();

    sleep.willSleep();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp up", "status 0"}));
    EXPECT_FALSE(service->hasSession());
    EXPECT_FALSE(first->isOpen());
    EXPECT_EQ(last().errorMessage, error);
    EXPECT_EQ(service->mode(), Mode::mapping);

    // Stopped capture ignores further sleep; waking up, the model sets the mode again.
    sleep.willSleep();
    EXPECT_TRUE(takeEvents().empty());
    second->seizeOpenResult = 0;
    service->setMode(Mode::mapping);
    EXPECT_TRUE(first->isSeized());
    EXPECT_TRUE(last().isExclusive);
}

TEST_F(RemoteServiceTest, StopReleasesHeldButtonsBeforePublishing) {
    auto device = remote(1);
    service->setMode(Mode::monitoring);
    device->sendUsage(kConsumer, kVolumeUp, 1);
    takeEvents();
    service->stop();
    // The release comes before the status that says capture is over, so the owner has no button
    // stuck down.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp up", "status 0"}));
    EXPECT_EQ(service->mode(), Mode::stopped);
    EXPECT_EQ(hid.log.back(), "manager.close");
    EXPECT_EQ(hid.openManagers(), 0);
}

TEST_F(RemoteServiceTest, ManagerThatCannotOpenIsReportedOnce) {
    hid.managerOpenResult = -536870203;
    service->setMode(Mode::monitoring);
    // One status carries the failure; there is no empty status before it.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(last().errorMessage, msg("无法打开遥控器管理器（", -536870203, "）"));
    EXPECT_FALSE(service->hasSession());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(RemoteServiceTest, CallbacksOfAnOlderGenerationAreIgnored) {
    auto device = remote(1);
    service->setMode(Mode::monitoring);
    // These callbacks belong to the first attach. HID callbacks can arrive late, so after retry()
    // they must have no effect.
    auto staleValue = device->lastCallback();
    auto staleMatching = hid.lastMatchingCallback;
    auto staleRemoval = hid.lastRemovalCallback;
    service->retry();
    takeEvents();

    // Each of these calls would change something if taken as current: a press, a read error that
    // reopens devices, a new interface and a removal that closes the open one.
    staleValue(0, {{platform::HidElementType::inputButton, kConsumer, kVolumeUp, 0x10E9}, 1});
    staleValue(5, {});
    auto newcomer = hid.makeDevice(2, "AA:BB:CC:DD:EE:FF");
    staleMatching(newcomer);
    staleRemoval(device);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_FALSE(newcomer->isOpen());
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(last().errorMessage, std::nullopt);

    // Callbacks that outlive the service do nothing either.
    auto current = device->lastCallback();
    // Destroying the service closes the device and publishes nothing. The kept callback must
    // notice that the service is gone before it touches it.
    service.reset();
    current(0, {{platform::HidElementType::inputButton, kConsumer, kVolumeUp, 0x10E9}, 1});
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(device->isOpen());
}

TEST_F(RemoteServiceTest, StoppingFromInsideAnInputCallbackClosesTheDeviceSafely) {
    auto device = remote(1);
    service->setMode(Mode::mapping);
    service->onInput = [this](RemoteButton, ButtonTransition transition, bool) {
        events.push_back(transition == ButtonTransition::pressed ? "down" : "up");
        // Assigning null would destroy the running function if the service called it straight from
        // the member.
        service->onInput = nullptr;   // the owner lets go of the callback that is running
        // stop() runs while the device's own callback is still on the stack. No release is
        // recorded, as onInput is empty by then.
        service->stop();
    };
    takeEvents();
    device->sendUsage(kConsumer, kVolumeUp, 1);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"down", "status 0"}));
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(device->hasCallback());
    EXPECT_FALSE(device->sendUsage(kConsumer, kVolumeUp, 0));
}

TEST_F(RemoteServiceTest, RemovalFromInsideAnInputCallback) {
    auto device = remote(1);
    service->setMode(Mode::monitoring);
    // The fixture's recorder is kept and called first, so the press is recorded before the removal
    // it causes.
    auto onInput = service->onInput;
    service->onInput = [&, this](RemoteButton button, ButtonTransition transition, bool exclusive) {
        onInput(button, transition, exclusive);
        if (transition == ButtonTransition::pressed) hid.disconnect(device);
    };
    takeEvents();
    device->sendUsage(kConsumer, kVolumeUp, 1);
    EXPECT_EQ(takeEvents(),
              (std::vector<std::string>{"volumeUp down", "volumeUp up", "status 0", "disconnect"}));
}

TEST_F(RemoteServiceTest, FallbackReopensOnlyTheInterfacesStillThere) {
    auto first = remote(1);
    auto second = remote(2);
    service->setMode(Mode::mapping);
    first->sendUsage(kConsumer, kVolumeUp, 1);
    // The released button is reported before reopening; the owner's answer loses an interface.
    auto onInput = service->onInput;
    service->onInput = [&](RemoteButton button, ButtonTransition transition, bool exclusive) {
        onInput(button, transition, exclusive);
        // Interface 1 disappears between the release and the reopening, so the fallback must look
        // at what is still connected and not at a list made earlier.
        if (transition == ButtonTransition::released) hid.disconnect(first);
    };
    takeEvents();
    second->sendError(5);
    // One status comes from the removal and one from the end of the fallback.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"volumeUp up", "status 1", "status 1"}));
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(second->isOpen());
    EXPECT_EQ(last().interfaceCount, 1);
}

TEST_F(RemoteServiceTest, StatusCallbackMayReenterDuringAttach) {
    auto first = remote(1);
    auto second = remote(2);
    // An interface arriving while the first status is handled joins the same session.
    auto late = hid.makeDevice(3, "AA:BB:CC:DD:EE:FF");
    service->onStatus = [&, this](const RemoteStatus &status) {
        statuses.push_back(status);
        // connect() runs inside setMode(), before the attach has finished. The new interface must
        // be added once and must not start a second timer.
        if (statuses.size() == 1) hid.connect(late);
    };
    service->setMode(Mode::monitoring);
    EXPECT_TRUE(late->isOpen());
    EXPECT_EQ(last().interfaceCount, 3);
    EXPECT_EQ(scheduler.pendingTimers(), 1u);

    // Stopped from inside the first status of an attach: the rest of that attach does nothing,
    // and no timer or sleep observer of the dead session remains.
    service->stop();
    statuses.clear();
    service->onStatus = [&, this](const RemoteStatus &status) {
        statuses.push_back(status);
        // stop() publishes too, so the size check keeps this from calling itself again.
        if (statuses.size() == 1) service->stop();
    };
    service->setMode(Mode::monitoring);
    EXPECT_EQ(service->mode(), Mode::stopped);
    EXPECT_FALSE(service->hasSession());
    EXPECT_FALSE(second->isOpen());
    // A timer set up after the callback returned would belong to a session that no longer exists.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    const size_t published = statuses.size();
    sleep.willSleep();
    EXPECT_EQ(statuses.size(), published);
}

TEST_F(RemoteServiceTest, RetryFromInsideADisconnectAttachesAgain) {
    auto device = remote(1);
    service->setMode(Mode::monitoring);
    // retry() replaces the session whose loss is still being handled, so the rest of that handling
    // must leave the new one alone.
    service->onDisconnect = [this] { service->retry(); };
    hid.disconnect(device);
    EXPECT_TRUE(service->hasSession());
    // The old manager is closed and its timer cancelled, or these counts would be 2.
    EXPECT_EQ(hid.openManagers(), 1);
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
}

} // namespace
