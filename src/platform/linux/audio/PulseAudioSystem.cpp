#include "platform/linux/audio/PulseAudioSystem.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include "platform/linux/audio/PulseVolume.h"

namespace kestrovane::platform {

namespace {
using Sink = pulse::SinkTable::Sink;
using ElementKey = std::pair<AudioSystem::DeviceID, uint32_t>;
} // namespace

// Lives on the main thread; only posted tasks and the public calls touch it.
struct PulseAudioSystem::MainState {
    struct Observer {
        std::optional<ElementKey> element;   // none: default-device observer
        std::function<void()> handler;
    };

    bool connected = false;
    pulse::SinkTable table;
    std::shared_ptr<std::map<uint64_t, Observer>> observers = std::make_shared<std::map<uint64_t, Observer>>();
    uint64_t nextId = 1;

    void notify(const std::optional<ElementKey> &element) {
        std::vector<uint64_t> ids;
        for (const auto &[id, observer] : *observers) {
            if (observer.element == element) ids.push_back(id);
        }
        const auto current = observers;
        for (uint64_t id : ids) {
            auto found = current->find(id);
            if (found == current->end()) continue;
            auto handler = found->second.handler;
            handler();
        }
    }

    void apply(const pulse::SinkTable::Changes &changes) {
        for (const ElementKey &element : changes.elements) notify(element);
        if (changes.defaultDevice) notify(std::nullopt);
    }
    void applySink(uint32_t index, Sink sink) { apply(table.applySink(index, std::move(sink))); }
    void removeSink(uint32_t index) { apply(table.removeSink(index)); }
    void applyDefaultName(std::optional<std::string> name) { apply(table.applyDefaultName(std::move(name))); }
    void lost() {
        connected = false;
        apply(table.clear());
    }
};

// Lives on the loop thread (under the loop's lock) while the loop runs.
struct PulseAudioSystem::LoopState {
    Scheduler &scheduler;
    std::weak_ptr<MainState> main;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    bool initializing = true;
    bool closing = false;
    bool timedOut = false;
    int pendingFetches = 0;
    std::vector<std::function<void(MainState &)>> initialUpdates;

    LoopState(Scheduler &s, std::weak_ptr<MainState> m) : scheduler(s), main(std::move(m)) {}

    // Runs `update` on the main state: collected while the constructor waits, posted after.
    void deliver(std::function<void(MainState &)> update) {
        if (closing) return;
        if (initializing) {
            initialUpdates.push_back(std::move(update));
            return;
        }
        scheduler.post([weak = main, update = std::move(update)] {
            if (auto state = weak.lock()) update(*state);
        });
    }

    void fetchSink(uint32_t index);
    void fetchServer();
};

namespace {

using LoopState = PulseAudioSystem::LoopState;
using MainState = PulseAudioSystem::MainState;

void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    if (eol != 0) {
        // End of the list, or an error such as the sink vanishing: its removal event follows.
        --state->pendingFetches;
        pa_threaded_mainloop_signal(state->loop, 0);
        return;
    }
    if (info == nullptr) return;
    Sink sink{info->name != nullptr ? info->name : "", {}};
    for (uint8_t channel = 0; channel < info->volume.channels && channel < PA_CHANNELS_MAX; ++channel) {
        sink.volumes.push_back(info->volume.values[channel]);
    }
    const uint32_t index = info->index;
    state->deliver([index, sink = std::move(sink)](MainState &main) mutable { main.applySink(index, std::move(sink)); });
}

void onServerInfo(pa_context *, const pa_server_info *info, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    std::optional<std::string> name;
    if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0') {
        name = info->default_sink_name;
    }
    state->deliver([name = std::move(name)](MainState &main) mutable { main.applyDefaultName(std::move(name)); });
    --state->pendingFetches;
    pa_threaded_mainloop_signal(state->loop, 0);
}

void onSubscription(pa_context *, pa_subscription_event_type_t type, uint32_t index, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            state->deliver([index](MainState &main) { main.removeSink(index); });
        } else {
            state->fetchSink(index);
        }
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        state->fetchServer();
    }
}

void onContextState(pa_context *context, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    const pa_context_state_t contextState = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(contextState) && !state->initializing) {
        state->deliver([](MainState &main) { main.lost(); });
    }
    pa_threaded_mainloop_signal(state->loop, 0);
}

void onTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    state->timedOut = true;
    pa_threaded_mainloop_signal(state->loop, 0);
}

void dropOperation(pa_operation *operation, LoopState &state) {
    if (operation == nullptr) {
        --state.pendingFetches;   // never started: its callback will not come
        return;
    }
    pa_operation_unref(operation);
}

} // namespace

void LoopState::fetchSink(uint32_t index) {
    ++pendingFetches;
    dropOperation(pa_context_get_sink_info_by_index(context, index, onSinkInfo, this), *this);
}

void LoopState::fetchServer() {
    ++pendingFetches;
    dropOperation(pa_context_get_server_info(context, onServerInfo, this), *this);
}

