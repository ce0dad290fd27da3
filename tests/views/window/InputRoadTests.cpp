#include <gtest/gtest.h>

#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QWidget>

#include "app/views/presentation/AppPreferences.h"
#include "app/views/style/CoalescedRefresh.h"
#include "app/views/style/RefreshPacer.h"
#include "app/views/window/RemoteSidebar.h"
#include "app/views/window/RootView.h"
#include "core/ConfigurationStore.h"
#include "support/FakeLoginItem.h"
#include "support/WidgetTesting.h"
// After Qt, so that Qt's `emit` macro does not empty the fake touch input's member of that name.
#include "support/ModelHarness.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;

namespace {

constexpr uint32_t kConsumer = 0x0C;
constexpr uint32_t kMute = 0xE2;
constexpr uint32_t kPlayPause = 0xCD;

// Counts what the widgets of the application are sent, by kind: layout, paint, and everything.
class WidgetWork final : public QObject {
public:
    WidgetWork() { QCoreApplication::instance()->installEventFilter(this); }
    ~WidgetWork() override { QCoreApplication::instance()->removeEventFilter(this); }

    struct Counts {
        uint64_t layouts = 0, paints = 0, all = 0, refreshes = 0;
        uint64_t pagePaints = 0;   // paints inside `page`
    };
    QPointer<QWidget> page;

    Counts now() const {
        Counts counts = counts_;
        counts.refreshes = RefreshPacer::shared().refreshCount();
        return counts;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched->isWidgetType()) {
            ++counts_.all;
            if (event->type() == QEvent::LayoutRequest) ++counts_.layouts;
            if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) {
                ++counts_.paints;
                if (page && (watched == page || page->isAncestorOf(static_cast<QWidget *>(watched)))) {
                    ++counts_.pagePaints;
                }
            }
        }
        return false;
    }

private:
    Counts counts_;
};

// The running program's road with its real window shown: a seized remote whose Mute and
// Play/Pause clicks are mapped to keys, the model on the fake platform and the root view,
// refreshed by the pacer on the fake scheduler's frames.
class InputRoadTest : public ::testing::Test {
protected:
    InputRoadTest() {
        AppConfiguration configuration;
        configuration.completedSetup = true;
        configuration.setupVolumeVerification = VolumeVerification::confirmed;
        configuration.setAction(MappingAction::shortcut({0x01, ShortcutModifiers::command, "⌘S"}), RemoteButton::mute,
                                ButtonGesture::click);
        configuration.setAction(MappingAction::shortcut({0x31, {}, "Space"}), RemoteButton::playPause,
                                ButtonGesture::click);
        (void)ConfigurationStore(harness.configurationURL()).save(configuration);
        remote = harness.connectRemote();
        AppModel &model = harness.make();
        model.start();

        RefreshPacer::shared().setTimeSource(&harness.scheduler, &harness.clock);
        RefreshPacer::shared().setPaced(true);
        preferences = std::make_unique<AppPreferences>(defaults, loginItem, [] { return std::vector<std::string>{"en"}; });
        window = std::make_unique<QWidget>();
        window->setPalette(kt::appearancePalette(false));
        window->resize(960, 636);
        root = new RootView(model, presentation, *preferences, harness.scheduler, window.get());
        root->resize(960, 636);
        presentation.setReduceMotion(true);
        window->show();
        frames(3);
    }
    ~InputRoadTest() override {
        window.reset();
        RefreshPacer::shared().flush();
        RefreshPacer::shared().setPaced(false);
        RefreshPacer::shared().setTimeSource(nullptr, nullptr);
    }

    // Lets `count` display frames pass, turning the event loop in each.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            QCoreApplication::processEvents();
            harness.scheduler.advance(RefreshPacer::frameInterval);
            QCoreApplication::processEvents();
        }
    }
    void click(uint32_t usage) {
        remote->sendUsage(kConsumer, usage, 1);
        remote->sendUsage(kConsumer, usage, 0);
    }
    RemoteSidebar &sidebar() { return *static_cast<RemoteSidebar *>(root->sidebar()); }

    kt::ModelHarness harness;
    std::shared_ptr<kt::FakeHidDevice> remote;
    AppPresentation presentation{harness.folder / "config"};
    kt::FakeDefaults defaults;
    kt::FakeLoginItem loginItem;
    std::unique_ptr<AppPreferences> preferences;
    std::unique_ptr<QWidget> window;
    RootView *root = nullptr;
};

