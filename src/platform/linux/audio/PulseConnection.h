#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Scheduler.h"

struct pa_context;
struct pa_operation;

namespace kestrovane::platform::pulse {

// Seconds to wait before each reconnection attempt: doubling from `first` up to `longest`.
class Backoff {
public:
    explicit Backoff(double first = 0.5, double longest = 30.0) : first_(first), longest_(longest), next_(first) {}
    double next();
    // After a connection that worked, the next failure is retried soon again.
    void reset() { next_ = first_; }

private:
    double first_;
    double longest_;
    double next_;
};

// A connection to a pulse server (PulseAudio, or PipeWire's pulse server) on libpulse's threaded
// main loop (libpulse loaded by a thread of the connection's own, on the main thread's next turn), made again with backoff whenever it fails or the server goes away; the server is
// never spawned. The main thread never waits for the server: connecting and every request run on
// the loop thread, and the client hands its results to the main thread with `post`.
class Connection {
public:
    // Called on the loop thread with the loop locked. Must not block.
    class Client {
    public:
        virtual ~Client() = default;
        // The context is ready: subscribe to events and fetch the state.
        virtual void connected(pa_context *context) = 0;
        // The connection (ready or not) failed or the server went away; another attempt follows.
        virtual void disconnected() = 0;
    };

    // An empty `server` means the user's default server. Returns at once; the first attempt runs on
    // the loop thread. `client` must outlive the connection.
    Connection(Scheduler &scheduler, std::string server, Client &client, Backoff backoff = Backoff());
    // Ends the loop thread: no client call runs after it returns.
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    struct Loop;
    struct Retry;

private:
    std::unique_ptr<Loop> loop_;
    std::shared_ptr<Retry> retry_;
};

// A client's results on their way from the loop thread to the main thread, in order. Those of
// the fetches made on connecting go as one task, so the main thread never sees a half-read
// server. Loop thread only (under the loop lock).
class Deliveries {
public:
    // Tasks are dropped once `alive` has expired.
    Deliveries(Scheduler &scheduler, std::weak_ptr<void> alive) : scheduler_(scheduler), alive_(std::move(alive)) {}

    // Connected: collects `first` and what follows until `seal` is called and every fetch started
    // before it is done.
    void collect(std::function<void()> first);
    void seal() { fetchDone(); }
    // The connection is gone: drops what was collected and its fetches, then delivers `update`.
    void abandon(std::function<void()> update);
    void deliver(std::function<void()> update);
    // A fetch whose callback will call `fetchDone`; a null operation never started.
    void started(pa_operation *operation);
    void fetchDone();

private:
    void post(std::vector<std::function<void()>> updates);

    Scheduler &scheduler_;
    std::weak_ptr<void> alive_;
    bool collecting_ = false;
    int pending_ = 0;
    std::vector<std::function<void()>> collected_;
};

} // namespace kestrovane::platform::pulse
