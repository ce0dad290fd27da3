/*
 * Keeps the volumes and default device of a pulse server ready for the main thread to read. On the
 * loop thread, LoopState and the libpulse callbacks copy each answer into a task for Deliveries;
 * on the main thread, the task updates the sink table in MainState and calls the observers of
 * whatever changed. Callbacks first compare their context with the stored one, so answers for a
 * connection already given up are ignored.
 */
#include "platform/linux/audio/PulseAudioSystem.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/audio/PulseLibrary.h"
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

    bool available = false;
    pulse::SinkTable table;
    std::shared_ptr<std::map<uint64_t, Observer>> observers = std::make_shared<std::map<uint64_t, Observer>>();
    uint64_t nextId = 1;

    // Gathers the matching ids before calling anything, because a handler may add or end
    // subscriptions and so change the map. Each id is looked up again before its call: one ended
    // by an earlier handler is skipped, and one added meanwhile waits for the next change.
    void notify(const std::optional<ElementKey> &element) {
        std::vector<uint64_t> ids;
        for (const auto &[id, observer] : *observers) {
            if (observer.element == element) ids.push_back(id);
        }
        const auto current = observers;
        for (uint64_t id : ids) {
            auto found = current->find(id);
            if (found == current->end()) continue;
            // Called through a copy, since a handler that ends its own subscription erases the
            // stored one while it runs.
            auto handler = found->second.handler;
            handler();
        }
    }

    // The table is already updated when this runs, so handlers that read a volume or the default
    // device get the new values.
    void apply(const pulse::SinkTable::Changes &changes) {
        for (const ElementKey &element : changes.elements) notify(element);
        if (changes.defaultDevice) notify(std::nullopt);
    }
    void applySink(uint32_t index, Sink sink) { apply(table.applySink(index, std::move(sink))); }
    void removeSink(uint32_t index) { apply(table.removeSink(index)); }
    void applyDefaultName(std::optional<std::string> name) { apply(table.applyDefaultName(std::move(name))); }
    // Clears availability before notifying, so a default-device handler already sees the system as
    // unavailable. The table reports no element changes here, so volume observers are not called.
    void lost() {
        available = false;
        apply(table.clear());
    }
};

// Lives on the loop thread (under the loop's lock); the connection calls it.
struct PulseAudioSystem::LoopState final : pulse::Connection::Client {
    MainState &main;   // touched only by the tasks delivered to the main thread
    pulse::Deliveries deliveries;
    pa_context *context = nullptr;

    LoopState(Scheduler &scheduler, const std::shared_ptr<MainState> &state)
        : main(*state), deliveries(scheduler, state) {}

    void connected(pa_context *c) override;
    void disconnected() override {
        context = nullptr;
        deliveries.abandon([&main = main] { main.lost(); });
    }
    void fetchSink(uint32_t index);
    void fetchServer();
};

namespace {

using LoopState = PulseAudioSystem::LoopState;
using MainState = PulseAudioSystem::MainState;

// Called once per sink with eol at 0, then a last time with a nonzero eol and no sink, so
// fetchDone runs once per fetch however many sinks were listed.
void onSinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    if (context != state->context) return;
    if (eol != 0) {
        // End of the list, or an error such as the sink vanishing: its removal event follows.
        state->deliveries.fetchDone();
        return;
    }
    if (info == nullptr) return;
    Sink sink{info->name != nullptr ? info->name : "", {}};
    for (uint8_t channel = 0; channel < info->volume.channels && channel < PA_CHANNELS_MAX; ++channel) {
        sink.volumes.push_back(info->volume.values[channel]);
    }
    const uint32_t index = info->index;
    state->deliveries.deliver(
        [&main = state->main, index, sink = std::move(sink)]() mutable { main.applySink(index, std::move(sink)); });
}

