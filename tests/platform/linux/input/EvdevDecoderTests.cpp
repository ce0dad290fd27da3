// Recorded evdev streams, fed through a pipe into the reader and decoder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/ButtonState.h"
#include "platform/linux/input/EvdevDecoder.h"
#include "platform/linux/input/EvdevReader.h"
#include "platform/linux/input/InputEvent.h"

using namespace kestrovane;
using namespace kestrovane::platform;

namespace {

input_event scan(uint32_t usage) { return makeInputEvent(EV_MSC, MSC_SCAN, static_cast<int32_t>(usage)); }
input_event key(uint16_t code, int32_t value) { return makeInputEvent(EV_KEY, code, value); }
input_event syn() { return makeInputEvent(EV_SYN, SYN_REPORT, 0); }
input_event dropped() { return makeInputEvent(EV_SYN, SYN_DROPPED, 0); }

struct Seen {
    uint32_t page, usage, cookie;
    int64_t value;
    friend bool operator==(const Seen &, const Seen &) = default;
    friend std::ostream &operator<<(std::ostream &out, const Seen &s) {
        return out << std::hex << s.page << "/" << s.usage << " #" << s.cookie << " = " << std::dec << s.value;
    }
};
Seen seen(uint32_t page, uint32_t usage, int64_t value) { return {page, usage, (page << 16) | usage, value}; }

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(fds_[0]);
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    void write(const std::vector<input_event> &events) { writeBytes(events.data(), events.size() * sizeof(input_event)); }
    void writeBytes(const void *data, size_t size) {
        ASSERT_EQ(::write(fds_[1], data, size), static_cast<ssize_t>(size));
    }
    void closeWriter() {
        ::close(fds_[1]);
        fds_[1] = -1;
    }
    int reader() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

struct Drained {
    std::vector<Seen> values;
    EvdevReader::Outcome outcome;
};

Drained drain(EvdevReader &reader, int fd, size_t stopAfter = SIZE_MAX) {
    Drained run;
    run.outcome = reader.drain(fd, [&](const HidValue &value) {
        run.values.push_back({value.element.usagePage, value.element.usage, value.element.cookie, value.integerValue});
        EXPECT_EQ(value.element.type, HidElementType::inputButton);
        return run.values.size() < stopAfter;
    });
    return run;
}

TEST(EvdevDecoderTest, ScanCodeNamesTheElementOfTheFollowingKey) {
    Pipe pipe;
    pipe.write({scan(0xC00E9), key(KEY_VOLUMEUP, 1), syn(), scan(0xC00E9), key(KEY_VOLUMEUP, 0), syn(),
                // A usage the kernel has no key for comes as KEY_UNKNOWN, named by its scan code.
                scan(0xC0004), key(KEY_UNKNOWN, 1), syn(), key(KEY_UNKNOWN, 0), syn(),
                // A scan code applies to the next key only, within its frame.
                scan(0xC0224), syn(), key(KEY_A, 1), syn()});
    EvdevReader reader;
    Drained run = drain(reader, pipe.reader());
    EXPECT_EQ(run.outcome.status, EvdevReader::Status::drained);
    EXPECT_EQ(run.values, (std::vector<Seen>{seen(0x0C, 0xE9, 1), seen(0x0C, 0xE9, 0), seen(0x0C, 0x04, 1),
                                             seen(0x0C, 0x04, 0)}));
}

// Which batches the express lane may act on: exactly one edge named by its scan code, in whole
// frames; and how a press it put out, once marked, decodes.
TEST(EvdevDecoderTest, OnlyABatchOfOneEdgeNamedByItsScanCodeIsAnExpressEdge) {
    struct Case {
        const char *name;
        std::vector<input_event> batch;
        std::optional<size_t> index;
        bool pressed = true;
    };
    const Case cases[] = {
        {"one press", {scan(0xC0040), key(KEY_MENU, 1), syn()}, 1},
        {"auto-repeat beside it", {key(KEY_MENU, 2), syn(), scan(0xC0040), key(KEY_MENU, 1), syn()}, 3},
        {"no scan code", {key(KEY_MENU, 1), syn()}, std::nullopt},
        {"a scan code of an earlier frame", {scan(0xC0040), syn(), key(KEY_MENU, 1), syn()}, std::nullopt},
        {"a release", {scan(0xC0040), key(KEY_MENU, 0), syn()}, 1, false},
        {"a press and a release", {scan(0xC0040), key(KEY_MENU, 1), syn(), scan(0xC0040), key(KEY_MENU, 0), syn()}, std::nullopt},
        {"two presses", {scan(0xC0040), key(KEY_MENU, 1), scan(0xC00CD), key(KEY_PLAYPAUSE, 1), syn()}, std::nullopt},
        {"a dropped frame", {dropped(), scan(0xC0040), key(KEY_MENU, 1), syn()}, std::nullopt},
        {"a frame not yet ended", {scan(0xC0040), key(KEY_MENU, 1)}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto edge = EvdevDecoder::onlyEdge(c.batch.data(), c.batch.size());
        ASSERT_EQ(edge.has_value(), c.index.has_value());
        if (!edge) continue;
        EXPECT_EQ(edge->index, *c.index);
        EXPECT_EQ(edge->usage, (HidUsage{0x0C, 0x40}));
        EXPECT_EQ(edge->pressed, c.pressed);
    }

    EvdevDecoder decoder;
    std::vector<HidValue> values;
    for (const input_event &event : {scan(0xC0040), key(KEY_MENU, EvdevDecoder::expressedPressValue), syn(),
                                     scan(0xC0040), key(KEY_MENU, 0), syn()}) {
        decoder.feed(event, values);
    }
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].element, EvdevDecoder::element({0x0C, 0x40}));
    EXPECT_EQ(values[0].integerValue, 1);
    EXPECT_TRUE(values[0].expressed);
    EXPECT_EQ(values[1].integerValue, 0);
    EXPECT_FALSE(values[1].expressed);
}

