/*
 * Translates sheets and mapping tabs to and from their text names through two constant tables,
 * each serving both directions.
 */
#include "app/views/presentation/AppPresentation.h"

#include <array>
#include <utility>

namespace kestrovane {

namespace {
// A new enumerator needs a row here and a higher count. Without a row its name is empty and cannot
// be parsed back; a count larger than the rows leaves a slot pairing preferences with an empty
// name.
constexpr std::array<std::pair<AppPresentation::Sheet, std::string_view>, 4> sheetNames{{
    {AppPresentation::Sheet::preferences, "preferences"},
    {AppPresentation::Sheet::updates, "updates"},
    {AppPresentation::Sheet::permissions, "permissions"},
    {AppPresentation::Sheet::feedback, "feedback"},
}};
constexpr std::array<std::pair<AppPresentation::MappingTab, std::string_view>, 3> tabNames{{
    {AppPresentation::MappingTab::buttons, "buttons"},
    {AppPresentation::MappingTab::pointer, "pointer"},
    {AppPresentation::MappingTab::voice, "voice"},
}};

// The returned view points at a string literal, so it stays valid for the whole run. A value
// without a row gives an empty view.
template <typename Table, typename Value>
std::string_view nameOf(const Table &table, Value value) {
    for (const auto &[candidate, name] : table) {
        if (candidate == value) return name;
    }
    return {};
}

// Value comes first because it cannot be deduced from the arguments. Matching is exact, including
// case.
template <typename Value, typename Table>
std::optional<Value> valueOf(const Table &table, std::string_view raw) {
    for (const auto &[candidate, name] : table) {
        if (name == raw) return candidate;
    }
    return std::nullopt;
}
} // namespace

std::string_view AppPresentation::rawValue(Sheet sheet) { return nameOf(sheetNames, sheet); }
std::optional<AppPresentation::Sheet> AppPresentation::sheetFromRawValue(std::string_view raw) {
    return valueOf<Sheet>(sheetNames, raw);
}
std::string_view AppPresentation::rawValue(MappingTab tab) { return nameOf(tabNames, tab); }
std::optional<AppPresentation::MappingTab> AppPresentation::mappingTabFromRawValue(std::string_view raw) {
    return valueOf<MappingTab>(tabNames, raw);
}

AppPresentation::AppPresentation(std::filesystem::path configurationDirectory)
    : configurationDirectory_(std::move(configurationDirectory)) {}

} // namespace kestrovane