// Answers with a single call, info being null on failure, so it both delivers and ends its fetch.
// A missing or empty name is delivered as no default.
void onServerInfo(pa_context *context, const pa_server_info *info, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    if (context != state->context) return;
    std::optional<std::string> name;
    if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0') {
        name = info->default_sink_name;
    }
    // Delivered before fetchDone, which may close and post the first batch; the other way round
    // the name could arrive in a later task than the sinks.
    state->deliveries.deliver(
        [&main = state->main, name = std::move(name)]() mutable { main.applyDefaultName(std::move(name)); });
    state->deliveries.fetchDone();
}

// An event carries only the index, so a new or changed sink is fetched again, while a removal
// needs nothing more and is delivered directly. Server events cover a change of the default sink.
void onSubscription(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    if (context != state->context) return;
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            state->deliveries.deliver([&main = state->main, index] { main.removeSink(index); });
        } else {
            state->fetchSink(index);
        }
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        state->fetchServer();
    }
}

} // namespace

// With no event in between, collect starts the count at 1, the two fetches raise it to 3 and seal
// takes it to 2, so the batch is posted when the second fetch ends. The extra 1 keeps a fetch that
// fails to start from closing the batch early.
void LoopState::connected(pa_context *c) {
    context = c;
    // Subscribed before the first fetch, so no change falls between the two.
    deliveries.collect([&main = main] { main.available = true; });
    pa_context_set_subscribe_callback(c, onSubscription, this);
    pa_operation *subscribe = pa_context_subscribe(
        c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
        nullptr);
    if (subscribe != nullptr) pa_operation_unref(subscribe);
    deliveries.started(pa_context_get_sink_info_list(c, onSinkInfo, this));
    deliveries.started(pa_context_get_server_info(c, onServerInfo, this));
    deliveries.seal();
}

void LoopState::fetchSink(uint32_t index) {
    deliveries.started(pa_context_get_sink_info_by_index(context, index, onSinkInfo, this));
}

void LoopState::fetchServer() { deliveries.started(pa_context_get_server_info(context, onServerInfo, this)); }

PulseAudioSystem::PulseAudioSystem(Scheduler &scheduler, std::string server, pulse::Backoff backoff)
    : main_(std::make_shared<MainState>()), loop_(std::make_unique<LoopState>(scheduler, main_)),
      connection_(std::make_unique<pulse::Connection>(scheduler, std::move(server), *loop_, backoff)) {}

// The connection goes first: its loop thread calls the loop state.
PulseAudioSystem::~PulseAudioSystem() { connection_.reset(); }

bool PulseAudioSystem::isAvailable() const { return main_->available; }

std::optional<AudioSystem::DeviceID> PulseAudioSystem::defaultOutputDevice() const {
    return main_->table.defaultDevice();
}

// Elements count from 1: a stereo sink has 1 and 2, while 0 and 3 give false, as does an unknown
// device.
bool PulseAudioSystem::hasVolume(DeviceID device, uint32_t element) const {
    const Sink *sink = main_->table.sink(device);
    return sink != nullptr && element >= 1 && element <= sink->volumes.size();
}

std::optional<float> PulseAudioSystem::volume(DeviceID device, uint32_t element) const {
    if (!hasVolume(device, element)) return std::nullopt;
    // The check above guarantees both a sink and an index in range; element 1 reads volumes[0].
    return pulse::scalarFromVolume(main_->table.sink(device)->volumes[element - 1]);
}

namespace {
// Ends a subscription by erasing its entry when destroyed; the weak reference lets it outlive the
// audio system, and then there is nothing to erase.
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

// Also while unavailable: the default device becomes known when the server answers.
std::unique_ptr<AudioSystem::Subscription> PulseAudioSystem::observeDefaultOutputDevice(std::function<void()> handler) {
    const uint64_t id = main_->nextId++;
    (*main_->observers)[id] = MainState::Observer{std::nullopt, std::move(handler)};
    return std::make_unique<ObserverEntry>(main_->observers, id);
}

} // namespace kestrovane::platform
