/*
 * Turns what the model and the presentation know into the texts and flags that the connection page
 * shows, without touching a widget. ConnectionInputs::read gathers the values first; the derive
 * functions then work from those inputs and a translator, so results can be compared to decide
 * whether to redraw. Cards and remembered rows share deviceTypeSubtitle and so describe a remote
 * in the same form. A Bluetooth error counts as stale data: cards lose their battery reading and
 * connected mark, and remembered rows say that their status awaits a refresh.
 */
#include "app/views/connection/ConnectionViewState.h"

#include <algorithm>
#include <cmath>

#include "app/views/presentation/AppPresentation.h"

namespace kestrovane {

namespace {

using Generation = SiriRemoteIdentity::Generation;
using Model = SiriRemoteIdentity::Model;

QString modelNumber(Model model) {
    switch (model) {
    case Model::a1513: return QStringLiteral("A1513");
    case Model::a1962: return QStringLiteral("A1962");
    case Model::a2540: return QStringLiteral("A2540");
    case Model::a2854: return QStringLiteral("A2854");
    }
    return {};
}

QString plain(const std::string &text) { return QString::fromStdString(text); }

// Separates a connection backed by a Bluetooth record or at least one input interface from one
// that was only confirmed by hand.
bool hasDeviceEvidence(const ConnectionInputs &inputs) {
    return inputs.bluetooth.has_value() || inputs.remoteStatus.interfaceCount > 0;
}

// The first connected entry wins. The pointer leads into inputs.bluetoothDevices, so it must not
// outlive the inputs.
const BluetoothDevice *connectedDevice(const ConnectionInputs &inputs) {
    for (const BluetoothDevice &device : inputs.bluetoothDevices) {
        if (device.connected) return &device;
    }
    return nullptr;
}

// Titles the card that has no listed device. Names are tried from the Bluetooth record, then the
// remote status, then the first connected device; with an input interface but none of these names,
// the generic one is used.
QString cardTitle(const ConnectionInputs &inputs, const ViewTranslation &tr) {
    if (!inputs.connected) return tr(msg("尚未连接遥控器"));
    if (!hasDeviceEvidence(inputs)) return tr(msg("连接已手动确认"));
    if (inputs.bluetooth) return plain(inputs.bluetooth->name);
    if (inputs.remoteStatus.name) return plain(*inputs.remoteStatus.name);
    if (const BluetoothDevice *device = connectedDevice(inputs)) return plain(device->name);
    return QStringLiteral("Siri Remote");
}

QString cardNote(const BluetoothDevice *device, const ConnectionInputs &inputs, const ViewTranslation &tr) {
    if (!inputs.connected) return tr(msg("连接成功后，这里会显示型号、设备名称和可用电量。"));
    if (!hasDeviceEvidence(inputs)) return tr(msg("尚无系统设备资料，需按键验证后才算可用。"));
    // A listed device speaks for itself; only the card without one falls back to what the
    // capture identified.
    QString line = device ? deviceTypeSubtitle(device->generation, device->detectedModel, tr)
                          : deviceTypeSubtitle(inputs.identifiedGeneration, inputs.remoteStatus.detectedModel, tr);
    if (inputs.bluetoothError) return line;   // a stale battery level would look current
    // A listed device shows only its own reading. The card without one takes the first connected
    // device's level and then the Bluetooth record's: if the first has none and the second has 80,
    // the line ends in 80%.
    std::optional<int> battery;
    if (device) {
        battery = device->batteryPercent;
    } else {
        if (const BluetoothDevice *connected = connectedDevice(inputs)) battery = connected->batteryPercent;
        if (!battery && inputs.bluetooth) battery = inputs.bluetooth->batteryPercent;
    }
    // Tests whether a reading exists, not its value, so a level of 0 is still shown as 0%.
    if (!battery) return line;
    return line + tr(msg(" · 电量 ", *battery, "%"));
}

// A null device asks for the card that stands for no listed remote; deviceID then stays unset and
// the action is never useRemote.
DeviceCardState card(const BluetoothDevice *device, const ConnectionInputs &inputs, const ViewTranslation &tr) {
    DeviceCardState state;
    if (device) state.deviceID = device->id;
    state.title = device ? plain(device->name) : cardTitle(inputs, tr);
    state.note = cardNote(device, inputs, tr);
    state.connected = inputs.connected;
    if (device && device->id == inputs.activeInputDeviceID) {
        state.action = DeviceCardState::Action::status;
        // The chosen remote can be active before it has an input interface; with a count of 0 it
        // is shown as waiting.
        state.statusText = inputs.remoteStatus.interfaceCount <= 0 ? tr(msg("等待输入接口")) : tr(msg("当前输入设备"));
    } else if (device) {
        state.action = DeviceCardState::Action::useRemote;
        state.useEnabled = !inputs.bluetoothError;
    } else {
        // Without a listed device there is nothing to select, so the card offers the Bluetooth
        // settings, and only while no remote counts as connected.
        state.action = inputs.connected ? DeviceCardState::Action::none : DeviceCardState::Action::bluetoothSettings;
    }
    // A connection confirmed by hand without device evidence gets no mark, and neither does one
    // whose Bluetooth state could not be read.
    state.connectedMark = inputs.connected && hasDeviceEvidence(inputs) && !inputs.bluetoothError;
    return state;
}

} // namespace

RemoteAppearance ConnectionInputs::appearanceOf(const AppModel &model, const AppPresentation &presentation) {
    return RemoteAppearance::of(model, presentation);
}

ConnectionInputs ConnectionInputs::read(const AppModel &model, const AppPresentation &presentation) {
    ConnectionInputs inputs;
    inputs.connected = model.connected();
    inputs.resetGuideExpanded = model.resetGuideExpanded();
    inputs.completedSetup = model.runningConfiguration().completedSetup;
    inputs.permissionsGranted = model.permissions().allGranted();
    inputs.canContinue = model.canContinueToPermissions();
    inputs.volumeVerification = model.volumeVerification();
    inputs.volumeLevel = model.volumePreviewLevel();
    inputs.onlineDevices = model.onlineDeviceRecords();
    inputs.offlineDevices = model.offlineDeviceRecords();
    for (const BluetoothDevice &device : inputs.offlineDevices) {
        // Only offline devices that the model remembers get an entry, so a missing key later means
        // the remote is known from the system's record alone.
        if (auto remembered = model.rememberedDevice(device.id)) inputs.remembered.emplace(device.id, *remembered);
    }
    inputs.bluetoothDevices = model.bluetoothDevices();
    inputs.activeInputDeviceID = model.activeInputDeviceID();
    inputs.remoteStatus = model.remoteStatus();
    inputs.bluetooth = model.bluetooth();
    inputs.bluetoothError = model.bluetoothError();
    inputs.bluetoothPoweredOff = model.bluetoothPoweredOff();
    inputs.identifiedGeneration = model.identifiedRemoteGeneration();
    inputs.appearance = appearanceOf(model, presentation);
    return inputs;
}

// Second generation with model a2540 gives "Siri Remote · 第二代 · Lightning · A2540". The two parts
// are independent: with the generation unknown, the same model gives "Siri Remote · 型号待确认 ·
// A2540".
QString deviceTypeSubtitle(std::optional<Generation> generation, std::optional<Model> model,
                           const ViewTranslation &tr) {
    QString text = QStringLiteral("Siri Remote · ");
    if (!generation) {
        text += tr(msg("型号待确认"));
    } else {
        switch (*generation) {
        case Generation::first: text += tr(msg("第一代")); break;
        case Generation::second: text += tr(msg("第二代 · Lightning")); break;
        case Generation::third: text += tr(msg("第三代 · USB-C")); break;
        }
    }
    if (model) text += QStringLiteral(" · ") + modelNumber(*model);
    return text;
}

ConnectionPageState ConnectionPageState::derive(const ConnectionInputs &inputs, const ViewTranslation &tr) {
    ConnectionPageState state;
    state.title = inputs.connected ? tr(msg("遥控器连接")) : tr(msg("连接你的遥控器"));
    state.showsPermissionReminder = !inputs.permissionsGranted;
    state.showsBackToMappingLink = inputs.completedSetup;

    // The order matters: an expanded reset guide takes precedence over completed setup, since both
    // can hold at once and the guide is what the page then shows.
    if (inputs.connected && inputs.resetGuideExpanded) {
        state.intro = tr(msg("重新配对时，先重置遥控器，再进入系统蓝牙配对。"));
    } else if (inputs.connected && inputs.completedSetup) {
        state.intro = tr(msg("已连接"));
    } else if (inputs.connected) {
        state.intro = tr(msg("遥控器已连接。授权后，用实体遥控器验证一次按键。"));
    } else {
        state.intro = tr(msg("先在左侧选择遥控器外观，再按下面两步连接。"));
    }

    // Two online devices give two cards. With none online, a single card stands in if a remote
    // counts as connected or there is no offline record to show.
    if (!inputs.onlineDevices.empty()) {
        for (const BluetoothDevice &device : inputs.onlineDevices) state.cards.push_back(card(&device, inputs, tr));
    } else if (inputs.connected || inputs.offlineDevices.empty()) {
        state.cards.push_back(card(nullptr, inputs, tr));
    }   // not connected with remembered remotes: their block speaks for them

    // Without a connection the guide is shown whatever the flag says. Returning here leaves the
    // primary button and volume fields at their initial values, which the page keeps hidden along
    // with the actions.
    if (!inputs.connected || inputs.resetGuideExpanded) {
        state.lower = Lower::guide;
        return state;
    }
    state.lower = Lower::actions;
    state.showsMappingsStayActiveNote = inputs.completedSetup;
    state.primaryTitle = inputs.completedSetup ? tr(msg("返回按键映射")) : tr(msg("继续：授权与按键验证"));
    // After completed setup the button leads back to the mapping and is always enabled; before
    // that it waits for the model's permission to continue.
    state.primaryEnabled = inputs.completedSetup || inputs.canContinue;
    switch (inputs.volumeVerification) {
    case VolumeVerification::pending: state.volume = Volume::test; break;
    case VolumeVerification::confirmed: state.volume = Volume::confirmed; break;
    case VolumeVerification::deferred: state.volume = Volume::nothing; break;
    }
    return state;
}

// A verified stage reached with the volume check deferred is announced as merely connected; every
// other combination uses the stage's own text.
LocalizedMessage stageAnnouncement(ConnectionStage stage, VolumeVerification verification) {
    if (stage == ConnectionStage::verified && verification == VolumeVerification::deferred) return msg("已连接");
    return stage.announcement();
}

PairingGuideState PairingGuideState::derive(const ConnectionInputs &inputs, const ViewTranslation &tr) {
    PairingGuideState state;
    // Rendered in the page's language rather than through the appearance's global texts, so a
    // page pinned to a language names the key in it too.
    if (inputs.appearance.style() == RemoteAppearance::Style::first) {
        state.backKeyTitle = QStringLiteral("MENU");
    } else {
        state.backKeySymbol = QStringLiteral("chevron.backward");
        state.backKeyTitle = tr(msg("返回"));
    }
    // The link collapses the reset guide, which changes the page only while connected; otherwise
    // the guide would be shown anyway.
    state.showsBackToVolumeLink = inputs.connected;
    return state;
}

// The first matching case wins, with an error ahead of everything because the record may be out of
// date. The hint to press a key is withheld while Bluetooth is off, as no key press could
// reconnect then; a remembered first-generation remote falls through to "曾连接 · 当前未连接".
QString RememberedRemotesState::recordStatus(const BluetoothDevice &device, const ConnectionInputs &inputs,
                                             const ViewTranslation &tr) {
    if (inputs.bluetoothError) return tr(msg("上次读取的记录 · 状态待刷新"));
    if (device.generation == Generation::first && !device.connected && !inputs.bluetoothPoweredOff) {
        return tr(msg("已断开 · 按遥控器任意按键重新连接"));
    }
    if (inputs.remembered.contains(device.id)) return tr(msg("曾连接 · 当前未连接"));
    return tr(msg("系统记录 · 未连接，不代表当前在附近"));
}

// Each gap is filled separately from the remembered record, and the current device's own value
// wins. A device reporting its generation but no battery, remembered at 40, keeps that generation
// and ends in "上次电量 40%".
QString RememberedRemotesState::offlineDeviceNote(const BluetoothDevice &device, const ConnectionInputs &inputs,
                                                  const ViewTranslation &tr) {
    auto found = inputs.remembered.find(device.id);
    const BluetoothDevice *remembered = found == inputs.remembered.end() ? nullptr : &found->second;
    auto generation = device.generation;
    if (!generation && remembered) generation = remembered->generation;
    auto model = device.detectedModel;
    if (!model && remembered) model = remembered->detectedModel;
    auto battery = device.batteryPercent;
    if (!battery && remembered) battery = remembered->batteryPercent;
    QString note = deviceTypeSubtitle(generation, model, tr);
    if (battery) note += tr(msg(" · 上次电量 ", *battery, "%"));
    return note;
}

RememberedRemotesState RememberedRemotesState::derive(const ConnectionInputs &inputs, const ViewTranslation &tr) {
    RememberedRemotesState state;
    const QString word = inputs.bluetoothError ? tr(msg("状态待刷新")) : tr(msg("未连接"));
    const QString separator = QStringLiteral(" · ");
    for (const BluetoothDevice &device : inputs.offlineDevices) {
        RememberedRowState row;
        row.id = device.id;
        row.name = plain(device.name);
        const QString note = offlineDeviceNote(device, inputs, tr);
        // Both texts share the note but order it differently: the visible line starts with the
        // short status word, while the tooltip starts with the note and ends with the fuller
        // record status.
        row.statusLine = word + separator + note;
        row.tooltip = note + separator + recordStatus(device, inputs, tr);
        row.deleteLabel = tr(msg("删除 ", device.name, " 的记录"));
        // A record that reports itself connected cannot be deleted, even when it appears in the
        // offline list.
        row.deleteEnabled = !device.connected;
        state.rows.push_back(std::move(row));
    }
    if (inputs.bluetoothError) state.error = plain(*inputs.bluetoothError);
    state.showsConfirmConnection = !inputs.connected;
    return state;
}

VolumeTestState VolumeTestState::derive(double level) {
    // The model only publishes finite levels in 0...1; anything else reads as empty.
    if (!std::isfinite(level) || level <= 0) return {};
    // A level of 1.3 fills to 1.0 and reads 100. Infinity never gets here, so it reads as empty,
    // not full.
    const double fill = std::min(level, 1.0);
    // Cut toward zero, but not below the level's own digits: 0.29 × 100 is 28.999… in binary.
    return {static_cast<int>(std::trunc(fill * 100 + 1e-9)), fill};
}

} // namespace kestrovane
