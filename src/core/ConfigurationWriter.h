#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/AppConfiguration.h"
#include "core/ConfigurationStore.h"

namespace kestrovane {

// Saves the configuration on a thread of its own, so the caller never waits for the disk (two
// fsyncs a write). Saves queued while a write runs are merged: only the last one is written.
// Nothing queued is lost: destruction and `flush` write it first.
class ConfigurationWriter {
public:
    using Result = std::expected<void, ConfigurationStoreError>;
    // Runs on the writer's thread after each write, with the generation (as `save` returned it)
    // and the configuration it wrote or failed to write.
    using Completion = std::function<void(uint64_t generation, const AppConfiguration &, const Result &)>;

    // `beforeFirstWrite` runs on the writer's thread before anything is written (house-keeping
    // of the folder); it may be empty.
    ConfigurationWriter(ConfigurationStore store, Completion completion, std::function<void()> beforeFirstWrite = {});
    ~ConfigurationWriter();
    ConfigurationWriter(const ConfigurationWriter &) = delete;
    ConfigurationWriter &operator=(const ConfigurationWriter &) = delete;

    // Queues `configuration` in place of any queued one not yet being written; returns its
    // generation (1, 2, ...). Never waits for the disk.
    uint64_t save(AppConfiguration configuration);

    // Blocks until everything queued before the call is written (or failed). Safe from any
    // thread, a signal-handling one included, but not from within the completion.
    void flush();

    // The generation of the last queued save; 0 before the first.
    uint64_t lastQueued() const;

private:
    void run();

    ConfigurationStore store_;
    Completion completion_;
    std::function<void()> beforeFirstWrite_;
    mutable std::mutex lock_;
    std::condition_variable wake_;       // the writer: work or stop
    std::condition_variable progress_;   // flush: a write or the house-keeping is done
    std::optional<AppConfiguration> pending_;
    uint64_t queued_ = 0;    // generation of the last save
    uint64_t finished_ = 0;  // generation of the last write done
    bool ready_ = false;     // house-keeping done
    bool stopping_ = false;
    std::thread thread_;     // last: starts once everything above is set up
};

} // namespace kestrovane