TEST(EvdevDecoderTest, AutoRepeatIsDropped) {
    Pipe pipe;
    pipe.write({scan(0xC00CD), key(KEY_PLAYPAUSE, 1), syn(), key(KEY_PLAYPAUSE, 2), syn(), key(KEY_PLAYPAUSE, 2),
                syn(), scan(0xC00CD), key(KEY_PLAYPAUSE, 0), syn()});
    EvdevReader reader;
    EXPECT_EQ(drain(reader, pipe.reader()).values,
              (std::vector<Seen>{seen(0x0C, 0xCD, 1), seen(0x0C, 0xCD, 0)}));
}

TEST(EvdevDecoderTest, KeysWithoutScanCodesMapBackToTheRemoteButtons) {
    struct Case {
        uint16_t code;
        std::optional<RemoteButton> button;
    };
    const Case cases[] = {
        {KEY_MENU, RemoteButton::back},          {KEY_BACK, RemoteButton::back},
        {KEY_SELECT, RemoteButton::center},      {BTN_LEFT, RemoteButton::center},
        {BTN_0, RemoteButton::center},           {KEY_INFO, RemoteButton::tv},
        {KEY_HOMEPAGE, RemoteButton::tv},        {KEY_PLAYPAUSE, RemoteButton::playPause},
        {KEY_VOLUMEUP, RemoteButton::volumeUp},  {KEY_VOLUMEDOWN, RemoteButton::volumeDown},
        {KEY_MUTE, RemoteButton::mute},          {KEY_PROG1, RemoteButton::back},
        {KEY_A, std::nullopt},                   {KEY_UP, std::nullopt},
        {KEY_VOICECOMMAND, std::nullopt},        {KEY_UNKNOWN, std::nullopt},
    };
    for (const Case &c : cases) {
        auto usage = EvdevDecoder::usageOfKey(c.code);
        std::optional<RemoteButton> button;
        if (usage) button = HIDButtonDecoder::button(usage->page, usage->usage);
        EXPECT_EQ(button, c.button) << c.code;

        EvdevDecoder decoder;
        std::vector<HidValue> out;
        decoder.feed(key(c.code, 1), out);
        EXPECT_EQ(out.size(), usage ? 1u : 0u) << c.code;
    }
}

