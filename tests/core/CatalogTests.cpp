// Every message key the sources build must have an entry in both catalogs: the Chinese lookup
// falls back to English, so a key missing from zh-Hans would show English to a Chinese reader.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/LocalizedMessage.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which json::parse then rejects by throwing.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The cast matters for UTF-8 text: where char is signed, the bytes of a Chinese character are
// negative, and isalnum is undefined for such values.
bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Reads the string literal starting at text[i] == '"'; returns its contents and moves i past it.
std::string readLiteral(const std::string &text, size_t &i) {
    std::string out;
    ++i;
    while (i < text.size() && text[i] != '"') {
        // `\n` and `\t` become the characters they stand for; after any other backslash the next
        // character is taken as it is, so `\"` gives a quote and does not end the literal.
        if (text[i] == '\\' && i + 1 < text.size()) {
            char e = text[i + 1];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            i += 2;
        } else {
            out += text[i++];
        }
    }
    // Steps over the closing quote. If the literal has no end, i lands beyond the text, which also
    // ends the caller's loop.
    ++i;
    return out;
}

// The keys of `msg(...)` calls (literals form the key, every other argument a placeholder) and
// of `KR_KEY("...")` marks in one source text.
std::set<std::string> keysIn(const std::string &text) {
    std::set<std::string> keys;
    for (std::string marker : {"msg(", "KR_KEY("}) {
        size_t at = 0;
        while ((at = text.find(marker, at)) != std::string::npos) {
            // The character before the marker must not belong to an identifier, so `notmsg(` does
            // not count as a call.
            bool standalone = at == 0 || !isIdentifierChar(text[at - 1]);
            size_t i = at + marker.size();
            // The next search resumes right behind the marker, not behind the whole call, so a
            // `msg(` nested in another call's arguments is found as well.
            at = i;
            if (!standalone) continue;
            std::string key;
            int placeholders = 0;
            bool sawLiteral = false;
            bool argumentIsLiteral = true;
            bool argumentEmpty = true;
            // Open brackets inside the current argument. Commas count as separators at depth 0
            // only, so `error.text(a, b)` is one argument and gives one placeholder.
            int depth = 0;
            // Closes an argument: an expression adds the next numbered placeholder, while a
            // literal or an empty argument adds none. It then clears the flags for the argument to
            // come.
            auto endArgument = [&] {
                if (!argumentEmpty && !argumentIsLiteral) key += "{" + std::to_string(placeholders++) + "}";
                argumentIsLiteral = true;
                argumentEmpty = true;
            };
            // Text of the literals in the current argument, held back until its end because an
            // operator may still follow: `"a" + x` is an expression and must give a placeholder,
            // not the text. Adjacent literals are joined, as the language does.
            std::string pendingLiteral;
            while (i < text.size()) {
                char c = text[i];
                if (c == '"') {
                    std::string literal = readLiteral(text, i);
                    if (depth == 0 && argumentIsLiteral) {
                        pendingLiteral += literal;
                        sawLiteral = true;
                    } else {
                        argumentIsLiteral = false;
                    }
                    argumentEmpty = false;
                    continue;
                }
                if (c == '\'') {   // character literal
                    i = text.find('\'', i + 2) + 1;
                    argumentIsLiteral = false;
                    argumentEmpty = false;
                    continue;
                }
                // An opening bracket also goes on to the test for non-space characters below,
                // which marks the argument as an expression.
                if (c == '(' || c == '{' || c == '[') ++depth;
                if ((c == ')' || c == '}' || c == ']') && depth > 0) {
                    --depth;
                    ++i;
                    continue;
                }
                if (depth == 0 && (c == ',' || c == ')')) {
                    // Must come before endArgument, which resets the flag tested here.
                    if (argumentIsLiteral) key += pendingLiteral;
                    pendingLiteral.clear();
                    endArgument();
                    ++i;
                    if (c == ')') break;
                    continue;
                }
                if (!std::isspace(static_cast<unsigned char>(c))) {
                    argumentIsLiteral = false;
                    argumentEmpty = false;
                }
                ++i;
            }
            // A call or declaration without any literal, such as one that only passes variables,
            // has no key to look up.
            if (sawLiteral) keys.insert(key);
        }
    }
    return keys;
}

std::map<std::string, std::set<std::string>> sourceKeys() {
    std::map<std::string, std::set<std::string>> found;   // key -> files
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(KR_SOURCE_DIR) / "src")) {
        auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h" && ext != ".c") continue;
        if (entry.path().filename() == "LocalizedMessage.h") continue;   // defines the helpers
        for (const auto &key : keysIn(readFile(entry.path()))) {
            // Relative paths keep the failure messages short, and the set makes the file named
            // there the first in path order.
            found[key].insert(entry.path().lexically_relative(KR_SOURCE_DIR).string());
        }
    }
    return found;
}

