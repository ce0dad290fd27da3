/*
 * Passes configurations from callers to one writer thread through a single slot guarded by a
 * mutex. A save overwrites the slot and raises a counter; the thread empties the slot, writes with
 * the mutex released, then publishes the number it finished. Waiting for a flush is therefore a
 * comparison of two counters, and destruction is a flag, a wake-up and a join.
 */
#include "core/ConfigurationWriter.h"

namespace kestrovane {

ConfigurationWriter::ConfigurationWriter(ConfigurationStore store, Completion completion,
                                         std::function<void()> beforeFirstWrite)
    : store_(std::move(store)),
      completion_(std::move(completion)),
      beforeFirstWrite_(std::move(beforeFirstWrite)),
      thread_([this] { run(); }) {}

ConfigurationWriter::~ConfigurationWriter() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();   // after writing what is pending
}

uint64_t ConfigurationWriter::save(AppConfiguration configuration) {
    uint64_t generation;
    {
        std::lock_guard guard(lock_);
        pending_ = std::move(configuration);
        generation = ++queued_;
    }
    wake_.notify_one();
    return generation;
}

void ConfigurationWriter::flush() {
    std::unique_lock guard(lock_);
    // Fixed on entry, so later saves do not raise the target. Merged saves count too: if 2 and 3
    // arrive while 1 is written, the next write sets finished_ to 3, which also satisfies a target
    // of 2.
    const uint64_t target = queued_;
    progress_.wait(guard, [&] { return ready_ && finished_ >= target; });
}

uint64_t ConfigurationWriter::lastQueued() const {
    std::lock_guard guard(lock_);
    return queued_;
}

void ConfigurationWriter::run() {
    if (beforeFirstWrite_) beforeFirstWrite_();
    std::unique_lock guard(lock_);
    ready_ = true;
    progress_.notify_all();
    for (;;) {
        wake_.wait(guard, [&] { return pending_.has_value() || stopping_; });
        if (!pending_) return;   // stopping with nothing left
        AppConfiguration configuration = std::move(*pending_);
        pending_.reset();
        // Read under the same hold of the lock as the move above, so the number belongs to the
        // configuration taken.
        const uint64_t generation = queued_;
        guard.unlock();
        // Encoding happens here too: for a large configuration it costs more than the copy.
        const Result result = store_.save(configuration);
        if (completion_) completion_(generation, configuration, result);
        guard.lock();
        // Set after the completion has returned, so a flush waiting for this generation also waits
        // for its completion.
        finished_ = generation;
        progress_.notify_all();
    }
}

} // namespace kestrovane
