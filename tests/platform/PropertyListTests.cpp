/*
 * Checks that XML and binary property lists are read into typed values, that keyed archives unfold
 * into plain dictionaries, and that bundle lookup and preference domains work from such files on
 * disk. Most documents are built in memory: plist() wraps an XML body, binaryPlist() lays out
 * encoded objects with their offset table and trailer, and xmlArchive() builds a keyed archive on
 * top of plist(). Malformed, cyclic or exploding input has to come back as std::nullopt. The
 * file-based tests write into a temporary home folder of their own.
 */
#include <gtest/gtest.h>

#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"
#include "platform/linux/files/BundleFolderLocator.h"
#include "support/FakeEnvironment.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;

namespace {

// The body goes in unescaped, so a case can pass broken markup on purpose while the header around
// it stays valid.
std::string plist(const std::string &body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
)" + body + "\n</plist>\n";
}

TEST(PropertyListTest, ParsesXMLValues) {
    auto value = parseXMLPropertyList(plist(R"(<dict>
  <key>name</key><string>a &lt;b&gt; &amp; &#x4E2D;&#25991;</string>
  <key>count</key><integer>-42</integer>
  <key>ratio</key><real>0.5</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <!-- a comment -->
  <key>blob</key><data>aGk=</data>
  <key>when</key><date>2024-01-02T03:04:05Z</date>
  <key>list</key><array><string/><dict/><array/></array>
  <key>ref</key><dict><key>CF$UID</key><integer>7</integer></dict>
</dict>)"));
    // ASSERT, not EXPECT: the lines below dereference the optional and the pointers from member(),
    // which is null for a missing key.
    ASSERT_TRUE(value.has_value());
    // Named, hexadecimal and decimal references all decode: x4E2D gives 中 and 25991 (hex 6587)
    // gives 文.
    EXPECT_EQ(*value->member("name")->as<std::string>(), "a <b> & 中文");
    EXPECT_EQ(*value->member("count")->as<int64_t>(), -42);
    EXPECT_EQ(*value->member("ratio")->as<double>(), 0.5);
    EXPECT_EQ(*value->member("on")->as<bool>(), true);
    EXPECT_EQ(*value->member("off")->as<bool>(), false);
    EXPECT_EQ(value->member("blob")->as<PropertyListValue::Data>()->bytes, "hi");
    // A date keeps its written text; it is not converted to a point in time.
    EXPECT_EQ(value->member("when")->as<PropertyListValue::Date>()->text, "2024-01-02T03:04:05Z");
    EXPECT_EQ(value->member("list")->as<PropertyListValue::Array>()->size(), 3u);
    // A dictionary whose one key is CF$UID becomes a UID, the XML spelling of the reference type
    // that binary lists encode directly.
    EXPECT_EQ(value->member("ref")->as<PropertyListValue::UID>()->index, 7u);
    EXPECT_EQ(value->member("missing"), nullptr);
}

TEST(PropertyListTest, RejectsMalformedDocuments) {
    // Apart from the first two, the cases have a valid header, so the body alone causes the
    // refusal: a key without a value, a string in the place of a key, a number with a trailing
    // letter, one above the int64_t maximum of 9223372036854775807, unclosed or mismatched tags,
    // an unknown entity or element, two top-level values.
    const std::vector<std::string> cases{
        "",
        "bplist00\x01\x02",
        plist("<dict><key>a</key></dict>"),
        plist("<dict><string>a</string><string>b</string></dict>"),
        plist("<integer>12x</integer>"),
        plist("<integer>99999999999999999999</integer>"),
        plist("<string>unterminated"),
        plist("<string>&bogus;</string>"),
        plist("<string>a</strin>"),
        plist("<unknown>1</unknown>"),
        plist("<string>a</string><string>b</string>"),
        plist([] {
            // These 300 arrays are well-formed, so only a limit on depth can refuse them; a
            // recursive parser without one could run out of stack.
            std::string nested;
            for (int i = 0; i < 300; ++i) nested += "<array>";
            for (int i = 0; i < 300; ++i) nested += "</array>";
            return nested;
        }()),   // nested too deeply
    };
    for (const auto &text : cases) {
        EXPECT_EQ(parseXMLPropertyList(text), std::nullopt) << text.substr(0, 200);
    }
}

// A binary property list of the given objects (object 0 is the top), one-byte references.
std::string binaryPlist(const std::vector<std::string> &objects, size_t offsetSize = 1) {
    // An object's position in the vector is its reference number, and object 0 starts at offset 8,
    // right after the header.
    std::string out = "bplist00";
    std::vector<size_t> offsets;
    for (const auto &object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    size_t tableOffset = out.size();
    for (size_t offset : offsets) {
        // Offsets are written most significant byte first: 414 (0x19E) in two bytes is 01 9E. With
        // one byte the mask cuts anything above 255, so longer documents must pass an offsetSize
        // of 2.
        for (size_t i = offsetSize; i-- > 0;) out += static_cast<char>((offset >> (8 * i)) & 0xFF);
    }
    // The trailer is 32 bytes: six zeros, the offset width, the reference width, then object
    // count, top object and table offset as 64-bit big-endian numbers.
    std::string trailer(6, '\0');
    trailer += static_cast<char>(offsetSize);
    trailer += '\x01';
    auto be64 = [](uint64_t v) {
        std::string bytes;
        for (int i = 7; i >= 0; --i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        return bytes;
    };
    return out + trailer + be64(objects.size()) + be64(0) + be64(tableOffset);
}

TEST(PropertyListTest, ParsesBinaryValues) {
    using namespace std::string_literals;
    // Object 0 is a dictionary of six pairs: six key references (1 to 5, then 12) come before six
    // value references (6 to 11). Key 1, "a", thus pairs with object 6, "b", and key 12, "l", with
    // object 11, an array naming object 9 twice.
    const std::vector<std::string> objects{
        "\xD6\x01\x02\x03\x04\x05\x0C\x06\x07\x08\x09\x0A\x0B"s,
        "\x51" "a"s, "\x51" "n"s, "\x51" "u"s, "\x51" "t"s, "\x51" "s"s,
        "\x51" "b"s, "\x11\xFF\xFE"s, "\x80\x03"s, "\x09"s, "\x63\x4E\x2D\xD8\x3D\xDE\x00"s, "\xA2\x09\x09"s,
        "\x51" "l"s,
    };
    auto value = parsePropertyList(binaryPlist(objects));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value->member("a")->as<std::string>(), "b");
    // A two-byte integer is unsigned: FF FE is 65534, not -2.
    EXPECT_EQ(*value->member("n")->as<int64_t>(), 0xFFFE);
    EXPECT_EQ(value->member("u")->as<PropertyListValue::UID>()->index, 3u);
    EXPECT_EQ(*value->member("t")->as<bool>(), true);
    // The count of 3 in the marker 0x63 is in UTF-16 units: 4E2D is one character, D83D DE00 a
    // surrogate pair for the second.
    EXPECT_EQ(*value->member("s")->as<std::string>(), "中😀");
    EXPECT_EQ(value->member("l")->as<PropertyListValue::Array>()->size(), 2u);
    EXPECT_EQ(parsePropertyList(binaryPlist(objects, 2)), value);

    // A reference past the table, a cycle, a lone surrogate, a non-string key, a cut trailer.
    const std::vector<std::vector<std::string>> broken{
        {"\xA1\x05"s},
        {"\xA1\x00"s},
        {"\x61\xD8\x3D"s},
        {"\xD1\x01\x01"s, "\x10\x01"s},
        {"\x55" "ab"s},
    };
    // The last case announces five characters but holds two, so reading on would run into the
    // offset table and the trailer.
    for (const auto &objectsOfCase : broken) {
        EXPECT_EQ(parsePropertyList(binaryPlist(objectsOfCase)), std::nullopt);
    }
    // The whole list has 96 bytes with its table at 51 to 63, so a cut at 60 ends inside the table
    // and leaves no trailer.
    EXPECT_EQ(parsePropertyList(binaryPlist(objects).substr(0, 60)), std::nullopt);
}

TEST(KeyedArchiveTest, DecodesABinaryArchivedDictionary) {
    using namespace std::string_literals;
    // Two numberings meet here. References inside containers are positions in this vector, while
    // UIDs (marker 0x80) index the $objects array, which is object 6 and lists objects 9 to 13.
    // Root UID 1 therefore means object 10, the dictionary, and UIDs 2, 3 and 4 mean its key, its
    // value and its class. The marker 0x50 plus length holds for class names of up to 14
    // characters.
    auto objects = [](const std::string &className) {
        return std::vector<std::string>{
            "\xD3\x01\x02\x03\x04\x05\x06"s,
            "\x59$archiver"s, "\x54$top"s, "\x58$objects"s, "\x5F\x10\x0FNSKeyedArchiver"s,
            "\xD1\x07\x08"s, "\xA5\x09\x0A\x0B\x0C\x0D"s, "\x54root"s, "\x80\x01"s,
            "\x55$null"s,
            "\xD3\x0E\x0F\x10\x11\x12\x13"s,
            "\x5F\x10\x14selectedMicrophoneId"s, "\x58USB-1234"s,
            "\xD1\x14\x15"s,
            "\x57NS.keys"s, "\x5ANS.objects"s, "\x56$class"s,
            "\xA1\x16"s, "\xA1\x17"s, "\x80\x04"s,
            "\x5A$classname"s, static_cast<char>(0x50 + className.size()) + className,
            "\x80\x02"s, "\x80\x03"s,
        };
    };
    auto decoded = decodeKeyedArchiveDictionary(binaryPlist(objects("NSDictionary")));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded->at("selectedMicrophoneId").as<std::string>(), "USB-1234");
    // Only the class name differs, so it alone decides that the same keys and objects are no
    // dictionary.
    EXPECT_EQ(decodeKeyedArchiveDictionary(binaryPlist(objects("NSDate"))), std::nullopt);
}

// Shared references in a binary list: a 4 KB string, an array referring to it 200 times and
// an array referring to that one 200 times stand for 160 MB of copies in a file of 4.5 KB.
TEST(PropertyListTest, SharedReferencesCannotMultiplyMemory) {
    using namespace std::string_literals;
    auto arrayOf = [](char element) { return "\xAF\x10\xC8"s + std::string(200, element); };
    const std::string text = "\x5F\x11\x10\x00"s + std::string(4096, 'x');
    // The text starts at 8 + 203 + 203 = 414, past what one byte can hold, hence the two-byte
    // offsets.
    EXPECT_EQ(parsePropertyList(binaryPlist({arrayOf('\x01'), arrayOf('\x02'), text}, 2)), std::nullopt);
    // One level of the same sharing is an ordinary list.
    auto single = parsePropertyList(binaryPlist({arrayOf('\x01'), text}));
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->as<PropertyListValue::Array>()->size(), 200u);
}

