// The Bluetooth status poll over the bus: the same snapshot the report program gave, from a fake
// BlueZ and UPower on a private bus, with no process started, no call blocking the caller, and
// BlueZ or the whole bus going away and coming back between polls.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "app/services/bluetooth/BluetoothService.h"
#include "app/shell/BlueZBusReports.h"
#include "support/FakeScheduler.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane;
using Model = SiriRemoteIdentity::Model;
using Generation = SiriRemoteIdentity::Generation;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the event loop until `done` holds, at most 5 s.
template <typename Condition>
bool spinUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs the event loop for `window`: what is due by then has come.
void spinFor(std::chrono::milliseconds window) {
    const auto until = std::chrono::steady_clock::now() + window;
    spinUntil([&] { return std::chrono::steady_clock::now() > until; });
}

class BlueZBusReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(startBus());
    }
    void TearDown() override {
        stop(bluez);
        stop(daemon);
    }

    bool startBus() {
        fs::remove(folder / "bus");
        daemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QString::fromStdString("--address=" + address)});
        return daemon.waitForStarted(5000) && spinUntil([&] { return fs::exists(folder / "bus"); });
    }
    bool startBlueZ() {
        fs::remove(folder / "ready");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QString::fromStdString(address));
        bluez.setProcessEnvironment(environment);
        bluez.start(QStringLiteral(KR_FAKE_BLUEZ_PATH), {QString::fromStdString((folder / "ready").string())});
        return bluez.waitForStarted(5000) && spinUntil([&] { return fs::exists(folder / "ready"); });
    }
    static void stop(QProcess &process) {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(5000);
    }

    // One poll of a service whose commands name no program at all: only the bus can answer.
    BluetoothSnapshot poll() {
        std::optional<BluetoothSnapshot> published;
        service.onChange = [&](const BluetoothSnapshot &snapshot) { published = snapshot; };
        service.refresh();
        spinUntil([&] {
            scheduler.runPosted();
            return published.has_value();
        });
        EXPECT_TRUE(published.has_value());
        return published.value_or(BluetoothSnapshot{});
    }

    static BluetoothSnapshot fakeBlueZSnapshot() {
        return {BluetoothRemote{"Kitchen Remote", 42, Generation::second},
                std::nullopt,
                {{"AA:BB:CC:DD:EE:02", "Kitchen Remote", true, 42, Generation::second, Model::a2540},
                 {"AA:BB:CC:DD:EE:01", "Siri Remote", true, 85, Generation::third, Model::a2854},
                 {"AA:BB:CC:DD:EE:03", "Old Remote", false, std::nullopt, Generation::first, Model::a1513}},
                BluetoothPowerState::on,
                std::nullopt};
    }
    static BluetoothSnapshot unavailableSnapshot() {
        const BluetoothError missing = BluetoothError::serviceUnavailable;
        return {std::nullopt, tr(missing.description()), {}, BluetoothPowerState::unknown, tr(*missing.advice())};
    }

    kestrovane::testing::TemporaryDirectory folder{"kestrovane-bluez-bus"};
    std::string address = "unix:path=" + (folder / "bus").string();
    QProcess daemon, bluez;
    BlueZBusReports reports{QString::fromStdString(address)};
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler{clock};
    BluetoothService service{scheduler,
                             {"/nonexistent/kestrovane-bluetooth-report", {}},
                             {"/nonexistent/kestrovane-bluetooth-report", {"--power"}},
                             BluetoothService::defaultTimeout,
                             reports.runnerFactory(),
                             [](std::string_view) { return std::optional<Model>(); }};
};

// The report and the power report that fills the level BlueZ lacks, as the program printed them.
TEST_F(BlueZBusReportsTest, TheSnapshotComesOverTheBusAlone) {
    ASSERT_TRUE(startBlueZ());
    EXPECT_EQ(poll(), fakeBlueZSnapshot());
    EXPECT_EQ(poll(), fakeBlueZSnapshot());   // the connection is kept for the next poll
}

// A run returns at once; its result comes later from the event loop, once.
TEST_F(BlueZBusReportsTest, ARunNeverWaitsForTheBus) {
    ASSERT_TRUE(startBlueZ());
    for (const bool power : {false, true}) {
        auto run = reports.runnerFactory()({"", power ? std::vector<std::string>{"--power"} : std::vector<std::string>{}}, 8.0);
        int calls = 0;
        BluetoothOutput output;
        run->start([&](BluetoothOutput result) {
            ++calls;
            output = std::move(result);
        });
        EXPECT_EQ(calls, 0);
        ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
        ASSERT_TRUE(output.has_value());
        EXPECT_NE(output->find(power ? "Kitchen Remote (id=1)\t42%" : "\"SPBluetoothDataType\""), std::string::npos);
        run->end(BluetoothError::cancelled);   // after the result: nothing more
        spinFor(300ms);
        EXPECT_EQ(calls, 1);
    }
    // Ended before its reply: the end's error, and the late reply is dropped.
    auto run = reports.runnerFactory()({"", {}}, 8.0);
    std::vector<BluetoothOutput> outputs;
    run->start([&](BluetoothOutput result) { outputs.push_back(std::move(result)); });
    run->end(BluetoothError::cancelled);
    spinFor(300ms);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0], std::unexpected(BluetoothError(BluetoothError::cancelled)));
}

// bluetoothd stopping and starting, and the bus itself restarting, between polls.
TEST_F(BlueZBusReportsTest, BlueZAndTheBusComingBack) {
    AppLocalization::setLanguage(AppLanguage::english);
    EXPECT_EQ(poll(), unavailableSnapshot());
    ASSERT_TRUE(startBlueZ());
    EXPECT_EQ(poll(), fakeBlueZSnapshot());
    stop(bluez);
    EXPECT_EQ(poll(), unavailableSnapshot());
    ASSERT_TRUE(startBlueZ());
    EXPECT_EQ(poll(), fakeBlueZSnapshot());

    stop(bluez);
    stop(daemon);
    EXPECT_EQ(poll(), unavailableSnapshot());
    ASSERT_TRUE(startBus());
    ASSERT_TRUE(startBlueZ());
    EXPECT_EQ(poll(), fakeBlueZSnapshot());
}

} // namespace
