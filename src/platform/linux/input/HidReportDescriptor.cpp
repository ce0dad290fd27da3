/*
 * Walks a HID report map item by item and adds up the bits declared for each input and feature
 * report, by report ID. Global items set the size, count and ID that later main items use; other
 * items are stepped over by their length. The totals become bytes at the end, which passesInput
 * compares with the length of an actual report.
 */
#include "platform/linux/input/HidReportDescriptor.h"

#include <algorithm>
#include <vector>

namespace kestrovane::platform {

bool HidReportDeclarations::passesInput(uint8_t id, size_t dataBytes) const {
    auto found = inputBytes.find(id);
    return found != inputBytes.end() && dataBytes >= found->second;
}

HidReportDeclarations readReportDeclarations(std::span<const uint8_t> map) {
    struct Globals {
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint8_t reportID = 0;
    };
    // Deeper nesting than this is no real device's: the kernel itself stops at 4.
    constexpr size_t maximumPushes = 16;
    HidReportDeclarations result;
    Globals globals;
    std::vector<Globals> stack;
    // Summed in bits because fields need not end on a byte: three 1-bit buttons and 5 bits of
    // padding make one byte, where rounding each field would give two.
    std::map<uint8_t, uint64_t> inputBits, featureBits;

    size_t at = 0;
    while (at < map.size()) {
        const uint8_t prefix = map[at];
        if (prefix == 0xFE) {   // a long item: its size, its tag, then the data
            // The first test must come first: it ensures the size byte at at + 1 exists before the
            // second reads it.
            if (at + 2 >= map.size() || at + 3 + map[at + 1] > map.size()) {
                result.malformed = true;
                break;
            }
            at += 3 + map[at + 1];
            continue;
        }
        // The two low bits code the data length as 0, 1, 2 or 4 bytes. The pair 75 08 (hex) thus
        // has one data byte, type 1 and tag 7, and sets reportSize to 8.
        const size_t size = (prefix & 0x03) == 3 ? 4 : prefix & 0x03;
        if (at + 1 + size > map.size()) {
            result.malformed = true;
            break;
        }
        uint32_t data = 0;
        for (size_t i = 0; i < size; i++) data |= static_cast<uint32_t>(map[at + 1 + i]) << (8 * i);
        const uint8_t type = (prefix >> 2) & 0x03;
        const uint8_t tag = prefix >> 4;
        at += 1 + size;

        if (type == 1) {   // global
            switch (tag) {
            case 0x7: globals.reportSize = data; break;
            case 0x8: globals.reportID = static_cast<uint8_t>(data); break;
            case 0x9: globals.reportCount = data; break;
            case 0xA:
                if (stack.size() == maximumPushes) {
                    result.malformed = true;
                    return result;
                }
                // Saves size, count and ID together; the current values stay in force until
                // changed or popped.
                stack.push_back(globals);
                break;
            case 0xB:
                if (stack.empty()) {
                    result.malformed = true;
                    return result;
                }
                globals = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        } else if (type == 0 && (tag == 0x8 || tag == 0xB)) {   // main: Input, Feature
            auto &bits = tag == 0x8 ? inputBits : featureBits;
            // Saturates far beyond any real report, so hostile counts can't wrap.
            constexpr uint64_t ceiling = uint64_t{1} << 40;
            // Widened before multiplying, as two 32-bit factors can overflow 32 bits but not 64.
            const uint64_t added = std::min<uint64_t>(uint64_t{globals.reportSize} * globals.reportCount, ceiling);
            // Fields of one ID add up even when other reports stand between them. A field of zero
            // bits still creates the entry, so its ID counts as declared.
            bits[globals.reportID] = std::min(bits[globals.reportID] + added, ceiling);
        }
    }
    // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 = 2.
    for (const auto &[id, bits] : inputBits) result.inputBytes[id] = static_cast<size_t>((bits + 7) / 8);
    for (const auto &[id, bits] : featureBits) result.featureBytes[id] = static_cast<size_t>((bits + 7) / 8);
    return result;
}

} // namespace kestrovane::platform
