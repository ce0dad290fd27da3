#include "app/services/bluetooth/BluetoothDiscoveryService.h"

#include <algorithm>
#include <cmath>

namespace kestrovane {

namespace {

using platform::BluetoothManagerState;
using PeripheralState = platform::BluetoothPeripheral::State;

std::set<std::string> noKnownNames() { return {}; }

const platform::BluetoothUUID deviceInformationService("180A");

// Signal strengths outside -127...20 dBm are the stack's "unknown".
std::optional<int> plausibleRSSI(double rssi) {
    if (!std::isfinite(rssi) || rssi <= -128.0 || rssi >= 21.0) return std::nullopt;
    return static_cast<int>(rssi);
}

} // namespace

BluetoothDiscoveryService::BluetoothDiscoveryService(platform::Scheduler &scheduler, platform::Clock &clock)
    : scheduler_(scheduler),
      clock_(clock),
      knownNames_(noKnownNames),
      informationUUIDs_{platform::BluetoothUUID("2A50"), platform::BluetoothUUID("2A24"),
                        platform::BluetoothUUID("2A25")},
      token_(std::make_shared<BluetoothDiscoveryService *>(this)) {}

BluetoothDiscoveryService::~BluetoothDiscoveryService() {
    // Nothing the platform holds may still point at this object.
    releaseCentral();
}

void BluetoothDiscoveryService::stop() {
    snapshot_.cancelVerifications();
    releaseCentral();
    publish();
}

void BluetoothDiscoveryService::publish() {
    if (onChange) {
        const BluetoothDiscoverySnapshot copy = snapshot_;
        onChange(copy);
    }
}

void BluetoothDiscoveryService::releaseCentral() {
    scanTimeout_.cancel();
    if (central_) central_->setDelegate(nullptr);
    releaseCurrentConnection();
    for (auto &[id, peripheral] : peripherals_) peripheral->setDelegate(nullptr);
    if (central_ && central_->state() == platform::BluetoothManagerState::poweredOn && central_->isScanning()) {
        central_->stopScan();
    }
    central_.reset();
    peripherals_.clear();
    knownNames_ = noKnownNames;
}

void BluetoothDiscoveryService::releaseCurrentConnection() {
    verificationTimeout_.cancel();
    pendingInformation_.clear();
    if (!snapshot_.connection) return;
    const auto found = peripherals_.find(snapshot_.connection->id);
    if (found == peripherals_.end()) return;
    platform::BluetoothPeripheral &peripheral = *found->second;
    peripheral.setDelegate(nullptr);
    const auto state = peripheral.state();
    if (central_ && central_->state() == platform::BluetoothManagerState::poweredOn &&
        (state == platform::BluetoothPeripheral::State::connecting ||
         state == platform::BluetoothPeripheral::State::connected)) {
        central_->cancelConnection(peripheral);
    }
}

void BluetoothDiscoveryService::startScan(std::shared_ptr<platform::BluetoothCentral> central, KnownNames knownNames,
                                          double duration) {
    snapshot_.cancelVerifications();
    releaseCentral();
    snapshot_ = BluetoothDiscoverySnapshot{};
    snapshot_.state = BluetoothScanState::starting;
    lastObservationPublish_ = bluetoothDistantPast;
    if (!central) {
        finishScan(BluetoothScanState::fromManagerState(BluetoothManagerState::unsupported));
        return;
    }
    central_ = std::move(central);
    knownNames_ = knownNames ? std::move(knownNames) : KnownNames(noKnownNames);
    central_->setDelegate(this);
    scanTimeout_ = scheduler_.scheduleOnce(duration, [weak = std::weak_ptr(token_)] {
        if (auto token = weak.lock()) (*token)->finishScan(BluetoothScanState::finished);
    });
    publish();
}

void BluetoothDiscoveryService::centralDidUpdateState(platform::BluetoothCentral &central) {
    if (!isCurrent(central)) return;
    const auto keep = central_;   // a release below must not destroy the caller
    const BluetoothManagerState managerState = central.state();
    if (snapshot_.connection && snapshot_.connection->state.isActive()) {
        BluetoothConnectionAttempt attempt = *snapshot_.connection;
        attempt.receiveManagerState(managerState, !peripherals_.empty());
        snapshot_.updateConnection(attempt.id, attempt.state);
    }
    const BluetoothScanState next = BluetoothScanState::fromManagerState(managerState);
    const auto current = snapshot_.state.kind();
    if (managerState == BluetoothManagerState::poweredOn) {
        if (current != BluetoothScanState::starting && current != BluetoothScanState::scanning) return;
        snapshot_.state = BluetoothScanState::scanning;
        if (!central.isScanning()) central.scanForPeripherals(true);
        publish();
        startNextVerification();
    } else if (next.kind() == BluetoothScanState::starting) {
        if (current == BluetoothScanState::starting) {
            publish();   // unknown or resetting before the first power-on: keep waiting
        } else {
            finishScan(BluetoothScanState::unavailableBecause(msg("蓝牙已重置，请重新扫描。")));
        }
    } else {
        finishScan(next);
    }
}

void BluetoothDiscoveryService::centralDidDiscover(platform::BluetoothCentral &central,
                                                   const std::shared_ptr<platform::BluetoothPeripheral> &peripheral,
                                                   const platform::BluetoothAdvertisement &advertisement, double rssi) {
    if (!isCurrent(central) || !peripheral || snapshot_.state.kind() != BluetoothScanState::scanning) return;
    const auto keep = central_;
    const BluetoothPeripheralID id = peripheral->identifier();
    const auto name = BluetoothCandidate::resolveName(peripheral->name(), advertisement.localName, std::nullopt);

    const BluetoothDiscoverySnapshot before = snapshot_;
    snapshot_.discover(id, name, advertisement, plausibleRSSI(rssi), knownNames_(), now());
    if (std::ranges::find(snapshot_.candidates, id, &BluetoothCandidate::id) != snapshot_.candidates.end()) {
        auto &remembered = peripherals_[id];
        // The stack may hand over a new object for the same device; the old one must not keep
        // pointing at this service.
        if (remembered && remembered != peripheral) remembered->setDelegate(nullptr);
        remembered = peripheral;
        peripheral->setDelegate(this);
    }

    const double uptime = clock_.uptime();
    const bool onlyDetails = snapshot_.candidates == before.candidates && snapshot_.connection == before.connection &&
                             snapshot_.state == before.state && snapshot_.observationOrder == before.observationOrder;
    if (!onlyDetails || uptime - lastObservationPublish_ >= observationPublishInterval) {
        lastObservationPublish_ = uptime;
        publish();
    }
    startNextVerification();
}

void BluetoothDiscoveryService::startNextVerification() {
    if (!central_ || central_->state() != BluetoothManagerState::poweredOn) return;
    if (snapshot_.connection && snapshot_.connection->state.isActive()) return;
    const BluetoothDiscoverySnapshot before = snapshot_;
    const auto id = snapshot_.beginNextVerification(now());
    if (id) {
        const auto found = peripherals_.find(*id);
        if (found == peripherals_.end()) {
            failConnection(msg("设备已不可用，请重新扫描。"));
            return;
        }
        const auto peripheral = found->second;
        peripheral->setDelegate(this);
        verificationTimeout_ = scheduler_.scheduleOnce(verificationTimeout, [weak = std::weak_ptr(token_), id = *id] {
            if (auto token = weak.lock()) (*token)->verificationTimedOut(id);
        });
        publish();
        // The owner may have stopped the service from its hook.
        if (central_ && isActiveAttempt(*id)) central_->connect(*peripheral);
        return;
    }
    if (snapshot_.state.kind() == BluetoothScanState::finished) releaseCentral();
    if (snapshot_ != before) publish();
}

void BluetoothDiscoveryService::verificationTimedOut(const BluetoothPeripheralID &id) {
    if (!isActiveAttempt(id)) return;
    const auto found = peripherals_.find(id);
    if (found != peripherals_.end() && found->second->state() == PeripheralState::connected) {
        const auto peripheral = found->second;
        finishVerification(*peripheral);   // what has been read so far counts
    } else {
        failConnection(msg("核验连接超时，请重新发起配对并扫描，也可先前往系统配对。"));
    }
}

void BluetoothDiscoveryService::centralDidConnect(platform::BluetoothCentral &central,
                                                  platform::BluetoothPeripheral &peripheral) {
    if (!isCurrent(central) || !isRemembered(peripheral)) return;
    const BluetoothPeripheralID id = peripheral.identifier();
    if (!snapshot_.connection || snapshot_.connection->id != id ||
        snapshot_.connection->state.kind() != BluetoothConnectionState::connecting) {
        return;
    }
    const auto keep = peripherals_.at(id);
    snapshot_.updateName(id, peripheral.name());
    snapshot_.updateConnection(id, BluetoothConnectionState::readingInformation);
    publish();
    if (isReadingInformation(peripheral)) peripheral.discoverServices({deviceInformationService});
}

void BluetoothDiscoveryService::centralDidFailToConnect(platform::BluetoothCentral &central,
                                                        platform::BluetoothPeripheral &peripheral,
                                                        const std::optional<platform::BluetoothLEError> &error) {
    if (!isCurrent(central) || !isActiveAttempt(peripheral.identifier())) return;
    const auto keep = central_;
    const auto keepPeripheral = rememberedPeripheral(peripheral);
    if (ignoreIfSecurityRequired(peripheral, error)) return;
    const LocalizedMessage reason =
        error ? LocalizedMessage::verbatim(error->description) : msg("设备未响应，请重试或前往系统配对。");
    failConnection(msg("连接失败：", reason));
}

void BluetoothDiscoveryService::centralDidDisconnect(platform::BluetoothCentral &central,
                                                     platform::BluetoothPeripheral &peripheral,
                                                     const std::optional<platform::BluetoothLEError> &error) {
    if (!isCurrent(central) || !isActiveAttempt(peripheral.identifier())) return;
    const auto keep = central_;
    const auto keepPeripheral = rememberedPeripheral(peripheral);
    if (ignoreIfSecurityRequired(peripheral, error)) return;
    failConnection(msg("蓝牙连接已断开，请重试或前往系统配对。"));
}

void BluetoothDiscoveryService::peripheralDidUpdateName(platform::BluetoothPeripheral &peripheral) {
    if (!isRemembered(peripheral)) return;
    snapshot_.updateName(peripheral.identifier(), peripheral.name());
    publish();
}

void BluetoothDiscoveryService::peripheralDidDiscoverServices(platform::BluetoothPeripheral &peripheral,
                                                              const std::optional<platform::BluetoothLEError> &error) {
    if (!isReadingInformation(peripheral)) return;
    const auto keep = central_;
    const auto keepPeripheral = rememberedPeripheral(peripheral);
    if (ignoreIfSecurityRequired(peripheral, error)) return;
    if (!error) {
        const auto services = peripheral.services();
        const auto found = std::ranges::find(services, deviceInformationService, &platform::BluetoothGattService::uuid);
        if (found != services.end()) {
            peripheral.discoverCharacteristics(informationUUIDs_, found->uuid);
            return;
        }
    }
    finishVerification(peripheral);
}

void BluetoothDiscoveryService::peripheralDidDiscoverCharacteristics(
    platform::BluetoothPeripheral &peripheral, const platform::BluetoothGattService &service,
    const std::optional<platform::BluetoothLEError> &error) {
    if (!isReadingInformation(peripheral)) return;
    const auto keep = central_;
    const auto keepPeripheral = rememberedPeripheral(peripheral);
    if (ignoreIfSecurityRequired(peripheral, error)) return;
    std::vector<platform::BluetoothUUID> readable;
    for (const auto &characteristic : service.characteristics) {
        if ((characteristic.properties & platform::BluetoothCharacteristic::read) != 0 &&
            std::ranges::find(informationUUIDs_, characteristic.uuid) != informationUUIDs_.end()) {
            readable.push_back(characteristic.uuid);
        }
    }
    if (error || readable.empty()) {
        finishVerification(peripheral);
        return;
    }
    pendingInformation_ = std::set<platform::BluetoothUUID>(readable.begin(), readable.end());
    for (const auto &uuid : readable) peripheral.readValue(service.uuid, uuid);
}

void BluetoothDiscoveryService::peripheralDidUpdateValue(platform::BluetoothPeripheral &peripheral,
                                                         const platform::BluetoothCharacteristic &characteristic,
                                                         const std::optional<platform::BluetoothLEError> &error) {
    if (!isReadingInformation(peripheral)) return;
    if (pendingInformation_.erase(characteristic.uuid) == 0) return;
    const auto keep = central_;
    const auto keepPeripheral = rememberedPeripheral(peripheral);
    if (ignoreIfSecurityRequired(peripheral, error)) return;
    if (!error && characteristic.value) {
        snapshot_.receiveInformation(snapshot_.connection->id, characteristic.uuid.text(), *characteristic.value);
    }
    if (pendingInformation_.empty()) {
        finishVerification(peripheral);
    } else {
        publish();
    }
}

void BluetoothDiscoveryService::finishVerification(platform::BluetoothPeripheral &peripheral) {
    const BluetoothPeripheralID id = peripheral.identifier();
    snapshot_.updateName(id, peripheral.name());
    snapshot_.updateConnection(id, BluetoothConnectionState::finished);
    releaseCurrentConnection();
    publish();
    startNextVerification();
}

void BluetoothDiscoveryService::failConnection(LocalizedMessage message) {
    if (snapshot_.connection) {
        snapshot_.updateConnection(snapshot_.connection->id, BluetoothConnectionState::failedBecause(std::move(message)));
    }
    releaseCurrentConnection();
    publish();
    startNextVerification();
}

bool BluetoothDiscoveryService::ignoreIfSecurityRequired(platform::BluetoothPeripheral &peripheral,
                                                         const std::optional<platform::BluetoothLEError> &error) {
    const BluetoothPeripheralID id = peripheral.identifier();
    if (!snapshot_.ignoreIfSecurityRequired(id, error)) return false;
    releaseCurrentConnection();
    const auto found = peripherals_.find(id);
    if (found != peripherals_.end()) {
        const auto keep = found->second;   // the caller may still be inside this peripheral
        peripherals_.erase(found);
    }
    publish();
    startNextVerification();
    return true;
}

void BluetoothDiscoveryService::finishScan(BluetoothScanState state) {
    scanTimeout_.cancel();
    const auto keep = central_;
    if (central_ && central_->state() == BluetoothManagerState::poweredOn && central_->isScanning()) central_->stopScan();
    const bool unavailable = state.kind() == BluetoothScanState::unavailable;
    snapshot_.state = std::move(state);
    if (unavailable) {
        snapshot_.cancelVerifications();
        releaseCentral();
    }
    publish();
    startNextVerification();
}

bool BluetoothDiscoveryService::isRemembered(const platform::BluetoothPeripheral &peripheral) const {
    const auto found = peripherals_.find(peripheral.identifier());
    return found != peripherals_.end() && found->second.get() == &peripheral;
}

std::shared_ptr<platform::BluetoothPeripheral>
BluetoothDiscoveryService::rememberedPeripheral(const platform::BluetoothPeripheral &peripheral) const {
    const auto found = peripherals_.find(peripheral.identifier());
    return found != peripherals_.end() ? found->second : nullptr;
}

bool BluetoothDiscoveryService::isActiveAttempt(const BluetoothPeripheralID &id) const {
    return snapshot_.connection && snapshot_.connection->id == id && snapshot_.connection->state.isActive();
}

bool BluetoothDiscoveryService::isReadingInformation(const platform::BluetoothPeripheral &peripheral) const {
    return isRemembered(peripheral) && snapshot_.connection && snapshot_.connection->id == peripheral.identifier() &&
           snapshot_.connection->state.kind() == BluetoothConnectionState::readingInformation;
}

} // namespace kestrovane
