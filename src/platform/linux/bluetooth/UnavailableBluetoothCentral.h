#pragma once

#include "platform/BluetoothCentral.h"
#include "platform/Scheduler.h"

namespace kestrovane::platform {

// The Linux build has no Bluetooth LE central of its own (remotes pair through the desktop's
// Bluetooth settings), so this one only ever says so: its state is `unsupported`, it never
// scans and never connects.
class UnavailableBluetoothCentral final : public BluetoothCentral {
public:
    // The state is reported to a new delegate at the scheduler's next turn.
    explicit UnavailableBluetoothCentral(Scheduler &scheduler);
    ~UnavailableBluetoothCentral() override;

    BluetoothManagerState state() const override { return BluetoothManagerState::unsupported; }
    bool isScanning() const override { return false; }
    void setDelegate(BluetoothCentralDelegate *delegate) override;
    void scanForPeripherals(bool) override {}
    void stopScan() override {}
    void connect(BluetoothPeripheral &) override {}
    void cancelConnection(BluetoothPeripheral &) override {}

private:
    Scheduler &scheduler_;
    BluetoothCentralDelegate *delegate_ = nullptr;
    std::shared_ptr<UnavailableBluetoothCentral *> self_;
};

} // namespace kestrovane::platform
