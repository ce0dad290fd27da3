// Reading the Bluetooth report and the power report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app/services/bluetooth/BluetoothService.h"

using namespace kestrovane;
using Model = SiriRemoteIdentity::Model;
using Generation = SiriRemoteIdentity::Generation;
using Json = nlohmann::json;

namespace {

namespace fs = std::filesystem;

// Reads the file in one piece and unchanged. A file that cannot be opened gives an empty string,
// which then shows up as a report that does not parse.
std::string fixture(const std::string &name) {
    std::ifstream in(fs::path(KR_SOURCE_DIR) / "tests/fixtures/bluetooth" / name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The generation is taken from the model, so the two cannot contradict each other. Without a model
// both are empty.
BluetoothDevice device(std::string id, std::string name, bool connected, std::optional<int> battery,
                       std::optional<Model> model) {
    return BluetoothDevice{std::move(id), std::move(name), connected, battery,
                           model ? std::optional<Generation>(model->generation()) : std::nullopt, model};
}

// A model lookup answering from a table and remembering what it was asked.
struct LookupTable {
    // The keys are compared as exact text, so the lookup answers only if the parser has already
    // brought the address into this form.
    std::map<std::string, Model> models;
    std::vector<std::string> asked;
    // The returned function points back to this table, so the table has to outlive it.
    BluetoothService::ModelLookup lookup() {
        return [this](std::string_view address) -> std::optional<Model> {
            // Recorded before the search, so questions without an answer are remembered too.
            asked.emplace_back(address);
            auto it = models.find(std::string(address));
            return it == models.end() ? std::nullopt : std::optional<Model>(it->second);
        };
    }
};

TEST(BluetoothParsingTest, ReadsRemotesAcrossControllers) {
    // The entry ending in 0A must never be asked for; the check of the asked addresses below would
    // reveal it.
    LookupTable table{{{"AA:BB:CC:DD:EE:05", Model::a2540}, {"AA:BB:CC:DD:EE:0A", Model::a1513}}, {}};
    const std::string report = fixture("two-controllers.json");
    auto devices = BluetoothService::parseDevices(report, table.lookup());
    ASSERT_TRUE(devices.has_value());
    // The order is part of the result: connected devices first, then by name within each group. A
    // device without an address gets a made-up identifier containing its section and name, so it
    // can still be told apart.
    const std::vector<BluetoothDevice> expected{
        // No identifiers at all: the HID lookup names the model.
        device("AA:BB:CC:DD:EE:05", "bedroom", true, std::nullopt, Model::a2540),
        // Hex strings, address with dashes, white space and lower case.
        device("AA:BB:CC:DD:EE:01", "Living Room", true, 85, Model::a2854),
        // Decimal string and number; 101% is no battery level; names sort by number.
        device("AA:BB:CC:DD:EE:03", "Remote 2", true, std::nullopt, Model::a1962),
        device("AA:BB:CC:DD:EE:02", "Remote 10", true, 100, Model::a2540),
        // Not connected on the first controller, connected on the second: connected wins.
        device("AA:BB:CC:DD:EE:09", "Shared", true, 12, Model::a1962),
        device("unaddressed:0:device_connected:3:Siri Remote", "Siri Remote", true, std::nullopt, Model::a1513),
        device("AA:BB:CC:DD:EE:08", "Alpha", false, 40, Model::a2540),
        device("AA:BB:CC:DD:EE:07", "Zeta", false, std::nullopt, Model::a2854),
    };
    EXPECT_EQ(*devices, expected);
    // Unreadable identifiers and devices that are not connected are never looked up.
    EXPECT_EQ(table.asked, std::vector<std::string>{"AA:BB:CC:DD:EE:05"});
    EXPECT_EQ(BluetoothService::parsePowerState(report), BluetoothPowerState::on);
}

TEST(BluetoothParsingTest, ConnectedEntryWinsWhicheverControllerListsItFirst) {
    // The identifiers are plain numbers here: 76 is 0x004C and 614 is 0x0266. Being readable, they
    // need no model lookup, and an empty one is passed below.
    const Json properties = {{"device_address", "AA:BB:CC:DD:EE:09"}, {"device_vendorID", 76}, {"device_productID", 614}};
    // Both orders are tried, because a parser that simply kept the first or the last entry would
    // pass one of them.
    for (bool connectedFirst : {true, false}) {
        Json connected = {{"device_connected", Json::array({{{"Remote", properties}}})}};
        Json idle = {{"device_not_connected", Json::array({{{"Remote", properties}}})}};
        Json report = {{"SPBluetoothDataType", connectedFirst ? Json::array({connected, idle})
                                                              : Json::array({idle, connected})}};
        auto devices = BluetoothService::parseDevices(report.dump(), {});
        ASSERT_TRUE(devices.has_value());
        ASSERT_EQ(devices->size(), 1u);
        EXPECT_TRUE(devices->front().connected) << connectedFirst;
    }
}

TEST(BluetoothParsingTest, Identifiers) {
    struct Case {
        Json value;
        std::optional<int64_t> expected;
    };
    // A string has to be a number from end to end. Hexadecimal needs a digit after 0x and takes no
    // sign, so 0x4C gives 4 * 16 + 12 = 76; decimal takes a sign but no blank. A float counts only
    // if it is whole, true is not taken for 1, and twenty nines do not fit into 64 bits.
    const Case cases[] = {
        {76, 76},           {"0x004C", 76},     {"0X4c", 76},          {"0x", std::nullopt},
        {"0xZZ", std::nullopt}, {"0x-4C", std::nullopt}, {"76", 76}, {"+76", 76},
        {"-3", -3},         {" 76", std::nullopt}, {"", std::nullopt}, {"76abc", std::nullopt},
        {76.0, 76},         {76.5, std::nullopt}, {true, std::nullopt}, {Json::array({76}), std::nullopt},
        {Json(), std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(BluetoothService::identifier(&c.value), c.expected) << c.value.dump();
    // The null pointer stands for a key that is absent, as opposed to one holding a JSON null,
    // which is tested in the table.
    EXPECT_EQ(BluetoothService::identifier(nullptr), std::nullopt);
}

TEST(BluetoothParsingTest, BatteryLevels) {
    struct Case {
        Json value;
        std::optional<int> expected;
    };
    // The range is 0 to 100 with both ends included, and the percent sign may be missing. Blanks
    // around the number are dropped, so "\t7 %" gives 7, but a blank between digits makes the text
    // unreadable.
    const Case cases[] = {{"85%", 85}, {"101%", std::nullopt}, {"-3", std::nullopt}, {100, 100},
                          {0, 0},      {"\t7 %", 7},          {"%%", std::nullopt},  {true, std::nullopt},
                          {"8 5%", std::nullopt}};
    for (const auto &c : cases) {
        // The braces decide the JSON type: a list made up of pairs that begin with a string
        // becomes an object, and one more pair of braces around it makes an array.
        Json report = {{"SPBluetoothDataType",
                        {{{"device_connected",
                           {{{"R", {{"device_address", "A"}, {"device_vendorID", 76}, {"device_productID", 614},
                                    {"device_batteryLevelMain", c.value}}}}}}}}}};
        auto devices = BluetoothService::parseDevices(report.dump(), {});
        // A bad level must not cost the device its place in the list; only its battery field stays
        // empty. The size is checked first because front() needs an element.
        ASSERT_TRUE(devices.has_value() && devices->size() == 1) << report.dump();
        EXPECT_EQ(devices->front().batteryPercent, c.expected) << c.value.dump();
    }
}

TEST(BluetoothParsingTest, MalformedReportsFailAsAWhole) {
    // A valid remote that would be found on its own, so a failure in the cases below comes from
    // what is put next to it.
    const char *good = R"({"Remote": {"device_address": "A", "device_vendorID": 76, "device_productID": 614}})";
    // Builds a report with two controllers: a sound one holding the remote above, and a second one
    // given by the argument.
    auto controller = [&](const std::string &sections) {
        return std::string(R"({"SPBluetoothDataType": [{"device_connected": [)") + good + "]}, " + sections + "]}";
    };
    // The cases go from text that is no JSON, through a wrong outer shape, to damage in a single
    // entry. In the last one the keyboard is well formed and only its neighbour has the wrong
    // type.
    const std::string reports[] = {
        "",
        "not json",
        R"({"SPBluetoothDataType": [)",
        "[]",
        "{}",
        R"({"Other": []})",
        R"({"SPBluetoothDataType": {}})",
        R"({"SPBluetoothDataType": []})",
        R"({"SPBluetoothDataType": [1]})",
        controller(R"({"device_connected": {}})"),
        controller(R"({"device_not_connected": [1]})"),
        controller(R"({"device_connected": [{"Remote": "text"}]})"),
        controller(R"({"device_not_connected": [{"Keyboard": {"device_vendorID": 1}, "Remote": []}]})"),
    };
    for (const auto &report : reports) {
        // One damaged part fails the whole report, and the good remote is not returned, so a
        // caller never takes a partial list for a complete one.
        EXPECT_EQ(BluetoothService::parseDevices(report, {}),
                  std::unexpected(BluetoothError(BluetoothError::invalidSnapshot)))
            << report;
        EXPECT_EQ(BluetoothService::parsePowerState(report), BluetoothPowerState::unknown) << report;
    }
    // The same shapes without the bad section parse.
    EXPECT_TRUE(BluetoothService::parseDevices(controller("{}"), {}).has_value());
}

TEST(BluetoothParsingTest, PowerState) {
    auto report = [](std::vector<Json> controllers) { return Json{{"SPBluetoothDataType", controllers}}.dump(); };
    // Takes any JSON value, so that a state of the wrong type can be tested as well.
    auto state = [](Json value) { return Json{{"controller_properties", {{"controller_state", value}}}}; };
    struct Case {
        std::string report;
        BluetoothPowerState expected;
    };
    // One controller that is on settles the matter. Off needs every readable state to be off, so
    // off together with attrib_unknown gives unknown. With no readable state at all the answer is
    // unknown, not off.
    const Case cases[] = {
        {report({state("attrib_off")}), BluetoothPowerState::off},
        {report({state("attrib_on")}), BluetoothPowerState::on},
        {report({state("attrib_on"), state("attrib_off")}), BluetoothPowerState::on},
        {report({state("attrib_off"), state("attrib_off")}), BluetoothPowerState::off},
        {report({state("attrib_off"), state("attrib_unknown")}), BluetoothPowerState::unknown},
        {report({state("attrib_standby")}), BluetoothPowerState::unknown},
        // Controllers without a readable state are skipped.
        {report({state(1), Json::object(), state("attrib_off")}), BluetoothPowerState::off},
        {report({Json{{"controller_properties", "on"}}}), BluetoothPowerState::unknown},
        {report({}), BluetoothPowerState::unknown},
    };
    for (const auto &c : cases) EXPECT_EQ(BluetoothService::parsePowerState(c.report), c.expected) << c.report;
}

TEST(BluetoothParsingTest, SortOrder) {
    auto named = [](std::string name, bool connected, std::string id = "X") {
        // The identifier matters only for the devices called Same; the others share the default.
        return BluetoothDevice{std::move(id), std::move(name), connected, {}, {}, {}};
    };
    // The list starts with the name that would come first by alphabet. It is not connected, so it
    // has to end up last.
    std::vector<BluetoothDevice> devices{
        named("Alpha", false),      named("Zeta", true),         named("Remote 10", true),
        named("remote 2", true),    named("Same", true, "B"),    named("Same", true, "A"),
        named("same", true, "C"),   named("Remote 9", true),
    };
    // Sorting needs a strict order, so precedes() must not put two devices before each other.
    // Names that differ only in case are where this is easily broken.
    std::ranges::sort(devices, BluetoothService::precedes);
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto &d : devices) order.emplace_back(d.name, d.id);
    // Case is ignored, digit runs compare by value; names equal but for case still get one fixed
    // order (by bytes), and equal names go by identifier.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"remote 2", "X"}, {"Remote 9", "X"}, {"Remote 10", "X"}, {"Same", "A"},
        {"Same", "B"},     {"same", "C"},     {"Zeta", "X"},      {"Alpha", "X"},
    };
    EXPECT_EQ(order, expected);
}

TEST(BluetoothParsingTest, PowerLines) {
    struct Case {
        const char *why;
        std::string report;
        std::vector<std::optional<int>> expected;   // battery of each device below, in order
    };
    // Two remotes share the name "Twin"; "Solo" and "Other" are unique; "Idle" is not connected.
    auto devices = [] {
        // A new list for each call, because applyAccessoryPower() changes the devices in place and
        // one case must not affect the next.
        return std::vector<BluetoothDevice>{
            {"1", "Solo", true, {}, {}, {}},  {"2", "Twin", true, {}, {}, {}}, {"3", "Twin", true, {}, {}, {}},
            {"4", "Other", true, 55, {}, {}}, {"5", "Idle", false, {}, {}, {}},
        };
    };
    // The 55 is the level that Other starts with, not something read from a report.
    const std::vector<std::optional<int>> untouched{std::nullopt, std::nullopt, std::nullopt, 55, std::nullopt};
    // A level is filled in only when a name is unambiguous on both sides: listed once in the
    // report and carried by one connected device. The name runs up to the last id marker, so
    // "-Solo (id=9) (id=1)" names "Solo (id=9)", which matches no device. For the same reason the
    // second line of the later case does not count as a repeat of Solo.
    const Case cases[] = {
        {"one line fills its device", "-Solo (id=12345)\t72%; discharging; 0:00 remaining present: true\n",
         {72, std::nullopt, std::nullopt, 55, std::nullopt}},
        {"leading blanks, and text after the percent", "  \t-Solo (id=1) \t 9 %x\n", {9, std::nullopt, std::nullopt, 55, std::nullopt}},
        {"a name listed twice fills nothing", "-Solo (id=1)\t72%\n-Solo (id=2)\t73%\n", untouched},
        {"two connected devices share the name", "-Twin (id=1)\t50%\n", untouched},
        {"a device that has a level keeps it", "-Other (id=1)\t10%\n", untouched},
        {"devices that are not connected are left", "-Idle (id=1)\t10%\n", untouched},
        {"out of range", "-Solo (id=1)\t101%\n", untouched},
        {"negative", "-Solo (id=1)\t-1%\n", untouched},
        {"no percent sign", "-Solo (id=1)\t72\n", untouched},
        {"no closing parenthesis", "-Solo (id=1\t72%\n", untouched},
        {"no id", "-Solo\t72%\n", untouched},
        {"not a list line", "Solo (id=1)\t72%\n", untouched},
        {"the name is not trimmed", "- Solo (id=1)\t72%\n", untouched},
        {"the last id marker splits name and number", "-Solo (id=9) (id=1)\t30%\n", untouched},
        {"a name holding an id marker", "-Solo (id=1)\t30%\n-Solo (id=2) (id=3)\t31%\n", {30, std::nullopt, std::nullopt, 55, std::nullopt}},
        {"the percentage after the closing parenthesis", "-Solo (id=1) 5)\t30%\n", untouched},
        {"empty report", "", untouched},
    };
    for (const auto &c : cases) {
        auto list = devices();
        BluetoothService::applyAccessoryPower(c.report, list);
        std::vector<std::optional<int>> levels;
        // The whole list is compared, so a level given to the wrong device is noticed too.
        for (const auto &d : list) levels.push_back(d.batteryPercent);
        EXPECT_EQ(levels, c.expected) << c.why;
    }
}

TEST(BluetoothParsingTest, DeviceJSON) {
    const auto full = device("AA:BB:CC:DD:EE:01", "Living Room", true, 85, Model::a2854);
    // Fields without a value are left out instead of being written as null, as the bare device
    // below shows with its three keys.
    const Json encoded = full.toJSON();
    EXPECT_EQ(encoded, Json::parse(R"({"id": "AA:BB:CC:DD:EE:01", "name": "Living Room", "connected": true,
        "batteryPercent": 85, "generation": "third", "detectedModel": "A2854"})"));
    EXPECT_EQ(BluetoothDevice::fromJSON(encoded), full);
    const auto bare = BluetoothDevice{"x", "y", false, {}, {}, {}};
    EXPECT_EQ(bare.toJSON(), Json::parse(R"({"id": "x", "name": "y", "connected": false})"));
    // Reading is more lenient than writing: null counts as missing, and unknown keys are skipped.
    EXPECT_EQ(BluetoothDevice::fromJSON(Json::parse(R"({"id": "x", "name": "y", "connected": false,
        "batteryPercent": null, "extra": 1})")), bare);

    // The identifier, the name and the connected flag are required, and types are strict: 1 is no
    // boolean and "85" no number. Model names are matched with their case, so "a2854" fails where
    // "A2854" is accepted.
    const char *bad[] = {
        R"([])",
        R"({"name": "y", "connected": false})",
        R"({"id": "x", "connected": false})",
        R"({"id": "x", "name": "y"})",
        R"({"id": "x", "name": "y", "connected": 1})",
        R"({"id": "x", "name": "y", "connected": true, "generation": "fourth"})",
        R"({"id": "x", "name": "y", "connected": true, "detectedModel": "a2854"})",
        R"({"id": "x", "name": "y", "connected": true, "batteryPercent": "85"})",
    };
    for (const char *text : bad) EXPECT_FALSE(BluetoothDevice::fromJSON(Json::parse(text)).has_value()) << text;
}

// A folder laid out like /sys/bus/hid/devices, removed at the end of the test.
class FakeHidFolder {
public:
    FakeHidFolder() {
        // mkdtemp() replaces the X characters in place, so it needs a string it may write to. If
        // it fails the root stays empty, which the test checks before adding anything.
        std::string pattern = (fs::temp_directory_path() / "kestrovane-hid-XXXXXX").string();
        root_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~FakeHidFolder() {
        // The form with an error code does not throw for a failed removal, which matters in a
        // destructor.
        std::error_code error;
        fs::remove_all(root_, error);
    }
    void add(const std::string &node, const std::string &uevent) {
        fs::create_directories(root_ / node);
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before anything reads it.
        std::ofstream(root_ / node / "uevent") << uevent;
    }
    const fs::path &root() const { return root_; }

private:
    fs::path root_;
};

TEST(BluetoothParsingTest, ConnectedHIDModelFromSysfs) {
    FakeHidFolder hid;
    ASSERT_FALSE(hid.root().empty());
    // HID_ID holds bus, vendor and product in hexadecimal; here the bus is 0005, the vendor 0x004C
    // and the product 0x0266. The address is in lower case while the lookup below asks in upper
    // case.
    hid.add("0005:004C:0266.0001", "DRIVER=hid-generic\nHID_ID=0005:0000004C:00000266\nHID_NAME=Siri Remote\n"
                                   "HID_UNIQ=aa:bb:cc:dd:ee:01\n");
    // This node and the next share an address, and only the next has a known product. A folder
    // lists its entries in no fixed order, so the search must give the same answer whichever comes
    // first.
    hid.add("0005:004C:9999.0002", "HID_ID=0005:0000004C:00009999\nHID_UNIQ=AA:BB:CC:DD:EE:02\n");
    hid.add("0005:004C:0314.0003", "HID_ID=0005:0000004C:00000314\nHID_UNIQ=AA:BB:CC:DD:EE:02\n");
    // The same vendor and product as in the node below, but on bus 0003 instead of 0005. Only the
    // bus decides which of the two is recognised.
    hid.add("0003:05AC:0315.0004", "HID_ID=0003:000005AC:00000315\nHID_UNIQ=AA:BB:CC:DD:EE:03\n");
    hid.add("0005:05AC:0315.0005", "HID_ID=0005:000005AC:00000315\nHID_UNIQ=AA:BB:CC:DD:EE:04\n");
    // The folder name looks valid and the address matches, but the identifiers are read from the
    // file, where they are unreadable.
    hid.add("0005:004C:0266.0006", "HID_ID=garbage\nHID_UNIQ=AA:BB:CC:DD:EE:05\n");

    struct Case {
        const char *address;
        std::optional<Model> expected;
    };
    // A match needs both the address and a known combination of bus, vendor and product. Dashes
    // and colons in an address are equal, and an empty address finds nothing.
    const Case cases[] = {
        {"AA:BB:CC:DD:EE:01", Model::a1513},   // unique IDs compare without regard to case
        {"aa-bb-cc-dd-ee-01", Model::a1513},
        {"AA:BB:CC:DD:EE:02", Model::a2540},   // an unknown product goes on to the next device
        {"AA:BB:CC:DD:EE:03", Model::a2854},   // USB bus: vendor 0x05AC
        {"AA:BB:CC:DD:EE:04", std::nullopt},   // 0x05AC over Bluetooth is no remote
        {"AA:BB:CC:DD:EE:05", std::nullopt},
        {"AA:BB:CC:DD:EE:99", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BluetoothService::connectedHIDModel(c.address, hid.root()), c.expected) << c.address;
    }
    // A folder that does not exist means no answer, not an exception, so the lookup can also run
    // where sysfs is absent.
    EXPECT_EQ(BluetoothService::connectedHIDModel("AA:BB:CC:DD:EE:01", hid.root() / "missing"), std::nullopt);
}

} // namespace
