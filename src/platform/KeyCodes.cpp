/*
 * Translates key codes between the virtual and evdev numbering from one hand-written list of
 * pairs. The compiler expands that list into two arrays, one per direction, so a lookup at run
 * time is a bounds check and an array read. A code without a partner yields no value rather than a
 * default key.
 */
#include "platform/KeyCodes.h"

#include <array>

namespace kestrovane::platform {

namespace {

// The count has to match the list. A larger one would leave trailing {0, 0} pairs, and makeIndex
// would then send virtual key 0 to evdev 0 instead of 30.
constexpr std::array<KeyCodePair, 114> kTable{{
    {0, 30},   {1, 31},   {2, 32},   {3, 33},   {4, 35},   {5, 34},   {6, 44},   {7, 45},
    {8, 46},   {9, 47},   {10, 86},  {11, 48},  {12, 16},  {13, 17},  {14, 18},  {15, 19},
    {16, 21},  {17, 20},  {18, 2},   {19, 3},   {20, 4},   {21, 5},   {22, 7},   {23, 6},
    {24, 13},  {25, 10},  {26, 8},   {27, 12},  {28, 9},   {29, 11},  {30, 27},  {31, 24},
    {32, 22},  {33, 26},  {34, 23},  {35, 25},  {36, 28},  {37, 38},  {38, 36},  {39, 40},
    {40, 37},  {41, 39},  {42, 43},  {43, 51},  {44, 53},  {45, 49},  {46, 50},  {47, 52},
    {48, 15},  {49, 57},  {50, 41},  {51, 14},  {53, 1},   {54, 126}, {55, 125}, {56, 42},
    {57, 58},  {58, 56},  {59, 29},  {60, 54},  {61, 100}, {62, 97},  {63, 464},
    // volume
    {72, 115}, {73, 114}, {74, 113},
    // keypad
    {65, 83},  {67, 55},  {69, 78},  {75, 98},  {76, 96},  {78, 74},  {81, 117}, {71, 69},
    {82, 82},  {83, 79},  {84, 80},  {85, 81},  {86, 75},  {87, 76},  {88, 77},  {89, 71},
    {91, 72},  {92, 73},
    // F1 … F12
    {122, 59}, {120, 60}, {99, 61},  {118, 62}, {96, 63},  {97, 64},  {98, 65},  {100, 66},
    {101, 67}, {109, 68}, {103, 87}, {111, 88},
    // F13 … F20
    {105, 183}, {107, 184}, {113, 185}, {106, 186}, {64, 187}, {79, 188}, {80, 189}, {90, 190},
    // navigation
    {114, 110}, {115, 102}, {119, 107}, {116, 104}, {121, 109}, {117, 111},
    {123, 105}, {124, 106}, {125, 108}, {126, 103},
}};

// Marks an empty slot; 0 cannot do so, because it is itself a virtual key.
constexpr uint16_t kNone = 0xFFFF;

// Direct lookups both ways; output is on the hot path of every posted key.
template <size_t Size, bool FromVirtual>
constexpr std::array<uint16_t, Size> makeIndex() {
    std::array<uint16_t, Size> index{};
    index.fill(kNone);
    for (const KeyCodePair &pair : kTable) {
        if (FromVirtual) index[pair.virtualKey] = pair.evdev;
        else index[pair.evdev] = pair.virtualKey;
    }
    return index;
}

// The sizes must exceed the largest codes in the list, 126 and 464. A code beyond them stops the
// build, since the arrays are filled during constant evaluation.
constexpr auto kByVirtual = makeIndex<128, true>();
constexpr auto kByEvdev = makeIndex<512, false>();

} // namespace

std::span<const KeyCodePair> KeyCodes::table() { return kTable; }

std::optional<uint16_t> KeyCodes::evdevFromVirtual(uint16_t virtualKey) {
    // The size test must come first. Key 52 lies inside the array but has no pair, while 128 lies
    // outside it; both give none.
    if (virtualKey >= kByVirtual.size() || kByVirtual[virtualKey] == kNone) return std::nullopt;
    return kByVirtual[virtualKey];
}

std::optional<uint16_t> KeyCodes::virtualFromEvdev(uint16_t evdev) {
    if (evdev >= kByEvdev.size() || kByEvdev[evdev] == kNone) return std::nullopt;
    return kByEvdev[evdev];
}

} // namespace kestrovane::platform
