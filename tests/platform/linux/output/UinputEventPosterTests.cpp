/*
 * Checks what UinputEventPoster writes to its keyboard and pointer devices, and what it remembers
 * afterwards. The fixture gives the poster a PipeDevices and a ScriptedDesktop to own and keeps
 * the Shared struct of each, through which it sets conditions and reads results. Events go in
 * through post(), and draining the matching pipe returns the records as type, code and value.
 * Switches that act on device creation have to be set before a device is created or reset. The
 * last two tests use the real KernelUinputDevices and QtUinputDesktop classes instead.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/linux/output/UinputEventPoster.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;

namespace {

// Devices that are pipes: what the poster writes is read back from the other end.
class PipeDevices final : public UinputDevices {
public:
    // Held by the test as well as by the device object, because the poster takes the latter as a
    // unique_ptr and the test cannot reach it afterwards. canOpen is read at each call; the other
    // switches take effect only when a device is created.
    struct Shared {
        bool canOpen = true;
        bool failCreation = false;
        bool readOnlyKeyboard = false;   // a descriptor that refuses writes
        bool readOnlyPointer = false;
        std::vector<uint16_t> declaredKeys;
        int32_t declaredAbsMax = 0;
        // Read end of the newest pipe. A second creation overwrites it, so after a reset the tests
        // see only what went to the new device. While it is -1, read() fails and drain() returns
        // an empty list.
        int keyboardReadEnd = -1;
        int pointerReadEnd = -1;
        int keyboardsCreated = 0;
        int pointersCreated = 0;
        std::vector<int> destroyed;
        std::vector<int> open;
    };
    explicit PipeDevices(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~PipeDevices() override {
        for (int fd : shared_->open) ::close(fd);
    }

    bool canOpen() override { return shared_->canOpen; }
    int createKeyboard(std::span<const uint16_t> keys) override {
        // Checked before anything is recorded, so a refused creation leaves the counter and the
        // declared keys as they were.
        if (shared_->failCreation) return -1;
        shared_->declaredKeys.assign(keys.begin(), keys.end());
        ++shared_->keyboardsCreated;
        // The descriptor is valid, so creation succeeds, but write() on one opened O_RDONLY fails
        // with EBADF. That tells a failed write apart from a failed creation.
        if (shared_->readOnlyKeyboard) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        return makePipe(shared_->keyboardReadEnd);
    }
    int createPointer(int32_t absMax) override {
        if (shared_->failCreation) return -1;
        shared_->declaredAbsMax = absMax;
        ++shared_->pointersCreated;
        if (shared_->readOnlyPointer) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        return makePipe(shared_->pointerReadEnd);
    }
    void destroy(int fd) override {
        // A failed creation returns -1. Leaving it out of the list lets destroyed.size() count
        // real devices.
        if (fd < 0) return;
        shared_->destroyed.push_back(fd);
        ::close(fd);
    }

private:
    // The read end goes to the test through readEnd, the write end to the poster as its device.
    // The read end is non-blocking: on an empty pipe read() fails with EAGAIN instead of waiting,
    // which is how drain() comes to an end.
    int makePipe(int &readEnd) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        readEnd = fds[0];
        shared_->open.push_back(fds[0]);
        return fds[1];
    }
    std::shared_ptr<Shared> shared_;
};

// Answers from Shared at the moment of each call, so a test can move the cursor or take the
// displays away between two calls and keep the same poster.
class ScriptedDesktop final : public UinputDesktop {
public:
    struct Shared {
        // Empty stands for a desktop that does not reveal the pointer; the poster then falls back
        // on a position of its own.
        std::optional<Point> cursor;
        std::vector<Rect> displays{{0, 0, 1920, 1080}};
        std::optional<uint64_t> flags;
    };
    explicit ScriptedDesktop(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::optional<Point> cursor() override { return shared_->cursor; }
    std::vector<Rect> displays() override { return shared_->displays; }
    double doubleClickInterval() override { return 0.4; }
    std::optional<uint64_t> modifierFlags() override { return shared_->flags; }

private:
    std::shared_ptr<Shared> shared_;
};

// An input_event without its timestamp, so that records compare equal whatever time they carry.
struct Written {
    uint16_t type;
    uint16_t code;
    int32_t value;
    friend bool operator==(const Written &, const Written &) = default;
};

// googletest finds this operator by argument-dependent lookup and uses it to print the records of
// a failed comparison.
std::ostream &operator<<(std::ostream &out, const Written &w) {
    return out << "{" << w.type << ", " << w.code << ", " << w.value << "}";
}

std::vector<Written> drain(int fd) {
    std::vector<Written> out;
    input_event event{};
    // Takes one whole record per read. An empty pipe, a closed write end and a bad descriptor each
    // give another size and end the loop. Reading also empties the pipe, so the next call returns
    // only what was posted since.
    while (::read(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
        out.push_back({event.type, event.code, event.value});
    }
    return out;
}

// Ends a report: readers of the device take the records before it as one unit.
constexpr Written syn{EV_SYN, SYN_REPORT, 0};
Written key(uint16_t code, int32_t value) { return {EV_KEY, code, value}; }

KeyboardEvent keyEvent(uint16_t virtualKey, bool down, bool flagsChanged = false) {
    return {virtualKey, down, 0, flagsChanged};
}

class UinputEventPosterTest : public ::testing::Test {
protected:
    // Made with the fixture, before SetUp() passes it on. A test that needs other conditions at
    // creation changes the struct and calls make() for a new poster.
    std::shared_ptr<PipeDevices::Shared> devices = std::make_shared<PipeDevices::Shared>();
    std::shared_ptr<ScriptedDesktop::Shared> desktop = std::make_shared<ScriptedDesktop::Shared>();
    std::unique_ptr<UinputEventPoster> poster;

    void SetUp() override { make(); }
    void make() {
        poster = std::make_unique<UinputEventPoster>(std::make_unique<PipeDevices>(devices),
                                                     std::make_unique<ScriptedDesktop>(desktop));
    }
    bool post(std::vector<InputEvent> events) { return poster->post(events); }
    std::vector<Written> keyboard() { return drain(devices->keyboardReadEnd); }
    std::vector<Written> pointer() { return drain(devices->pointerReadEnd); }
};

TEST_F(UinputEventPosterTest, WritesEachKeyAsItsOwnReportWithTranslatedCodes) {
    // Command-Shift-A as the executor posts it: modifiers as flags-changed events.
    ASSERT_TRUE(post({keyEvent(55, true, true), keyEvent(56, true, true), keyEvent(0, true), keyEvent(0, false),
                      keyEvent(56, false, true), keyEvent(55, false, true)}));
    // Each key has a SYN_REPORT of its own, so six events give twelve records and the order of the
    // presses is kept apart. Virtual key 0 is a real key, KEY_A, so zero cannot serve as "no key".
    EXPECT_EQ(keyboard(), (std::vector{key(KEY_LEFTMETA, 1), syn, key(KEY_LEFTSHIFT, 1), syn, key(KEY_A, 1), syn,
                                       key(KEY_A, 0), syn, key(KEY_LEFTSHIFT, 0), syn, key(KEY_LEFTMETA, 0), syn}));
    EXPECT_TRUE(pointer().empty());

    ASSERT_TRUE(post({keyEvent(54, true, true), keyEvent(58, true, true), keyEvent(59, true, true),
                      keyEvent(61, true, true), keyEvent(62, true, true), keyEvent(60, true, true)}));
    // The two sides of a modifier have separate codes: 55 gives KEY_LEFTMETA but 54 KEY_RIGHTMETA,
    // 56 gives KEY_LEFTSHIFT but 60 KEY_RIGHTSHIFT.
    EXPECT_EQ(keyboard(), (std::vector{key(KEY_RIGHTMETA, 1), syn, key(KEY_LEFTALT, 1), syn, key(KEY_LEFTCTRL, 1), syn,
                                       key(KEY_RIGHTALT, 1), syn, key(KEY_RIGHTCTRL, 1), syn, key(KEY_RIGHTSHIFT, 1), syn}));
}

TEST_F(UinputEventPosterTest, MediaKeysBecomePlainKeys) {
    struct Case { int64_t type; uint16_t code; };
    for (Case c : {Case{16, KEY_PLAYPAUSE}, Case{0, KEY_VOLUMEUP}, Case{1, KEY_VOLUMEDOWN}, Case{7, KEY_MUTE}}) {
        // The key type sits above the low 16 bits and the state in the second byte, 0x0A for down
        // and 0x0B for up. Mute going down is (7 << 16) | 0x0A00 = 0x70A00.
        auto down = poster->createSystemDefinedEvent(8, (c.type << 16) | 0x0A00, -1);
        auto up = poster->createSystemDefinedEvent(8, (c.type << 16) | 0x0B00, -1);
        ASSERT_TRUE(down && up) << c.type;
        ASSERT_TRUE(post({*down, *up}));
        EXPECT_EQ(keyboard(), (std::vector{key(c.code, 1), syn, key(c.code, 0), syn})) << c.type;
    }
    EXPECT_FALSE(poster->createSystemDefinedEvent(8, (5 << 16) | 0x0A00, -1));   // no such media key
    EXPECT_FALSE(poster->createSystemDefinedEvent(7, (7 << 16) | 0x0A00, -1));   // not the media subtype
}

TEST_F(UinputEventPosterTest, CreatesOnlyKeysTheKeyboardCanDeliver) {
    EXPECT_TRUE(poster->createKeyboardEvent(0, true));
    EXPECT_TRUE(poster->createKeyboardEvent(126, false));
    EXPECT_FALSE(poster->createKeyboardEvent(63, true));    // Fn is above 247
    EXPECT_FALSE(poster->createKeyboardEvent(52, true));    // no such key
    EXPECT_FALSE(poster->createKeyboardEvent(500, true));

    const auto &declared = devices->declaredKeys;
    // The list has to be sorted for the binary_search calls below to mean anything.
    EXPECT_TRUE(std::is_sorted(declared.begin(), declared.end()));
    // An X keycode is the kernel code plus 8 and ends at 255, which makes 247 the highest code an
    // X client can receive.
    EXPECT_LE(declared.back(), 247);
    for (uint16_t code : {KEY_A, KEY_LEFTMETA, KEY_RIGHTMETA, KEY_F12, KEY_PLAYPAUSE, KEY_MUTE, KEY_KPENTER}) {
        EXPECT_TRUE(std::binary_search(declared.begin(), declared.end(), code)) << code;
    }
}

TEST_F(UinputEventPosterTest, MovesTheAbsolutePointerAcrossTheDesktopBox) {
    // The box around both displays is 3200 by 1080, although the second is only 720 high. The axes
    // span this box, not a single display.
    desktop->displays = {{0, 0, 1920, 1080}, {1920, 0, 1280, 720}};
    auto move = [&](double x, double y) {
        auto event = poster->createMouseEvent(MouseEventType::mouseMoved, {x, y}, 0);
        EXPECT_TRUE(event);
        EXPECT_TRUE(post({*event}));
        return pointer();
    };
    // Aimed at the middle of the pixel: 1600.5 / 3200 and 540.5 / 1080 of the axis range.
    EXPECT_EQ(move(1600, 540), (std::vector<Written>{{EV_ABS, ABS_X, 32778}, {EV_ABS, ABS_Y, 32798}, syn}));
    // Half a pixel in from the corner: 0.5 / 3200 * 65535 = 10.24 gives 10, and 0.5 / 1080 * 65535
    // = 30.34 gives 30. The opposite corner is the mirror image, 10 and 30 short of 65535.
    EXPECT_EQ(move(0, 0), (std::vector<Written>{{EV_ABS, ABS_X, 10}, {EV_ABS, ABS_Y, 30}, syn}));
    EXPECT_EQ(move(3199, 1079), (std::vector<Written>{{EV_ABS, ABS_X, 65525}, {EV_ABS, ABS_Y, 65505}, syn}));
    // Points outside the box are held at the ends of the axes. This limits the written values
    // only: the position the poster remembers stays as requested.
    EXPECT_EQ(move(1e9, -1e9), (std::vector<Written>{{EV_ABS, ABS_X, 65535}, {EV_ABS, ABS_Y, 0}, syn}));
    EXPECT_EQ(devices->declaredAbsMax, 65535);

    // The pointer's own position stands in for a desktop that does not reveal it.
    EXPECT_EQ(poster->cursorLocation(), (Point{1e9, -1e9}));
    // A position the desktop reveals takes precedence over the remembered one.
    desktop->cursor = Point{12, 34};
    EXPECT_EQ(poster->cursorLocation(), (Point{12, 34}));

    // Without a display there is no box to scale into, so no event is created.
    desktop->displays.clear();
    EXPECT_FALSE(poster->createMouseEvent(MouseEventType::mouseMoved, {1, 1}, 0));
}

TEST_F(UinputEventPosterTest, MovesOfLessThanAPixelAddUpWhereTheDesktopReportsWholePixels) {
    desktop->cursor = Point{100, 100};
    // Each step starts where the cursor is said to be, as the mouse output does; the desktop
    // reports the whole pixel the pointer landed on.
    for (int step = 0; step < 5; ++step) {
        // After the first step this has to be 100.3 although the desktop says 100, the pixel on
        // which 100.3 lands. Taking the desktop's 100 each time would start every step from the
        // same place, and the pointer would never leave it.
        Point from = *poster->cursorLocation();
        auto event = poster->createMouseEvent(MouseEventType::mouseMoved, {from.x + 0.3, from.y - 0.3}, 0);
        ASSERT_TRUE(event && post({*event}));
        // Rounds to the nearest pixel: x goes from 100.3 to 100 and from 100.6 to 101, y from 99.7
        // to 100 and from 99.4 to 99.
        desktop->cursor = Point{std::floor(event->location.x + 0.5), std::floor(event->location.y + 0.5)};
    }
    Point reached = *poster->cursorLocation();
    // Five steps of 0.3 from 100. The tolerance covers 0.3 having no exact binary form.
    EXPECT_NEAR(reached.x, 101.5, 1e-9);
    EXPECT_NEAR(reached.y, 98.5, 1e-9);

    // Once something else moves the pointer, the desktop's position counts again.
    desktop->cursor = Point{400, 300};
    EXPECT_EQ(poster->cursorLocation(), (Point{400, 300}));
}

TEST_F(UinputEventPosterTest, CursorStartsInTheMiddleOfTheMainDisplay) {
    // The desktop reveals no cursor and nothing has been posted, so this is half of 1920 by 1080.
    EXPECT_EQ(poster->cursorLocation(), (Point{960, 540}));
    desktop->displays.clear();
    EXPECT_EQ(poster->cursorLocation(), (Point{0, 0}));
}

TEST_F(UinputEventPosterTest, ScrollsWithFineWheelsAndWholeNotches) {
    auto scroll = [&](int32_t vertical, int32_t horizontal) {
        auto event = poster->createScrollWheelEvent(vertical, horizontal);
        EXPECT_TRUE(event);
        EXPECT_TRUE(post({*event}));
        return pointer();
    };
    // A notch is 120 high-resolution units and takes a scroll of 40, so the factor is 3.
    EXPECT_EQ(scroll(40, 0), (std::vector<Written>{{EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1}, syn}));
    // Half a notch: the fine wheel gets its -60 at once, while REL_WHEEL waits until the next -60
    // completes -120.
    EXPECT_EQ(scroll(-20, 0), (std::vector<Written>{{EV_REL, REL_WHEEL_HI_RES, -60}, syn}));
    EXPECT_EQ(scroll(-20, 0), (std::vector<Written>{{EV_REL, REL_WHEEL_HI_RES, -60}, {EV_REL, REL_WHEEL, -1}, syn}));
    // Leaves -30 as the vertical remainder. The horizontal scroll that follows writes no vertical
    // record, so the two axes are counted apart.
    EXPECT_EQ(scroll(-10, 0), (std::vector<Written>{{EV_REL, REL_WHEEL_HI_RES, -30}, syn}));
    // Positive wheel 2 scrolls left.
    EXPECT_EQ(scroll(0, 40), (std::vector<Written>{{EV_REL, REL_HWHEEL_HI_RES, -120}, {EV_REL, REL_HWHEEL, -1}, syn}));
    // Three times this value does not fit an int32_t; it is held at the maximum instead of
    // wrapping to a negative scroll.
    auto saturated = scroll(std::numeric_limits<int32_t>::max(), 0);
    ASSERT_GE(saturated.size(), 2u);
    EXPECT_EQ(saturated[0], (Written{EV_REL, REL_WHEEL_HI_RES, std::numeric_limits<int32_t>::max()}));
}

TEST_F(UinputEventPosterTest, ButtonsAndMixedBatchesGoToTheirDevicesInOrder) {
    auto down = poster->createMouseEvent(MouseEventType::rightMouseDown, {5, 5}, 1);
    auto up = poster->createMouseEvent(MouseEventType::rightMouseUp, {5, 5}, 1);
    auto left = poster->createMouseEvent(MouseEventType::leftMouseDown, {5, 5}, 0);
    ASSERT_TRUE(down && up && left);
    // Keys and buttons alternate in one batch. The two pipes share no common order, so only the
    // order within each device can be compared.
    ASSERT_TRUE(post({keyEvent(55, true, true), *down, *up, keyEvent(55, false, true), *left}));
    EXPECT_EQ(keyboard(), (std::vector{key(KEY_LEFTMETA, 1), syn, key(KEY_LEFTMETA, 0), syn}));
    // Buttons write no ABS_X or ABS_Y, although their events carry the location {5, 5}.
    EXPECT_EQ(pointer(), (std::vector{key(BTN_RIGHT, 1), syn, key(BTN_RIGHT, 0), syn, key(BTN_LEFT, 1), syn}));
}

TEST_F(UinputEventPosterTest, TracksItsHeldKeysForTheKeyboardState) {
    desktop->flags = 0x40000;   // control held on a real keyboard
    ASSERT_TRUE(post({keyEvent(55, true, true), keyEvent(60, true, true)}));
    EXPECT_TRUE(poster->isKeyDown(55));
    EXPECT_FALSE(poster->isKeyDown(54));
    // The poster's held keys are added to the desktop's flags: 55 brings 0x100000 and 60 brings
    // 0x20000, in all 0x160000.
    EXPECT_EQ(poster->flagsState(), 0x40000u | 0x100000u | 0x20000u);

    // Recreating the keyboard lets go of everything.
    int before = devices->keyboardsCreated;
    EXPECT_TRUE(poster->resetKeyboard());
    EXPECT_EQ(devices->keyboardsCreated, before + 1);
    // Only the old keyboard goes; the pointer device is left alone.
    EXPECT_EQ(devices->destroyed.size(), 1u);
    EXPECT_FALSE(poster->isKeyDown(55));
    // What remains is the real keyboard's control key, which a reset here cannot release.
    EXPECT_EQ(poster->flagsState(), 0x40000u);
    ASSERT_TRUE(post({keyEvent(0, true)}));
    // Read from the new pipe, so the two modifier presses written to the old keyboard do not show
    // up.
    EXPECT_EQ(keyboard(), (std::vector{key(KEY_A, 1), syn}));
}

// As the keyboard: a new pointer device holds no button, and nothing of the old one's place
// or wheel remainder is kept.
TEST_F(UinputEventPosterTest, ResettingThePointerRecreatesItAndForgetsItsPlace) {
    desktop->cursor.reset();
    auto move = poster->createMouseEvent(MouseEventType::mouseMoved, {640.25, 360.5}, 0);
    auto down = poster->createMouseEvent(MouseEventType::leftMouseDown, {640, 360}, 0);
    auto fine = poster->createScrollWheelEvent(10, 0);   // a quarter notch, kept as a remainder
    ASSERT_TRUE(move && down && fine);
    ASSERT_TRUE(post({*move, *down, *fine}));
    // The click at {640, 360} does not replace the position the move left, and the fractions are
    // kept.
    EXPECT_EQ(poster->cursorLocation(), (Point{640.25, 360.5}));
    (void)pointer();

    const int before = devices->pointersCreated;
    EXPECT_TRUE(poster->resetPointer());
    EXPECT_EQ(devices->pointersCreated, before + 1);
    EXPECT_EQ(devices->destroyed.size(), 1u);
    EXPECT_EQ(devices->keyboardsCreated, 1) << "the keyboard stays";
    EXPECT_EQ(poster->cursorLocation(), (Point{960, 540})) << "the old position is forgotten";
    // Three more quarter notches make no whole notch on their own: the old remainder is gone.
    ASSERT_TRUE(post({*fine, *fine, *fine}));
    // 3 * 30 = 90 stays below the 120 of a notch. With the 30 from before the reset, the third
    // event would reach 120 and add a REL_WHEEL of 1.
    EXPECT_EQ(pointer(), (std::vector<Written>{{EV_REL, REL_WHEEL_HI_RES, 30}, syn, {EV_REL, REL_WHEEL_HI_RES, 30}, syn,
                                               {EV_REL, REL_WHEEL_HI_RES, 30}, syn}));

    // When the new device cannot be created the old one does not come back: the poster is left
    // without a pointer and creates no mouse events.
    devices->failCreation = true;
    EXPECT_FALSE(poster->resetPointer());
    EXPECT_FALSE(poster->createMouseEvent(MouseEventType::leftMouseDown, {0, 0}, 0));
}

TEST_F(UinputEventPosterTest, AFailedWriteIsReportedAndChangesNoState) {
    // Read only when a keyboard is created, so it takes the new poster from make() to get a device
    // that refuses writes.
    devices->readOnlyKeyboard = true;
    make();
    EXPECT_FALSE(post({keyEvent(55, true, true)}));
    // A key counts as held only once its write succeeded; otherwise it would look pressed although
    // no device reported it.
    EXPECT_FALSE(poster->isKeyDown(55));
}

TEST_F(UinputEventPosterTest, PermissionFollowsTheNodeAndRetriesMissingDevices) {
    EXPECT_TRUE(poster->isAccessibilityTrusted());
    devices->canOpen = false;
    // Asked again at each call, so losing the node shows even though both devices already exist.
    EXPECT_FALSE(poster->isAccessibilityTrusted());

    devices->canOpen = true;
    devices->failCreation = true;
    make();   // nothing could be created at start-up
    // An accessible node is not enough; without devices the answer is still no.
    EXPECT_FALSE(poster->isAccessibilityTrusted());
    EXPECT_FALSE(poster->createKeyboardEvent(0, true));
    EXPECT_FALSE(poster->createScrollWheelEvent(1, 0));
    EXPECT_FALSE(post({keyEvent(0, true)}));

    devices->failCreation = false;   // e.g. the user was given access meanwhile
    // The same poster recovers here, without make(): its missing devices are created on a later
    // attempt.
    EXPECT_TRUE(poster->isAccessibilityTrusted());
    EXPECT_TRUE(poster->createKeyboardEvent(0, true));
}

TEST(KernelUinputDevicesTest, AMissingNodeIsNoPermissionAndNoDevice) {
    KernelUinputDevices devices({"/nonexistent/uinput", "/nonexistent/input/uinput"});
    EXPECT_FALSE(devices.canOpen());
    // The permission is the node's write right, at either place.
    kestrovane::testing::TemporaryDirectory folder{"kr-uinput"};
    folder.write("uinput", "");
    // The first path does not exist and the second does, so one missing place must not end the
    // search.
    KernelUinputDevices second({"/nonexistent/uinput", (folder / "uinput").string()});
    EXPECT_TRUE(second.canOpen());
    // Root may write whatever the mode says, so taking the write bit away shows only for other
    // users.
    if (::geteuid() != 0) {
        ::chmod((folder / "uinput").c_str(), 0400);
        EXPECT_FALSE(second.canOpen());
    }
    std::vector<uint16_t> keys{KEY_A};
    EXPECT_EQ(devices.createKeyboard(keys), -1);
    EXPECT_EQ(devices.createPointer(65535), -1);
    // A poster on a missing node can still be constructed; it reports the lack of permission and
    // creates no events.
    UinputEventPoster poster(std::make_unique<KernelUinputDevices>(std::vector<std::string>{"/nonexistent/uinput"}),
                             std::make_unique<QtUinputDesktop>());
    EXPECT_FALSE(poster.isAccessibilityTrusted());
    EXPECT_FALSE(poster.createKeyboardEvent(0, true));
}

TEST(UinputDesktopTest, ScalesOnlyTheDistanceFromTheScreensCorner) {
    EXPECT_EQ(logicalToDevice({100, 50}, {0, 0, 1280, 800}, 2.0), (Point{200, 100}));
    // The result is corner + (point - corner) * scale: x = 2560 + 100 * 2 = 2760 and y = 0 + 10 *
    // 2 = 20. Scaling the whole x would give 5320. With the corner at zero, as in the check above,
    // the two ways agree.
    EXPECT_EQ(logicalToDevice({2660, 10}, {2560, 0, 960, 540}, 2.0), (Point{2760, 20}));
    QtUinputDesktop desktop;   // offscreen: not X11, so the pointer stays unknown
    EXPECT_FALSE(desktop.cursor());
    EXPECT_FALSE(desktop.modifierFlags());
    EXPECT_FALSE(desktop.displays().empty());
    EXPECT_GT(desktop.doubleClickInterval(), 0.0);
}

} // namespace