PulseAudioSystem::PulseAudioSystem(Scheduler &scheduler, double connectTimeout, std::string server)
    : main_(std::make_shared<MainState>()), loop_(std::make_unique<LoopState>(scheduler, main_)) {
    LoopState &state = *loop_;
    state.loop = pa_threaded_mainloop_new();
    if (state.loop == nullptr) return;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(state.loop);
    state.context = pa_context_new(api, "Kestrovane");
    if (state.context == nullptr) return;
    pa_context_set_state_callback(state.context, onContextState, &state);
    pa_context_set_subscribe_callback(state.context, onSubscription, &state);
    if (pa_context_connect(state.context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
        return;
    if (pa_threaded_mainloop_start(state.loop) < 0) return;

    pa_threaded_mainloop_lock(state.loop);
    const auto micros = static_cast<pa_usec_t>(std::max(connectTimeout, 0.0) * 1e6);
    pa_time_event *timer = pa_context_rttime_new(state.context, pa_rtclock_now() + micros, onTimeout, &state);
    auto waitFor = [&](auto done) {
        while (!done() && !state.timedOut) pa_threaded_mainloop_wait(state.loop);
        return done();
    };
    bool ready = waitFor([&] {
        const pa_context_state_t s = pa_context_get_state(state.context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    }) && pa_context_get_state(state.context) == PA_CONTEXT_READY;
    if (ready) {
        pa_operation *subscribe = pa_context_subscribe(
            state.context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
            nullptr);
        if (subscribe != nullptr) pa_operation_unref(subscribe);
        state.pendingFetches += 2;
        dropOperation(pa_context_get_sink_info_list(state.context, onSinkInfo, &state), state);
        dropOperation(pa_context_get_server_info(state.context, onServerInfo, &state), state);
        ready = waitFor([&] {
            return state.pendingFetches <= 0 || !PA_CONTEXT_IS_GOOD(pa_context_get_state(state.context));
        }) && pa_context_get_state(state.context) == PA_CONTEXT_READY;
    }
    if (timer != nullptr) api->time_free(timer);
    std::vector<std::function<void(MainState &)>> updates = std::move(state.initialUpdates);
    state.initializing = false;
    pa_threaded_mainloop_unlock(state.loop);

    if (!ready) return;
    main_->connected = true;
    for (auto &update : updates) update(*main_);
}

PulseAudioSystem::~PulseAudioSystem() {
    LoopState &state = *loop_;
    if (state.loop != nullptr) {
        pa_threaded_mainloop_lock(state.loop);
        state.closing = true;
        if (state.context != nullptr) pa_context_disconnect(state.context);
        pa_threaded_mainloop_unlock(state.loop);
        pa_threaded_mainloop_stop(state.loop);
    }
    if (state.context != nullptr) pa_context_unref(state.context);
    if (state.loop != nullptr) pa_threaded_mainloop_free(state.loop);
}

bool PulseAudioSystem::isConnected() const { return main_->connected; }

std::optional<AudioSystem::DeviceID> PulseAudioSystem::defaultOutputDevice() const {
    if (!main_->connected) return std::nullopt;
    return main_->table.defaultDevice();
}

bool PulseAudioSystem::hasVolume(DeviceID device, uint32_t element) const {
    const Sink *sink = main_->table.sink(device);
    return sink != nullptr && element >= 1 && element <= sink->volumes.size();
}

std::optional<float> PulseAudioSystem::volume(DeviceID device, uint32_t element) const {
    if (!hasVolume(device, element)) return std::nullopt;
    return pulse::scalarFromVolume(main_->table.sink(device)->volumes[element - 1]);
}

namespace {
class ObserverEntry final : public AudioSystem::Subscription {
public:
    ObserverEntry(std::weak_ptr<std::map<uint64_t, MainState::Observer>> table, uint64_t id)
        : table_(std::move(table)), id_(id) {}
    ~ObserverEntry() override {
        if (auto table = table_.lock()) table->erase(id_);
    }

private:
    std::weak_ptr<std::map<uint64_t, MainState::Observer>> table_;
    uint64_t id_;
};
} // namespace

std::unique_ptr<AudioSystem::Subscription> PulseAudioSystem::observeVolume(DeviceID device, uint32_t element,
                                                                           std::function<void()> handler) {
    if (!hasVolume(device, element)) return nullptr;
    const uint64_t id = main_->nextId++;
    (*main_->observers)[id] = MainState::Observer{ElementKey{device, element}, std::move(handler)};
    return std::make_unique<ObserverEntry>(main_->observers, id);
}

std::unique_ptr<AudioSystem::Subscription> PulseAudioSystem::observeDefaultOutputDevice(std::function<void()> handler) {
    if (!main_->connected) return nullptr;
    const uint64_t id = main_->nextId++;
    (*main_->observers)[id] = MainState::Observer{std::nullopt, std::move(handler)};
    return std::make_unique<ObserverEntry>(main_->observers, id);
}

} // namespace kestrovane::platform
