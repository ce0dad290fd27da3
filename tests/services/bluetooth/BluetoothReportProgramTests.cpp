// Our Bluetooth report program: the texts it builds from BlueZ's and UPower's objects must read
// back through the service's parsers, and the program itself must fail cleanly without BlueZ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds in-memory object trees shaped like the D-Bus objects of BlueZ and UPower, turns them into
// text with buildReport and buildPowerReport, and gives that text to BluetoothService's parsers,
// so writer and reader are checked against each other. The later tests start the built program
// itself, first with an unreachable system bus and then on a private one, and go on to a
// BluetoothService that publishes a snapshot through onChange. They share process-wide state:
// DBUS_SYSTEM_BUS_ADDRESS has to be set before a child starts, because the child inherits the
// environment. A service result arrives only while the test keeps calling runPosted on the fake
// scheduler.
extern char **environ;

#include "app/services/bluetooth/BluetoothReportProgram.h"
#include "app/services/bluetooth/BluetoothService.h"
#include "support/FakeScheduler.h"
#include "tools/bluetooth-report/BlueZReport.h"

using namespace kestrovane;
using namespace kestrovane::bluetooth_report;
using Model = SiriRemoteIdentity::Model;
using Generation = SiriRemoteIdentity::Generation;

namespace {

namespace fs = std::filesystem;

Interfaces adapter(const std::string &address, bool powered) {
    return {{"org.bluez.Adapter1", {{"Address", address}, {"Powered", powered}, {"Discoverable", false}}},
            {"org.freedesktop.DBus.Introspectable", {}}};
}

// The battery level lives in an interface of its own, so a device without a level lacks
// org.bluez.Battery1 altogether instead of holding an empty value. The Adapter link is added with
// emplace, which would keep an "Adapter" the caller had already put in.
Interfaces device(const std::string &adapterPath, Properties properties, std::optional<int64_t> battery = {}) {
    properties.emplace("Adapter", adapterPath);
    Interfaces interfaces{{"org.bluez.Device1", std::move(properties)}};
    if (battery) interfaces["org.bluez.Battery1"] = {{"Percentage", *battery}};
    return interfaces;
}

// Two adapters; remotes connected, paired, seen only nearby, without a Modalias and with a USB one.
ObjectTree blueZ() {
    // The devices differ in what identifies them. 01 has both Name and Alias and is reported by
    // the alias; 02 has only a Name, 04 only an Alias. 03 is neither connected nor paired and must
    // not reach the parsed list. 05 has the same product number as 01, but its usb source sends it
    // to the HID lookup.
    return {
        {"/org/bluez", {{"org.bluez.AgentManager1", {}}}},
        {"/org/bluez/hci0", adapter("F0:18:98:00:00:01", true)},
        {"/org/bluez/hci1", adapter("F0:18:98:00:00:02", false)},
        {"/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01",
         device("/org/bluez/hci0", {{"Address", "AA:BB:CC:DD:EE:01"}, {"Name", "Siri Remote"}, {"Alias", "Couch"},
                                    {"Connected", true}, {"Paired", true}, {"Modalias", "bluetooth:v004Cp0315d0100"}},
                85)},
        {"/org/bluez/hci0/dev_AA_BB_CC_DD_EE_02",
         device("/org/bluez/hci0", {{"Address", "AA:BB:CC:DD:EE:02"}, {"Name", "Old Remote"}, {"Connected", false},
                                    {"Paired", true}, {"Modalias", "bluetooth:v004Cp0266d0001"}})},
        {"/org/bluez/hci0/dev_AA_BB_CC_DD_EE_03",
         device("/org/bluez/hci0", {{"Address", "AA:BB:CC:DD:EE:03"}, {"Name", "Stranger's Remote"},
                                    {"Connected", false}, {"Paired", false}, {"Modalias", "bluetooth:v004Cp0314d0001"}})},
        // No Modalias: the reader asks the HID devices.
        {"/org/bluez/hci1/dev_AA_BB_CC_DD_EE_04",
         device("/org/bluez/hci1", {{"Address", "AA:BB:CC:DD:EE:04"}, {"Alias", "Kitchen"}, {"Connected", true},
                                    {"Paired", true}})},
        {"/org/bluez/hci1/dev_AA_BB_CC_DD_EE_05",
         device("/org/bluez/hci1", {{"Address", "AA:BB:CC:DD:EE:05"}, {"Name", "Wired Remote"}, {"Connected", true},
                                    {"Paired", true}, {"Modalias", "usb:v05ACp0315d0100"}})},
        {"/org/bluez/hci0/dev_11_22_33_44_55_66",
         device("/org/bluez/hci0", {{"Address", "11:22:33:44:55:66"}, {"Name", "Keyboard"}, {"Connected", true},
                                    {"Paired", true}, {"Modalias", "usb:v05ACp029Cd0001"}})},
    };
}

TEST(BluetoothReportProgramTest, ReportReadsBackThroughTheParser) {
    auto text = buildReport(blueZ());
    ASSERT_TRUE(text.has_value());

    const auto json = nlohmann::json::parse(*text);
    // One controller per adapter, the switched-off hci1 included.
    ASSERT_EQ(json.at("SPBluetoothDataType").size(), 2u);
    // Devices in object-path order: the keyboard (dev_11_...) comes first.
    // Devices are named by their alias, as the desktop lists them.
    EXPECT_EQ(json.at("SPBluetoothDataType").at(0).at("device_connected").at(1).at("Couch"),
              nlohmann::json::parse(R"({"device_address": "AA:BB:CC:DD:EE:01", "device_vendorID": "0x004C",
                                         "device_productID": "0x0315", "device_batteryLevelMain": "85%"})"));

    // The callback takes the place of the HID lookup and records who was asked about. It knows a
    // model for 04 alone, so 04 joins the list as a first-generation remote, while the keyboard
    // and 05 get nullopt and drop out.
    std::vector<std::string> asked;
    auto devices = BluetoothService::parseDevices(*text, [&](std::string_view address) -> std::optional<Model> {
        asked.emplace_back(address);
        return address == "AA:BB:CC:DD:EE:04" ? std::optional<Model>(Model::a1962) : std::nullopt;
    });
    ASSERT_TRUE(devices.has_value());
    // Connected remotes come first: 04 stands before the unconnected 02, although it sits under
    // hci1 and so later in the tree. Only 01 was given a battery interface, hence the single level
    // of 85.
    const std::vector<BluetoothDevice> expected{
        {"AA:BB:CC:DD:EE:01", "Couch", true, 85, Generation::third, Model::a2854},
        {"AA:BB:CC:DD:EE:04", "Kitchen", true, std::nullopt, Generation::first, Model::a1962},
        {"AA:BB:CC:DD:EE:02", "Old Remote", false, std::nullopt, Generation::first, Model::a1513},
    };
    EXPECT_EQ(*devices, expected);
    // Devices without Bluetooth SIG identifiers are left to the HID lookup.
    EXPECT_EQ(asked, (std::vector<std::string>{"11:22:33:44:55:66", "AA:BB:CC:DD:EE:04", "AA:BB:CC:DD:EE:05"}));
    EXPECT_EQ(BluetoothService::parsePowerState(*text), BluetoothPowerState::on);

    ObjectTree off = blueZ();
    // hci1 is off already, so this leaves no powered adapter; above, one powered adapter out of
    // two was enough for `on`. std::get returns a reference into the tree, so the assignment
    // changes the tree in place.
    std::get<bool>(off["/org/bluez/hci0"]["org.bluez.Adapter1"]["Powered"]) = false;
    EXPECT_EQ(BluetoothService::parsePowerState(*buildReport(off)), BluetoothPowerState::off);
}

TEST(BluetoothReportProgramTest, NoAdapterIsNoReport) {
    // A missing adapter gives nullopt, not an empty document, whether the tree is empty or holds
    // just BlueZ's root object.
    EXPECT_EQ(buildReport({}), std::nullopt);
    EXPECT_EQ(buildReport({{"/org/bluez", {{"org.bluez.AgentManager1", {}}}}}), std::nullopt);
    // An adapter without devices is a report with an empty controller.
    auto text = buildReport({{"/org/bluez/hci0", adapter("F0:18:98:00:00:01", true)}});
    ASSERT_TRUE(text.has_value());
    // Comparing with a vector also requires the parse to have succeeded, so an error cannot pass
    // for an empty list.
    EXPECT_EQ(BluetoothService::parseDevices(*text, {}), std::vector<BluetoothDevice>{});
}

TEST(BluetoothReportProgramTest, Modalias) {
    struct Case {
        const char *text;
        std::optional<std::tuple<std::string, uint16_t, uint16_t>> expected;
    };
    // Vendor and product take four hex digits each, in either case, and the part after the product
    // may be absent: "bluetooth:v004cp0266" gives 0x4C and 0x266. A three-digit product, a wrong
    // letter before the vendor, a non-hex digit or a missing source rejects the whole text instead
    // of giving a partial result.
    const Case cases[] = {
        {"bluetooth:v004Cp0266d0110", std::tuple{"bluetooth", 0x4C, 0x266}},
        {"usb:v05ACp0315d0100", std::tuple{"usb", 0x5AC, 0x315}},
        {"bluetooth:v004cp0266", std::tuple{"bluetooth", 0x4C, 0x266}},
        {"bluetooth:v004Cp026", std::nullopt},
        {"bluetooth:x004Cp0266d0110", std::nullopt},
        {"bluetooth:v00GCp0266d0110", std::nullopt},
        {"v004Cp0266d0110", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        auto id = parseModalias(c.text);
        // Flattened to an optional tuple so that one comparison covers both the parsed fields and
        // the rejected case.
        auto flat = id ? std::optional(std::tuple{id->source, id->vendor, id->product}) : std::nullopt;
        EXPECT_EQ(flat, c.expected) << c.text;
    }
}

TEST(BluetoothReportProgramTest, PowerLinesReadBackThroughTheParser) {
    auto upower = [](Properties properties) {
        return Interfaces{{"org.freedesktop.UPower.Device", std::move(properties)}};
    };
    // Two of the five objects yield a line. battery_BAT0 is left out as a power supply, mouse_1
    // for its empty model and mouse_2 for its missing percentage. The level may be a double or an
    // integer: 63.6 is rounded to 64, and the integer 7 stays 7. The line break in mouse_3's model
    // has to become a space, because the report holds one device per line.
    const ObjectTree tree{
        {"/org/freedesktop/UPower/devices/battery_BAT0",
         upower({{"Model", "Laptop Battery"}, {"Percentage", 50.0}, {"PowerSupply", true}})},
        {"/org/freedesktop/UPower/devices/keyboard_hid_aabbccddee01_battery",
         upower({{"Model", "Siri Remote"}, {"Percentage", 63.6}, {"PowerSupply", false}})},
        {"/org/freedesktop/UPower/devices/mouse_1", upower({{"Model", ""}, {"Percentage", 20.0}, {"PowerSupply", false}})},
        {"/org/freedesktop/UPower/devices/mouse_2", upower({{"Model", "No Level"}, {"PowerSupply", false}})},
        {"/org/freedesktop/UPower/devices/mouse_3",
         upower({{"Model", "Line\nBreak"}, {"Percentage", int64_t{7}}, {"PowerSupply", false}})},
    };
    const std::string text = buildPowerReport(tree);
    // The ids count the lines written, not the objects visited, so mouse_3, last of five, gets id
    // 2.
    EXPECT_EQ(text,
              "-Siri Remote (id=1)\t64%; discharging; (no estimate) present: true\n"
              "-Line Break (id=2)\t7%; discharging; (no estimate) present: true\n");

    // Levels are matched to devices by name. C bears the laptop battery's model name, so it would
    // show 50 if the power supply had slipped into the text.
    std::vector<BluetoothDevice> devices{{"A", "Siri Remote", true, {}, {}, {}}, {"B", "Line Break", true, {}, {}, {}},
                                         {"C", "Laptop Battery", true, {}, {}, {}}};
    BluetoothService::applyAccessoryPower(text, devices);
    EXPECT_EQ(devices[0].batteryPercent, 64);
    EXPECT_EQ(devices[1].batteryPercent, 7);
    EXPECT_EQ(devices[2].batteryPercent, std::nullopt);
    EXPECT_EQ(buildPowerReport({}), "");
}

TEST(BluetoothReportProgramTest, LocatesTheProgram) {
    auto built = locateBluetoothReportProgram();
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->filename(), bluetoothReportProgramName);

    // A program beside the executable comes first.
    std::string pattern = (fs::temp_directory_path() / "kestrovane-bin-XXXXXX").string();
    // mkdtemp writes the generated name over the X's in place, so the path may be taken from
    // `pattern` only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder(pattern);
    const fs::path beside = folder / bluetoothReportProgramName;
    std::ofstream(beside) << "#!/bin/sh\n";
    // The file exists but lacks execute permission, so the search passes over it and falls back to
    // the built program.
    EXPECT_EQ(locateBluetoothReportProgram(folder), built);   // not executable yet
    fs::permissions(beside, fs::perms::owner_all);
    EXPECT_EQ(locateBluetoothReportProgram(folder), beside);
    fs::remove_all(folder);

    // Both commands run the same program; the --power argument alone selects the power report.
    EXPECT_EQ(bluetoothReportCommand(beside).arguments, std::vector<std::string>{});
    EXPECT_EQ(bluetoothPowerReportCommand(beside).arguments, std::vector<std::string>{"--power"});
}

// Points the system bus at `address` while it lives.
class SystemBusAddress {
public:
    explicit SystemBusAddress(const std::string &address) {
        // The old value is copied into a string because the setenv below may invalidate the
        // pointer getenv returned.
        if (const char *old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_ = old;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusAddress() {
        if (saved_) setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
        else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

private:
    // Empty when the variable was not set before; the destructor then removes it, since an empty
    // value is not the same as no value.
    std::optional<std::string> saved_;
};

TEST(BluetoothReportProgramTest, WithoutBlueZTheQuerySaysTheServiceIsMissing) {
    auto program = locateBluetoothReportProgram();
    ASSERT_TRUE(program.has_value());
    SystemBusAddress noBus("unix:path=/nonexistent/kestrovane-test-bus");

    // The power report has nothing to say, and says so successfully.
    auto power = bluetoothPowerReportCommand(*program);
    EXPECT_EQ(BluetoothProcess(power.executable, power.arguments, 8.0).run(), BluetoothOutput(""));
    auto usage = BluetoothProcess(program->string(), {"--bogus"}, 8.0).run();
    // An unknown option gives the general failure, distinct from the serviceUnavailable that a
    // missing BlueZ produces.
    EXPECT_EQ(usage, std::unexpected(BluetoothError(BluetoothError::failed)));

    // Through the service with real runners: the report tool's failure is the query's, and says
    // what is missing.
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler(clock);
    BluetoothService service(scheduler, bluetoothReportCommand(*program), power);
    std::optional<BluetoothSnapshot> published;
    // Set before refresh, so that the first snapshot already finds its receiver.
    service.onChange = [&](const BluetoothSnapshot &snapshot) { published = snapshot; };
    service.refresh();
    // The runner's thread posts its result; wait for it (bounded) and deliver it.
    for (int i = 0; i < 500 && !published; ++i) {
        // A real sleep, because the tool is a real process: at most 500 waits of 10 ms, about 5
        // seconds.
        usleep(10'000);
        scheduler.runPosted();
    }
    ASSERT_TRUE(published.has_value());
    const BluetoothError missing = BluetoothError::serviceUnavailable;
    EXPECT_EQ(*published, (BluetoothSnapshot{std::nullopt, tr(missing.description()), {}, BluetoothPowerState::unknown,
                                             tr(*missing.advice())}));
    // The advice is translated text, yet the command the user has to type must survive in it
    // unchanged.
    EXPECT_NE(published->errorAdvice->find("systemctl start bluetooth"), std::string::npos);
}

// Child processes the test starts, terminated and reaped when it ends.
class Children {
public:
    ~Children() {
        // Last started, first stopped, so a program that uses the bus goes before the bus daemon.
        // waitpid blocks until the child is gone, so children started here must end on SIGTERM.
        for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
            kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
    }
    // `quiet` sends the child's diagnostics to /dev/null.
    bool spawn(std::vector<std::string> arguments, bool quiet = false) {
        // argv holds pointers into `arguments`, which is taken by value to give writable strings
        // that live until posix_spawn has returned. The list must end with a null pointer.
        std::vector<char *> argv;
        for (auto &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        // posix_spawn does not search PATH, so the first argument has to be a path to the program.
        // The child gets the environment as it is at this moment.
        const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // Only a started child is recorded. After a failure pid may still be -1, and kill(-1,
        // SIGTERM) in the destructor would signal every process this user may signal.
        if (spawned) pids_.push_back(pid);
        return spawned;
    }

private:
    std::vector<pid_t> pids_;
};

// Polls every 10 ms for about 5 seconds, then gives up with false so that the caller's assertion
// ends the test instead of hanging.
bool waitForFile(const fs::path &path) {
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(path)) return true;
        usleep(10'000);
    }
    return false;
}

// The whole way: a private bus with a fake BlueZ and UPower, our program run by the service's
// real runners, the power report filling the level BlueZ lacks for a remote the user renamed
// (UPower names it by its alias).
TEST(BluetoothReportProgramTest, EndToEndOverAPrivateBus) {
    const fs::path daemon = "/usr/bin/dbus-daemon";
    if (access(daemon.c_str(), X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    auto program = locateBluetoothReportProgram();
    ASSERT_TRUE(program.has_value());

    std::string pattern = (fs::temp_directory_path() / "kestrovane-bus-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder(pattern);
    {
        // The inner scope makes the service, the bus address and the children end before the
        // folder holding the socket is removed.
        Children children;
        const std::string address = "unix:path=" + (folder / "bus").string();
        // --nofork keeps the daemon in the process that was spawned, so the recorded pid is the
        // one to terminate and reap.
        ASSERT_TRUE(children.spawn({daemon.string(), "--session", "--nofork", "--address=" + address}, true));
        ASSERT_TRUE(waitForFile(folder / "bus"));
        // Set after the daemon is started and before the report program and the fake services,
        // which find the private bus through the inherited variable.
        SystemBusAddress bus(address);
        // A bus without BlueZ: the report fails, the power report has nothing to say.
        const auto reportCommand = bluetoothReportCommand(*program);
        const auto powerCommand = bluetoothPowerReportCommand(*program);
        EXPECT_EQ(BluetoothProcess(reportCommand.executable, reportCommand.arguments, 8.0).run(),
                  std::unexpected(BluetoothError(BluetoothError::serviceUnavailable)));
        EXPECT_EQ(BluetoothProcess(powerCommand.executable, powerCommand.arguments, 8.0).run(), BluetoothOutput(""));

        ASSERT_TRUE(children.spawn({KR_FAKE_BLUEZ_PATH, (folder / "ready").string()}));
        ASSERT_TRUE(waitForFile(folder / "ready"));

        AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
        kestrovane::testing::FakeClock clock;
        kestrovane::testing::FakeScheduler scheduler(clock);
        // The lookup passed here never knows a model, so the remotes must be identified from the
        // report alone and the HID devices of the test machine cannot affect the result.
        BluetoothService service(scheduler, bluetoothReportCommand(*program), bluetoothPowerReportCommand(*program),
                                 8.0, {}, [](std::string_view) { return std::optional<Model>(); });
        std::optional<BluetoothSnapshot> published;
        service.onChange = [&](const BluetoothSnapshot &snapshot) { published = snapshot; };
        service.refresh();
        for (int i = 0; i < 500 && !published; ++i) {
            usleep(10'000);
            scheduler.runPosted();
        }
        ASSERT_TRUE(published.has_value());
        // The headline remote repeats the name, level and generation of the first list entry. The
        // unconnected Old Remote comes last, with no level from either report.
        const BluetoothSnapshot expected{
            BluetoothRemote{"Kitchen Remote", 42, Generation::second},
            std::nullopt,
            {{"AA:BB:CC:DD:EE:02", "Kitchen Remote", true, 42, Generation::second, Model::a2540},
             {"AA:BB:CC:DD:EE:01", "Siri Remote", true, 85, Generation::third, Model::a2854},
             {"AA:BB:CC:DD:EE:03", "Old Remote", false, std::nullopt, Generation::first, Model::a1513}},
            BluetoothPowerState::on};
        EXPECT_EQ(*published, expected);
    }
    fs::remove_all(folder);
}

} // namespace
