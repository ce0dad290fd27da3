// Bluetooth state and the device history: polling the status report, applying each snapshot,
// remembering remotes in "device-history.json", and the online and offline lists.
#include <algorithm>
#include <cctype>
#include <limits>
#include <system_error>

#include "app/model/AppModel.h"
#include "app/model/AppModelInternal.h"
#include "core/AtomicFile.h"
#include "core/FileContents.h"

namespace kestrovane {

namespace {

// Turns each Bluetooth status snapshot into model state and keeps a saved record of the remotes
// that were connected or chosen. receiveBluetooth settles the error first, then the power state,
// then the device list, and ends in the loss path or the name path depending on whether a remote
// is shown. Changes to the history are made on a copy, and saveDeviceHistory takes that copy into
// memory only once it is on disk. The queries at the end combine the last snapshot with that
// history, so they can still name remotes the system no longer lists.
constexpr std::string_view unaddressedPrefix = "unaddressed:";
// The largest size_t, so an identifier without a position sorts after those that have one.
constexpr size_t unranked = std::numeric_limits<size_t>::max();

bool isUnaddressed(const std::string &id) { return id.starts_with(unaddressedPrefix); }

// Lets two spellings of one address compare equal: "aa-bb" and "AA:BB" both become "AA:BB".
std::string normalizedAddress(std::string address) {
    for (char &c : address) {
        if (c == '-') c = ':';
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return address;
}

// Position 0 is the most recent entry. An absent list and an absent identifier both give unranked.
size_t position(const std::optional<std::vector<std::string>> &list, const std::string &id) {
    if (!list) return unranked;
    auto found = std::find(list->begin(), list->end(), id);
    return found == list->end() ? unranked : static_cast<size_t>(found - list->begin());
}

// Also true for empty data, so an empty file counts as blank.
bool isBlank(std::string_view data) {
    return std::all_of(data.begin(), data.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

BluetoothRemote remoteOf(const BluetoothDevice &device) {
    return BluetoothRemote{device.name, device.batteryPercent, device.generation};
}

} // namespace

// --- Requests

void AppModel::requestBluetoothReport() {
    // Forced polls and requests from elsewhere pass here too, so they restart the background
    // interval as well.
    lastBluetoothPoll_ = clock_.uptime();
    bluetoothService_->refresh();
}

void AppModel::pollBluetooth(bool force) {
    KR_CHANGE;
    if (!started_ || asleep_) return;
    // While the application is active each call asks for a report; in the background, calls closer
    // together than the interval are dropped. Forcing skips this limit but not the started and
    // asleep checks above.
    if (!force && !applicationActive_ && clock_.uptime() - lastBluetoothPoll_ < backgroundBluetoothInterval) return;
    requestBluetoothReport();
}

// --- Snapshots

void AppModel::receiveBluetooth(const BluetoothSnapshot &snapshot) {
    KR_CHANGE;
    // Before a remote counts as connected, the error is what stands in the way (no Bluetooth
    // service, no adapter): the status line says so, with what to do; it goes with the error.
    auto notice = [](const std::string &error, const std::optional<std::string> &advice) {
        return advice ? msg(LocalizedMessage::verbatim(error), "：", LocalizedMessage::verbatim(*advice))
                      : LocalizedMessage::verbatim(error);
    };
    // Built before the error fields are overwritten, since it is needed further down to recognise
    // the message that the old error put up.
    const std::optional<LocalizedMessage> previousNotice =
        bluetoothError_ ? std::optional(notice(*bluetoothError_, bluetoothErrorAdvice_)) : std::nullopt;
    assign(bluetoothError_, snapshot.errorMessage);
    assign(bluetoothErrorAdvice_, snapshot.errorMessage ? snapshot.errorAdvice : std::nullopt);
    // An error snapshot stops here, so the device list, the shown remote and the history keep
    // their last known values. offlineDeviceRecords then lists even the connected devices until
    // the error goes.
    if (snapshot.errorMessage) {
        releasePushToTalk();
        const LocalizedMessage current = notice(*snapshot.errorMessage, bluetoothErrorAdvice_);
        if (!connected() && messageText_ != current) post(current);
        return;
    }
    // Clears the message only while it is still the old error's text; anything posted since then
    // stays.
    if (previousNotice && messageText_ == previousNotice) setMessageText(std::nullopt);

    const bool off = snapshot.power == BluetoothPowerState::off;
    assign(bluetoothPoweredOff_, off);
    if (off && !asleep_) {
        if (step_ == SetupStep::mapping || showingConnectionWhileOffline_) navigate(SetupStep::connection, false);
        const LocalizedMessage poweredOff = msg("蓝牙已关闭，请在系统设置中打开蓝牙后再继续");
        // Snapshots keep arriving while Bluetooth is off, so the same text is not posted again
        // while it is showing.
        if (messageText_ != poweredOff) post(poweredOff);
    }

    auto hasConnected = [](const std::vector<BluetoothDevice> &devices) {
        return std::any_of(devices.begin(), devices.end(), [](const BluetoothDevice &d) { return d.connected; });
    };
    // Must be computed before the stored list is replaced. It is true only when the last connected
    // device goes: from two connected devices to one it stays false.
    const bool lostConnection = hasConnected(bluetoothDevices_) && !hasConnected(snapshot.devices);

    // Has to run before the assignment below, because it finds new connections by comparing the
    // snapshot with the previous list.
    if (!off) rememberConnectedDevices(snapshot.devices);
    assign(bluetoothDevices_, snapshot.devices);

    std::optional<BluetoothRemote> shown;
    // With a device selected, only that device can be shown. If it is not connected, the result
    // stays empty even when the snapshot offers another remote.
    if (selectedInputDeviceID_) {
        for (const BluetoothDevice &device : snapshot.devices) {
            if (device.id == *selectedInputDeviceID_ && device.connected) shown = remoteOf(device);
        }
    } else {
        shown = snapshot.remote;
    }

    const bool hadRemote = bluetooth_.has_value();
    if (!shown) {
        assign(bluetooth_, std::nullopt);
        bluetoothLossPath(hadRemote, lostConnection, snapshot.power);
        return;
    }
    assign(bluetooth_, shown);
    if (!hadRemote) {
        if (remoteStatus_.interfaceCount == 0) showMappingOnConnection();
        assign(resetGuideExpanded_, false);
    }
    bluetoothNamePath(*shown);
}

// Runs for each snapshot without a shown remote, not only at the moment of loss, so the disconnect
// at the end has its own condition.
void AppModel::bluetoothLossPath(bool hadRemote, bool lostConnection, BluetoothPowerState power) {
    assign(systemConnectionConfirmed_, false);
    // Input interfaces that are still present, or a recording in progress, keep the verification
    // and test state as it is.
    if (remoteStatus_.interfaceCount > 0 || isRecording_) return;
    assign(inputVerified_, false);
    assign(volumeVerification_, draft_.setupVolumeVerification.value_or(VolumeVerification::pending));
    cancelRecording();
    assign(isTesting_, false);
    syncCapture();
    // Switching Bluetooth off is not treated as a disconnect, as receiveBluetooth handles it
    // separately. lostConnection covers a connected device that was in the list without being
    // shown as the remote.
    if (power != BluetoothPowerState::off && (hadRemote || lostConnection)) receiveRemoteDisconnect();
}

// The new name is stored before syncCapture runs. A retry follows only if capture was already
// running and syncCapture left its mode unchanged; if the mode has just changed, there is none.
void AppModel::bluetoothNamePath(const BluetoothRemote &remote) {
    const RemoteCaptureMode before = captureMode_;
    const bool nameChanged = remoteService_->preferredDeviceName != remote.name;
    remoteService_->preferredDeviceName = remote.name;
    syncCapture();
    if (nameChanged && started_ && captureMode_ != RemoteCaptureMode::stopped && captureMode_ == before) {
        remoteService_->retry();
    }
}

void AppModel::receiveBluetoothDiscovery(const BluetoothDiscoverySnapshot &snapshot) {
    KR_CHANGE;
    auto finished = [](const BluetoothDiscoverySnapshot &s) {
        return s.connection && s.connection->state.kind() == BluetoothConnectionState::finished;
    };
    // Read before the stored snapshot is replaced, so only the step into the finished state asks
    // for a report and repeated finished snapshots do not.
    const bool wasFinished = finished(bluetoothDiscovery_);
    assign(bluetoothDiscovery_, snapshot);
    if (finished(snapshot) && !wasFinished && started_ && !asleep_) requestBluetoothReport();
}

// --- Choosing and forgetting remotes

void AppModel::selectInputDevice(const std::string &identifier) {
    KR_CHANGE;
    // During an error the device list is left over from an earlier snapshot, so no choice is
    // accepted from it.
    if (bluetoothError_ || selectedInputDeviceID_ == identifier) return;
    const bool isConnected = std::any_of(bluetoothDevices_.begin(), bluetoothDevices_.end(),
                                         [&](const BluetoothDevice &d) { return d.id == identifier && d.connected; });
    if (!isConnected) return;

    // Presses, gestures, speech and touches in progress belong to the previous remote, so they are
    // ended before its capture is stopped and its status cleared.
    clearMappingResumePress();
    cancelPendingGestures();
    releasePushToTalk();
    voiceTrial_.finish();
    touchService_->stop();
    touchPhysicalID_.reset();
    stopTouchPipeline();

    remoteService_->stop();
    // With the mode at stopped, bluetoothNamePath sees any start made by syncCapture as a mode
    // change and does not retry on top of it.
    captureMode_ = RemoteCaptureMode::stopped;

    assign(pressedButtons_, std::set<RemoteButton>{});
    assign(remoteStatus_, RemoteStatus{});
    if (lastInputEvent_) {
        lastInputEventCount_ += 1;
        assign(lastInputEvent_, std::nullopt);
    }
    assign(inputVerified_, false);

    // A failed save is reported there but does not hold up the selection.
    rememberDeviceUse(identifier);
    assign(selectedInputDeviceID_, std::optional(identifier));
    remoteService_->selectedBluetoothAddress = identifier;

    // Replays the state already held, so the shown remote follows the new selection without
    // waiting for a report. The devices are the same as before, so none counts as newly connected
    // or lost, and unknown power does not take the powered-off branch.
    BluetoothSnapshot snapshot;
    snapshot.remote = bluetooth_;
    snapshot.devices = bluetoothDevices_;
    snapshot.power = BluetoothPowerState::unknown;
    receiveBluetooth(snapshot);
}

void AppModel::removeOfflineDeviceRecord(const std::string &identifier) {
    KR_CHANGE;
    const auto offline = offlineDeviceRecords();
    // During an error the offline list also holds devices marked connected; the second condition
    // refuses to remove those.
    const bool listed = std::any_of(offline.begin(), offline.end(),
                                    [&](const BluetoothDevice &d) { return d.id == identifier && !d.connected; });
    if (!listed) return;
    DeviceHistory history = deviceHistory_;
    history.devices.erase(identifier);
    for (auto *list : {&history.recentIDs, &history.usedIDs}) {
        if (*list) std::erase(**list, identifier);
    }
    // Keeps the device hidden while snapshots still list it as not connected. The mark is lifted
    // when it next connects.
    history.removedIDs.insert(identifier);
    saveDeviceHistory(history);
}

std::optional<BluetoothDevice> AppModel::rememberedDevice(const std::string &identifier) const {
    auto found = deviceHistory_.devices.find(identifier);
    if (found == deviceHistory_.devices.end()) return std::nullopt;
    return found->second;
}

// --- The history

void AppModel::rememberConnectedDevices(const std::vector<BluetoothDevice> &devices) {
    // Works on a copy; if the snapshot brings nothing new, the copy equals the current history and
    // saveDeviceHistory writes nothing.
    DeviceHistory history = deviceHistory_;
    for (const BluetoothDevice &device : devices) {
        if (!device.connected) continue;
        // Comes before the unaddressed check, so connecting lifts the removal mark even for
        // devices that get no record.
        history.removedIDs.erase(device.id);
        if (isUnaddressed(device.id)) continue;
        BluetoothDevice record;
        record.id = device.id;
        record.name = device.name;
        // Records serve the offline list, so they are stored as not connected although the device
        // is connected now.
        record.connected = false;
        auto stored = history.devices.find(device.id);
        const BluetoothDevice *old = stored == history.devices.end() ? nullptr : &stored->second;
        // A value missing from the report does not erase a known one: with 80 stored, a report
        // without a battery level keeps 80, and a report of 75 replaces it.
        record.batteryPercent = device.batteryPercent ? device.batteryPercent : old ? old->batteryPercent : std::nullopt;
        record.generation = device.generation ? device.generation : old ? old->generation : std::nullopt;
        record.detectedModel = device.detectedModel;
        history.devices[device.id] = std::move(record);
    }

    std::vector<std::string> newlyConnected;
    for (const BluetoothDevice &device : devices) {
        if (!device.connected || !history.devices.contains(device.id)) continue;
        const bool wasConnected = std::any_of(bluetoothDevices_.begin(), bluetoothDevices_.end(), [&](const auto &d) {
            return d.connected && d.id == device.id;
        });
        if (!wasConnected) newlyConnected.push_back(device.id);
    }
    if (!newlyConnected.empty()) {
        const std::vector<std::string> old = history.recentIDs.value_or(std::vector<std::string>{});
        auto isNew = [&](const std::string &id) {
            return std::find(newlyConnected.begin(), newlyConnected.end(), id) != newlyConnected.end();
        };
        // Rebuilds the order as new identifiers first, then known ones that reconnected, then the
        // rest, with the old order kept inside the last two groups. With old A, B, C and C, B, D
        // newly connected, the result is D, B, C, A.
        std::vector<std::string> rebuilt;
        for (const std::string &id : newlyConnected) {
            if (std::find(old.begin(), old.end(), id) == old.end()) rebuilt.push_back(id);
        }
        for (const std::string &id : old) {
            if (isNew(id)) rebuilt.push_back(id);
        }
        for (const std::string &id : old) {
            if (!isNew(id)) rebuilt.push_back(id);
        }
        history.recentIDs = std::move(rebuilt);
    }
    saveDeviceHistory(history);
}

void AppModel::rememberDeviceUse(const std::string &identifier) {
    const auto &used = deviceHistory_.usedIDs;
    // Nothing changes if the device is already in front, and unaddressed identifiers are never
    // ranked.
    if ((used && !used->empty() && used->front() == identifier) || isUnaddressed(identifier)) return;
    DeviceHistory history = deviceHistory_;
    // Moves the identifier to the front without duplicating it: choosing C from A, B, C gives C,
    // A, B.
    std::vector<std::string> rebuilt{identifier};
    for (const std::string &id : used.value_or(std::vector<std::string>{})) {
        if (id != identifier) rebuilt.push_back(id);
    }
    history.usedIDs = std::move(rebuilt);
    saveDeviceHistory(history);
}

void AppModel::loadDeviceHistory() {
    std::string reason;
    auto data = readRegularFile(deviceHistoryURL_, DeviceHistory::maximumFileSize);
    if (!data) {
        // A missing file, like a blank one below, simply means an empty history; there is nothing
        // to preserve.
        if (data.error().kind == FileReadFailure::Kind::missing) return;
        reason = "it " + data.error().description();
    } else if (isBlank(*data)) {
        return;
    } else {
        DeviceHistory::Decoding decoding = DeviceHistory::decode(*data);
        if (decoding.form != DeviceHistory::Form::unreadable) {
            deviceHistory_ = std::move(decoding.history);
            return;
        }
        reason = decoding.error;
    }
    // Starting empty would let the next change overwrite the user's remembered remotes.
    unreadableDeviceHistory_ = reason;
    writeLog("Kestrovane: device history \"" + deviceHistoryURL_.string() + "\" is unreadable (" + reason +
             "); it is kept under another name before the history is next saved");
}

void AppModel::saveDeviceHistory(const DeviceHistory &history) {
    // Also means that an unreadable file is not moved until there is a real change to save.
    if (history == deviceHistory_) return;
    std::optional<std::string> failure;
    if (unreadableDeviceHistory_) {
        const std::filesystem::path folder = deviceHistoryURL_.parent_path();
        std::error_code code;
        std::filesystem::path aside;
        for (int attempt = 1; attempt <= 100; ++attempt) {
            // The first attempt uses the plain name, the second
            // "device-history.unreadable-2.json", and so on.
            aside = folder / (attempt == 1 ? std::string("device-history.unreadable.json")
                                           : "device-history.unreadable-" + std::to_string(attempt) + ".json");
            // symlink_status does not follow links, so a link whose target is gone still counts as
            // a taken name.
            if (!std::filesystem::exists(std::filesystem::symlink_status(aside, code))) break;
        }
        std::filesystem::rename(deviceHistoryURL_, aside, code);
        // If the file has vanished in the meantime there is nothing left to keep, so saving goes
        // ahead.
        if (!code || code == std::errc::no_such_file_or_directory) {
            if (!code) writeLog("Kestrovane: kept the unreadable device history as \"" + aside.string() + "\"");
            unreadableDeviceHistory_.reset();
        } else {
            // With a failure set, the write below is skipped, which leaves the unreadable file in
            // place.
            failure = "keeping the unreadable file: " + code.message();
        }
    }
    if (!failure) {
        auto written = writeFileAtomically(deviceHistoryURL_, history.encode());
        if (written) {
            // Memory follows the disk: after a failed write the old history stays, so the same
            // change still differs from it and can be tried again. Clearing the last failure lets
            // a later one be reported even if it is identical.
            deviceHistory_ = history;
            lastDeviceHistoryFailure_.reset();
            announce();
            return;
        }
        failure = written.error().operation + ": " + written.error().code.message();
    }
    // A failure that persists would otherwise be reported again with every report.
    if (lastDeviceHistoryFailure_ == failure) return;
    lastDeviceHistoryFailure_ = failure;
    post(msg("设备记录保存失败，请重试"));
    writeLog("Kestrovane: failed to save device history: " + *failure);
}

// --- Views

std::optional<std::string> AppModel::activeInputDeviceID() const {
    // An explicit selection wins even if that device is not connected. Otherwise the address
    // reported by capture is matched against the connected devices, and the result is the device's
    // own identifier as spelled in the list.
    if (selectedInputDeviceID_) return selectedInputDeviceID_;
    if (!remoteStatus_.bluetoothAddress) return std::nullopt;
    const std::string address = normalizedAddress(*remoteStatus_.bluetoothAddress);
    for (const BluetoothDevice &device : bluetoothDevices_) {
        if (device.connected && normalizedAddress(device.id) == address) return device.id;
    }
    return std::nullopt;
}

std::vector<BluetoothDevice> AppModel::onlineDeviceRecords() const {
    std::vector<BluetoothDevice> online;
    for (const BluetoothDevice &device : bluetoothDevices_) {
        if (device.connected) online.push_back(device);
    }
    const auto active = activeInputDeviceID();
    // Orders by last use first, then puts the active device ahead, then goes by recent connection.
    // The active device therefore only leads among those never chosen: with B used, A active and C
    // recent, the order is B, A, C.
    auto rank = [&](const BluetoothDevice &device) {
        const size_t used = position(deviceHistory_.usedIDs, device.id);
        long long second;
        if (active == device.id) {
            second = -1;
        } else {
            const size_t recent = position(deviceHistory_.recentIDs, device.id);
            second = recent == unranked ? std::numeric_limits<long long>::max() : static_cast<long long>(recent);
        }
        return std::pair{used, second};
    };
    std::stable_sort(online.begin(), online.end(),
                     [&](const BluetoothDevice &a, const BluetoothDevice &b) { return rank(a) < rank(b); });
    return online;
}

std::vector<BluetoothDevice> AppModel::offlineDeviceRecords() const {
    std::vector<BluetoothDevice> offline;
    std::set<std::string> listed;
    for (const BluetoothDevice &device : bluetoothDevices_) {
        // Noted even when the device is not added, so a connected or removed device does not come
        // back through its history record below.
        listed.insert(device.id);
        if ((!device.connected || bluetoothError_) && !deviceHistory_.removedIDs.contains(device.id)) {
            offline.push_back(device);
        }
    }
    for (const auto &[id, record] : deviceHistory_.devices) {   // the map is in identifier order
        if (!listed.contains(id)) offline.push_back(record);
    }
    // The sort is stable, so devices never chosen keep their order: those from the snapshot first,
    // then the remembered ones by identifier.
    std::stable_sort(offline.begin(), offline.end(), [&](const BluetoothDevice &a, const BluetoothDevice &b) {
        return position(deviceHistory_.usedIDs, a.id) < position(deviceHistory_.usedIDs, b.id);
    });
    return offline;
}

std::optional<SiriRemoteIdentity::Generation> AppModel::identifiedRemoteGeneration() const {
    // An open interface is the first source. After that comes the selected device if connected, or
    // else the sole connected one.
    if (remoteStatus_.interfaceCount > 0) return remoteStatus_.generation;
    if (bluetoothError_) return std::nullopt;
    if (selectedInputDeviceID_) {
        for (const BluetoothDevice &device : bluetoothDevices_) {
            if (device.id == *selectedInputDeviceID_ && device.connected) return device.generation;
        }
        return std::nullopt;
    }
    const BluetoothDevice *only = nullptr;
    for (const BluetoothDevice &device : bluetoothDevices_) {
        if (!device.connected) continue;
        // With two connected devices and no selection it is unclear which is meant, so no
        // generation is given.
        if (only) return std::nullopt;
        only = &device;
    }
    return only ? only->generation : std::nullopt;
}

std::optional<SiriRemoteIdentity::Generation> AppModel::lastRemoteGeneration() const {
    // The last used remote is preferred, then the most recently connected one.
    std::optional<std::string> id;
    if (deviceHistory_.usedIDs && !deviceHistory_.usedIDs->empty()) {
        id = deviceHistory_.usedIDs->front();
    } else if (deviceHistory_.recentIDs && !deviceHistory_.recentIDs->empty()) {
        id = deviceHistory_.recentIDs->front();
    }
    const auto offline = offlineDeviceRecords();
    if (id) {
        for (const BluetoothDevice &record : offline) {
            if (record.id == *id && record.generation) return record.generation;
        }
        // Reached when the offline entry lacks a generation, or when the remote is connected and
        // so not in the offline list. If its record has none either, the result is empty rather
        // than another remote's generation.
        auto remembered = rememberedDevice(*id);
        return remembered ? remembered->generation : std::nullopt;
    }
    // Without any use or connection order, only a single offline device is unambiguous.
    if (offline.size() != 1) return std::nullopt;
    if (offline.front().generation) return offline.front().generation;
    auto remembered = rememberedDevice(offline.front().id);
    return remembered ? remembered->generation : std::nullopt;
}

} // namespace kestrovane
