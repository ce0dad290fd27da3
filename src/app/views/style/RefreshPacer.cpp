/*
 * Gathers the refresh requests of views into rounds, so a view asked for several times is
 * refreshed once. A request queues a weak reference and arms one timer, which runs the round.
 * While paced, rounds keep a distance that grows with the processor time the last one cost, and
 * hidden views are set aside until a Show event, a flush or the end of pacing brings them back.
 * The flags pending and waitingForShow decide whether an entry still needs work; a place in either
 * list alone does not.
 */
#include "app/views/style/RefreshPacer.h"

#include <algorithm>
#include <ctime>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "platform/qt/QtScheduler.h"

namespace kestrovane {

RefreshPacer &RefreshPacer::shared() {
    static QPointer<RefreshPacer> pacer;
    // The pacer is a child of the application and is deleted with it; the QPointer then reads
    // null, and the next call makes a new one.
    if (!pacer) pacer = new RefreshPacer();
    return *pacer;
}

namespace {

double threadCPUSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

RefreshPacer::RefreshPacer()
    : QObject(QCoreApplication::instance()),
      ownScheduler_(std::make_unique<platform::QtScheduler>()),
      ownClock_(std::make_unique<platform::SystemClock>()),
      cost_(threadCPUSeconds) {}

RefreshPacer::~RefreshPacer() { timer_.cancel(); }

platform::Scheduler &RefreshPacer::scheduler() const { return scheduler_ ? *scheduler_ : *ownScheduler_; }
const platform::Clock &RefreshPacer::clock() const { return clock_ ? *clock_ : *ownClock_; }

void RefreshPacer::setTimeSource(platform::Scheduler *scheduler, const platform::Clock *clock) {
    // The waiting timer belongs to the old scheduler, so it is cancelled before the switch, and
    // arm() schedules whatever is still queued on the new one.
    timer_.cancel();
    armed_ = false;
    scheduler_ = scheduler;
    clock_ = clock;
    // Times from two clocks cannot be compared, so the next round runs as if none had gone before.
    lastRoundAt_ = -1;
    cost_ = scheduler == nullptr && clock == nullptr ? std::function<double()>(threadCPUSeconds) : nullptr;
    measuring_ = false;
    lastRoundCost_ = 0;
    arm();
}

void RefreshPacer::setCostSource(std::function<double()> threadSeconds) {
    cost_ = std::move(threadSeconds);
    // The start value came from the old source, so a measurement under way is dropped.
    measuring_ = false;
    lastRoundCost_ = 0;
}

void RefreshPacer::noteIdle() {
    // The loop may go idle many times between rounds; only the first time after a round ends its
    // measurement.
    if (!measuring_) return;
    measuring_ = false;
    if (cost_) lastRoundCost_ = std::max(0.0, cost_() - roundStartCost_);
}

void RefreshPacer::setPaced(bool paced) {
    paced_ = paced;
    // Views hidden while paced are due again as soon as they may be refreshed hidden.
    if (!paced_) {
        for (const std::weak_ptr<Entry> &weak : hidden_) {
            if (auto entry = weak.lock(); entry && entry->waitingForShow && !entry->pending) {
                entry->pending = true;
                queue_.push_back(entry);
            }
        }
        hidden_.clear();
    }
    arm();
}

// A context that is not a widget counts as shown, and so does a null one: runRound therefore tests
// for a lost context before it asks this.
bool RefreshPacer::isShown(QObject *context) {
    auto *widget = qobject_cast<QWidget *>(context);
    return widget == nullptr || widget->isVisible();
}

void RefreshPacer::request(const std::shared_ptr<Entry> &entry) {
    if (entry->pending) return;
    // A hidden view is already marked: it catches up when shown, whatever changed meanwhile.
    if (entry->waitingForShow && paced_ && !isShown(entry->context)) return;
    entry->pending = true;
    queue_.push_back(entry);
    arm();
}

void RefreshPacer::arm() {
    if (inRound_ || armed_ || queue_.empty()) return;
    double delay = 0;
    if (paced_ && lastRoundAt_ >= 0) {
        // If viewShare were 0.25, a round that cost 0.03 s would ask for 0.12 s between round
        // starts, unless frameInterval is longer; with 0.05 s already gone, the delay is 0.07 s.
        const double interval = std::max(frameInterval, lastRoundCost_ / viewShare);
        delay = std::max(0.0, lastRoundAt_ + interval - clock().uptime());
    }
    armed_ = true;
    timer_ = scheduler().scheduleOnce(delay, [this] { runRound(); }, platform::Scheduler::Precision::precise);
}

void RefreshPacer::run(Entry &entry) {
    // The flags are cleared before the refresh, so a request the view makes for itself meanwhile
    // is queued and not taken for a duplicate.
    entry.pending = false;
    entry.waitingForShow = false;
    entry.lastRound = round_;
    ++refreshes_;
    entry.refresh();
}

void RefreshPacer::watch(Entry &entry) {
    if (entry.watched || !entry.context) return;
    entry.watched = true;
    entry.context->installEventFilter(this);
}

void RefreshPacer::runRound() {
    armed_ = false;
    // Keeps arm() from setting a timer for requests made during the round; it is called once at
    // the end instead.
    inRound_ = true;
    ++round_;
    lastRoundAt_ = clock().uptime();
    if (cost_ && paced_) {
        // A loop that never went idle since the last round was busy throughout: all of it counts.
        if (measuring_) lastRoundCost_ = std::max(0.0, cost_() - roundStartCost_);
        // The paints a round causes run after it, before the loop goes idle.
        if (!idleWatched_ && !scheduler_) {
            if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread())) {
                idleWatched_ = true;
                connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &RefreshPacer::noteIdle);
            }
        }
        roundStartCost_ = cost_();
        measuring_ = true;
    }
    std::vector<std::weak_ptr<Entry>> later;
    // Refreshes asked for by this round's refreshes run in it too, each view once; unpaced, they
    // wait for the next turn as they always did.
    do {
        std::vector<std::weak_ptr<Entry>> batch;
        // Swapped out because refreshes may add to queue_ while the batch is being walked.
        batch.swap(queue_);
        for (const std::weak_ptr<Entry> &weak : batch) {
            std::shared_ptr<Entry> entry = weak.lock();   // kept alive while its view may go away
            // An entry refreshed by a Show event or a flush still has its old place in the queue,
            // and the cleared flag skips it here.
            if (!entry || !entry->pending) continue;
            // Already refreshed in this round: it stays pending and goes to the next, so views
            // that keep asking for each other cannot hold the loop here.
            if (entry->lastRound == round_) {
                later.push_back(entry);
                continue;
            }
            if (!entry->context) {
                entry->pending = false;
                continue;
            }
            if (paced_ && !isShown(entry->context)) {
                entry->pending = false;
                entry->waitingForShow = true;
                watch(*entry);
                hidden_.push_back(entry);
                continue;
            }
            run(*entry);
        }
    } while (paced_ && !queue_.empty());
    queue_.insert(queue_.end(), later.begin(), later.end());
    std::erase_if(hidden_, [](const std::weak_ptr<Entry> &weak) {
        auto entry = weak.lock();
        return !entry || !entry->waitingForShow || !entry->context;
    });
    inRound_ = false;
    arm();
}

