#include "app/services/bluetooth/BluetoothDiscoverySnapshot.h"

#include <algorithm>

namespace kestrovane {

void BluetoothDiscoverySnapshot::cancelVerifications() {
    if (state.kind() == BluetoothScanState::scanning || state.kind() == BluetoothScanState::starting) {
        state = BluetoothScanState::finished;
    }
    const auto stopped = BluetoothConnectionState::failedBecause(msg("自动核验已停止，请重新扫描。"));
    if (connection && connection->state.isActive()) updateConnection(connection->id, stopped);
    for (auto &candidate : candidates) {
        if (!candidate.verification) candidate.verification = stopped;
    }
}

void BluetoothDiscoverySnapshot::updateConnection(const BluetoothPeripheralID &id,
                                                  const BluetoothConnectionState &newState) {
    if (!connection || connection->id != id) return;
    connection->state = newState;
    auto candidate = std::ranges::find(candidates, id, &BluetoothCandidate::id);
    if (candidate != candidates.end()) candidate->verification = newState;
}

namespace {

BluetoothCandidate *firstCandidate(std::vector<BluetoothCandidate> &candidates, const BluetoothPeripheralID &id) {
    auto found = std::ranges::find(candidates, id, &BluetoothCandidate::id);
    return found == candidates.end() ? nullptr : &*found;
}

bool isSecurityError(const platform::BluetoothLEError &error) {
    using Domain = platform::BluetoothLEError::Domain;
    using Att = platform::BluetoothAttError;
    using Central = platform::BluetoothCentralErrorCode;
    if (error.domain == Domain::att) {
        return error.code == int(Att::insufficientAuthentication) || error.code == int(Att::insufficientAuthorization) ||
               error.code == int(Att::insufficientEncryptionKeySize) || error.code == int(Att::insufficientEncryption);
    }
    if (error.domain == Domain::central) {
        return error.code == int(Central::peerRemovedPairingInformation) || error.code == int(Central::encryptionTimedOut);
    }
    return false;
}

} // namespace

void BluetoothDiscoverySnapshot::discover(const BluetoothPeripheralID &id, const std::optional<std::string> &name,
                                          const platform::BluetoothAdvertisement &advertisement, std::optional<int> rssi,
                                          const std::set<std::string> &knownNames, BluetoothDate seenAt) {
    if (state.kind() != BluetoothScanState::scanning) return;
    ++advertisements;

    const auto observed = observations.find(id);
    std::optional<std::string> previous;
    if (observed != observations.end()) previous = observed->second.name;
    if (!previous) {
        if (const auto *existing = firstCandidate(candidates, id)) previous = existing->name;
    }
    const auto resolved = BluetoothCandidate::resolveName(name, std::nullopt, previous);

    if (observed == observations.end()) observationOrder.push_back(id);
    observations[id] = BluetoothObservedDevice{id, resolved, rssi, seenAt};

    if (observationOrder.size() > maximumObservations) {
        // The device least recently seen goes, never the one that just advertised.
        std::optional<BluetoothPeripheralID> oldest;
        BluetoothDate oldestSeen = 0;
        for (const auto &other : observationOrder) {
            if (other == id) continue;
            const auto found = observations.find(other);
            const BluetoothDate seen = found == observations.end() ? bluetoothDistantPast : found->second.lastSeen;
            if (!oldest || seen < oldestSeen) {
                oldest = other;
                oldestSeen = seen;
            }
        }
        if (oldest) {
            observations.erase(*oldest);
            std::erase(observationOrder, *oldest);
        }
    }

    const BluetoothCandidate *existing = firstCandidate(candidates, id);
    auto evidence = BluetoothCandidate::match(resolved.value_or(std::string()), advertisement, knownNames);
    if (!evidence && existing) evidence = existing->evidence;
    if (!evidence) return;
    const bool connectable = advertisement.isConnectable.value_or(existing ? existing->isConnectable : true);

    BluetoothCandidate candidate;
    candidate.id = id;
    candidate.name = resolved;
    candidate.evidence = *evidence;
    candidate.rssi = rssi;
    candidate.isConnectable = connectable;
    candidate.lastSeen = seenAt;
    record(std::move(candidate));
}

void BluetoothDiscoverySnapshot::record(BluetoothCandidate candidate) {
    if (state.kind() != BluetoothScanState::scanning || ignoredIDs.contains(candidate.id)) return;
    if (auto *existing = firstCandidate(candidates, candidate.id)) {
        candidate.name = BluetoothCandidate::resolveName(candidate.name, std::nullopt, existing->name);
        candidate.information = std::move(existing->information);
        candidate.verification = std::move(existing->verification);
        *existing = std::move(candidate);
    } else {
        candidates.push_back(std::move(candidate));
    }
    std::ranges::stable_sort(candidates, BluetoothCandidate::displaysBefore);
}

std::optional<BluetoothPeripheralID> BluetoothDiscoverySnapshot::beginNextVerification(BluetoothDate now) {
    if (connection && connection->state.isActive()) return std::nullopt;
    if (state.kind() == BluetoothScanState::finished) {
        const auto expired = BluetoothConnectionState::failedBecause(msg("扫描记录已过期，请重新扫描后自动核验。"));
        for (auto &candidate : candidates) {
            if (!candidate.verification && candidate.isConnectable && !candidate.isFresh(now)) {
                candidate.verification = expired;
            }
        }
    } else if (state.kind() != BluetoothScanState::scanning) {
        return std::nullopt;
    }

    const BluetoothCandidate *best = nullptr;
    for (const auto &candidate : candidates) {
        if (candidate.verification || !candidate.isConnectable || !candidate.isFresh(now)) continue;
        if (best == nullptr || BluetoothCandidate::verifiesBefore(candidate, *best)) best = &candidate;
    }
    if (best == nullptr) return std::nullopt;
    const BluetoothPeripheralID id = best->id;
    if (!beginConnection(id, now)) return std::nullopt;
    return id;
}

bool BluetoothDiscoverySnapshot::beginConnection(const BluetoothPeripheralID &to, BluetoothDate now) {
    if (connection && connection->state.isActive()) return false;
    auto target = std::ranges::find_if(candidates, [&](const BluetoothCandidate &candidate) {
        return candidate.id == to && candidate.isConnectable;
    });
    if (target == candidates.end()) return false;
    if (!target->isFresh(now)) {
        connection = BluetoothConnectionAttempt{
            to, BluetoothConnectionState::failedBecause(msg("扫描记录已过期，请让遥控器进入配对状态后重新扫描。"))};
        return false;
    }
    target->information = BluetoothDeviceInformation{};
    target->verification = BluetoothConnectionState::connecting;
    connection = BluetoothConnectionAttempt{to, BluetoothConnectionState::connecting};
    return true;
}

void BluetoothDiscoverySnapshot::updateName(const BluetoothPeripheralID &id, const std::optional<std::string> &name) {
    if (auto *candidate = firstCandidate(candidates, id)) {
        candidate->name = BluetoothCandidate::resolveName(name, std::nullopt, candidate->name);
    }
}

void BluetoothDiscoverySnapshot::receiveInformation(const BluetoothPeripheralID &id, std::string_view uuid,
                                                    std::span<const uint8_t> data) {
    if (!connection || connection->id != id || connection->state.kind() != BluetoothConnectionState::readingInformation) {
        return;
    }
    if (auto *candidate = firstCandidate(candidates, id)) candidate->information.receive(uuid, data);
}

bool BluetoothDiscoverySnapshot::ignoreIfSecurityRequired(const BluetoothPeripheralID &id,
                                                          const std::optional<platform::BluetoothLEError> &error) {
    if (!connection || connection->id != id || !connection->state.isActive() || !error) return false;
    if (!isSecurityError(*error)) return false;
    ignoredIDs.insert(id);
    std::erase_if(candidates, [&](const BluetoothCandidate &candidate) { return candidate.id == id; });
    connection->state = BluetoothConnectionState::failedBecause(msg("已忽略要求加密或认证的设备。"));
    return true;
}

} // namespace kestrovane
