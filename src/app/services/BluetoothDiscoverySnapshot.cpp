/*
 * Moves scan and verification states in the snapshot, keeping the current attempt and its
 * candidate in step.
 */
#include "app/services/BluetoothDiscoverySnapshot.h"

#include <algorithm>

namespace kestrovane {

void BluetoothDiscoverySnapshot::cancelVerifications() {
    if (state.kind() == BluetoothScanState::scanning || state.kind() == BluetoothScanState::starting) {
        state = BluetoothScanState::finished;
    }
    const auto stopped = BluetoothConnectionState::failedBecause(msg("自动核验已停止，请重新扫描。"));
    // Runs before the loop: it overwrites the active candidate's state, which the loop would leave
    // alone as already set.
    if (connection && connection->state.isActive()) updateConnection(connection->id, stopped);
    for (auto &candidate : candidates) {
        if (!candidate.verification) candidate.verification = stopped;
    }
}

void BluetoothDiscoverySnapshot::updateConnection(const BluetoothPeripheralID &id,
                                                  const BluetoothConnectionState &newState) {
    if (!connection || connection->id != id) return;
    connection->state = newState;
    // The candidate may be missing from the list; the attempt is updated all the same.
    auto candidate = std::ranges::find(candidates, id, &BluetoothCandidate::id);
    if (candidate != candidates.end()) candidate->verification = newState;
}

} // namespace kestrovane