TEST_F(InputRoadTest, EveryPressIsWrittenBeforeTheWindowDoesAnyWorkAndTheWindowRefreshesOncePerFrame) {
    ASSERT_TRUE(harness.model->runtimePolicy(true).isActive());
    ASSERT_EQ(root->currentPage(), RootPage::mapping);
    kt::saveScreenshot(window.get(), "input-road-before");
    WidgetWork work;
    frames(2);   // the screenshot's own layout settles
    const WidgetWork::Counts idle = work.now();
    harness.poster.clearRecord();
    std::vector<WidgetWork::Counts> atOutput;
    harness.poster.onPost = [&] { atOutput.push_back(work.now()); };
    const uint64_t rounds = RefreshPacer::shared().roundCount();

    // Five clicks within one frame, the event loop turning between them as it does between reads.
    for (int i = 0; i < 5; ++i) {
        click(i % 2 == 0 ? kMute : kPlayPause);
        QCoreApplication::processEvents();
    }
    harness.poster.onPost = nullptr;
    ASSERT_EQ(atOutput.size(), 5u);   // one write of the shortcut's keys for each click
    for (const WidgetWork::Counts &counts : atOutput) {
        EXPECT_EQ(counts.refreshes, idle.refreshes);
        EXPECT_EQ(counts.layouts, idle.layouts);
        EXPECT_EQ(counts.paints, idle.paints);
    }
    EXPECT_EQ(RefreshPacer::shared().roundCount(), rounds);
    EXPECT_EQ(work.now().layouts, idle.layouts);
    EXPECT_EQ(work.now().paints, idle.paints);

    // The frame's one round shows the last press.
    frames(1);
    EXPECT_EQ(RefreshPacer::shared().roundCount(), rounds + 1);
    EXPECT_GT(work.now().refreshes, idle.refreshes);
    EXPECT_EQ(sidebar().feedbackKey(), RemoteButton::mute);
    kt::saveScreenshot(window.get(), "input-road-after-burst");

    // The same key again changes no text: its round lays nothing out again, and the mapping
    // page, whose contents stay as they were, is not repainted.
    frames(2);
    work.page = root->pageWidget();
    const WidgetWork::Counts settled = work.now();
    click(kMute);
    frames(1);
    EXPECT_GT(work.now().refreshes, settled.refreshes);
    EXPECT_EQ(work.now().layouts, settled.layouts);
    EXPECT_EQ(work.now().pagePaints, settled.pagePaints);

    // A steady 100 presses a second: never more rounds than frames.
    const uint64_t before = RefreshPacer::shared().roundCount();
    for (int i = 0; i < 30; ++i) {
        click(kMute);
        harness.scheduler.advance(0.01);
        QCoreApplication::processEvents();
    }
    const double elapsed = 30 * 0.01;
    EXPECT_LE(RefreshPacer::shared().roundCount() - before, static_cast<uint64_t>(elapsed / RefreshPacer::frameInterval) + 1);
}

// A click's flash lights its key and names it under the drawing, then goes out: new caption
// texts and a lit key repaint the caption and the key alone. Nothing is laid out again, and the
// mapping page, whose contents stay as they were, is not repainted.
TEST_F(InputRoadTest, AFlashRepaintsTheCaptionAndTheKeyWithoutLayingOutTheWindow) {
    frames(2);
    WidgetWork work;
    work.page = root->pageWidget();
    RemoteDrawing &drawing = *sidebar().drawing();
    QRegion drawn;
    struct DrawingPaints : QObject {
        QRegion *region;
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Paint) *region += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } recorder;
    recorder.region = &drawn;
    drawing.installEventFilter(&recorder);
    const std::string idleCaption = sidebar().state().caption.toStdString();
    const WidgetWork::Counts settled = work.now();

    click(kPlayPause);
    frames(1);
    EXPECT_EQ(sidebar().feedbackKey(), RemoteButton::playPause);
    EXPECT_NE(sidebar().state().caption.toStdString(), idleCaption);
    harness.scheduler.advance(RemoteSidebar::flashDuration + 0.05);
    frames(1);
    EXPECT_FALSE(sidebar().feedbackKey().has_value());
    EXPECT_EQ(sidebar().state().caption.toStdString(), idleCaption);

    EXPECT_EQ(work.now().layouts, settled.layouts);
    EXPECT_EQ(work.now().pagePaints, settled.pagePaints);
    EXPECT_FALSE(drawn.isEmpty());
    // The key's square, and the strip of the drawing's shadow over the caption.
    int drawnArea = 0;
    for (const QRect &r : drawn) drawnArea += r.width() * r.height();
    EXPECT_LT(drawnArea, drawing.width() * drawing.height() / 8);
    drawing.removeEventFilter(&recorder);

    click(kPlayPause);
    frames(1);
    kt::saveScreenshot(window.get(), "input-road-flash-on");
}

