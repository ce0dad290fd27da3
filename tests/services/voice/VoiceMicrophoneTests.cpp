/*
 * Checks how the microphone chosen in four voice apps is read from their own settings: JSON, a
 * defaults domain, a binary store with a keyed archive, and a TOML file combined with a SQLite
 * salt database. The first half gives each parser hand-built input, using helpers that construct
 * the archive and the store byte by byte. The second half places such data in a temporary home and
 * runs the combined read over it. Results keep apart a named device, the system default, automatic
 * choice, a device that is not connected, and no value at all for settings that could not be
 * understood.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include "app/services/voice/VoiceMicrophone.h"
#include "support/FakeEnvironment.h"
#include "support/FakeInputDeviceList.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane;
using platform::PropertyListValue;
using kestrovane::testing::TemporaryDirectory;

namespace {

using Mic = std::optional<VoiceMicrophone>;

// The type of the argument matters: a bool, an int64_t and a string become different property list
// values, and the tests rely on that difference.
PropertyListValue V(PropertyListValue::Variant value) { return PropertyListValue(std::move(value)); }

// Stands in for the connected devices. A UID it does not know returns nullopt, which the parsers
// must report as unavailable, not as unreadable settings.
const VoiceMicrophone::DeviceName knownDevices = [](std::string_view uid) -> std::optional<std::string> {
    if (uid == "BuiltInMicrophoneDevice") return "MacBook Pro Microphone";
    if (uid == "USB-1234") return "USB Mic";
    return std::nullopt;
};

// The argument is raw JSON for the user object and has to bring its own braces.
std::string wispr(const std::string &user) { return R"({"prefs":{"user":)" + user + "}}"; }

TEST(VoiceMicrophoneTest, ReadsWisprFlowConfiguration) {
    struct Case {
        std::string contents;
        Mic expected;
    };
    // Device b has an empty name on purpose: it is found in the list but cannot be shown.
    const std::string ranked = R"("rankedAudioDevices":[{"deviceId":"a","name":"Desk Mic"},{"deviceId":"b","name":""}])";
    // An override is looked up in the ranked list, so "a" becomes "Desk Mic", while "c", or "a"
    // without a list, gives nothing. The extra numeric member "n" makes its list unusable. An
    // override that is absent or not text means automatic, but only with a usable list that has
    // entries; an empty list or [3] gives nothing.
    const std::vector<Case> cases{
        {wispr(R"({"overrideAudioDeviceId":"default"})"), VoiceMicrophone::systemDefault("Built-in")},
        {wispr(R"({"overrideAudioDeviceId":"a",)" + ranked + "}"), VoiceMicrophone::device("Desk Mic")},
        {wispr(R"({"overrideAudioDeviceId":"b",)" + ranked + "}"), std::nullopt},
        {wispr(R"({"overrideAudioDeviceId":"c",)" + ranked + "}"), std::nullopt},
        {wispr(R"({"overrideAudioDeviceId":"a"})"), std::nullopt},
        {wispr(R"({"overrideAudioDeviceId":"a","rankedAudioDevices":[{"deviceId":"a","name":"X","n":1}]})"), std::nullopt},
        {wispr(R"({"overrideAudioDeviceId":7,)" + ranked + "}"), VoiceMicrophone::automatic()},
        {wispr("{" + ranked + "}"), VoiceMicrophone::automatic()},
        {wispr(R"({"rankedAudioDevices":[]})"), std::nullopt},
        {wispr(R"({"rankedAudioDevices":[3]})"), std::nullopt},
        {wispr("{}"), std::nullopt},
        {R"({"prefs":{}})", std::nullopt},
        {"[]", std::nullopt},
        {"{", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VoiceMicrophone::wisprFlow(c.contents, "Built-in"), c.expected) << c.contents;
    }
}

TEST(VoiceMicrophoneTest, ReadsSuperwhisperDefaults) {
    using Dictionary = PropertyListValue::Dictionary;
    struct Case {
        Dictionary domain;
        Mic expected;
    };
    // The default flag wins over a selected device, and the number 1 counts as true, but the text
    // "true" does not. Without the flag a selected ID is still honoured: an unknown one is
    // unavailable, while an empty or numeric one gives nothing.
    const std::vector<Case> cases{
        {{{"useDefaultAudioDevice", V(true)}, {"selectedDeviceID", V(std::string("USB-1234"))}},
         VoiceMicrophone::systemDefault(std::nullopt)},
        {{{"useDefaultAudioDevice", V(int64_t{1})}}, VoiceMicrophone::systemDefault(std::nullopt)},
        {{{"useDefaultAudioDevice", V(false)}, {"selectedDeviceID", V(std::string("USB-1234"))}},
         VoiceMicrophone::device("USB Mic")},
        {{{"useDefaultAudioDevice", V(false)}, {"selectedDeviceID", V(std::string(""))}}, std::nullopt},
        {{{"selectedDeviceID", V(std::string("Unplugged"))}}, VoiceMicrophone::unavailable()},
        {{{"selectedDeviceID", V(int64_t{3})}}, std::nullopt},
        {{{"useDefaultAudioDevice", V(std::string("true"))}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(VoiceMicrophone::superwhisper(cases[i].domain, std::nullopt, knownDevices), cases[i].expected)
            << "case " << i;
    }
}

// An XML keyed archive of a dictionary with string values.
std::string archive(const std::vector<std::pair<std::string, std::string>> &entries,
                    const std::string &className = "NSMutableDictionary") {
    // References are positions in this array, with $null at 0. For two entries the dictionary is
    // 1, the keys are 2 and 3, the values 4 and 5, and the class is 6. Strings are inserted
    // without XML escaping.
    std::string objects = "<string>$null</string>";
    std::string keys, values;
    size_t next = 2;   // 1 is the dictionary
    std::string strings;
    for (const auto &[key, value] : entries) {
        keys += "<dict><key>CF$UID</key><integer>" + std::to_string(next++) + "</integer></dict>";
        strings += "<string>" + key + "</string>";
    }
    // A second pass is needed because all keys come before all values in the array. Handling both
    // in one loop would mix the strings and break the numbering.
    for (const auto &[key, value] : entries) {
        values += "<dict><key>CF$UID</key><integer>" + std::to_string(next++) + "</integer></dict>";
        strings += "<string>" + value + "</string>";
    }
    // After both loops next is the first unused position, which is where the class description
    // lands, since it is appended after the strings.
    objects += "<dict><key>$class</key><dict><key>CF$UID</key><integer>" + std::to_string(next) +
               "</integer></dict><key>NS.keys</key><array>" + keys + "</array><key>NS.objects</key><array>" +
               values + "</array></dict>" + strings + "<dict><key>$classname</key><string>" + className +
               "</string><key>$classes</key><array><string>" + className +
               "</string><string>NSObject</string></array></dict>";
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           R"(<key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>100000</integer>)"
           R"(<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>)"
           "<key>$objects</key><array>" + objects + "</array></dict></plist>";
}

// Writes seven bits per byte, lowest first, with the high bit set while more follow. 300 leaves 44
// in the low bits, giving 0xAC, and then 2, giving 0x02. The loop tests at the end so that 0 still
// produces one byte.
std::string varint(uint64_t value) {
    std::string out;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        // The value has already been shifted here, so a non-zero rest means another byte follows.
        out += static_cast<char>(value != 0 ? byte | 0x80 : byte);
    } while (value != 0);
    return out;
}

std::string record(const std::string &key, const std::string &value) {
    // Both lengths count bytes and precede their text: record("a", "1") is 01 61 01 31.
    return varint(key.size()) + key + varint(value.size()) + value;
}

// Length field, header varint, records, then anything trailing.
std::string store(const std::string &records, const std::string &trailing = "",
                  std::optional<uint32_t> lengthOverride = std::nullopt) {
    // The length covers the header varint and the records, but neither itself nor the trailing
    // bytes. With no records the payload is the two header bytes, so the field is 2.
    std::string payload = varint(300) + records;
    uint32_t length = lengthOverride.value_or(static_cast<uint32_t>(payload.size()));
    std::string out;
    // Shifting writes the low byte first whatever the byte order of the host.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
    return out + payload + trailing;
}

TEST(VoiceMicrophoneTest, ReadsTheDoubaoSettingsStore) {
    const std::string usb = archive({{"selectedMicrophoneId", "USB-1234"}, {"other", "x"}});
    // This reserved ID is not among the known devices, so an ordinary lookup would call it
    // unavailable. It has to be recognised before that.
    const std::string automatic = archive({{"selectedMicrophoneId", "ime_auto_detect_microphone_id"}});
    struct Case {
        std::string name;
        std::string bytes;
        Mic expected;
    };
    // Several cases put a broken record after a valid "d" one: the whole store is then refused,
    // not read up to the damage. Bytes beyond the declared length are ignored, and a later "d"
    // replaces an earlier one. The last two inputs pass an explicit size because they contain zero
    // bytes, at which a plain C string would end.
    const std::vector<Case> cases{
        {"device", store(record("a", "1") + record("d", usb)), VoiceMicrophone::device("USB Mic")},
        {"auto detect", store(record("d", automatic)), VoiceMicrophone::automatic()},
        {"unplugged", store(record("d", archive({{"selectedMicrophoneId", "Gone"}}))), VoiceMicrophone::unavailable()},
        {"empty id", store(record("d", archive({{"selectedMicrophoneId", ""}}))), std::nullopt},
        {"no id", store(record("d", archive({{"x", "y"}}))), std::nullopt},
        {"class not allowed", store(record("d", archive({{"selectedMicrophoneId", "USB-1234"}}, "NSURL"))), std::nullopt},
        {"second d wins", store(record("d", usb) + record("d", automatic)), VoiceMicrophone::automatic()},
        {"trailing ignored", store(record("d", usb), "\xff\xff garbage"), VoiceMicrophone::device("USB Mic")},
        {"empty value record", store(record("e", "") + record("d", usb)), VoiceMicrophone::device("USB Mic")},
        {"length 0", store(record("d", usb), "", 0), std::nullopt},
        {"length beyond file", store(record("d", usb), "", 100000), std::nullopt},
        {"zero-length key", store(record("d", usb) + varint(0) + varint(1) + "x"), std::nullopt},
        {"key without value length", store(record("d", usb) + varint(1) + "k"), std::nullopt},
        {"value overruns", store(record("d", usb) + varint(1) + "k" + varint(5) + "ab"), std::nullopt},
        {"no d", store(record("a", "1")), std::nullopt},
        {"empty d", store(record("d", "")), std::nullopt},
        {"not an archive", store(record("d", "bplist00")), std::nullopt},
        {"header only", store(""), std::nullopt},
        {"overlong header", std::string("\x06\0\0\0\x80\x80\x80\x80\x80\x01", 10), std::nullopt},
        {"short", std::string("\x01\0\0", 3), std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VoiceMicrophone::doubao(c.bytes, knownDevices), c.expected) << c.name;
    }
}

TEST(VoiceMicrophoneTest, ReadsTheCodexDesktopSection) {
    const std::string hash(64, 'a');
    // Records what reaches the resolver across all cases, which the check after the loop relies
    // on.
    std::vector<std::string> resolved;
    VoiceMicrophone::HashResolver resolve = [&](std::string_view value) -> Mic {
        resolved.emplace_back(value);
        return VoiceMicrophone::device("Resolved");
    };
    struct Case {
        std::string text;
        Mic expected;
    };
    // No setting in the desktop section means automatic, but a malformed one gives nothing, and a
    // correct line after it does not repair that. Either quote style works if both ends match, and
    // a # inside the quotes spoils the value. Apart from "default", the value must be 64
    // hexadecimal digits, so 63 digits or the letter g fail. A Unicode line separator ends a line
    // just as a newline does.
    const std::vector<Case> cases{
        {"", VoiceMicrophone::automatic()},
        {"model = \"x\"\n", VoiceMicrophone::automatic()},
        {"[desktop]\nmicrophoneInputDeviceId = \"default\"\n", VoiceMicrophone::systemDefault("Built-in")},
        {"[desktop]\r\n  microphoneInputDeviceId='default'  # note\r\n", VoiceMicrophone::systemDefault("Built-in")},
        {"[other]\nmicrophoneInputDeviceId = \"default\"\n", VoiceMicrophone::automatic()},
        {"[desktop]\n[other]\nmicrophoneInputDeviceId = \"default\"\n", VoiceMicrophone::automatic()},
        {"[desktop] # comment\nmicrophoneInputDeviceId = \"default\"", VoiceMicrophone::systemDefault("Built-in")},
        {"[desktop]\nmicrophoneInputDeviceId = default\n", std::nullopt},
        {"[desktop]\nmicrophoneInputDeviceId = \"default'\n", std::nullopt},
        {"[desktop]\nmicrophoneInputDeviceId = \"def#ault\"\n", std::nullopt},
        {"[desktop]\nmicrophoneInputDeviceId\nmicrophoneInputDeviceId = \"default\"\n", std::nullopt},
        {"[desktop]\nmicrophoneInputDeviceId = \"a\" = \"b\"\n", std::nullopt},
        {"[desktop]\nmicrophoneInputDeviceId = \"" + std::string(63, 'a') + "\"\n", std::nullopt},
        {"[desktop]\nmicrophoneInputDeviceId = \"" + std::string(64, 'g') + "\"\n", std::nullopt},
        {"[desktop]\u2028microphoneInputDeviceId = \"" + hash + "\"", VoiceMicrophone::device("Resolved")},
        // Empty pieces around "=" are dropped and do not count as the split.
        {"[desktop]\nother = 1\n==microphoneInputDeviceId = \"default\"\n", VoiceMicrophone::systemDefault("Built-in")},
        {"[desktop]\nmicrophoneInputDeviceId==\"default\"\n", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VoiceMicrophone::codex(c.text, "Built-in", resolve), c.expected) << c.text;
    }
    // Exactly one call is expected, so neither "default" nor a malformed hash may be passed to the
    // resolver.
    EXPECT_EQ(resolved, std::vector<std::string>{hash});
}

TEST(VoiceMicrophoneTest, ComputesTheDeviceHashAsHmacSha256) {
    // RFC 4231, test case 2: the message is the UID followed by the salt.
    EXPECT_EQ(VoiceMicrophone::codexDeviceID("what do ya want ", "for nothing?", "Jefe"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

void execute(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    // ASSERT_EQ returns from the function it stands in, so it needs a void function and ends this
    // helper, not the calling test.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

std::filesystem::path saltDatabase(const TemporaryDirectory &folder, const char *rows) {
    auto path = folder / "MediaDeviceSalts";
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    execute(db, "CREATE TABLE media_device_salts (storage_key TEXT PRIMARY KEY, salt TEXT)");
    execute(db, rows);
    // Closed before the path is handed out, so that the tests read or copy a finished file that no
    // connection holds open.
    sqlite3_close(db);
    return path;
}

TEST(VoiceMicrophoneTest, ReadsTheSaltReadOnly) {
    TemporaryDirectory folder;
    // The doubled quote is SQL escaping, so the stored key is quote'/ with a single one. The NULL
    // row checks that a key without a salt reads the same as a missing key.
    auto path = saltDatabase(folder, "INSERT INTO media_device_salts VALUES "
                                     "('key://x/', 'pepper'), ('other/', 'wrong'), ('null/', NULL), "
                                     "('quote''/', 'quoted')");
    // Taken after the database is closed and before the first read, so a change seen later can
    // only come from the reads.
    auto before = std::filesystem::last_write_time(path);
    EXPECT_EQ(VoiceMicrophone::codexMediaSalt(path, "key://x/"), "pepper");
    EXPECT_EQ(VoiceMicrophone::codexMediaSalt(path, "null/"), std::nullopt);
    EXPECT_EQ(VoiceMicrophone::codexMediaSalt(path, "missing/"), std::nullopt);
    EXPECT_EQ(VoiceMicrophone::codexMediaSalt(path, "quote'/"), "quoted");   // bound, never spliced
    EXPECT_EQ(VoiceMicrophone::codexMediaSalt(path, "' OR 1=1 --"), std::nullopt);
    EXPECT_EQ(std::filesystem::last_write_time(path), before);

    // A plain sqlite3_open creates a missing file by default, so the reader has to ask for
    // something stricter.
    EXPECT_EQ(VoiceMicrophone::codexMediaSalt(folder / "absent", "key://x/"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder / "absent"));   // never created
    folder.write("not-a-database", "plain text");
    EXPECT_EQ(VoiceMicrophone::codexMediaSalt(folder / "not-a-database", "key://x/"), std::nullopt);
}

// Each would hang the read for good: opening a FIFO waits for a writer, and a view may never end.
TEST(VoiceMicrophoneTest, SaltDatabasesThatWouldHangAreRefused) {
    {
        TemporaryDirectory folder;
        ASSERT_EQ(::mkfifo((folder / "MediaDeviceSalts").c_str(), 0600), 0);
        EXPECT_EQ(VoiceMicrophone::codexMediaSalt(folder / "MediaDeviceSalts", "key://x/"), std::nullopt);
    }
    {
        TemporaryDirectory folder;
        // The database itself is valid and would return "pepper", so the refusal can only come
        // from the journal beside it.
        auto path = saltDatabase(folder, "INSERT INTO media_device_salts VALUES ('key://x/', 'pepper')");
        ASSERT_EQ(::mkfifo((path.string() + "-journal").c_str(), 0600), 0);   // looks like a hot journal
        EXPECT_EQ(VoiceMicrophone::codexMediaSalt(path, "key://x/"), std::nullopt);
    }
    {
        TemporaryDirectory folder;
        auto path = folder / "MediaDeviceSalts";
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // The view has the name and columns of the expected table, so the query is accepted. Each
        // row it yields is 'other/', so a search for another key never finds a match and never
        // reaches an end.
        execute(db, "CREATE VIEW media_device_salts AS WITH RECURSIVE endless(storage_key, salt) AS "
                    "(SELECT 'other/', 'x' UNION ALL SELECT storage_key, salt FROM endless) "
                    "SELECT storage_key, salt FROM endless");
        sqlite3_close(db);
        EXPECT_EQ(VoiceMicrophone::codexMediaSalt(path, "key://x/"), std::nullopt);
    }
}

struct Fixture {
    TemporaryDirectory home;
    // Initialised from home, which must therefore stay declared before it.
    kestrovane::testing::FakeEnvironment environment{home.path()};
    kestrovane::testing::FakeInputDeviceList devices;
    kestrovane::testing::FakeForeignDefaults defaults;
    VoiceMicrophone::Sources sources() {
        return {environment, devices, defaults, VoiceMicrophone::CodexHashing{"key://x"}};
    }
};

TEST(VoiceMicrophoneTest, ReadsEveryRequestedApplication) {
    Fixture f;
    f.devices.defaultName = "Built-in";
    // Device 2 has neither UID nor name and must be passed over without ending the search for a
    // match.
    f.devices.connected = {{1, "BuiltInMicrophoneDevice", "MacBook Pro Microphone"},
                           {2, std::nullopt, std::nullopt},
                           {3, "USB-1234", std::nullopt},
                           {4, "USB-1234", "USB Mic"}};
    // The account's home differs from the process's home here. The Doubao store is written below
    // the account folder, the other files below the process's home, so mixing the two up would
    // lose an entry.
    f.environment.accountHome = f.home / "account";
    f.home.write("Library/Application Support/Wispr Flow/config.json", wispr(R"({"overrideAudioDeviceId":"default"})"));
    f.defaults.domains["com.superduper.superwhisper"] = {{"selectedDeviceID", V(std::string("BuiltInMicrophoneDevice"))}};
    f.home.write("account/Library/Application Support/DoubaoIme/.com.apple.xpc.activityd/com.apple.xpc.activity",
                 store(record("d", archive({{"selectedMicrophoneId", "ime_auto_detect_microphone_id"}}))));
    // copy_file does not create parent folders, so they must exist before the database is copied
    // in.
    std::filesystem::create_directories(f.home / "Library/Application Support/Codex/Default");
    TemporaryDirectory scratch;
    auto database = saltDatabase(scratch, "INSERT INTO media_device_salts VALUES ('key://x/', 'pepper')");
    std::filesystem::copy_file(database, f.home / "Library/Application Support/Codex/Default/MediaDeviceSalts");
    // Hashed with the same salt and key that the read will find. The read cannot reverse the hash,
    // so it has to hash each connected UID and compare.
    f.home.write(".codex/config.toml", "[desktop]\nmicrophoneInputDeviceId = \"" +
                                           VoiceMicrophone::codexDeviceID("USB-1234", "pepper", "key://x") + "\"\n");

    std::set<VoiceShortcutPreset> all(VoiceShortcutPreset::allCases.begin(), VoiceShortcutPreset::allCases.end());
    auto result = VoiceMicrophone::read(all, f.sources());
    std::map<VoiceShortcutPreset, VoiceMicrophone> expected{
        {VoiceShortcutPreset::wisprFlow, VoiceMicrophone::systemDefault("Built-in")},
        {VoiceShortcutPreset::superwhisper, VoiceMicrophone::device("MacBook Pro Microphone")},
        {VoiceShortcutPreset::doubao, VoiceMicrophone::automatic()},
        // Device 3 matches but has no readable name; device 4 is the next match.
        {VoiceShortcutPreset::codex, VoiceMicrophone::device("USB Mic")},
    };
    EXPECT_EQ(result, expected);

    // Presets that were not requested must stay out, even though their settings are all readable
    // at this point.
    EXPECT_EQ(VoiceMicrophone::read({VoiceShortcutPreset::codex}, f.sources()).size(), 1u);
    EXPECT_TRUE(VoiceMicrophone::read({}, f.sources()).empty());

    // An upper-case hash never matches; without the salt database Codex has no entry.
    f.home.write(".codex/config.toml", "[desktop]\nmicrophoneInputDeviceId = \"" + std::string(64, 'A') + "\"\n");
    // The value is well formed, so the result is a device that is not connected, not a missing
    // entry.
    EXPECT_EQ(VoiceMicrophone::read({VoiceShortcutPreset::codex}, f.sources()).at(VoiceShortcutPreset::codex),
              VoiceMicrophone::unavailable());
    std::filesystem::remove(f.home / "Library/Application Support/Codex/Default/MediaDeviceSalts");
    EXPECT_TRUE(VoiceMicrophone::read({VoiceShortcutPreset::codex}, f.sources()).empty());
}

TEST(VoiceMicrophoneTest, WhileTheDevicesAreUnavailableASetDeviceIsUnknownNotDisconnected) {
    Fixture f;
    // The device list cannot be read at all, which differs from a list that is readable but lacks
    // the device.
    f.devices.available = false;
    f.home.write("Library/Application Support/Wispr Flow/config.json", wispr(R"({"overrideAudioDeviceId":"default"})"));
    f.defaults.domains["com.superduper.superwhisper"] = {{"selectedDeviceID", V(std::string("BuiltInMicrophoneDevice"))}};
    f.home.write("Library/Application Support/DoubaoIme/.com.apple.xpc.activityd/com.apple.xpc.activity",
                 store(record("d", archive({{"selectedMicrophoneId", "ime_auto_detect_microphone_id"}}))));
    std::filesystem::create_directories(f.home / "Library/Application Support/Codex/Default");
    TemporaryDirectory scratch;
    auto database = saltDatabase(scratch, "INSERT INTO media_device_salts VALUES ('key://x/', 'pepper')");
    std::filesystem::copy_file(database, f.home / "Library/Application Support/Codex/Default/MediaDeviceSalts");
    // A well-formed hash that belongs to no device in the fixture. It gives no entry while the
    // list is unavailable, and "unavailable" once the list can be read.
    f.home.write(".codex/config.toml", "[desktop]\nmicrophoneInputDeviceId = \"" + std::string(64, 'a') + "\"\n");

    std::set<VoiceShortcutPreset> all(VoiceShortcutPreset::allCases.begin(), VoiceShortcutPreset::allCases.end());
    // Settings that need no device still read; those naming one have not been read.
    std::map<VoiceShortcutPreset, VoiceMicrophone> expected{
        {VoiceShortcutPreset::wisprFlow, VoiceMicrophone::systemDefault(std::nullopt)},
        {VoiceShortcutPreset::doubao, VoiceMicrophone::automatic()},
    };
    EXPECT_EQ(VoiceMicrophone::read(all, f.sources()), expected);
    // Nothing but this flag changes. The superwhisper and Codex settings that were left out above
    // are now known to name a device that is not connected.
    f.devices.available = true;
    EXPECT_EQ(VoiceMicrophone::read(all, f.sources()).at(VoiceShortcutPreset::superwhisper),
              VoiceMicrophone::unavailable());
    EXPECT_EQ(VoiceMicrophone::read(all, f.sources()).at(VoiceShortcutPreset::codex), VoiceMicrophone::unavailable());
}

TEST(VoiceMicrophoneTest, LeavesUnreadableSettingsOut) {
    Fixture f;
    std::set<VoiceShortcutPreset> all(VoiceShortcutPreset::allCases.begin(), VoiceShortcutPreset::allCases.end());
    // With no settings present there is no entry for Codex either: a missing config.toml is not
    // treated like an empty one, which a few lines below means automatic.
    EXPECT_TRUE(VoiceMicrophone::read(all, f.sources()).empty());

    f.home.write(".codex/config.toml", "[desktop]\nname = \"\xff\"\n");   // not UTF-8
    EXPECT_TRUE(VoiceMicrophone::read(all, f.sources()).empty());
    f.home.write(".codex/config.toml", "");
    EXPECT_EQ(VoiceMicrophone::read(all, f.sources()).at(VoiceShortcutPreset::codex), VoiceMicrophone::automatic());
    // The valid file in the home folder is still there, but a relative CODEX_HOME makes the
    // location unusable and there is no fallback.
    f.environment.variables["CODEX_HOME"] = "relative";
    EXPECT_TRUE(VoiceMicrophone::read(all, f.sources()).empty());

    // Without an account entry the process's home holds the Doubao store.
    EXPECT_EQ(VoiceMicrophone::doubaoSettingsURL(f.environment),
              f.home / "Library/Application Support/DoubaoIme/.com.apple.xpc.activityd/com.apple.xpc.activity");
}

} // namespace