// A keyed archive in XML form: object 0 is "$null", `objects` follow from 1 on, `root` names
// the root object.
std::string xmlArchive(const std::vector<std::string> &objects, int root) {
    std::string body = "<dict><key>$archiver</key><string>NSKeyedArchiver</string>"
                       "<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>" +
                       std::to_string(root) + "</integer></dict></dict><key>$objects</key><array><string>$null</string>";
    for (const auto &object : objects) body += object;
    return plist(body + "</array></dict>");
}

std::string uid(int index) { return "<dict><key>CF$UID</key><integer>" + std::to_string(index) + "</integer></dict>"; }

// An NSDictionary object (class at object 1) with keys "a" and "b" (objects 2 and 3).
std::string pair(int a, int b) {
    return "<dict><key>$class</key>" + uid(1) + "<key>NS.keys</key><array>" + uid(2) + uid(3) +
           "</array><key>NS.objects</key><array>" + uid(a) + uid(b) + "</array></dict>";
}

// Objects 1-4: the class, the two keys and a string leaf; dictionaries follow from 5 on.
std::vector<std::string> archiveBase() {
    return {"<dict><key>$classname</key><string>NSDictionary</string></dict>", "<string>a</string>",
            "<string>b</string>", "<string>leaf</string>"};
}

TEST(KeyedArchiveTest, DecodesSharedObjectsOnceAndRejectsCyclesAndBlowUps) {
    // A dictionary whose values are itself.
    auto cyclic = archiveBase();
    // archiveBase() fills objects 1 to 4, so this pair becomes object 5 and both its values point
    // back at it.
    cyclic.push_back(pair(5, 5));
    EXPECT_EQ(decodeKeyedArchiveDictionary(xmlArchive(cyclic, 5)), std::nullopt);

    // A chain whose every level refers twice to the one below: each level doubles the tree.
    auto chain = [](int levels) {
        auto objects = archiveBase();
        // Level 0 becomes object 5 and refers to the leaf, object 4; level 1 becomes object 6 and
        // refers to 5. With two levels the root is therefore 4 + 2 = 6.
        for (int level = 0; level < levels; ++level) {
            int below = level == 0 ? 4 : 4 + level;
            objects.push_back(pair(below, below));
        }
        return xmlArchive(objects, 4 + levels);
    };
    auto shallow = decodeKeyedArchiveDictionary(chain(2));
    ASSERT_TRUE(shallow.has_value());
    const auto *inner = shallow->at("a").as<PropertyListValue::Dictionary>();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(*inner->at("b").as<std::string>(), "leaf");
    EXPECT_EQ(shallow->at("a"), shallow->at("b"));
    // Sixty levels are just 65 objects with $null, but 2 to the power of 60 leaves once copied
    // out; the decoder has to refuse before it expands them.
    EXPECT_EQ(decodeKeyedArchiveDictionary(chain(60)), std::nullopt);
}