TEST(EvdevDecoderTest, AReleaseCarriesTheElementOfItsPress) {
    EvdevDecoder decoder;
    std::vector<HidValue> out;
    // Pressed with the scan code of AC Back, released without one and then with another one.
    decoder.feed(scan(0xC0224), out);
    decoder.feed(key(KEY_MENU, 1), out);
    decoder.feed(key(KEY_MENU, 0), out);
    decoder.feed(key(KEY_MENU, 1), out);   // the last element of the key, not the table's
    decoder.feed(scan(0xC0040), out);
    decoder.feed(key(KEY_MENU, 0), out);
    ASSERT_EQ(out.size(), 4u);
    for (const HidValue &value : out) EXPECT_EQ(value.element, EvdevDecoder::element({0x0C, 0x224}));
}

TEST(EvdevDecoderTest, ElementsCoverEveryRemoteUsageAKeyMayCarry) {
    // The value filter is built from these elements: a usage missing here never gets through,
    // even when its scan code names it.
    struct Case {
        uint16_t code;
        std::set<RemoteButton> buttons;
    };
    const Case cases[] = {
        {KEY_VOLUMEUP, {RemoteButton::volumeUp}},
        {KEY_PROG1, {RemoteButton::back}},                                          // generic desktop 0x86
        {KEY_UNKNOWN, {RemoteButton::siri, RemoteButton::mute, RemoteButton::center}},   // consumer 0x04, 0x20, 0x80
        {BTN_0, {RemoteButton::center, RemoteButton::back}},                        // button 1, generic desktop 0x40
        {KEY_A, {}},
    };
    for (const Case &c : cases) {
        EvdevKeyBits keys;
        keys.set(c.code);
        std::set<RemoteButton> buttons;
        for (const HidElement &element : EvdevDecoder::elements(keys)) {
            if (auto button = HIDButtonDecoder::button(element.usagePage, element.usage)) buttons.insert(*button);
        }
        EXPECT_EQ(buttons, c.buttons) << c.code;
    }
}

TEST(EvdevDecoderTest, DroppedEventsAreResynchronisedFromTheKeyState) {
    Pipe pipe;
    pipe.write({scan(0xC00E9), key(KEY_VOLUMEUP, 1), syn(), scan(0xC00CD), key(KEY_PLAYPAUSE, 1), syn(),
                // The queue overflowed: what follows up to the report is unreliable and dropped.
                dropped(), key(KEY_PLAYPAUSE, 0), key(KEY_VOLUMEUP, 0), syn(),
                scan(0xC00EA), key(KEY_VOLUMEDOWN, 1), syn()});
    int queried = 0;
    EvdevReader reader({}, [&](int) {
        ++queried;
        EvdevKeyBits down;
        down.set(KEY_PLAYPAUSE);
        down.set(KEY_MUTE);   // went down while events were lost
        down.set(KEY_A);      // no remote button: stays unreported
        return std::optional(down);
    });
    Drained run = drain(reader, pipe.reader());
    EXPECT_EQ(queried, 1);
    // The volume-up release was lost; the key state ends it rather than leaving it stuck.
    EXPECT_EQ(run.values, (std::vector<Seen>{seen(0x0C, 0xE9, 1), seen(0x0C, 0xCD, 1), seen(0x0C, 0xE9, 0),
                                             seen(0x0C, 0xE2, 1), seen(0x0C, 0xEA, 1)}));
}