// A language's files: the top-level one, then one per view area (catalogs/<area>/<name>).
std::vector<fs::path> catalogFiles(const std::string &name) {
    const fs::path root = fs::path(KR_SOURCE_DIR) / "src/core/catalogs";
    // The top-level file is listed without checking that it exists, so its absence shows up as a
    // parse error instead of passing unnoticed. Files of the areas are optional.
    std::vector<fs::path> files{root / name};
    for (const auto &entry : fs::directory_iterator(root)) {
        if (entry.is_directory() && fs::exists(entry.path() / name)) files.push_back(entry.path() / name);
    }
    return files;
}

// The merged catalog of one language, as the library builds it.
nlohmann::json catalog(const std::string &name) {
    nlohmann::json merged = nlohmann::json::object();
    // A later file overrides an earlier one here, while the table tool keeps the first text. The
    // two agree only as long as no key is in two files, which EachKeyLivesInOneFile checks.
    for (const auto &file : catalogFiles(name)) merged.update(nlohmann::json::parse(readFile(file)));
    return merged;
}

TEST(CatalogTest, EachKeyLivesInOneFile) {
    for (const char *name : {"en.json", "zh-Hans.json"}) {
        std::map<std::string, fs::path> seen;
        for (const auto &file : catalogFiles(name)) {
            const auto table = nlohmann::json::parse(readFile(file));
            ASSERT_TRUE(table.is_object()) << file;
            for (auto &[key, value] : table.items()) {
                // emplace leaves an existing entry alone, so on a repeat `at` still points to the
                // first file and the message can name both.
                auto [at, inserted] = seen.emplace(key, file);
                EXPECT_TRUE(inserted) << "\"" << key << "\" is in " << at->second << " and " << file;
            }
        }
    }
}

// The program reads the tables the build makes from these files: every text comes back as
// written, escapes and all, for every key in either language.
TEST(CatalogTest, TheBuiltTablesGiveEveryTextOfTheFiles) {
    using kestrovane::AppLanguage;
    for (auto [name, language] : {std::pair{"en.json", AppLanguage::english},
                                  std::pair{"zh-Hans.json", AppLanguage::simplifiedChinese}}) {
        const auto texts = catalog(name);
        // Guards the loop below, which would pass without checking anything if the catalog were
        // empty.
        ASSERT_GT(texts.size(), 100u) << name;
        for (auto &[key, text] : texts.items()) {
            // The message is built from the key alone, so a text with placeholders is expected
            // back with them still in it.
            EXPECT_EQ(kestrovane::AppLocalization::render(kestrovane::LocalizedMessage(key), language),
                      text.get<std::string>())
                << name << ": \"" << key << "\"";
        }
    }
}

// The build tool on small files of its own: the first file with a key gives the text, and a
// file that is not an object of strings stops the build without writing a table.
TEST(CatalogTest, TheTableToolTakesTheFirstTextAndRefusesMalformedFiles) {
    // The process number keeps test runs that share the temporary folder apart.
    const fs::path folder = fs::temp_directory_path() / ("kr-catalog-table-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto write = [&](const std::string &name, const std::string &text) {
        // The stream is a temporary, closed at the end of this statement, so the tool reads a
        // complete file.
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    };
    // Every byte of a text is written as "\xNN".
    auto escaped = [](const std::string &text) {
        std::string out;
        // Room for the backslash, the x, two hex digits and the terminating zero.
        char byte[5];
        // Read as unsigned so that a byte above 0x7f prints as two digits and is not
        // sign-extended.
        for (unsigned char c : text) {
            std::snprintf(byte, sizeof byte, "\\x%02x", c);
            out += byte;
        }
        return out;
    };
    auto run = [&](const std::vector<std::string> &inputs) {
        std::string command = std::string("'") + KR_CATALOG_TABLE + "' '" + (folder / "out.cpp").string() + "' kTest";
        for (const auto &input : inputs) command += " '" + input + "'";
        // Removing the previous output first means that a table found afterwards was written by
        // this run.
        fs::remove(folder / "out.cpp");
        return std::system((command + " 2>/dev/null").c_str());
    };
    // The key "键" is in both files and has to keep its first text. Together with "b" and "a" that
    // makes the three entries counted below.
    const std::string first = write("first.json", R"({"键": "first \"text\"\n", "b": "only"})");
    const std::string second = write("second.json", R"({"键": "second", "a": "ä"})");
    ASSERT_EQ(run({first, second}), 0);
    const std::string table = readFile(folder / "out.cpp");
    EXPECT_NE(table.find(escaped("first \"text\"\n")), std::string::npos);
    EXPECT_EQ(table.find(escaped("second")), std::string::npos);
    EXPECT_NE(table.find("kTest_count = 3;"), std::string::npos);
    // Sorted by key bytes: "a" < "b" < "键".
    EXPECT_LT(table.find(escaped("ä")), table.find(escaped("only")));
    EXPECT_LT(table.find(escaped("only")), table.find(escaped("first")));

    // The bad file comes after a good one, so the tool has already had valid input when it must
    // refuse. The last path is deliberately not created.
    for (const std::string &bad : {write("list.json", R"(["a"])"), write("number.json", R"({"a": 1})"),
                                   write("broken.json", R"({"a": )"), (folder / "missing.json").string()}) {
        EXPECT_NE(run({first, bad}), 0) << bad;
        EXPECT_FALSE(fs::exists(folder / "out.cpp")) << bad;
    }
    fs::remove_all(folder);
}