TEST(BundleFolderLocatorTest, FindsBundlesByTheirInfoPlist) {
    kestrovane::testing::TemporaryDirectory home;
    kestrovane::testing::FakeEnvironment environment(home.path());
    BundleFolderLocator locator(environment);
    // Asked before the bundle exists: the same locator must find it below, so a miss may not be
    // remembered for good.
    EXPECT_EQ(locator.applicationLocation("com.openai.codex"), std::nullopt);
    home.write("Applications/Codex.app/Contents/Info.plist",
               plist("<dict><key>CFBundleIdentifier</key><string>com.openai.codex</string></dict>"));
    // A bare header is no readable list. The lookup has to pass over this bundle and still find
    // its intact neighbour.
    home.write("Applications/Broken.app/Contents/Info.plist", "bplist00");
    EXPECT_EQ(locator.applicationLocation("com.openai.codex"), home / "Applications/Codex.app");
    EXPECT_EQ(locator.bundleIdentifier(home / "Applications/Broken.app"), std::nullopt);
    EXPECT_TRUE(locator.runningInstancesTerminated("com.openai.codex").empty());
}

} // namespace

#include "platform/linux/files/PlistFileDefaults.h"

namespace {

TEST(PlistFileDefaultsTest, ReadsAnXMLDomainFromThePreferencesFolder) {
    kestrovane::testing::TemporaryDirectory home;
    kestrovane::testing::FakeEnvironment environment(home.path());
    PlistFileDefaults defaults(environment);
    EXPECT_EQ(defaults.persistentDomain("com.superduper.superwhisper"), std::nullopt);
    home.write("Library/Preferences/com.superduper.superwhisper.plist",
               plist("<dict><key>useDefaultAudioDevice</key><true/></dict>"));
    // Both files exist yet give no domain: the first breaks off after its header, the second
    // parses but holds an array instead of a dictionary.
    home.write("Library/Preferences/binary.plist", "bplist00\x08");
    home.write("Library/Preferences/array.plist", plist("<array/>"));
    auto domain = defaults.persistentDomain("com.superduper.superwhisper");
    ASSERT_TRUE(domain.has_value());
    EXPECT_EQ(*domain->at("useDefaultAudioDevice").as<bool>(), true);
    EXPECT_EQ(defaults.persistentDomain("binary"), std::nullopt);
    EXPECT_EQ(defaults.persistentDomain("array"), std::nullopt);
    EXPECT_EQ(defaults.persistentDomain("../Preferences/array"), std::nullopt);
}

} // namespace
