// The connection page's decisions as tables: rendered in Chinese, so the expected texts are the
// catalog keys themselves.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "app/views/connection/ConnectionRow.h"
#include "app/views/connection/ConnectionViewState.h"

namespace kestrovane {
namespace {

using Generation = SiriRemoteIdentity::Generation;
using Model = SiriRemoteIdentity::Model;
using Action = DeviceCardState::Action;

// At namespace scope because the case tables below hold references to them.
const ViewTranslation zh(AppLanguage::simplifiedChinese);
const ViewTranslation en(AppLanguage::english);

// Omitted arguments stay empty, which stands for a value the record does not know, so each test
// names just the fields it is about.
BluetoothDevice device(std::string id, std::string name, bool connected, std::optional<int> battery = std::nullopt,
                       std::optional<Generation> generation = std::nullopt, std::optional<Model> model = std::nullopt) {
    return BluetoothDevice{std::move(id), std::move(name), connected, battery, generation, model};
}

// A remote found by Bluetooth and by the capture, the volume check pending.
ConnectionInputs connectedInputs() {
    ConnectionInputs inputs;
    inputs.connected = true;
    inputs.permissionsGranted = true;
    inputs.canContinue = true;
    BluetoothDevice remote = device("AA", "Living Room Remote", true, 80, Generation::second, Model::a2540);
    inputs.onlineDevices = {remote};
    inputs.bluetoothDevices = {remote};
    // Equals the record's id, which is what makes its card the current input device. With the open
    // interface below, the card reads as in use and not as waiting.
    inputs.activeInputDeviceID = "AA";
    inputs.remoteStatus.interfaceCount = 1;
    inputs.bluetooth = BluetoothRemote{"Living Room Remote", 80, Generation::second};
    return inputs;
}

// The line is built from parts joined by dots. The generation brings the connector, which the
// first generation has none of in the text; a missing generation reads as unconfirmed even when
// the model is known, because the model is not used to infer it. A missing model simply drops its
// part.
TEST(ConnectionPageState, ModelLine) {
    struct Case {
        std::optional<Generation> generation;
        std::optional<Model> model;
        // A reference, so one table can mix both languages without copying a translation.
        const ViewTranslation &tr;
        QString expected;
    };
    const Case cases[] = {
        {Generation::first, Model::a1513, zh, "Siri Remote · 第一代 · A1513"},
        {Generation::second, Model::a2540, zh, "Siri Remote · 第二代 · Lightning · A2540"},
        {Generation::third, std::nullopt, zh, "Siri Remote · 第三代 · USB-C"},
        {std::nullopt, Model::a2854, zh, "Siri Remote · 型号待确认 · A2854"},
        {std::nullopt, std::nullopt, zh, "Siri Remote · 型号待确认"},
        {Generation::second, Model::a2540, en, "Siri Remote · Second generation · Lightning · A2540"},
    };
    for (const Case &c : cases) EXPECT_EQ(deviceTypeSubtitle(c.generation, c.model, c.tr), c.expected);
}

TEST(ConnectionPageState, NothingConnected) {
    // Default inputs: nothing connected, no permissions, no records.
    ConnectionInputs inputs;
    ConnectionPageState state = ConnectionPageState::derive(inputs, zh);
    EXPECT_EQ(state.title, "连接你的遥控器");
    EXPECT_EQ(state.intro, "先在左侧选择遥控器外观，再按下面两步连接。");
    EXPECT_TRUE(state.showsPermissionReminder);
    EXPECT_FALSE(state.showsBackToMappingLink);
    // Stops the test here when the count is wrong, since the next lines index the first card.
    ASSERT_EQ(state.cards.size(), 1u);
    EXPECT_EQ(state.cards[0].title, "尚未连接遥控器");
    EXPECT_EQ(state.cards[0].note, "连接成功后，这里会显示型号、设备名称和可用电量。");
    EXPECT_EQ(state.cards[0].action, Action::bluetoothSettings);
    EXPECT_FALSE(state.cards[0].connectedMark);
    EXPECT_EQ(state.lower, ConnectionPageState::Lower::guide);

    // Remembered remotes speak for themselves: no card at all.
    inputs.offlineDevices = {device("BB", "Old Remote", false)};
    // The placeholder card exists only while there is nothing else to show; one offline record is
    // enough to remove it.
    EXPECT_TRUE(ConnectionPageState::derive(inputs, zh).cards.empty());
}

TEST(ConnectionPageState, ConnectionConfirmedByHand) {
    ConnectionInputs inputs;
    inputs.connected = true;   // no Bluetooth record, no open interface
    inputs.offlineDevices = {device("BB", "Old Remote", false)};
    ConnectionPageState state = ConnectionPageState::derive(inputs, zh);
    // The offline record does not suppress this card as it does the placeholder, because the page
    // counts as connected.
    ASSERT_EQ(state.cards.size(), 1u);
    EXPECT_EQ(state.cards[0].title, "连接已手动确认");
    EXPECT_EQ(state.cards[0].note, "尚无系统设备资料，需按键验证后才算可用。");
    EXPECT_EQ(state.cards[0].action, Action::none);
    EXPECT_TRUE(state.cards[0].connected);
    // Being connected and carrying the mark are separate: a confirmation by hand sets the first,
    // but no device backs the second.
    EXPECT_FALSE(state.cards[0].connectedMark);
    EXPECT_EQ(state.lower, ConnectionPageState::Lower::actions);
    EXPECT_EQ(state.primaryTitle, "继续：授权与按键验证");
    EXPECT_FALSE(state.primaryEnabled);   // the model can't go on without a usable remote
}

// Two online records, of which only the first has the active id. The test then spoils the inputs
// one at a time and derives again, since derive takes everything from its inputs.
TEST(ConnectionPageState, TwoConnectedRemotes) {
    ConnectionInputs inputs = connectedInputs();
    BluetoothDevice other = device("CC", "Bedroom Remote", true, std::nullopt, std::nullopt, std::nullopt);
    inputs.onlineDevices.push_back(other);
    inputs.bluetoothDevices.push_back(other);
    inputs.identifiedGeneration = Generation::second;
    ConnectionPageState state = ConnectionPageState::derive(inputs, zh);
    ASSERT_EQ(state.cards.size(), 2u);
    EXPECT_EQ(state.cards[0].title, "Living Room Remote");
    EXPECT_EQ(state.cards[0].note, "Siri Remote · 第二代 · Lightning · A2540 · 电量 80%");
    // The active device shows a status where the other one offers a button to switch to it.
    EXPECT_EQ(state.cards[0].action, Action::status);
    EXPECT_EQ(state.cards[0].statusText, "当前输入设备");
    // A record without generation says so, even though the capture identified one.
    EXPECT_EQ(state.cards[1].note, "Siri Remote · 型号待确认");
    EXPECT_EQ(state.cards[1].action, Action::useRemote);
    EXPECT_TRUE(state.cards[1].useEnabled);
    EXPECT_TRUE(state.cards[0].connectedMark && state.cards[1].connectedMark);

    // Without an open interface the same device is still the active one, but it cannot deliver
    // keys yet, so its status text changes.
    inputs.remoteStatus.interfaceCount = 0;
    EXPECT_EQ(ConnectionPageState::derive(inputs, zh).cards[0].statusText, "等待输入接口");

    // A failed query: no switching, no mark, no battery that may be stale.
    inputs.remoteStatus.interfaceCount = 1;
    inputs.bluetoothError = "蓝牙状态查询失败";
    state = ConnectionPageState::derive(inputs, zh);
    EXPECT_FALSE(state.cards[1].useEnabled);
    EXPECT_FALSE(state.cards[0].connectedMark);
    // The 80% seen above is gone while the model line remains: a failed query makes the battery
    // doubtful, not the hardware.
    EXPECT_EQ(state.cards[0].note, "Siri Remote · 第二代 · Lightning · A2540");
}

// A connected page with no online record still gets one card, put together from other sources. The
// title tries the Bluetooth report, then the capture's name, then the connected record, then a
// fixed text; the model line comes from the capture.
TEST(ConnectionPageState, CardWithoutDeviceFallsBackToCaptureAndReport) {
    ConnectionInputs inputs;
    inputs.connected = true;
    inputs.remoteStatus.interfaceCount = 1;
    inputs.remoteStatus.detectedModel = Model::a1962;
    inputs.identifiedGeneration = Generation::first;
    // The disconnected record comes first on purpose. Taking the first record blindly would give
    // "Listed" and 10%, where the connected one gives "Report Name" and 64%.
    inputs.bluetoothDevices = {device("DD", "Listed", false, 10), device("EE", "Report Name", true, 64)};
    struct Case {
        std::optional<std::string> bluetoothName;
        std::optional<std::string> statusName;
        QString title;
        QString note;
    };
    const Case cases[] = {
        {"Bluetooth Name", "HID Name", "Bluetooth Name", "Siri Remote · 第一代 · A1962 · 电量 64%"},
        {std::nullopt, "HID Name", "HID Name", "Siri Remote · 第一代 · A1962 · 电量 64%"},
        {std::nullopt, std::nullopt, "Report Name", "Siri Remote · 第一代 · A1962 · 电量 64%"},
    };
    for (const Case &c : cases) {
        // The inputs are shared by all rows, so the previous row's report has to go before this
        // row decides whether it has one.
        inputs.bluetooth.reset();
        // The 30 differs from the record's 64 to show that the connected record's battery wins
        // over the report's, even where the report supplies the title.
        if (c.bluetoothName) inputs.bluetooth = BluetoothRemote{*c.bluetoothName, 30, std::nullopt};
        inputs.remoteStatus.name = c.statusName;
        ConnectionPageState state = ConnectionPageState::derive(inputs, zh);
        ASSERT_EQ(state.cards.size(), 1u);
        EXPECT_EQ(state.cards[0].title, c.title);
        EXPECT_EQ(state.cards[0].note, c.note);
        EXPECT_EQ(state.cards[0].action, Action::none);
        EXPECT_TRUE(state.cards[0].connectedMark);
    }
    // Without a connected record the report's battery speaks; without names the fixed one.
    inputs.bluetoothDevices.clear();
    inputs.bluetooth = BluetoothRemote{"", 30, std::nullopt};
    // The report has no generation here, so the first generation still comes from the capture's
    // identification.
    EXPECT_EQ(ConnectionPageState::derive(inputs, zh).cards[0].note, "Siri Remote · 第一代 · A1962 · 电量 30%");
    inputs.bluetooth.reset();
    inputs.remoteStatus.name.reset();
    // The last step of the title's fallback: no report, no capture name and no record.
    EXPECT_EQ(ConnectionPageState::derive(inputs, zh).cards[0].title, "Siri Remote");
}

// One set of inputs is carried through the life of the page: volume check open, answered, put off,
// setup done, pairing again. Later steps build on the earlier changes, so their order matters.
TEST(ConnectionPageState, ConnectedLayoutBySetupAndVolumeCheck) {
    ConnectionInputs inputs = connectedInputs();
    ConnectionPageState state = ConnectionPageState::derive(inputs, zh);
    EXPECT_EQ(state.title, "遥控器连接");
    EXPECT_EQ(state.intro, "遥控器已连接。授权后，用实体遥控器验证一次按键。");
    EXPECT_FALSE(state.showsPermissionReminder);
    EXPECT_FALSE(state.showsBackToMappingLink);
    EXPECT_FALSE(state.showsMappingsStayActiveNote);
    EXPECT_EQ(state.primaryTitle, "继续：授权与按键验证");
    EXPECT_TRUE(state.primaryEnabled);
    // The inputs leave the volume check unanswered, so the test itself is offered.
    EXPECT_EQ(state.volume, ConnectionPageState::Volume::test);

    inputs.volumeVerification = VolumeVerification::confirmed;
    EXPECT_EQ(ConnectionPageState::derive(inputs, zh).volume, ConnectionPageState::Volume::confirmed);
    inputs.volumeVerification = VolumeVerification::deferred;
    // Putting the check off hides the test and claims no confirmation either.
    EXPECT_EQ(ConnectionPageState::derive(inputs, zh).volume, ConnectionPageState::Volume::nothing);

    // After setup: back to the mapping, whatever the model says about continuing.
    inputs.completedSetup = true;
    // Turned off to show that the button back to the mapping does not depend on it; before setup
    // the same button needs it.
    inputs.canContinue = false;
    state = ConnectionPageState::derive(inputs, zh);
    EXPECT_EQ(state.intro, "已连接");
    EXPECT_TRUE(state.showsBackToMappingLink);
    EXPECT_TRUE(state.showsMappingsStayActiveNote);
    EXPECT_EQ(state.primaryTitle, "返回按键映射");
    EXPECT_TRUE(state.primaryEnabled);

    // Pairing again while connected: the guide, and the intro says to reset first.
    inputs.resetGuideExpanded = true;
    state = ConnectionPageState::derive(inputs, zh);
    EXPECT_EQ(state.intro, "重新配对时，先重置遥控器，再进入系统蓝牙配对。");
    EXPECT_EQ(state.lower, ConnectionPageState::Lower::guide);
}

// Both verifications are tried for the verified stage because its wording depends on how the check
// ended.
TEST(ConnectionPageState, StageAnnouncements) {
    struct Case {
        ConnectionStage stage;
        VolumeVerification verification;
        const char *expected;
    };
    const Case cases[] = {
        {ConnectionStage::reset, VolumeVerification::pending, "已展开重置遥控器向导"},
        {ConnectionStage::pairing, VolumeVerification::pending, "已回到蓝牙配对指引"},
        {ConnectionStage::verifying, VolumeVerification::pending, "已连接"},
        {ConnectionStage::verified, VolumeVerification::confirmed, "已验证音量按键响应"},
        {ConnectionStage::verified, VolumeVerification::deferred, "已连接"},   // nothing was verified
    };
    // Compares the message and not a rendered text, so no language is involved. The streamed text
    // names the row that failed.
    for (const Case &c : cases) EXPECT_EQ(stageAnnouncement(c.stage, c.verification), LocalizedMessage(c.expected)) << c.expected;
}

TEST(PairingGuideState, BackKeyFollowsTheDesignAndTheLinkTheConnection) {
    // With no preview chosen and nothing connected, the guide draws the older key, labelled with a
    // word and no symbol.
    ConnectionInputs inputs;
    PairingGuideState first = PairingGuideState::derive(inputs, zh);
    EXPECT_EQ(first.backKeyTitle, "MENU");
    EXPECT_TRUE(first.backKeySymbol.isEmpty());
    EXPECT_FALSE(first.showsBackToVolumeLink);

    inputs.appearance.preview = Generation::third;
    // Derived in English to show that this label is translated; the same key reads 返回 in Chinese
    // further down.
    PairingGuideState modern = PairingGuideState::derive(inputs, en);
    EXPECT_EQ(modern.backKeyTitle, "Back");
    EXPECT_EQ(modern.backKeySymbol, "chevron.backward");

    // A connected remote not yet identified is drawn modern, whatever the preview.
    inputs.appearance = RemoteAppearance{std::nullopt, true, Generation::first};
    inputs.connected = true;
    PairingGuideState reopened = PairingGuideState::derive(inputs, zh);
    EXPECT_EQ(reopened.backKeyTitle, "返回");
    // The link leads back to the volume check, which exists only for a connected remote.
    EXPECT_TRUE(reopened.showsBackToVolumeLink);
}

TEST(PairingGuideState, KeyComboReadsAsOneSentence) {
    // One label is verbatim and stays "TV" in both languages, the other is a catalog key and
    // becomes "Volume −" in English.
    std::vector<KeyCombo::Key> keys{{"tv", LocalizedMessage::verbatim("TV")}, {"", msg("音量 −")}};
    EXPECT_EQ(KeyCombo::accessibleNameFor(keys, zh), "TV 加 音量 − 同时按住 5 秒");
    // The whole sentence changes its shape with the language, so it cannot be glued together from
    // translated words.
    EXPECT_EQ(KeyCombo::accessibleNameFor(keys, en), "TV and Volume −: hold together for 5 seconds");
}

// The rows differ in one thing at a time to pin the order of the checks. A failed query comes
// before everything else; powered-off Bluetooth takes away the first generation's advice to press
// a key; a record that is neither remembered nor has a generation gets the most cautious text.
TEST(RememberedRemotesState, RecordStatus) {
    ConnectionInputs inputs;
    // Remembered without a generation, so each row's generation can only come from the record
    // passed in.
    inputs.remembered.emplace("A", device("A", "Old", false));
    struct Case {
        std::optional<Generation> generation;
        std::string id;
        bool error;
        bool poweredOff;
        const char *expected;
    };
    const Case cases[] = {
        {Generation::first, "A", true, false, "上次读取的记录 · 状态待刷新"},
        {Generation::first, "A", false, false, "已断开 · 按遥控器任意按键重新连接"},   // even if remembered
        {Generation::first, "A", false, true, "曾连接 · 当前未连接"},
        {Generation::second, "A", false, false, "曾连接 · 当前未连接"},
        {std::nullopt, "B", false, false, "系统记录 · 未连接，不代表当前在附近"},
    };
    for (const Case &c : cases) {
        // Each row sets both flags afresh, as the inputs are shared. The error's own text does not
        // appear in the status.
        inputs.bluetoothError = c.error ? std::optional<std::string>("failed") : std::nullopt;
        inputs.bluetoothPoweredOff = c.poweredOff;
        EXPECT_EQ(RememberedRemotesState::recordStatus(device(c.id, "Old", false, std::nullopt, c.generation), inputs, zh),
                  c.expected)
            << c.expected;
    }
}

// Record and history are merged field by field, with the record first. The second row takes
// generation and battery from the record and the model from the history, giving third generation
// with A2540; the third row does the reverse for the model. An id without history has nothing to
// fill in.
TEST(RememberedRemotesState, NoteTakesEachMissingFieldFromTheHistory) {
    ConnectionInputs inputs;
    inputs.remembered.emplace("A", device("A", "Old", false, 80, Generation::second, Model::a2540));
    struct Case {
        BluetoothDevice record;
        const char *expected;
    };
    const Case cases[] = {
        {device("A", "Old", false), "Siri Remote · 第二代 · Lightning · A2540 · 上次电量 80%"},
        {device("A", "Old", false, 35, Generation::third), "Siri Remote · 第三代 · USB-C · A2540 · 上次电量 35%"},
        {device("A", "Old", false, std::nullopt, std::nullopt, Model::a2854),
         "Siri Remote · 第二代 · Lightning · A2854 · 上次电量 80%"},
        {device("Z", "Unknown", false), "Siri Remote · 型号待确认"},
    };
    for (const Case &c : cases) EXPECT_EQ(RememberedRemotesState::offlineDeviceNote(c.record, inputs, zh), c.expected);
}

TEST(RememberedRemotesState, Block) {
    ConnectionInputs inputs;
    // Connected and without records, the block has nothing to show.
    inputs.connected = true;
    RememberedRemotesState empty = RememberedRemotesState::derive(inputs, zh);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_FALSE(empty.error);
    EXPECT_FALSE(empty.showsConfirmConnection);

    inputs.connected = false;
    RememberedRemotesState confirmOnly = RememberedRemotesState::derive(inputs, zh);
    EXPECT_TRUE(confirmOnly.rows.empty());
    // The offer to confirm by hand needs no record, just the lack of a connection.
    EXPECT_TRUE(confirmOnly.showsConfirmConnection);

    // The second record claims to be connected although it is listed as offline. Its row is kept
    // but cannot be deleted.
    inputs.offlineDevices = {device("A", "Kitchen", false, std::nullopt, Generation::second),
                             device("B", "Flagged", true)};
    inputs.bluetoothError = "Bluetooth status query failed";
    RememberedRemotesState failed = RememberedRemotesState::derive(inputs, zh);
    ASSERT_EQ(failed.rows.size(), 2u);
    // The visible line puts a short state before the model; the tooltip puts the model first and
    // spells the state out.
    EXPECT_EQ(failed.rows[0].statusLine, "状态待刷新 · Siri Remote · 第二代 · Lightning");
    EXPECT_EQ(failed.rows[0].tooltip, "Siri Remote · 第二代 · Lightning · 上次读取的记录 · 状态待刷新");
    EXPECT_EQ(failed.rows[0].deleteLabel, "删除 Kitchen 的记录");
    EXPECT_TRUE(failed.rows[0].deleteEnabled);
    EXPECT_FALSE(failed.rows[1].deleteEnabled);
    EXPECT_EQ(failed.error, QString("Bluetooth status query failed"));   // as the model published it

    inputs.bluetoothError.reset();
    // With the error gone the record itself is unchanged, but its state is no longer in doubt.
    EXPECT_EQ(RememberedRemotesState::derive(inputs, zh).rows[0].statusLine, "未连接 · Siri Remote · 第二代 · Lightning");
}

// A reading is cut and not rounded, so 0.999 shows 99 and full volume is claimed only at 1. The
// cut has to allow for binary fractions, or 0.29 would show 28. Levels outside 0 to 1 go to the
// nearer end, but infinity goes to 0 like NaN: it is no reading at all, where 1.7 is one that is
// too high.
TEST(VolumeTestState, ReadingIsCutTowardZeroAndTheBarClamped) {
    struct Case {
        double level;
        int percent;
        double fill;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 100, 1},
        {0.999, 99, 0.999},
        {0.456, 45, 0.456},
        {0.29, 29, 0.29},   // 0.29 × 100 is 28.999… in binary
        {1.7, 100, 1},
        {-0.2, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 0},
    };
    for (const Case &c : cases) {
        VolumeTestState state = VolumeTestState::derive(c.level);
        EXPECT_EQ(state.percent, c.percent) << c.level;
        // The bar keeps the exact level, so 0.456 fills 0.456 while the text says 45.
        EXPECT_DOUBLE_EQ(state.fill, c.fill) << c.level;
    }
}

} // namespace
} // namespace kestrovane
