#pragma once

#include <memory>

#include <QString>

#include "app/services/bluetooth/BluetoothService.h"

namespace kestrovane {

// The Bluetooth status service's two reports, read from BlueZ (and UPower for the power report)
// over a system-bus connection held for the program's life, in place of a report program started
// for every poll. Calls are asynchronous: a query never blocks the GUI thread, and its result
// reaches the service from the GUI thread's event loop. BlueZ restarting needs nothing (calls go
// to its name); a bus that went away is connected anew at the next query. GUI thread only.
class BlueZBusReports final {
public:
    // `address` empty: the system bus, through the program's own connection while it holds.
    explicit BlueZBusReports(QString address = {});
    ~BlueZBusReports();
    BlueZBusReports(const BlueZBusReports &) = delete;
    BlueZBusReports &operator=(const BlueZBusReports &) = delete;

    // The service's runners: the report command's run answers the Bluetooth report, a command
    // whose arguments hold "--power" the power report (as the report program's options).
    BluetoothService::RunnerFactory runnerFactory();

    struct Connection;

private:
    std::shared_ptr<Connection> connection_;
};

} // namespace kestrovane
