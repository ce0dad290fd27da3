#include "platform/linux/audio/PulseConnection.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/linux/audio/PulseLibrary.h"

namespace kestrovane::platform::pulse {

double Backoff::next() {
    const double delay = next_;
    next_ = std::min(next_ * 2, longest_);
    return delay;
}

// Lives on the loop thread; the main thread touches it only with the loop locked.
struct Connection::Loop {
    Client &client;
    std::string server;
    Scheduler &scheduler;
    std::weak_ptr<Retry> retry;
    pa_threaded_mainloop *mainloop = nullptr;
    pa_context *context = nullptr;
    bool closing = false;
    bool attemptOver = false;   // the current attempt already reported its end

    Loop(Client &c, std::string s, Scheduler &sch) : client(c), server(std::move(s)), scheduler(sch) {}

    void connect();
    void fail();
    void dropContext();
    // Asks the loop thread to make an attempt; the loop must be locked or not yet running.
    void requestAttempt();
};

// Lives on the main thread: when the next attempt is due.
struct Connection::Retry {
    Scheduler &scheduler;
    Backoff backoff;
    Loop *loop = nullptr;
    TimerHandle timer;
    std::thread starter;   // loads libpulse and starts the loop thread

    Retry(Scheduler &s, Backoff b) : scheduler(s), backoff(b) {}

    void schedule() {
        timer = scheduler.scheduleOnce(backoff.next(), [this] {
            pa_threaded_mainloop_lock(loop->mainloop);
            loop->requestAttempt();
            pa_threaded_mainloop_unlock(loop->mainloop);
        });
    }
};

namespace {

void onAttempt(pa_mainloop_api *, void *userdata) { static_cast<Connection::Loop *>(userdata)->connect(); }

} // namespace

void Connection::Loop::requestAttempt() {
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(mainloop), onAttempt, this);
}

void Connection::Loop::dropContext() {
    if (context == nullptr) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

void Connection::Loop::connect() {
    if (closing) return;
    dropContext();
    attemptOver = false;
    // Made here, not on the main thread: finding the default server may read files and X11.
    context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Kestrovane");
    if (context == nullptr) {
        fail();
        return;
    }
    pa_context_set_state_callback(
        context,
        [](pa_context *c, void *userdata) {
            auto *loop = static_cast<Loop *>(userdata);
            if (c != loop->context) return;
            const pa_context_state_t state = pa_context_get_state(c);
            if (state == PA_CONTEXT_READY) {
                loop->client.connected(c);
                loop->scheduler.post([weak = loop->retry] {
                    if (auto owner = weak.lock()) owner->backoff.reset();
                });
            } else if (!PA_CONTEXT_IS_GOOD(state)) {
                loop->fail();
            }
        },
        this);
    if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0)
        fail();
}

void Connection::Loop::fail() {
    if (attemptOver || closing) return;
    attemptOver = true;
    client.disconnected();
    scheduler.post([weak = retry] {
        if (auto owner = weak.lock()) owner->schedule();
    });
}

Connection::Connection(Scheduler &scheduler, std::string server, Client &client, Backoff backoff)
    : loop_(std::make_unique<Loop>(client, std::move(server), scheduler)),
      retry_(std::make_shared<Retry>(scheduler, backoff)) {
    loop_->retry = retry_;
    retry_->loop = loop_.get();
    // Loading libpulse takes a while: it waits for the main thread's next turn (a start shows its
    // window first) and then runs on a thread of its own. The loop thread starts from that one,
    // and the main thread touches the loop only after the loop thread posted to it, or after
    // joining the starter.
    scheduler.post([weak = std::weak_ptr<Retry>(retry_)] {
        auto retry = weak.lock();
        if (!retry) return;
        retry->starter = std::thread([loop = retry->loop] {
            if (!loadLibrary()) return;
            pa_threaded_mainloop *mainloop = pa_threaded_mainloop_new();
            if (mainloop == nullptr) return;
            loop->mainloop = mainloop;
            loop->requestAttempt();
            if (pa_threaded_mainloop_start(mainloop) < 0) {
                pa_threaded_mainloop_free(mainloop);
                loop->mainloop = nullptr;
            }
        });
    });
}

Connection::~Connection() {
    if (retry_->starter.joinable()) retry_->starter.join();
    retry_->timer.cancel();
    if (loop_->mainloop == nullptr) return;
    pa_threaded_mainloop_lock(loop_->mainloop);
    loop_->closing = true;
    loop_->dropContext();
    pa_threaded_mainloop_unlock(loop_->mainloop);
    pa_threaded_mainloop_stop(loop_->mainloop);
    pa_threaded_mainloop_free(loop_->mainloop);
}

void Deliveries::collect(std::function<void()> first) {
    collecting_ = true;
    pending_ = 1;   // released by seal()
    collected_.clear();
    collected_.push_back(std::move(first));
}

void Deliveries::abandon(std::function<void()> update) {
    collecting_ = false;
    pending_ = 0;
    collected_.clear();
    deliver(std::move(update));
}

void Deliveries::deliver(std::function<void()> update) {
    if (collecting_) {
        collected_.push_back(std::move(update));
        return;
    }
    std::vector<std::function<void()>> one;
    one.push_back(std::move(update));
    post(std::move(one));
}

void Deliveries::started(pa_operation *operation) {
    ++pending_;
    if (operation == nullptr) {
        fetchDone();
        return;
    }
    pa_operation_unref(operation);
}

void Deliveries::fetchDone() {
    if (pending_ > 0) --pending_;
    if (collecting_ && pending_ == 0) {
        collecting_ = false;
        post(std::exchange(collected_, {}));
    }
}

void Deliveries::post(std::vector<std::function<void()>> updates) {
    scheduler_.post([alive = alive_, updates = std::move(updates)] {
        if (alive.expired()) return;
        for (const auto &update : updates) update();
    });
}

} // namespace kestrovane::platform::pulse
