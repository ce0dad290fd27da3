#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>

#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace kestrovane {

// Runs the views' refreshes for the whole application: at most one round per display frame, and
// a hidden view (its window closed, or a parent hidden) not at all until it is shown again. So
// a burst of remote presses, each written to the output before any view hears of it, costs the
// window one refresh, and a hidden window none. Main thread only.
class RefreshPacer final : public QObject {
public:
    static constexpr double frameInterval = 1.0 / 60;
    // While rounds follow each other, views take at most this share of the main thread: on a
    // slow machine a storm of presses makes the window refresh less often, never the remote
    // slower.
    static constexpr double viewShare = 0.05;

    // A refresh waiting for its turn; shared with the view that owns it.
    struct Entry {
        QPointer<QObject> context;
        std::function<void()> refresh;
        bool pending = false;          // queued for a round
        bool waitingForShow = false;   // its view was hidden when its turn came
        uint64_t lastRound = 0;        // the round it last ran in
        bool watched = false;          // the pacer watches its view for being shown
    };

    static RefreshPacer &shared();
    ~RefreshPacer() override;

    void request(const std::shared_ptr<Entry> &entry);
    // Runs every waiting refresh now, hidden views' too.
    void flush();

    // Paced (the default): frame rounds, hidden views wait. Unpaced: every request runs on the
    // next turn of the event loop, shown or not, as tests of a single view expect.
    void setPaced(bool paced);
    bool isPaced() const { return paced_; }
    // The frames' timers and time; none: the event loop's timers and the monotonic clock. An
    // injected time source comes without a measure of the rounds' cost until `setCostSource`.
    void setTimeSource(platform::Scheduler *scheduler, const platform::Clock *clock);
    // The main thread's CPU time in seconds, read when a round starts and when the loop next goes
    // idle (its refreshes and the paints they caused done); none: rounds cost nothing.
    void setCostSource(std::function<double()> threadSeconds);
    // The event loop has nothing left to do: what the last round cost is known now.
    void noteIdle();

    // How many refreshes and rounds have run; whether a round is due.
    uint64_t refreshCount() const { return refreshes_; }
    uint64_t roundCount() const { return round_; }
    bool isRoundDue() const { return armed_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    RefreshPacer();
    void arm();
    void runRound();
    static bool isShown(QObject *context);
    void watch(Entry &entry);
    void run(Entry &entry);
    platform::Scheduler &scheduler() const;
    const platform::Clock &clock() const;

    std::unique_ptr<platform::Scheduler> ownScheduler_;
    std::unique_ptr<platform::Clock> ownClock_;
    platform::Scheduler *scheduler_ = nullptr;
    const platform::Clock *clock_ = nullptr;
    platform::TimerHandle timer_;
    bool armed_ = false;
    double lastRoundAt_ = -1;
    std::function<double()> cost_;
    double roundStartCost_ = 0;
    bool measuring_ = false;
    double lastRoundCost_ = 0;
    bool idleWatched_ = false;
    uint64_t round_ = 0;
    uint64_t refreshes_ = 0;
    bool paced_ = true;
    bool inRound_ = false;
    std::vector<std::weak_ptr<Entry>> queue_;
    std::vector<std::weak_ptr<Entry>> hidden_;
};

} // namespace kestrovane
