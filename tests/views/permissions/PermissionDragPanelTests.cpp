/*
 * Checks a small panel that attaches itself to a settings window and offers the program file for
 * dragging. The rules are tested first as plain functions: which window to follow, where the panel
 * goes and what a step decides. The fixture tests then run a live panel on a fake clock and
 * scheduler: every 50 ms it reads the window list and is placed, hidden, left waiting or closed.
 * Tests change that list between time advances, and a step must run before the change shows.
 */
#include <gmock/gmock.h>

#include <QMimeData>
#include <QUrl>

#include "app/views/permissions/PermissionDragPanel.h"
#include "app/views/hud/HUDPanel.h"
#include "app/views/style/ViewTranslation.h"
#include "support/FakeScheduler.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

using Window = PermissionDragPanel::Window;
using Action = PermissionDragPanel::Step::Action;

// Defaults to layer 0, the layer a window must be on to be picked when none is followed yet.
Window window(uint32_t id, double x, double y, double width, double height, int layer = 0) {
    return Window{id, QRectF(x, y, width, height), layer};
}

// The list runs from front to back. Without a followed window, the largest one on layer 0 wins and
// width 399 is too narrow; 600 x 400 and 400 x 600 tie at 240000, so the one in front is taken. A
// followed window is matched by number alone, and its loss is not made up for by another. It
// counts as covered when an overlapping window in front measures at least 160 x 80.
TEST(PermissionDragPanelRulesTest, ChoosesTheWindowToFollow) {
    struct Case {
        const char *name;
        std::vector<Window> windows;
        std::optional<uint32_t> following;
        std::optional<uint32_t> chosen;
        bool obscured;
    };
    const std::vector<Case> cases = {
        {"nothing listed", {}, std::nullopt, std::nullopt, false},
        {"too narrow or off layer 0", {window(1, 0, 0, 399, 900), window(2, 0, 0, 900, 900, 3)}, std::nullopt,
         std::nullopt, false},
        {"largest area wins", {window(1, 0, 0, 500, 400), window(2, 600, 0, 700, 500)}, std::nullopt, 2u, false},
        {"equal areas: the frontmost", {window(1, 0, 0, 600, 400), window(2, 700, 0, 400, 600)}, std::nullopt, 1u,
         false},
        {"followed by number, whatever its size",
         {window(1, 0, 0, 900, 900), window(7, 1000, 0, 120, 60, 2)}, 7u, 7u, false},
        {"followed window gone", {window(1, 0, 0, 900, 900)}, 7u, std::nullopt, false},
        {"a large window in front covers it", {window(2, 100, 100, 160, 80), window(1, 0, 0, 800, 600)},
         std::nullopt, 1u, true},
        {"a small sheet in front does not", {window(2, 100, 100, 159, 300), window(3, 100, 100, 300, 79),
                                             window(1, 0, 0, 800, 600)},
         std::nullopt, 1u, false},
        {"a window in front elsewhere does not", {window(2, 900, 0, 400, 400), window(1, 0, 0, 800, 600)},
         std::nullopt, 1u, false},
        {"windows behind never cover", {window(1, 0, 0, 800, 600), window(2, 100, 100, 500, 500)}, 1u, 1u, false},
    };
    for (const Case &c : cases) {
        const auto choice = PermissionDragPanel::targetWindow(c.windows, c.following);
        // Stops here on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(choice.has_value(), c.chosen.has_value()) << c.name;
        if (!choice) continue;
        EXPECT_EQ(choice->window.id, *c.chosen) << c.name;
        EXPECT_EQ(choice->isObscured, c.obscured) << c.name;
    }
}

// For a width of 800, 32 % would be 256, so the cap of 230 applies and the left edge is 100 + 230
// = 330. The panel ends 10 short of the window's right edge, 800 - 230 - 10 = 560, and its 64 high
// frame sits 12 above the bottom.
TEST(PermissionDragPanelRulesTest, PlacesThePanelRightOfTheSidebarAboveTheBottomEdge) {
    // The sidebar allowance is 32 % of the width, at most 230.
    EXPECT_EQ(PermissionDragPanel::panelFrame(QRectF(100, 50, 800, 600)), QRectF(330, 650 - 12 - 64, 560, 64));
    EXPECT_EQ(PermissionDragPanel::panelFrame(QRectF(0, 0, 600, 500)), QRectF(192, 500 - 12 - 64, 398, 64));
    EXPECT_EQ(PermissionDragPanel::panelFrame(QRectF(0, 0, 403, 500)).left(), 128);   // floor(128.96)
}