TEST(EvdevDecoderTest, APressTheResyncAlreadyReportedChangesNothing) {
    // The key went down while events were lost; the key state reports it with the element last
    // seen, and the press still queued behind the drop names another. Its release must end the
    // press that was reported, or that element stays held for good.
    Pipe pipe;
    pipe.write({scan(0xC0004), key(KEY_UNKNOWN, 1), syn(), scan(0xC0004), key(KEY_UNKNOWN, 0), syn(),
                dropped(), syn(), scan(0xC0020), key(KEY_UNKNOWN, 1), syn(), scan(0xC0020), key(KEY_UNKNOWN, 0),
                syn()});
    bool down = true;
    EvdevReader reader({}, [&](int) {
        EvdevKeyBits state;
        if (std::exchange(down, false)) state.set(KEY_UNKNOWN);
        return std::optional(state);
    });
    EXPECT_EQ(drain(reader, pipe.reader()).values,
              (std::vector<Seen>{seen(0x0C, 0x04, 1), seen(0x0C, 0x04, 0), seen(0x0C, 0x04, 1), seen(0x0C, 0x04, 0)}));
}

// A reader that dropped what it queued, an expressed press of volume up perhaps among it, says so
// in the drop: the resync's press of that key is one put out already; any other is not.
TEST(EvdevDecoderTest, AResyncPressOfAKeyPutOutBeforeTheDropIsMarkedPutOut) {
    EvdevDecoder decoder;
    std::vector<HidValue> out;
    for (const input_event &event : {makeInputEvent(EV_SYN, SYN_DROPPED, EvdevDecoder::droppedWhileExpressed(KEY_VOLUMEUP)),
                                     scan(0xC00E9), key(KEY_VOLUMEUP, EvdevDecoder::expressedPressValue), syn()}) {
        decoder.feed(event, out);
    }
    ASSERT_TRUE(out.empty());
    ASSERT_TRUE(decoder.needsResync());
    EvdevKeyBits down;
    down.set(KEY_VOLUMEUP);
    down.set(KEY_MUTE);
    decoder.resync(down, out);
    ASSERT_EQ(out.size(), 2u);   // in key order: mute, then volume up
    EXPECT_EQ(out[1].element, EvdevDecoder::element({0x0C, 0xE9}));
    EXPECT_TRUE(out[1].expressed);
    EXPECT_FALSE(out[0].expressed);

    // The mark is spent: a later drop without one presses the key as any other.
    out.clear();
    decoder.resync(EvdevKeyBits(), out);
    out.clear();
    for (const input_event &event : {dropped(), syn()}) decoder.feed(event, out);
    decoder.resync(down, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[1].expressed);
}

TEST(EvdevDecoderTest, AnUnreadableKeyStateReleasesEverything) {
    Pipe pipe;
    pipe.write({key(KEY_VOLUMEUP, 1), key(KEY_MUTE, 1), syn(), dropped(), syn()});
    EvdevReader reader({}, [](int) -> std::optional<EvdevKeyBits> { return std::nullopt; });
    EXPECT_EQ(drain(reader, pipe.reader()).values,
              (std::vector<Seen>{seen(0x0C, 0xE9, 1), seen(0x0C, 0xE2, 1), seen(0x0C, 0xE2, 0),
                                 seen(0x0C, 0xE9, 0)}));
}

TEST(EvdevDecoderTest, RecordsCutByShortReadsAreJoined) {
    Pipe pipe;
    std::vector<input_event> events{scan(0xC00E2), key(KEY_MUTE, 1), syn()};
    const auto *bytes = reinterpret_cast<const unsigned char *>(events.data());
    const size_t cut = sizeof(input_event) + 5;
    pipe.writeBytes(bytes, cut);
    EvdevReader reader;
    EXPECT_TRUE(drain(reader, pipe.reader()).values.empty());
    pipe.writeBytes(bytes + cut, events.size() * sizeof(input_event) - cut);
    EXPECT_EQ(drain(reader, pipe.reader()).values, (std::vector<Seen>{seen(0x0C, 0xE2, 1)}));
}

