#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/model/AppModel.h"
#include "app/views/remote_drawing/RemoteAppearance.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

class AppPresentation;

// What the connection page reads of the model, taken in one go so the page's decisions are
// plain functions of it.
struct ConnectionInputs {
    bool connected = false;
    bool resetGuideExpanded = false;
    bool completedSetup = false;
    bool permissionsGranted = false;   // both of them
    bool canContinue = false;
    VolumeVerification volumeVerification = VolumeVerification::pending;
    double volumeLevel = 0;
    std::vector<BluetoothDevice> onlineDevices;
    std::vector<BluetoothDevice> offlineDevices;
    // The device history's record of each offline device that has one.
    std::map<std::string, BluetoothDevice> remembered;
    std::vector<BluetoothDevice> bluetoothDevices;
    std::optional<std::string> activeInputDeviceID;
    RemoteStatus remoteStatus;
    std::optional<BluetoothRemote> bluetooth;
    std::optional<std::string> bluetoothError;
    bool bluetoothPoweredOff = false;
    std::optional<SiriRemoteIdentity::Generation> identifiedGeneration;
    RemoteAppearance appearance;

    static ConnectionInputs read(const AppModel &model, const AppPresentation &presentation);
    // The page's appearance, built as every view builds it.
    static RemoteAppearance appearanceOf(const AppModel &model, const AppPresentation &presentation);
};

// "Siri Remote · <generation>[ · <model number>]".
QString deviceTypeSubtitle(std::optional<SiriRemoteIdentity::Generation> generation,
                           std::optional<SiriRemoteIdentity::Model> model, const ViewTranslation &tr);

// One device card: the remote it shows (none: the card standing for no particular remote).
struct DeviceCardState {
    enum class Action { status, useRemote, none, bluetoothSettings };

    std::optional<std::string> deviceID;
    QString title;
    QString note;
    bool connected = false;   // decides the icon; the image is used when there is one
    Action action = Action::none;
    QString statusText;           // Action::status
    bool useEnabled = true;       // Action::useRemote
    bool connectedMark = false;

    friend bool operator==(const DeviceCardState &, const DeviceCardState &) = default;
};

// The connection page apart from its guide, remembered remotes and volume test.
struct ConnectionPageState {
    enum class Lower { guide, actions };
    enum class Volume { test, confirmed, nothing };

    QString title;
    bool showsPermissionReminder = false;
    bool showsBackToMappingLink = false;
    QString intro;
    std::vector<DeviceCardState> cards;
    Lower lower = Lower::guide;
    // The connected layout.
    bool showsMappingsStayActiveNote = false;
    QString primaryTitle;
    bool primaryEnabled = false;
    Volume volume = Volume::nothing;

    static ConnectionPageState derive(const ConnectionInputs &inputs, const ViewTranslation &tr);
    friend bool operator==(const ConnectionPageState &, const ConnectionPageState &) = default;
};

// The spoken line for a new connection stage. Reaching `verified` by putting the check off is
// only "connected": nothing was verified.
LocalizedMessage stageAnnouncement(ConnectionStage stage, VolumeVerification verification);

// The pairing guide's choices.
struct PairingGuideState {
    QString backKeySymbol;   // empty: no icon
    QString backKeyTitle;
    bool showsBackToVolumeLink = false;

    static PairingGuideState derive(const ConnectionInputs &inputs, const ViewTranslation &tr);
    friend bool operator==(const PairingGuideState &, const PairingGuideState &) = default;
};

// One row of the remembered remotes.
struct RememberedRowState {
    std::string id;
    QString name;
    QString statusLine;   // "<status word> · <note>", one line
    QString tooltip;      // "<note> · <record status>"
    QString deleteLabel;
    bool deleteEnabled = true;

    friend bool operator==(const RememberedRowState &, const RememberedRowState &) = default;
};

// The remembered remotes block with its two recovery controls.
struct RememberedRemotesState {
    std::vector<RememberedRowState> rows;
    std::optional<QString> error;   // with the "check again" button
    bool showsConfirmConnection = false;

    static RememberedRemotesState derive(const ConnectionInputs &inputs, const ViewTranslation &tr);
    static QString recordStatus(const BluetoothDevice &device, const ConnectionInputs &inputs,
                                const ViewTranslation &tr);
    static QString offlineDeviceNote(const BluetoothDevice &device, const ConnectionInputs &inputs,
                                     const ViewTranslation &tr);
    friend bool operator==(const RememberedRemotesState &, const RememberedRemotesState &) = default;
};

// The volume key test's reading and bar.
struct VolumeTestState {
    int percent = 0;        // the level times 100, cut toward zero
    double fill = 0;        // the bar's filled share, 0...1

    static VolumeTestState derive(double level);
    friend bool operator==(const VolumeTestState &, const VolumeTestState &) = default;
};

} // namespace kestrovane
