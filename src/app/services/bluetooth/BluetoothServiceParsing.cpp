// Reading the system Bluetooth report and the power report. Both are written by other programs, so
// nothing here trusts their shape: every read checks the type it expects.
#include "app/services/bluetooth/BluetoothService.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

namespace kestrovane {

namespace {

using Json = nlohmann::json;
using Model = SiriRemoteIdentity::Model;

constexpr std::string_view reportKey = "SPBluetoothDataType";

// Parsing doesn't throw: malformed text comes back as a discarded value, which turns into nullopt
// here.
std::optional<Json> readJSON(std::string_view bytes) {
    Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

// The report's controller list, if the top level is an object holding a non-empty list of objects.
const Json *controllers(const Json &report) {
    // The returned pointer refers into `report`, so the caller has to keep that value alive. A
    // single entry that isn't an object rejects the whole list.
    if (!report.is_object()) return nullptr;
    auto list = report.find(reportKey);
    if (list == report.end() || !list->is_array() || list->empty()) return nullptr;
    for (const auto &controller : *list) {
        if (!controller.is_object()) return nullptr;
    }
    return &*list;
}

// Returns a view into `text`, not a copy. Text made up only of the given characters gives an empty
// view.
std::string_view trim(std::string_view text, std::string_view characters) {
    size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

// A whole string as an integer in `base`; for base 10 an optional leading sign.
std::optional<int64_t> parseInteger(std::string_view text, int base) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (base == 10 && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses a second sign, as in "+-5", a sign with nothing after it, and any sign in base 16.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // The number must fill the whole text, so "76x" fails although its first two digits parse.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        // The magnitude is read unsigned because the lowest int64_t is one further from zero than
        // the highest. That one value is returned directly, since its magnitude doesn't fit an
        // int64_t that could be negated.
        if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

// A JSON number that holds an integer value.
std::optional<int64_t> integerNumber(const Json &value) {
    // Unsigned comes first because is_number_integer() is true for unsigned values as well, and
    // reading a large one as int64_t would change it.
    if (value.is_number_unsigned()) {
        auto number = value.get<uint64_t>();
        return number <= static_cast<uint64_t>(INT64_MAX) ? std::optional<int64_t>(static_cast<int64_t>(number))
                                                          : std::nullopt;
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 76.0 counts as 76, while 76.5 is refused. The bounds lie just inside the int64_t range,
        // which keeps the cast defined.
        if (std::isfinite(number) && number == std::trunc(number) && number >= -9.2e18 && number <= 9.2e18) {
            return static_cast<int64_t>(number);
        }
    }
    return std::nullopt;
}

// Gives one spelling per address, since the result serves as the map key in devicesIn(): " ab-0c "
// becomes "AB:0C". Only ASCII letters are raised, whatever the locale.
std::string normalizedAddress(std::string_view raw) {
    std::string address(raw);
    std::replace(address.begin(), address.end(), '-', ':');
    // trim() returns a view into `address` itself, so the text is copied into a new string before
    // the assignment overwrites it.
    address = std::string(trim(address, " \t\n\r\v\f"));
    std::transform(address.begin(), address.end(), address.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return address;
}

// Takes a number or a string with or without percent signs: 85, "85%" and "85 %" all give 85.
// Anything outside 0 to 100, such as 101, counts as no level.
std::optional<int> batteryLevel(const Json *value) {
    if (value == nullptr) return std::nullopt;
    std::optional<int64_t> level;
    if (value->is_number()) {
        level = integerNumber(*value);
    } else if (value->is_string()) {
        std::string text = value->get<std::string>();
        std::erase(text, '%');
        level = parseInteger(trim(text, " \t"), 10);
    }
    if (!level || *level < 0 || *level > 100) return std::nullopt;
    return static_cast<int>(*level);
}

// nullptr means the key is absent. A key holding null gives a pointer to that null, a difference
// devicesIn() relies on for the vendor and product identifiers.
const Json *member(const Json &object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The user's locale's collator, at secondary strength (case and width ignored) with runs of digits
// compared by value. The C locale maps to en_US_POSIX, whose rules sort by code point; the root
// rules stand in for it. One collator per thread: a collator is not safe to share.
int collate(const std::string &a, const std::string &b) {
    struct Closer {
        void operator()(UCollator *collator) const { ucol_close(collator); }
    };
    // Opened once per thread, on its first comparison. If opening fails the pointer stays null,
    // and that thread uses the byte comparison below from then on.
    thread_local std::unique_ptr<UCollator, Closer> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        const bool posix = std::string_view(uloc_getDefault()) == "en_US_POSIX";
        std::unique_ptr<UCollator, Closer> opened(ucol_open(posix ? "root" : nullptr, &status));
        if (U_FAILURE(status)) return std::unique_ptr<UCollator, Closer>();
        ucol_setStrength(opened.get(), UCOL_SECONDARY);
        // With this on, "Remote 2" comes before "Remote 10", where a comparison by character would
        // put the "1" first.
        ucol_setAttribute(opened.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        return U_FAILURE(status) ? std::unique_ptr<UCollator, Closer>() : std::move(opened);
    }();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result = ucol_strcollUTF8(collator.get(), a.data(), static_cast<int32_t>(a.size()),
                                                   b.data(), static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }
    return a.compare(b);
}

} // namespace

namespace {

// Controllers without a string state are left out of the vote. One "attrib_off" beside a
// controller with no state gives off, but "attrib_off" beside some third value gives unknown.
BluetoothPowerState powerStateIn(const std::optional<Json> &json) {
    if (!json || json->empty()) return BluetoothPowerState::unknown;
    const Json *list = controllers(*json);
    if (list == nullptr) return BluetoothPowerState::unknown;
    std::vector<std::string> states;
    for (const auto &controller : *list) {
        const Json *properties = member(controller, "controller_properties");
        if (properties == nullptr || !properties->is_object()) continue;
        const Json *state = member(*properties, "controller_state");
        if (state != nullptr && state->is_string()) states.push_back(state->get<std::string>());
    }
    // Needed before the test for off, because all_of is true for an empty list and would report
    // off for a controller that states nothing.
    if (states.empty()) return BluetoothPowerState::unknown;
    if (std::ranges::find(states, "attrib_on") != states.end()) return BluetoothPowerState::on;
    if (std::ranges::all_of(states, [](const std::string &state) { return state == "attrib_off"; })) {
        return BluetoothPowerState::off;
    }
    return BluetoothPowerState::unknown;
}

} // namespace

BluetoothPowerState BluetoothService::parsePowerState(std::string_view report) {
    return powerStateIn(readJSON(report));
}

// "0x4C", "76", 76 and 76.0 all give 76. A bare "0x" leaves no digits and gives nothing, and so
// does a value of any other type.
std::optional<int64_t> BluetoothService::identifier(const nlohmann::json *value) {
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (value->is_number()) return integerNumber(*value);
    if (!value->is_string()) return std::nullopt;
    const std::string &text = value->get_ref<const std::string &>();
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // The prefix is removed because from_chars doesn't accept it in base 16.
        return parseInteger(std::string_view(text).substr(2), 16);
    }
    return parseInteger(text, 10);
}

std::expected<std::vector<BluetoothDevice>, BluetoothError>
BluetoothService::parseDevices(std::string_view report, const ModelLookup &modelLookup) {
    return devicesIn(readJSON(report), modelLookup);
}

BluetoothService::ParsedReport BluetoothService::parseReport(std::string_view report, const ModelLookup &modelLookup) {
    // The report is read once; reading dominates the cost of both answers.
    auto json = readJSON(report);
    // The two answers are independent: the device list can fail while the power state is still
    // read.
    return ParsedReport{powerStateIn(json), devicesIn(json, modelLookup)};
}

// Walks each controller's two sections, keeps the entries that resolve to a remote model, merges
// them by identifier and sorts the rest. A wrong type in the structure fails the whole report,
// while an unusable address, battery level or identifier only affects its own device.
std::expected<std::vector<BluetoothDevice>, BluetoothError>
BluetoothService::devicesIn(const std::optional<nlohmann::json> &json, const ModelLookup &modelLookup) {
    using Failure = std::unexpected<BluetoothError>;
    const Failure invalid(BluetoothError::invalidSnapshot);
    if (!json) return invalid;
    const Json *list = controllers(*json);
    if (list == nullptr) return invalid;

    // Keyed by identifier, so a remote listed under two controllers or in both sections ends up as
    // one entry.
    std::map<std::string, BluetoothDevice> byIdentifier;
    for (size_t i = 0; i < list->size(); ++i) {
        const Json &controller = (*list)[i];
        for (auto [section, connected] : {std::pair<std::string_view, bool>{"device_connected", true},
                                          std::pair<std::string_view, bool>{"device_not_connected", false}}) {
            const Json *entries = member(controller, section);
            // A missing section just means it has no devices. A section that is present but not a
            // list of objects fails the report.
            if (entries == nullptr) continue;
            if (!entries->is_array()) return invalid;
            for (const auto &entry : *entries) {
                if (!entry.is_object()) return invalid;
            }
            for (size_t j = 0; j < entries->size(); ++j) {
                // Each entry is an object whose keys are device names and whose values hold that
                // device's properties.
                for (const auto &[name, properties] : (*entries)[j].items()) {
                    if (!properties.is_object()) return invalid;

                    const Json *rawAddress = member(properties, "device_address");
                    std::optional<std::string> address;
                    if (rawAddress != nullptr && rawAddress->is_string()) {
                        address = normalizedAddress(rawAddress->get_ref<const std::string &>());
                    }
                    const bool addressed = address && !address->empty();

                    const Json *rawVendor = member(properties, "device_vendorID");
                    const Json *rawProduct = member(properties, "device_productID");
                    auto vendor = identifier(rawVendor);
                    auto product = identifier(rawProduct);
                    std::optional<Model> model;
                    if (vendor && product) {
                        // With both identifiers readable, any vendor other than 76 is dropped
                        // here, before the model is looked up.
                        if (*vendor != 76) continue;
                        model = SiriRemoteIdentity::model(1, *vendor, *product);
                    } else if (connected && rawVendor == nullptr && rawProduct == nullptr && addressed &&
                               modelLookup) {
                        // The report names no identifiers: ask which HID device sits at the address.
                        model = modelLookup(*address);
                    }
                    if (!model) continue;

                    BluetoothDevice candidate;
                    // Without an address the identifier is built from the position in the report,
                    // for example "unaddressed:0:device_connected:2:Remote". It tells entries of
                    // one report apart, but changes if the entry moves in a later one.
                    candidate.id = addressed ? *address
                                             : "unaddressed:" + std::to_string(i) + ":" + std::string(section) +
                                                   ":" + std::to_string(j) + ":" + name;
                    candidate.name = name;
                    candidate.connected = connected;
                    candidate.batteryPercent = batteryLevel(member(properties, "device_batteryLevelMain"));
                    candidate.generation = model->generation();
                    candidate.detectedModel = model;

                    auto stored = byIdentifier.find(candidate.id);
                    // A connected entry is never replaced. A disconnected one gives way to
                    // whatever comes later under the same identifier, so a remote that is idle on
                    // controller 0 and connected on controller 1 ends up connected.
                    if (stored != byIdentifier.end() && stored->second.connected) continue;
                    byIdentifier.insert_or_assign(candidate.id, std::move(candidate));
                }
            }
        }
    }

    std::vector<BluetoothDevice> devices;
    devices.reserve(byIdentifier.size());
    for (auto &[id, device] : byIdentifier) devices.push_back(std::move(device));
    // finish() takes the first connected device as the remote to show, so this order also decides
    // which one that is.
    std::ranges::stable_sort(devices, precedes);
    return devices;
}

bool BluetoothService::precedes(const BluetoothDevice &a, const BluetoothDevice &b) {
    if (a.connected != b.connected) return a.connected;
    // Identical names go straight to the identifier, which saves a collation and keeps two remotes
    // of the same name in a fixed order.
    if (a.name != b.name) {
        int order = collate(a.name, b.name);
        if (order != 0) return order < 0;
        // "Remote" and "remote" tie in the collator, and the byte order then puts the capital
        // first.
        return a.name < b.name;   // names the collator finds equal still get one fixed order
    }
    return a.id < b.id;
}

// Works in two passes: the first collects every level in the report under its accessory name, the
// second fills a device only when the name matches exactly one level and one connected device.
// Levels already known are kept.
void BluetoothService::applyAccessoryPower(std::string_view powerReport, std::vector<BluetoothDevice> &devices) {
    std::map<std::string, std::vector<int>, std::less<>> percentages;
    size_t start = 0;
    // The bound is inclusive so that start may equal the size after a final newline, which yields
    // one empty line and is skipped. The last line sets start beyond the size and ends the loop.
    while (start <= powerReport.size()) {
        size_t end = powerReport.find('\n', start);
        if (end == std::string_view::npos) end = powerReport.size();
        std::string_view line = trim(powerReport.substr(start, end - start), " \t");
        start = end + 1;

        if (line.empty() || line.front() != '-') continue;
        // Searching from the end keeps a name that itself contains " (id=" in one piece.
        size_t idAt = line.rfind(" (id=");
        if (idAt == std::string_view::npos) continue;
        size_t close = line.find(')', idAt + 5);
        if (close == std::string_view::npos) continue;
        // The search starts after the closing bracket, so a percent sign inside the name isn't
        // mistaken for the level.
        size_t percent = line.find('%', close);
        if (percent == std::string_view::npos) continue;
        auto level = parseInteger(trim(line.substr(close + 1, percent - close - 1), " \t"), 10);
        if (!level || *level < 0 || *level > 100) continue;
        // For "-Remote (id=12) 85%" idAt is 7, so the six characters after the dash give "Remote",
        // and the text between bracket and percent sign trims to 85.
        percentages[std::string(line.substr(1, idAt - 1))].push_back(static_cast<int>(*level));
    }

    // Counts connected devices per name, because the power lines are matched by name alone and
    // can't tell two of the same name apart.
    std::map<std::string, int, std::less<>> connectedNamed;
    for (const auto &device : devices) {
        if (device.connected) ++connectedNamed[device.name];
    }
    for (auto &device : devices) {
        if (!device.connected || device.batteryPercent) continue;
        auto found = percentages.find(device.name);
        // With two connected devices called "Remote", or two levels listed under that name,
        // neither is filled, as the level might belong to the other one. Every connected name was
        // counted above, so the lookup adds no entry.
        if (connectedNamed[device.name] == 1 && found != percentages.end() && found->second.size() == 1) {
            device.batteryPercent = found->second.front();
        }
    }
}

} // namespace kestrovane