void RefreshPacer::flush() {
    timer_.cancel();
    armed_ = false;
    // Runs everything now, hidden views included, without waiting for the pace. Refreshes may ask
    // for more, so it repeats, but for 16 passes at most; what is left then goes to the timer.
    for (int pass = 0; pass < 16 && (!queue_.empty() || !hidden_.empty()); ++pass) {
        std::vector<std::weak_ptr<Entry>> batch;
        batch.swap(queue_);
        batch.insert(batch.end(), hidden_.begin(), hidden_.end());
        hidden_.clear();
        ++round_;
        for (const std::weak_ptr<Entry> &weak : batch) {
            std::shared_ptr<Entry> entry = weak.lock();
            if (!entry || !(entry->pending || entry->waitingForShow)) continue;
            if (!entry->context) {
                entry->pending = entry->waitingForShow = false;
                continue;
            }
            run(*entry);
        }
    }
    arm();
}

bool RefreshPacer::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Show && !hidden_.empty()) {
        // Caught up before the first paint, so a shown window never flashes stale content.
        std::vector<std::shared_ptr<Entry>> due;
        for (const std::weak_ptr<Entry> &weak : hidden_) {
            auto entry = weak.lock();
            if (entry && entry->waitingForShow && entry->context == watched) due.push_back(entry);
        }
        // The due entries were collected first because a refresh may change hidden_, and each is
        // tested again because an earlier refresh may have run it or destroyed its view.
        for (const auto &entry : due) {
            if (entry->waitingForShow && entry->context) run(*entry);
        }
        if (!due.empty()) {
            std::erase_if(hidden_, [](const std::weak_ptr<Entry> &weak) {
                auto entry = weak.lock();
                return !entry || !entry->waitingForShow;
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kestrovane
