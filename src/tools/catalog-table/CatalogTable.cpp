// Build tool: merges one language's catalog files into a C++ table sorted by key, so the
// program looks texts up in place instead of parsing JSON at every start.
//   kestrovane_catalog_table <output.cpp> <symbol> <catalog.json>...
// The first file that has a key gives its text, as the files are listed. A file that is not a
// JSON object of strings fails the build.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// Every byte as a hex escape: no escape can run into the character after it.
std::string literal(const std::string &bytes) {
    std::string out = "\"";
    char escape[5];
    for (unsigned char byte : bytes) {
        std::snprintf(escape, sizeof escape, "\\x%02x", byte);
        out += escape;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <output.cpp> <symbol> <catalog.json>...\n", argv[0]);
        return 2;
    }
    std::map<std::string, std::string> entries;   // byte order, as std::string_view compares
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
        if (!in || !json.is_object()) {
            std::fprintf(stderr, "%s: not a JSON object\n", argv[i]);
            return 1;
        }
        for (const auto &[key, value] : json.items()) {
            if (!value.is_string()) {
                std::fprintf(stderr, "%s: the text of \"%s\" is not a string\n", argv[i], key.c_str());
                return 1;
            }
            entries.emplace(key, value.get<std::string>());
        }
    }
    const std::string symbol = argv[2];
    std::ostringstream out;
    out << "// Written by kestrovane_catalog_table from the catalog files; not edited by hand.\n"
        << "#include \"core/CatalogEntry.h\"\n\n"
        << "namespace kestrovane::detail {\n"
        << "extern const CatalogEntry " << symbol << "[];\n"
        << "extern const std::size_t " << symbol << "_count;\n"
        << "const CatalogEntry " << symbol << "[] = {\n";
    for (const auto &[key, text] : entries) {
        out << "    {{" << literal(key) << ", " << key.size() << "}, {" << literal(text) << ", " << text.size()
            << "}},\n";
    }
    if (entries.empty()) out << "    {},\n";   // an array needs an element; the count says none
    out << "};\n"
        << "const std::size_t " << symbol << "_count = " << entries.size() << ";\n"
        << "} // namespace kestrovane::detail\n";
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
        std::fprintf(stderr, "%s: could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