// The 5 s limit applies while nothing has been followed, and exactly 5.0 already closes. Once a
// window is followed, losing it closes the panel whatever the elapsed time. Without a screen, a
// window that was found is not followed either.
TEST(PermissionDragPanelRulesTest, EachStepPlacesHidesWaitsOrCloses) {
    const PermissionDragPanel::Choice shown{window(4, 0, 0, 800, 600), false};
    const PermissionDragPanel::Choice covered{window(4, 0, 0, 800, 600), true};
    struct Case {
        const char *name;
        std::optional<PermissionDragPanel::Choice> found;
        bool hasScreen;
        std::optional<uint32_t> followed;
        double elapsed;
        Action action;
        std::optional<uint32_t> followedAfter;
    };
    const std::vector<Case> cases = {
        {"found: placed and followed", shown, true, std::nullopt, 0, Action::place, 4u},
        {"covered: hidden, still followed", covered, true, 4u, 1, Action::hide, 4u},
        {"nothing yet: waits", std::nullopt, true, std::nullopt, 4.99, Action::wait, std::nullopt},
        {"nothing after 5 s: gives up", std::nullopt, true, std::nullopt, 5.0, Action::close, std::nullopt},
        {"followed window lost: closes at once", std::nullopt, true, 4u, 0.2, Action::close, 4u},
        {"no screen counts as nothing found", shown, false, std::nullopt, 1, Action::wait, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto step = PermissionDragPanel::step(c.found, c.hasScreen, c.followed, c.elapsed);
        EXPECT_EQ(step.action, c.action) << c.name;
        EXPECT_EQ(step.followed, c.followedAfter) << c.name;
    }
    EXPECT_EQ(PermissionDragPanel::step(shown, true, std::nullopt, 0).frame,
              PermissionDragPanel::panelFrame(shown.window.bounds));
}

// A settings program whose windows the test lists; counts how often it is asked.
struct FakeSettingsWindows final : SettingsWindowList {
    std::vector<Window> windows;
    int reads = 0;
    std::vector<Window> settingsWindows() override {
        ++reads;
        return windows;
    }
};

// The panel is a local of each test and so is destroyed before these members, which it keeps using
// while it runs.
struct PermissionDragPanelTest : ::testing::Test {
    testing::FakeClock clock;
    testing::FakeScheduler scheduler{clock};
    FakeSettingsWindows windows;
    int closings = 0;

    std::unique_ptr<PermissionDragPanel> show() {
        return PermissionDragPanel::show({scheduler, clock, windows, [] { return true; }},
                                         QStringLiteral("/usr/bin/kestrovane"), QStringLiteral("Drag into the list above"),
                                         QStringLiteral("Then start Kestrovane again"), [this] { ++closings; });
    }
};

TEST_F(PermissionDragPanelTest, GivesUpFiveSecondsAfterTheRequestWhenNoWindowAppears) {
    auto panel = show();
    EXPECT_EQ(windows.reads, 1);   // the first step runs at once
    scheduler.advance(4.9);
    EXPECT_FALSE(panel->isClosed());
    EXPECT_FALSE(panel->panel()->isVisible());
    // The immediate read plus 4.9 / 0.05 = 98 timed ones make 99; the tolerance of 1 allows for
    // rounding in the summed intervals.
    EXPECT_NEAR(windows.reads, 99, 1);   // one read per 50 ms step
    // Brings the total to 5.05 s, just past the limit.
    scheduler.advance(0.15);
    EXPECT_TRUE(panel->isClosed());
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(panel->panel(), nullptr);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(PermissionDragPanelTest, FollowsTheWindowHidesWhileCoveredAndClosesWhenItGoes) {
    auto panel = show();
    scheduler.advance(1.0);
    windows.windows = {window(3, 100, 50, 800, 600)};
    scheduler.advance(0.05);
    ASSERT_TRUE(panel->panel()->isVisible());
    // From the window at (100, 50): left 100 + 230, top 50 + 600 - 12 - 64 = 574.
    EXPECT_EQ(panel->panel()->geometry(), QRect(330, 574, 560, 64));
    EXPECT_EQ(panel->followedWindow(), 3u);

    windows.windows = {window(3, 200, 80, 600, 500)};   // moved and resized
    scheduler.advance(0.05);
    // The narrower window is below the cap: 32 % of 600 is 192, so left is 200 + 192 = 392 and the
    // width 600 - 192 - 10 = 398.
    EXPECT_EQ(panel->panel()->geometry(), QRect(392, 504, 398, 64));

    // Window 9 comes first in the list, so it is in front, and at 300 x 200 over window 3 it is
    // large enough to cover it.
    windows.windows = {window(9, 250, 100, 300, 200), window(3, 200, 80, 600, 500)};
    scheduler.advance(0.05);
    EXPECT_FALSE(panel->panel()->isVisible());
    EXPECT_FALSE(panel->isClosed());
    windows.windows = {window(3, 200, 80, 600, 500)};
    scheduler.advance(0.05);
    EXPECT_TRUE(panel->panel()->isVisible());

    // Long past the give-up time, a followed window keeps it open; losing it closes it at once.
    scheduler.advance(10);
    EXPECT_FALSE(panel->isClosed());
    // Window 5 would qualify if nothing were followed yet; the panel must close rather than jump
    // to it.
    windows.windows = {window(5, 0, 0, 900, 700)};   // another window; the followed one is gone
    scheduler.advance(0.05);
    EXPECT_TRUE(panel->isClosed());
    EXPECT_EQ(closings, 1);
}

// The close callback reports closings the panel decides on itself, not destruction by its owner.
// The QPointer turns null as soon as the widget is deleted, and no events are processed here, so
// deletion has to be immediate.
TEST_F(PermissionDragPanelTest, DestroyingCancelsWithoutReportingAClose) {
    windows.windows = {window(3, 0, 0, 800, 600)};
    auto panel = show();
    EXPECT_TRUE(panel->panel()->isVisible());
    QPointer<HUDPanel> shown = panel->panel();
    panel.reset();
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_EQ(closings, 0);
}

// The callback destroys the panel from inside its own timer step, so that step must not touch the
// object after calling it. The window list is empty, so the first step inside show() merely waits
// and the callback cannot run before the pointer is assigned.
TEST_F(PermissionDragPanelTest, TheOwnerMayDestroyThePanelWhenItCloses) {
    std::unique_ptr<PermissionDragPanel> panel;
    panel = PermissionDragPanel::show({scheduler, clock, windows, [] { return true; }}, QStringLiteral("/opt/k"),
                                      QStringLiteral("i"), QStringLiteral("n"), [&panel] { panel.reset(); });
    scheduler.advance(6);
    EXPECT_EQ(panel, nullptr);
}

TEST_F(PermissionDragPanelTest, DragsTheProgramFileAndTellsTheNextStepOnlyToHelp) {
    for (const char *locale : {"en", "zh-Hans"}) {
        const bool english = std::string_view(locale) == "en";
        // Listed before show(), so the first step places the panel at once and no time has to be
        // advanced.
        windows.windows = {window(3, 0, 0, 800, 600)};
        auto panel = PermissionDragPanel::show({scheduler, clock, windows, [] { return true; }},
                                               QStringLiteral("/usr/bin/kestrovane"),
                                               english ? QStringLiteral("Drag into the list above")
                                                       : QStringLiteral("拖到上方列表"),
                                               english ? QStringLiteral("Then start Kestrovane again")
                                                       : QStringLiteral("然后重新启动 Kestrovane"),
                                               {});
        // The cast is unchecked and relies on the panel's content being the drag source.
        auto *source = static_cast<PermissionDragSource *>(panel->panel()->content());
        // The caller owns the returned data. It carries the path both as a file URL, for targets
        // that accept files, and as plain text.
        std::unique_ptr<QMimeData> data(source->makeMimeData());
        EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile("/usr/bin/kestrovane")});
        EXPECT_EQ(data->text(), "/usr/bin/kestrovane");
        EXPECT_THAT(source->accessibleName().toStdString(), ::testing::StartsWith("Kestrovane\n"));
        EXPECT_THAT(source->toolTip().toStdString(),
                    ::testing::EndsWith(english ? "Then start Kestrovane again" : "然后重新启动 Kestrovane"));
        testing::saveScreenshot(panel->panel(), std::string("permissions-drag-panel-") + locale);
    }
}

} // namespace
} // namespace kestrovane