TEST_F(InputRoadTest, HiddenWindowDoesNoWorkAndCatchesUpWhenShown) {
    const std::string idleCaption = sidebar().state().caption.toStdString();
    window->hide();
    frames(2);
    WidgetWork work;
    const WidgetWork::Counts hidden = work.now();
    const int posts = harness.poster.postCalls;

    for (int i = 0; i < 20; ++i) {
        click(i % 2 == 0 ? kMute : kPlayPause);
        frames(1);
    }
    EXPECT_EQ(harness.poster.postCalls, posts + 20);
    // The first press after hiding may let a round find the views hidden; after it, nothing.
    EXPECT_EQ(work.now().refreshes, hidden.refreshes);
    EXPECT_EQ(work.now().paints, hidden.paints);
    EXPECT_FALSE(RefreshPacer::shared().isRoundDue());
    EXPECT_EQ(sidebar().state().caption.toStdString(), idleCaption);   // stale while nobody can see it

    // Shown again: brought up to date before its first paint, without waiting for a frame.
    window->show();
    EXPECT_GT(work.now().refreshes, hidden.refreshes);
    EXPECT_EQ(sidebar().feedbackKey(), RemoteButton::playPause);
    EXPECT_NE(sidebar().state().caption.toStdString(), idleCaption);
    kt::saveScreenshot(window.get(), "input-road-shown-again");
}

// Touch frames at 90 a second: each one moves the pointer; shown, the drawing follows once per
// display frame; hidden, not at all.
TEST_F(InputRoadTest, TouchFramesMoveThePointerEveryFrameAndRedrawAtMostOncePerDisplayFrame) {
    AppModel &model = *harness.model;
    model.setTouchMonitoring(true);
    ASSERT_FALSE(harness.touch->starts.empty());
    RemoteTouchFrame frame;
    frame.deviceID = 1;
    frame.generation = SiriRemoteIdentity::Generation::second;
    frame.identity = RemoteTouchDeviceIdentity{1, 0x4C, 0x314, SiriRemoteIdentity::Generation::second};
    double timestamp = 100;
    int step = 0;
    const auto touch = [&] {
        frame.timestamp = timestamp += 1.0 / 90;
        frame.contacts = {{1, 0.3 + 0.01 * (++step % 30), 0.5}};
        harness.touch->emit(frame);
        harness.scheduler.runPosted();
        QCoreApplication::processEvents();
        harness.scheduler.advance(1.0 / 90);
    };
    touch();
    frames(2);
    WidgetWork work;
    const size_t moves = harness.poster.mouseEvents().size();
    const uint64_t rounds = RefreshPacer::shared().roundCount();
    for (int i = 0; i < 30; ++i) touch();   // a third of a second
    harness.scheduler.advance(0);
    EXPECT_EQ(harness.poster.mouseEvents().size(), moves + 30);
    EXPECT_LE(RefreshPacer::shared().roundCount() - rounds, static_cast<uint64_t>(30.0 / 90 / RefreshPacer::frameInterval) + 1);
    EXPECT_GT(RefreshPacer::shared().roundCount(), rounds);

    window->hide();
    frames(2);
    const WidgetWork::Counts hidden = work.now();
    const size_t hiddenMoves = harness.poster.mouseEvents().size();
    for (int i = 0; i < 90; ++i) touch();
    harness.scheduler.advance(0);
    EXPECT_EQ(harness.poster.mouseEvents().size(), hiddenMoves + 90);   // no frame dropped
    EXPECT_EQ(work.now().refreshes, hidden.refreshes);
    EXPECT_EQ(work.now().paints, hidden.paints);
}

