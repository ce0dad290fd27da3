#pragma once

#include <cstdint>
#include <functional>

namespace kestrovane::platform {

class Scheduler;

// A scheduled timer; cancels it when destroyed. Move-only.
class TimerHandle {
public:
    TimerHandle() = default;
    TimerHandle(Scheduler *scheduler, uint64_t id) : scheduler_(scheduler), id_(id) {}
    TimerHandle(TimerHandle &&other) noexcept;
    TimerHandle &operator=(TimerHandle &&other) noexcept;
    TimerHandle(const TimerHandle &) = delete;
    TimerHandle &operator=(const TimerHandle &) = delete;
    ~TimerHandle() { cancel(); }

    void cancel();
    bool isActive() const { return scheduler_ != nullptr; }

private:
    Scheduler *scheduler_ = nullptr;
    uint64_t id_ = 0;
};

// The main thread's timers and task queue. Everything except `post` is called on the main
// thread; callbacks always run there.
class Scheduler {
public:
    enum class Precision { coarse, precise };

    virtual ~Scheduler() = default;

    // Runs `task` once after `delay` seconds (negative counts as 0).
    [[nodiscard]] virtual TimerHandle scheduleOnce(double delay, std::function<void()> task,
                                                   Precision precision = Precision::coarse) = 0;
    // Runs `task` every `interval` seconds until cancelled.
    [[nodiscard]] virtual TimerHandle scheduleRepeating(double interval, std::function<void()> task,
                                                        Precision precision = Precision::coarse) = 0;
    // Queues `task` to run on the main thread at the next turn. Safe from any thread.
    virtual void post(std::function<void()> task) = 0;

protected:
    friend class TimerHandle;
    virtual void cancel(uint64_t id) = 0;
};

inline TimerHandle::TimerHandle(TimerHandle &&other) noexcept
    : scheduler_(other.scheduler_), id_(other.id_) {
    other.scheduler_ = nullptr;
}

inline TimerHandle &TimerHandle::operator=(TimerHandle &&other) noexcept {
    if (this != &other) {
        cancel();
        scheduler_ = other.scheduler_;
        id_ = other.id_;
        other.scheduler_ = nullptr;
    }
    return *this;
}

inline void TimerHandle::cancel() {
    if (scheduler_ != nullptr) {
        Scheduler *scheduler = scheduler_;
        scheduler_ = nullptr;
        scheduler->cancel(id_);
    }
}

} // namespace kestrovane::platform