TEST(EvdevDecoderTest, ReadEndings) {
    // ENODEV after the last records: a removal, with the values before it delivered.
    {
        Pipe pipe;
        pipe.write({key(KEY_VOLUMEUP, 1), syn()});
        pipe.closeWriter();
        bool ended = false;
        EvdevReader reader([&](int fd, void *buffer, size_t size) -> ssize_t {
            ssize_t n = ::read(fd, buffer, size);
            if (n == 0) {
                ended = true;
                errno = ENODEV;
                return -1;
            }
            return n;
        });
        Drained run = drain(reader, pipe.reader());
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.outcome.status, EvdevReader::Status::removed);
        EXPECT_EQ(run.values, (std::vector<Seen>{seen(0x0C, 0xE9, 1)}));
    }
    // End of file counts as removal too; another errno is a failure that says which.
    {
        Pipe pipe;
        pipe.closeWriter();
        EvdevReader reader;
        EXPECT_EQ(drain(reader, pipe.reader()).outcome.status, EvdevReader::Status::removed);
        EvdevReader failing([](int, void *, size_t) -> ssize_t {
            errno = EIO;
            return -1;
        });
        Drained run = drain(failing, pipe.reader());
        EXPECT_EQ(run.outcome.status, EvdevReader::Status::failed);
        EXPECT_EQ(run.outcome.error, EIO);
    }
    // EINTR is retried.
    {
        Pipe pipe;
        pipe.write({key(KEY_MUTE, 1)});
        bool interrupted = false;
        EvdevReader reader([&](int fd, void *buffer, size_t size) -> ssize_t {
            if (!interrupted) {
                interrupted = true;
                errno = EINTR;
                return -1;
            }
            return ::read(fd, buffer, size);
        });
        Drained run = drain(reader, pipe.reader());
        EXPECT_EQ(run.outcome.status, EvdevReader::Status::drained);
        EXPECT_EQ(run.values.size(), 1u);
    }
}

TEST(EvdevDecoderTest, ASinkThatStopsEndsTheDrain) {
    Pipe pipe;
    pipe.write({key(KEY_VOLUMEUP, 1), key(KEY_VOLUMEUP, 0), key(KEY_MUTE, 1)});
    EvdevReader reader;
    Drained run = drain(reader, pipe.reader(), 1);
    EXPECT_EQ(run.outcome.status, EvdevReader::Status::stopped);
    EXPECT_EQ(run.values.size(), 1u);
}

TEST(EvdevDecoderTest, CapabilitiesGiveOneElementPerUsage) {
    // sysfs words of 64 bits, most significant first: KEY_PLAYPAUSE (164) in word 2;
    // KEY_MUTE, KEY_VOLUMEDOWN, KEY_VOLUMEUP (113-115) in word 1; nothing in word 0.
    auto bits = EvdevDecoder::parseCapabilities("1000000000 e000000000000 0\n");
    EXPECT_EQ(bits.count(), 4u);
    EXPECT_TRUE(bits.test(KEY_PLAYPAUSE));
    EXPECT_TRUE(bits.test(KEY_VOLUMEUP));
    EXPECT_EQ(EvdevDecoder::elements(bits),
              (std::vector<HidElement>{EvdevDecoder::element({0x0C, 0xE2}), EvdevDecoder::element({0x0C, 0xEA}),
                                       EvdevDecoder::element({0x0C, 0xE9}), EvdevDecoder::element({0x0C, 0xCD})}));
    EvdevKeyBits buttons;
    buttons.set(BTN_0);
    buttons.set(BTN_LEFT);
    // Button 1 once, though two keys carry it.
    EXPECT_EQ(EvdevDecoder::elements(buttons),
              (std::vector<HidElement>{EvdevDecoder::element({0x09, 0x01}), EvdevDecoder::element({0x01, 0x40})}));
    EXPECT_EQ(EvdevDecoder::parseCapabilities("0").count(), 0u);
    EXPECT_EQ(EvdevDecoder::parseCapabilities("zz 1").count(), 0u);

    const uint8_t state[] = {0x00, 0x02};   // bit 9
    auto down = EvdevDecoder::bitsFromBytes(state, sizeof state);
    EXPECT_EQ(down.count(), 1u);
    EXPECT_TRUE(down.test(9));
}

} // namespace
