#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/EventPoster.h"

namespace kestrovane::platform {

// Lets a capture reader thread put out a press's output itself, before the main loop has seen the
// press, so the output never waits on whatever the main loop is busy with (a window painting).
//
// The main loop publishes a plan (what a press of each usage would put out now) only while
// nothing it does depends on the next press, and withdraws it while it changes anything. Each
// batch a reader queues counts as pending until the main loop has taken it in and published
// again; a press is expressed only while nothing is pending. So an expressed press is always the
// next event the main loop takes in, its output is what the main loop would have put out, and the
// main loop does everything else for it except the output.
class InputExpressLane {
public:
    struct Entry {
        uint32_t usagePage = 0;
        uint32_t usage = 0;
        std::vector<InputEvent> output;   // a whole tap: every key it presses it releases
        // Whether the main loop may take the press in a moment later, together with its release:
        // the press changes nothing the main loop must know at once.
        bool handInLater = true;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    using Plan = std::vector<Entry>;
    struct Usage {
        uint32_t page = 0;
        uint32_t usage = 0;
        friend bool operator==(const Usage &, const Usage &) = default;
    };
    // A batch's only event of note.
    struct Edge {
        Usage usage;
        bool pressed = true;
    };
    struct Arrival {
        bool expressed = false;     // its output went out here
        bool handInLater = false;   // the main loop may take the batch in a moment later
    };
    // How long a batch the main loop may take in later waits at most.
    static constexpr long handInDelayMicroseconds = 8000;
    // Posts a tap from a reader thread; false when it did not go out whole.
    using Sink = std::function<bool(std::span<const InputEvent>)>;

    explicit InputExpressLane(Sink sink) : sink_(std::move(sink)) {}

    // Main thread. An empty or null plan withdraws. A plan published while an expressed press is
    // still held holds only once that press's release is in (`validAfterReleaseOf`, its usages).
    void publish(std::shared_ptr<const Plan> plan, std::vector<Usage> validAfterReleaseOf = {});
    void withdraw() { publish(nullptr); }
    // Main thread: no more output through this lane, ever (its owner is going away).
    void detach();
    // Main thread: `batches` queued batches were taken in whole (or dropped unread), `handedInLater`
    // of them ones `arrive` said could wait, and what they changed has been published.
    void settle(size_t batches, size_t handedInLater = 0);

    // Reader threads: once per batch, before the batch is queued, with the batch's only edge if
    // it has one. A press in the plan goes out here while the main loop has caught up; it and the
    // release that follows it may be handed in later when its entry says so. Such a pair leaves
    // the model as it found it, so the main loop counts as caught up while only such whole pairs
    // wait for it.
    Arrival arrive(std::optional<Edge> edge);

    std::shared_ptr<const Plan> plan() const;
    size_t pending() const;

private:
    mutable std::mutex mutex_;
    Sink sink_;
    std::shared_ptr<const Plan> plan_;
    size_t pending_ = 0;
    size_t pendingLater_ = 0;   // of them, expressed presses and their releases handed in later
    struct Expressed {
        Usage usage;
        bool handInLater;
    };
    std::optional<Expressed> lastExpressed_;   // until its release or another press
    std::vector<Usage> validAfterReleaseOf_;
    std::optional<Usage> releasedLast_;   // an expressed press's release, if it was the last arrival
};

} // namespace kestrovane::platform