TEST(CatalogTest, ScannerReadsCallsLikeTheBuilder) {
    // `error.text(a, b)` and `3` each become {0}, since numbering restarts with every call, and
    // the escaped quote stays part of its key.
    auto keys = keysIn(R"(x = msg("执行失败：", error.text(a, b), "。"); y = tr(msg("返回"));
                          z = msg("a\"b", 3) + KR_KEY("表中键"); notmsg("no");)");
    EXPECT_EQ(keys, (std::set<std::string>{"执行失败：{0}。", "返回", "a\"b{0}", "表中键"}));
}

TEST(CatalogTest, EverySourceKeyIsInBothCatalogs) {
    auto en = catalog("en.json");
    auto zh = catalog("zh-Hans.json");
    auto keys = sourceKeys();
    // An empty result would mean that the scan found nothing, and the loop below would then pass
    // without a check.
    ASSERT_FALSE(keys.empty());
    for (const auto &[key, files] : keys) {
        EXPECT_TRUE(en.contains(key)) << "missing from en.json: \"" << key << "\" used in " << *files.begin();
        EXPECT_TRUE(zh.contains(key)) << "missing from zh-Hans.json: \"" << key << "\" used in "
                                      << *files.begin();
    }
}

TEST(CatalogTest, CatalogsAgreeAndKeepTheirPlaceholders) {
    auto en = catalog("en.json");
    auto zh = catalog("zh-Hans.json");
    ASSERT_TRUE(en.is_object());
    ASSERT_TRUE(zh.is_object());
    // Collects the marks made of digits in braces: "{0}" counts, "{}" and "{name}" do not.
    // Returning a set ignores order and repetition, so a translation may move a mark or use it
    // twice.
    auto placeholders = [](const std::string &text) {
        std::multiset<std::string> found;
        for (size_t at = 0; (at = text.find('{', at)) != std::string::npos; ++at) {
            size_t end = text.find('}', at);
            if (end != std::string::npos && end > at + 1 &&
                text.find_first_not_of("0123456789", at + 1) == end) {
                found.insert(text.substr(at, end - at + 1));
            }
        }
        return std::set<std::string>(found.begin(), found.end());
    };
    // Going through both tables finds a key that is missing on either side.
    for (const auto &[name, table, other] :
         {std::tuple{"en", &en, &zh}, std::tuple{"zh-Hans", &zh, &en}}) {
        for (auto &[key, value] : table->items()) {
            ASSERT_TRUE(value.is_string()) << name << ": " << key;
            EXPECT_TRUE(other->contains(key)) << "only in " << name << ": " << key;
            // The key carries the marks itself, as in "执行失败：{0}。", so it is the reference for both
            // languages.
            EXPECT_EQ(placeholders(value.get<std::string>()), placeholders(key)) << name << ": " << key;
        }
    }
}

// The texts are shown on Linux: none may send the user to a place only macOS has. The keys keep
// their original wording; only the values are checked.
TEST(CatalogTest, NoTextNamesAMacOSPlace) {
    const std::vector<std::string> places{
        "macOS", "System Settings", "System Preferences", "Privacy & Security", "Finder", "Dock", "menu bar",
        "系统设置", "系统偏好设置", "隐私与安全性", "访达", "程序坞", "菜单栏",
    };
    auto namesTheMac = [](const std::string &text) {
        for (size_t at = 0; (at = text.find("Mac", at)) != std::string::npos; ++at) {
            // "Mac" counts unless a lower-case letter follows: "Mac" and "MacBook" are hits,
            // "Machine" is not. The search goes on after a miss, so a later hit in the same text
            // is still found.
            if (at + 3 == text.size() || !std::islower(static_cast<unsigned char>(text[at + 3]))) return true;
        }
        return false;
    };
    for (const char *name : {"en.json", "zh-Hans.json"}) {
        const auto table = catalog(name);
        for (auto &[key, value] : table.items()) {
            const std::string text = value.get<std::string>();
            EXPECT_FALSE(namesTheMac(text)) << name << ": " << text;
            for (const auto &place : places) {
                EXPECT_EQ(text.find(place), std::string::npos) << name << ": " << text;
            }
        }
    }
}

} // namespace
