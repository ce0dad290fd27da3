/*
 * Tests the drawn remote at two levels. The layout tests call pure functions that map a
 * RemoteDrawingState to positions, colours and glyphs, with no widget involved. The widget tests
 * set such a state on a RemoteDrawing, then click it, query its accessible elements or save
 * pictures of it. The repaint tests show it in a window, record the painted regions and compare
 * the window's contents with a fresh rendering, which catches both too much and too little
 * repainting. Pending events must be processed between a change and its check.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QBackingStore>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/views/remote_drawing/RemoteDrawing.h"
#include "app/views/style/ViewTranslation.h"
#include "support/WidgetTesting.h"

using namespace kestrovane;

namespace {

namespace L = RemoteDrawingLayout;
using B = RemoteButton;
using Gen = SiriRemoteIdentity::Generation;
using Style = RemoteAppearance::Style;

// Two unmistakable colours, so a comparison tells which role was used and can't match a palette
// colour by chance.
const L::Colors colors{QColor(1, 2, 3), QColor(4, 5, 6)};   // accent, orange
const RemoteAppearance firstDesign{};
const RemoteAppearance modernDesign{Gen::third, true, Gen::first};

// A state with only the appearance set; tests then change just the fields they are about.
RemoteDrawingState stateOf(RemoteAppearance appearance) {
    RemoteDrawingState s;
    s.appearance = appearance;
    return s;
}

// Only the ring is of interest here, so one diameter serves for keys of either design.
std::optional<QColor> ringOf(B button, const RemoteDrawingState &s) { return L::key(button, 42, s, colors).ring; }

TEST(RemoteDrawingLayoutTest, TouchDotSitsOnTheFlippedSurfacePosition) {
    // Surface y grows upwards and canvas y downwards. On the modern design both axes span 100
    // points, so {0, 0} lands bottom left at (13, 150) and {1, 1} top right at (113, 50).
    EXPECT_EQ(L::touchDotCentre(Style::first, {0, 0}), QPointF(6, 112));
    EXPECT_EQ(L::touchDotCentre(Style::modern, {0, 0}), QPointF(13, 150));
    EXPECT_EQ(L::touchDotCentre(Style::modern, {1, 1}), QPointF(113, 50));
    // The first design is shifted 10 pt to centre its 114 pt body, then everything is scaled by 1.1.
    EXPECT_EQ(L::toWidget(Style::first, QPointF(0, 0)), QPointF(11, 0));
    // The modern design is scaled without a shift: 10 and 100 times 1.1 give 11 and 110.
    EXPECT_EQ(L::toWidget(Style::modern, QPointF(10, 100)), QPointF(11, 110));
    auto keysOf = [](Style style) {
        std::vector<RemoteButton> keys;
        for (const auto &k : L::of(style).keys) keys.push_back(k.button);
        return keys;
    };
    // The volume keys appear in neither list, since they are drawn as one capsule with its own
    // look. Siri is a face key on the first design only; the modern one has it on the side.
    EXPECT_EQ(keysOf(Style::first), (std::vector<RemoteButton>{B::center, B::back, B::tv, B::siri, B::playPause}));
    EXPECT_EQ(keysOf(Style::modern), (std::vector<RemoteButton>{B::center, B::back, B::tv, B::playPause, B::mute}));
}

TEST(RemoteDrawingLayoutTest, SetupHintsRingTheCombinationsAndTheBackKey) {
    auto connection = stateOf(firstDesign);
    // The connection step marks two key combinations at once, and the volume rim is lit because
    // volume belongs to them.
    connection.onConnectionStep = true;
    EXPECT_EQ(ringOf(B::tv, connection), colors.orange);      // reset combination
    EXPECT_EQ(ringOf(B::back, connection), colors.accent);    // pairing combination
    for (auto b : {B::siri, B::playPause, B::mute, B::center}) EXPECT_EQ(ringOf(b, connection), std::nullopt) << int(b);
    auto tvLook = L::key(B::tv, 38, connection, colors);
    // Hint rings are 2.2 wide, narrower than the 2.6 of a selection, and on this step they don't
    // glow.
    EXPECT_EQ(tvLook.ringWidth, 2.2);
    EXPECT_FALSE(tvLook.glow);
    EXPECT_TRUE(L::volume(connection, colors).setupRim);

    auto verification = stateOf(modernDesign);
    // A verification hint points at a single key. It has the same width and accent colour as the
    // pairing hint, but adds a glow and leaves the TV key and the volume rim alone.
    verification.verificationHint = B::back;
    auto back = L::key(B::back, 42, verification, colors);
    EXPECT_EQ(back.ring, colors.accent);
    EXPECT_EQ(back.ringWidth, 2.2);
    EXPECT_TRUE(back.glow);
    EXPECT_EQ(ringOf(B::tv, verification), std::nullopt);
    EXPECT_FALSE(L::volume(verification, colors).setupRim);
}

TEST(RemoteDrawingLayoutTest, SelectionAndPressedKeys) {
    auto s = stateOf(modernDesign);
    // Half of the capsule can be selected on its own; the divider between the halves then takes
    // the accent colour in place of its faint white.
    s.selectedTarget = RemoteTarget::of(B::volumeDown);
    auto v = L::volume(s, colors);
    EXPECT_EQ(v.selectedHalf, B::volumeDown);
    EXPECT_EQ(v.divider, colors.accent);
    EXPECT_EQ(L::volume(stateOf(modernDesign), colors).divider, QColor::fromRgbF(1, 1, 1, 0.12f));

    s.selectedTarget = RemoteTarget::of(B::tv);
    // Both rules now claim the TV key's ring: the hint would give orange at 2.2, the selection
    // gives accent at 2.6.
    s.onConnectionStep = true;   // selection wins over the orange hint
    auto tv = L::key(B::tv, 42, s, colors);
    EXPECT_EQ(tv.ring, colors.accent);
    EXPECT_EQ(tv.ringWidth, 2.6);

    s = stateOf(modernDesign);
    s.selectedTarget = RemoteTarget::of(B::siri);
    // The same Siri target shows up in different places: on the side key for the modern design, as
    // an ordinary key's ring for the first.
    EXPECT_TRUE(L::sideSiri(s).selected);
    auto first = stateOf(firstDesign);
    first.selectedTarget = RemoteTarget::of(B::siri);
    EXPECT_EQ(L::key(B::siri, 38, first, colors).ringWidth, 2.6);

    // The centre key is invisible until pressed, then filled with the accent colour.
    auto centre = L::key(B::center, 60, stateOf(modernDesign), colors);
    // Face and rim are checked by alpha alone, because the colour under a fully transparent brush
    // can't be seen.
    EXPECT_EQ(centre.face.alpha(), 0);
    EXPECT_EQ(centre.rim.alpha(), 0);
    EXPECT_TRUE(centre.symbol.empty());
    s = stateOf(modernDesign);
    // Pressing is tracked per key: with volume up held, the lower half stays transparent and the
    // back key keeps its palette fill.
    s.down = {B::center, B::volumeUp};
    EXPECT_EQ(L::key(B::center, 60, s, colors).face, colors.accent);
    EXPECT_EQ(L::volume(s, colors).upFace, colors.accent);
    EXPECT_EQ(L::volume(s, colors).downFace.alpha(), 0);
    EXPECT_EQ(L::key(B::back, 42, s, colors).face, L::palette(Style::modern).fill);
}

TEST(RemoteDrawingLayoutTest, GlyphsFollowTheDesignAndKeySize) {
    // The first design writes its back key as a small text label, the modern one draws a chevron
    // symbol at nearly twice the point size.
    auto first = L::key(B::back, 38, stateOf(firstDesign), colors);
    EXPECT_TRUE(first.menuLabel);
    EXPECT_EQ(first.glyphPointSize, 8.5);
    auto modern = L::key(B::back, 42, stateOf(modernDesign), colors);
    EXPECT_EQ(modern.symbol, "chevron.backward");
    EXPECT_EQ(modern.glyphPointSize, 16);
    EXPECT_EQ(L::key(B::tv, 38, stateOf(firstDesign), colors).glyphPointSize, 14);
    EXPECT_EQ(L::key(B::mute, 42, stateOf(modernDesign), colors).symbol, "speaker.slash");
    EXPECT_EQ(L::key(B::tv, 38, stateOf(firstDesign), colors).glyph, L::palette(Style::first).glyph);
}

TEST(RemoteDrawingLayoutTest, TouchPictureByDesignAndMonitoring) {
    struct Case {
        RemoteAppearance appearance;
        bool monitoring;
        bool gauge;
        bool touching;
        L::TouchPicture picture;
    };
    // Monitoring turns the first design's dot into a trace. On the modern design it takes the
    // gauge flag as well to replace the dot, and without a touch, monitoring or gauge nothing is
    // drawn.
    const Case cases[] = {
        {firstDesign, false, false, false, L::TouchPicture::none},
        {firstDesign, false, false, true, L::TouchPicture::dot},
        {firstDesign, true, false, true, L::TouchPicture::trace},
        {modernDesign, true, true, true, L::TouchPicture::gauge},   // no finger dot over the gauge
        {modernDesign, true, false, true, L::TouchPicture::dot},
        {modernDesign, false, false, false, L::TouchPicture::none},
    };
    for (const auto &c : cases) {
        auto s = stateOf(c.appearance);
        s.isTouchMonitoring = c.monitoring;
        s.showsTouchGauge = c.gauge;
        if (c.touching) s.touchPosition = platform::Point{0.5, 0.5};
        EXPECT_EQ(L::touchPicture(s), c.picture);
    }
}

// --- The widget ---------------------------------------------------------------------------------

// Clicks at a point of the drawing, on whatever child lies there (as a real click would).
void clickAt(RemoteDrawing &drawing, QPointF canvasPoint) {
    // The point is given in canvas units and must be scaled for the current design. For example
    // {63, 100} on the modern design becomes (69.3, 110) and rounds to the pixel (69, 110).
    const QPoint at = L::toWidget(drawing.state().appearance.style(), canvasPoint).toPoint();
    // The test library delivers a click straight to the widget it is given, so the child under the
    // point has to be found first. Where there is none the drawing itself is clicked.
    QWidget *target = drawing.childAt(at);
    if (!target) target = &drawing;
    // The target expects its own coordinates, hence the mapping back from the drawing's.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&drawing, at));
}

TEST(RemoteDrawingTest, ClicksSelectElementsOnlyWhileTheMappingCanBeEdited) {
    RemoteDrawing drawing;
    auto s = stateOf(modernDesign);
    s.canEditMapping = true;
    drawing.setState(s);
    QSignalSpy spy(&drawing, &RemoteDrawing::clicked);
    struct Case {
        QPointF point;
        RemoteTarget target;
    };
    // The touchpad point lies 42 points above the centre of the pad. The centre key, 60 across,
    // reaches only 30, so the click must fall through to the surface around it.
    const Case cases[] = {
        {{39, 196}, RemoteTarget::of(B::back)},
        {{63, 100}, RemoteTarget::of(B::center)},
        {{63, 58}, RemoteTarget::touchSurface()},        // the touchpad around the centre key
        {{124, 104}, RemoteTarget::of(B::siri)},         // the side key
        {{87, 300}, RemoteTarget::of(B::volumeDown)},
        {{87, 250}, RemoteTarget::of(B::volumeUp)},
    };
    for (const auto &c : cases) {
        spy.clear();
        clickAt(drawing, c.point);
        // Stops the test when the count is wrong, because the next line reads the first recorded
        // signal.
        ASSERT_EQ(spy.size(), 1) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(spy[0][0].value<RemoteTarget>(), c.target);
    }
    spy.clear();
    clickAt(drawing, {100, 24});   // the power key is no button
    clickAt(drawing, {8, 8});      // the body's corner
    EXPECT_EQ(spy.size(), 0);

    s.canEditMapping = false;   // before setup is complete, or on the diagnostics page
    drawing.setState(s);
    // The same points that worked above are clicked again, so the silence comes from the state and
    // not from a missed target.
    for (const auto &c : cases) clickAt(drawing, c.point);
    EXPECT_EQ(spy.size(), 0);
}

TEST(RemoteDrawingTest, FirstDesignKeysAreWhereTheyAreDrawn) {
    RemoteDrawing drawing;
    auto s = stateOf(firstDesign);
    s.canEditMapping = true;
    drawing.setState(s);
    QSignalSpy spy(&drawing, &RemoteDrawing::clicked);
    // Canvas points are shifted before scaling on this design: {31, 190} is clicked at (45.1,
    // 209), rounded to pixels.
    clickAt(drawing, {31, 190});
    clickAt(drawing, {83, 239});   // lower half of the scaled volume capsule
    clickAt(drawing, {10, 100});   // touch surface beside the centre key
    // The three clicks are checked together, so the signals must also arrive in click order.
    ASSERT_EQ(spy.size(), 3);
    EXPECT_EQ(spy[0][0].value<RemoteTarget>(), RemoteTarget::of(B::siri));
    EXPECT_EQ(spy[1][0].value<RemoteTarget>(), RemoteTarget::of(B::volumeDown));
    EXPECT_EQ(spy[2][0].value<RemoteTarget>(), RemoteTarget::touchSurface());
    // A key that the design lacks has no hotspot at all, so callers must expect a null pointer.
    EXPECT_EQ(drawing.hotspot(RemoteTarget::of(B::mute)), nullptr);
    // The second argument asks for the side key, for which the target is left empty.
    EXPECT_EQ(drawing.hotspot({}, true), nullptr);   // no side key
}

TEST(RemoteDrawingTest, ElementsCarryNamesTooltipsAndTheSelectedState) {
    // Names and tooltips are translated, so the language is fixed here and given back on the last
    // line of the test.
    AppLocalization::setLanguage(AppLanguage::english);
    RemoteDrawing drawing;
    auto s = stateOf(modernDesign);
    s.selectedTarget = RemoteTarget::of(B::playPause);
    drawing.setState(s);
    EXPECT_EQ(drawing.accessibleName(), "Remote keys");

    // Reads the name that a screen reader would get, which need not be the widget's own
    // accessibleName property.
    auto name = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    QWidget *centre = drawing.hotspot(RemoteTarget::of(B::center));
    // Name and tooltip are separate texts for the centre key, while the back key uses its title
    // for both.
    EXPECT_EQ(name(centre), "Center press, always the left mouse button");
    EXPECT_EQ(centre->toolTip(),
              "Center press is always the left mouse button; click to open the mouse and touch settings");
    EXPECT_EQ(name(drawing.hotspot(RemoteTarget::of(B::back))), "Back");
    EXPECT_EQ(drawing.hotspot(RemoteTarget::of(B::back))->toolTip(), "Back");
    EXPECT_EQ(name(drawing.hotspot(RemoteTarget::touchSurface())), "Mouse and touch settings");
    EXPECT_EQ(name(drawing.hotspot({}, true)), "Side Siri voice settings");
    QWidget *volumeDown = drawing.hotspot(RemoteTarget::of(B::volumeDown));
    EXPECT_EQ(name(volumeDown), "Volume −");
    EXPECT_EQ(name(volumeDown->parentWidget()), "Volume");   // one element holding both keys

    auto *playPause = QAccessible::queryAccessibleInterface(drawing.hotspot(RemoteTarget::of(B::playPause)));
    // Selection is exposed to assistive tools as well as drawn, and a neighbouring key must not
    // report it.
    EXPECT_TRUE(playPause->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(drawing.hotspot(RemoteTarget::of(B::tv)))->state().selected);

    // The first design names its back key MENU.
    drawing.setState(stateOf(firstDesign));
    // The hotspot is asked for again after the change of design instead of reusing an earlier
    // pointer.
    EXPECT_EQ(name(drawing.hotspot(RemoteTarget::of(B::back))), "MENU");
    AppLocalization::setLanguage(AppLanguage::system);
}

// --- Screenshots --------------------------------------------------------------------------------

TouchMonitorSnapshot touchAt(double x, double y, std::optional<TouchScrollAxis> axis, int ticks, double flow = 0) {
    // Builds one snapshot with a single contact that is also the centroid. An axis makes it a
    // scroll along that axis; without one it is a pointer movement.
    TouchMonitorSnapshot s = TouchMonitorSnapshot::empty();
    s.centroid = platform::Point{x, y};
    s.contacts = {{1, x, y}};
    if (axis) {
        s.channel = TouchChannel::scroll;
        s.scrollAxis = axis;
    } else {
        s.channel = TouchChannel::pointer;
    }
    s.litTicks = ticks;
    s.flowOffset = flow;
    // Speed follows from the lit ticks, so the two agree: 14 ticks give 1.75 and 22 give 2.75.
    s.displaySpeed = ticks / 8.0;
    return s;
}

TouchHistory swipe(double fromX, double fromY, double toX, double toY, int steps, std::optional<TouchScrollAxis> axis) {
    // Interpolates in a straight line with both ends included, so 20 steps yield 21 snapshots. The
    // number of steps must be positive, since it is the divisor.
    TouchHistory history;
    for (int i = 0; i <= steps; ++i) {
        // The conversion comes before the division; with integers the result would be 0 until the
        // last step.
        const double t = double(i) / steps;
        history.push_back(touchAt(fromX + (toX - fromX) * t, fromY + (toY - fromY) * t, axis, 0));
    }
    return history;
}

// The drawing on the sidebar's surface, as it is shown.
void shoot(const RemoteDrawingState &state, const std::string &name, const TouchMonitorSnapshot *touch = nullptr,
           const TouchHistory *history = nullptr) {
    QWidget frame;
    // The palette is fixed to the light appearance, so the picture doesn't change with the
    // desktop's theme.
    frame.setPalette(kestrovane::testing::appearancePalette(false));
    frame.setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(&frame);
    layout->setContentsMargins(12, 12, 12, 12);
    // Adding the drawing to the layout makes it a child of the frame, which deletes it at the end
    // of the function.
    auto *drawing = new RemoteDrawing;
    drawing->setState(state);
    // Touch and history go together: a caller that passes a snapshot must pass its history too,
    // because it is dereferenced here without a check.
    if (touch) drawing->setTouch(*touch, *history);
    layout->addWidget(drawing);
    kestrovane::testing::saveScreenshot(&frame, name);
}

TEST(RemoteDrawingTest, Screenshots) {
    for (auto [appearance, design] : {std::pair{firstDesign, "first"}, std::pair{modernDesign, "modern"}}) {
        const std::string prefix = std::string("remote-drawing-") + design + "-";
        auto s = stateOf(appearance);
        // Each further picture starts from a copy of this plain state and changes only what it is
        // named after, so no highlight leaks into the next one.
        shoot(s, prefix + "idle");

        auto lit = s;
        lit.down = {B::playPause};
        shoot(lit, prefix + "key-lit");

        auto centre = s;
        // Two keys held at once, one of them the normally invisible centre key.
        centre.down = {B::center, B::volumeUp};
        shoot(centre, prefix + "centre-and-volume-held");

        auto selected = s;
        selected.canEditMapping = true;
        selected.selectedTarget = RemoteTarget::of(B::volumeDown);
        shoot(selected, prefix + "selected-volume-down");
        // Reuses the editable state for two more selections; Siri ends up on the face or on the
        // side depending on the design.
        selected.selectedTarget = RemoteTarget::of(B::siri);
        shoot(selected, prefix + "selected-siri");
        selected.selectedTarget = RemoteTarget::touchSurface();
        shoot(selected, prefix + "selected-touch-surface");

        auto connection = s;
        connection.onConnectionStep = true;
        shoot(connection, prefix + "connection-hints");

        auto verification = s;
        verification.verificationHint = B::back;
        shoot(verification, prefix + "verification-hint");

        auto dot = s;
        dot.touchPosition = platform::Point{0.3, 0.7};
        shoot(dot, prefix + "touch-dot");
    }

    // The gauge needs monitoring and the gauge flag together, so its pictures are taken outside
    // the loop, for the modern design alone.
    auto gauge = stateOf(modernDesign);
    gauge.canEditMapping = true;
    gauge.selectedTarget = RemoteTarget::touchSurface();
    gauge.isTouchMonitoring = true;
    gauge.showsTouchGauge = true;
    auto vertical = touchAt(0.55, 0.35, TouchScrollAxis::vertical, 14, 7);
    // The swipe ends exactly where the snapshot above has its finger, so the trail meets the
    // contact.
    auto verticalHistory = swipe(0.55, 0.8, 0.55, 0.35, 20, TouchScrollAxis::vertical);
    shoot(gauge, "remote-drawing-modern-gauge-vertical", &vertical, &verticalHistory);
    auto horizontal = touchAt(0.7, 0.5, TouchScrollAxis::horizontal, 22, 3);
    auto horizontalHistory = swipe(0.2, 0.5, 0.7, 0.5, 20, TouchScrollAxis::horizontal);
    shoot(gauge, "remote-drawing-modern-gauge-horizontal", &horizontal, &horizontalHistory);

    auto trace = stateOf(firstDesign);
    trace.isTouchMonitoring = true;
    // The first design draws the same vertical movement as a trace, with the gauge flag left off.
    shoot(trace, "remote-drawing-first-trace-vertical", &vertical, &verticalHistory);
}

// --- Repainting ---------------------------------------------------------------------------------

// Collects the regions the drawing repaints.
class PaintRecorder : public QObject {
public:
    // Watches from outside, so the drawing needs no test code. The filter is removed by itself
    // when the recorder is destroyed.
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            // Regions are united, so an area painted twice counts once; the number of paint events
            // is kept separately.
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        // Returning false lets the event through. Otherwise the drawing would never paint and the
        // comparisons of pictures would be meaningless.
        return false;
    }
};

// The drawing in a shown window, on the sidebar's surface.
struct ShownDrawing {
    QWidget frame;
    // The frame owns the drawing and must be declared before it, because members are built in
    // order and this one takes the frame's address.
    RemoteDrawing *drawing = new RemoteDrawing(&frame);

    explicit ShownDrawing(const RemoteDrawingState &state) {
        frame.setPalette(kestrovane::testing::appearancePalette(false));
        frame.setAutoFillBackground(true);
        // Leaves a margin of 12 on all sides, matching the move below.
        frame.resize(drawing->sizeHint() + QSize(24, 24));
        drawing->move(12, 12);
        // The state is set before the window appears, so the first painting already shows it.
        drawing->setState(state);
        frame.show();
        settle();
    }
    static void settle() {
        // Handling one event can post another, such as a repaint after an update, so a single pass
        // may not be enough. This has to run before looking at the recorder or the screen.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // What the window shows now, repainted only where it was told to.
    QImage onScreen() const {
        // Reads the window's own buffer, where areas that weren't repainted still hold their old
        // pixels. Which kind of paint device backs it depends on the platform, so the type is
        // checked before the cast.
        QPaintDevice *device = frame.backingStore()->paintDevice();
        if (device->devType() == QInternal::Pixmap) return static_cast<QPixmap *>(device)->toImage();
        if (device->devType() == QInternal::Image) return *static_cast<QImage *>(device);
        ADD_FAILURE() << "no picture of the window";
        return {};
    }
    // The same state painted afresh.
    QImage afresh() { return frame.grab().toImage(); }
    QRect widgetRect(Style style, const QRectF &canvasRect) const {
        // Rounds outward to whole pixels and adds one more on each side. The dot test demands an
        // exact match with the repainted region, so this margin has to agree with the one the
        // drawing uses.
        return L::toWidget(style, canvasRect).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
};

const L::KeyPlace &placeOf(Style style, B button) {
    for (const auto &place : L::of(style).keys) {
        if (place.button == button) return place;
    }
    // Reached for keys outside the layout's list, such as the volume keys or mute on the first
    // design; the exception fails the test.
    throw std::logic_error("no such key");
}

// The largest difference of a colour channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b) {
    // One more than a channel can differ, so pictures of unequal size exceed any tolerance.
    if (a.size() != b.size()) return 256;
    // The scan lines are read as QRgb values below, which is only valid for a 32-bit format.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            largest = std::max({largest, std::abs(qRed(p[column]) - qRed(q[column])),
                                std::abs(qGreen(p[column]) - qGreen(q[column])),
                                std::abs(qBlue(p[column]) - qBlue(q[column])),
                                std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
        }
    }
    return largest;
}

int area(const QRegion &region) {
    int total = 0;
    // The rectangles of a region never overlap, so their areas can simply be added.
    for (const QRect &r : region) total += r.width() * r.height();
    return total;
}

TEST(RemoteDrawingTest, AFlashedKeyAndAMovedTouchRepaintOnlyTheirOwnPlaces) {
    for (auto [appearance, design] : {std::pair{firstDesign, "first"}, std::pair{modernDesign, "modern"}}) {
        SCOPED_TRACE(design);
        const Style style = appearance.style();
        ShownDrawing shown(stateOf(appearance));
        PaintRecorder recorder(shown.drawing);
        const QRect whole = shown.drawing->rect();

        // The key lights and goes out: its own square each time, nothing else.
        const L::KeyPlace &key = placeOf(style, B::playPause);
        // Allows 3 canvas points beyond the key's edge on each side, which leaves room for its
        // rim.
        const QRect keyRect = shown.widgetRect(style, L::centred(key.centre, key.diameter + 6, key.diameter + 6));
        auto lit = stateOf(appearance);
        lit.down = {B::playPause};
        // Lighting and releasing are both measured, since a release that repaints too little would
        // leave accent colour behind.
        for (const auto &state : {lit, stateOf(appearance)}) {
            recorder.painted = {};
            shown.drawing->setState(state);
            ShownDrawing::settle();
            EXPECT_FALSE(recorder.painted.isEmpty());
            // Even the bounding box of what was painted must lie inside the key's square, so no
            // stray patch elsewhere can pass.
            EXPECT_TRUE(QRegion(keyRect).contains(recorder.painted.boundingRect())) << "repainted "
                << recorder.painted.boundingRect().x() << "," << recorder.painted.boundingRect().y() << " "
                << recorder.painted.boundingRect().width() << "x" << recorder.painted.boundingRect().height();
            // The counterpart to the check above: had too little been repainted, old pixels would
            // remain and differ from the fresh picture.
            EXPECT_EQ(shown.onScreen(), shown.afresh());
        }

        // The finger's dot (ringed in white) moves: where it was and where it is.
        auto dot = stateOf(appearance);
        dot.touchPosition = platform::Point{0.3, 0.7};
        shown.drawing->setState(dot);
        // The first dot has to be on screen before the recording is cleared, or its appearance
        // would be counted as part of the move.
        ShownDrawing::settle();
        recorder.painted = {};
        dot.touchPosition = platform::Point{0.35, 0.6};
        shown.drawing->setState(dot);
        ShownDrawing::settle();
        const QRegion dots = QRegion(shown.widgetRect(style, L::touchDotExtent(style, {0.3, 0.7}))) +
                             shown.widgetRect(style, L::touchDotExtent(style, {0.35, 0.6}));
        EXPECT_FALSE(recorder.painted.isEmpty());
        // Nothing left over in either direction means the two regions are equal: both dots are
        // fully repainted and nothing else is.
        EXPECT_TRUE(dots.subtracted(recorder.painted).isEmpty() && recorder.painted.subtracted(dots).isEmpty());
        EXPECT_LT(area(recorder.painted), area(QRegion(whole)) / 20);
        EXPECT_EQ(shown.onScreen(), shown.afresh());
    }

    // The gauge: a moving finger repaints its trail and its ringed contact, not the whole pad.
    auto gauge = stateOf(modernDesign);
    gauge.isTouchMonitoring = true;
    gauge.showsTouchGauge = true;
    ShownDrawing shown(gauge);
    PaintRecorder recorder(shown.drawing);
    // Eleven pointer snapshots lie 0.005 apart, so a trail exists before the measured frames
    // begin.
    TouchHistory history = swipe(0.4, 0.5, 0.45, 0.5, 10, std::nullopt);
    shown.drawing->setTouch(touchAt(0.45, 0.5, std::nullopt, 0), history);
    ShownDrawing::settle();
    const QRect pad = shown.widgetRect(Style::modern, L::touchExtent(Style::modern));
    // The finger moves on to 0.46, 0.47 and 0.48, with the history growing by one snapshot each
    // time.
    for (int frame = 1; frame <= 3; ++frame) {
        recorder.painted = {};
        const double x = 0.45 + 0.01 * frame;
        history.push_back(touchAt(x, 0.5, std::nullopt, 0));
        shown.drawing->setTouch(touchAt(x, 0.5, std::nullopt, 0), history);
        ShownDrawing::settle();
        EXPECT_FALSE(recorder.painted.isEmpty());
        EXPECT_TRUE(QRegion(pad).contains(recorder.painted.boundingRect()));
        // Being inside the pad is not enough, as repainting all of it would pass too; less than a
        // quarter shows that the update is local.
        EXPECT_LT(area(recorder.painted), area(QRegion(pad)) / 4);
        // The trail's translucent dots overlap: a smaller clip may round a blend a few levels apart.
        EXPECT_LE(largestDifference(shown.onScreen(), shown.afresh()), 6) << "frame " << frame;
    }
    // Nothing changed: nothing repainted.
    recorder.paints = 0;
    // The third frame's touch and history are sent once more, and the drawing must notice that
    // they bring nothing new.
    shown.drawing->setTouch(touchAt(0.48, 0.5, std::nullopt, 0), history);
    ShownDrawing::settle();
    EXPECT_EQ(recorder.paints, 0);
}

TEST(RemoteDrawingTest, TheRemoteAtRestIsDrawnOncePerSizeThemeAndLanguage) {
    ShownDrawing shown(stateOf(modernDesign));
    RemoteDrawing &drawing = *shown.drawing;
    // Showing the window rendered the picture once. The counter is never reset, so the later
    // expectations rise by one for each change that invalidates it.
    EXPECT_EQ(drawing.restingPictureRenders(), 1);

    // Presses, releases and touches paint over the same picture.
    auto lit = stateOf(modernDesign);
    // Covers the places a press can show: face keys, a volume half, the side key and the centre
    // key.
    for (B key : {B::back, B::mute, B::volumeUp, B::siri, B::center}) {
        lit.down = {key};
        drawing.setState(lit);
        ShownDrawing::settle();
        drawing.setState(stateOf(modernDesign));
        ShownDrawing::settle();
    }
    auto dot = stateOf(modernDesign);
    dot.touchPosition = platform::Point{0.5, 0.5};
    drawing.setState(dot);
    ShownDrawing::settle();
    // Asks for a full repaint without any change, which must still draw from the stored picture.
    drawing.update();
    ShownDrawing::settle();
    EXPECT_EQ(drawing.restingPictureRenders(), 1);

    const QImage light = shown.afresh();
    // Switches to the dark appearance, whose colours are baked into the picture.
    shown.frame.setPalette(kestrovane::testing::appearancePalette(true));
    ShownDrawing::settle();
    EXPECT_EQ(drawing.restingPictureRenders(), 2);

    // The locale is set on the frame and has to reach the drawing inside it.
    ViewTranslation::setLocale(&shown.frame, QStringLiteral("zh-Hans"));
    ShownDrawing::settle();
    EXPECT_EQ(drawing.restingPictureRenders(), 3);

    // Ten more pixels of width are enough, even though the remote itself has not changed.
    drawing.setFixedSize(drawing.size() + QSize(10, 0));
    ShownDrawing::settle();
    EXPECT_EQ(drawing.restingPictureRenders(), 4);

    // A new selection is part of the picture at rest.
    auto selected = dot;
    selected.canEditMapping = true;
    selected.selectedTarget = RemoteTarget::of(B::tv);
    drawing.setState(selected);
    ShownDrawing::settle();
    EXPECT_EQ(drawing.restingPictureRenders(), 5);
    // Confirms that the stored picture was really replaced: an outdated one would still lack the
    // TV key's ring or keep other old pixels.
    EXPECT_EQ(shown.onScreen(), shown.afresh());
    kestrovane::testing::saveScreenshot(&shown.frame, "remote-drawing-modern-dark-selected-tv");
}

} // namespace