// The pacer alone: coalescing, frame spacing, hidden views, views gone meanwhile.
TEST(RefreshPacerTest, CoalescesPerFrameWaitsForHiddenViewsAndSkipsViewsGone) {
    kt::FakeClock clock;
    kt::FakeScheduler scheduler(clock);
    RefreshPacer &pacer = RefreshPacer::shared();
    pacer.setTimeSource(&scheduler, &clock);
    pacer.setPaced(true);

    QWidget window;
    window.show();
    auto *child = new QWidget(&window);
    child->show();
    int shownRuns = 0, childRuns = 0, hiddenRuns = 0;
    CoalescedRefresh shown(&window, [&] { ++shownRuns; });
    CoalescedRefresh inner(child, [&] { ++childRuns; });
    QWidget hiddenWindow;
    CoalescedRefresh hidden(&hiddenWindow, [&] { ++hiddenRuns; });

    for (int i = 0; i < 10; ++i) {
        shown.request();
        inner.request();
        hidden.request();
    }
    scheduler.advance(0);
    EXPECT_EQ(shownRuns, 1);
    EXPECT_EQ(childRuns, 1);
    EXPECT_EQ(hiddenRuns, 0);

    // Within the same frame a new request waits for the next one.
    shown.request();
    scheduler.advance(RefreshPacer::frameInterval / 2);
    EXPECT_EQ(shownRuns, 1);
    scheduler.advance(RefreshPacer::frameInterval / 2);
    EXPECT_EQ(shownRuns, 2);

    // A refresh that asks for another view's refresh gets it in the same round; its own waits.
    CoalescedRefresh *self = nullptr;
    int chainedRuns = 0;
    CoalescedRefresh chained(&window, [&] {
        ++chainedRuns;
        inner.request();
        self->request();
    });
    self = &chained;
    scheduler.advance(1);
    chained.request();
    scheduler.advance(0);
    EXPECT_EQ(chainedRuns, 1);
    EXPECT_EQ(childRuns, 2);
    scheduler.advance(RefreshPacer::frameInterval);
    EXPECT_EQ(chainedRuns, 2);
    EXPECT_EQ(childRuns, 3);
    self = nullptr;
    chained = CoalescedRefresh(&window, [] {});   // its last request dies with it

    // Hidden: no timer keeps running for it; shown: caught up once, at once.
    scheduler.advance(1);
    hidden.request();
    EXPECT_FALSE(pacer.isRoundDue());
    hiddenWindow.show();
    EXPECT_EQ(hiddenRuns, 1);
    // A hidden child of a shown window waits for itself to be shown.
    child->hide();
    inner.request();
    scheduler.advance(1);
    EXPECT_EQ(childRuns, 3);
    child->show();
    EXPECT_EQ(childRuns, 4);

    // A view destroyed with its refresh pending is skipped.
    int goneRuns = 0;
    {
        auto *gone = new QWidget(&window);
        gone->show();
        CoalescedRefresh refresh(gone, [&] { ++goneRuns; });
        refresh.request();
        delete gone;
    }
    scheduler.advance(1);
    EXPECT_EQ(goneRuns, 0);

    pacer.setPaced(false);
    pacer.setTimeSource(nullptr, nullptr);
}

// On a machine too slow for the window, rounds that follow each other keep the views to their
// share of the main thread: a round that cost 10 ms, paints included, lets the next come only
// 100 ms after it. A round after a quiet spell runs at once.
TEST(RefreshPacerTest, BackToBackRoundsKeepTheViewsToTheirShareOfTheMainThread) {
    kt::FakeClock clock;
    kt::FakeScheduler scheduler(clock);
    RefreshPacer &pacer = RefreshPacer::shared();
    pacer.setTimeSource(&scheduler, &clock);
    double cpu = 0;
    pacer.setCostSource([&] { return cpu; });
    pacer.setPaced(true);

    QWidget window;
    window.show();
    int runs = 0;
    CoalescedRefresh refresh(&window, [&] { ++runs; });
    refresh.request();
    scheduler.advance(0);
    ASSERT_EQ(runs, 1);
    cpu += 0.010;   // the round and its paints
    pacer.noteIdle();

    const double interval = 0.010 / RefreshPacer::viewShare;
    refresh.request();
    scheduler.advance(RefreshPacer::frameInterval);
    EXPECT_EQ(runs, 1);
    scheduler.advance(interval - RefreshPacer::frameInterval - 0.002);
    EXPECT_EQ(runs, 1);
    scheduler.advance(0.003);
    EXPECT_EQ(runs, 2);

    // Cheap rounds go back to one per frame.
    pacer.noteIdle();   // nothing spent since that round started
    refresh.request();
    scheduler.advance(RefreshPacer::frameInterval + 0.001);
    EXPECT_EQ(runs, 3);

    // A main thread that never went idle between two rounds counts as spent on them throughout.
    cpu += 0.050;
    refresh.request();
    scheduler.advance(RefreshPacer::frameInterval + 0.001);
    EXPECT_EQ(runs, 4);
    refresh.request();
    scheduler.advance(0.050 / RefreshPacer::viewShare - 0.003);
    EXPECT_EQ(runs, 4);
    scheduler.advance(0.003);
    EXPECT_EQ(runs, 5);

    // After a quiet spell longer than the stretched interval a request is served at once.
    pacer.noteIdle();
    scheduler.advance(10);
    refresh.request();
    scheduler.advance(0);
    EXPECT_EQ(runs, 6);

    pacer.setPaced(false);
    pacer.setTimeSource(nullptr, nullptr);
}

} // namespace
