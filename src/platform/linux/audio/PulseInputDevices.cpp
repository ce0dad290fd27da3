/*
 * Keeps a copy of the server's input sources on the main thread, so that names and ids are looked
 * up without asking the server. Connection calls and libpulse callbacks run on the loop thread,
 * where each answer becomes a task; the tasks change MainState in the order they were delivered.
 * Nothing is announced to callers: they see a change the next time they ask.
 */
#include "platform/linux/audio/PulseInputDevices.h"

#include <map>
#include <utility>
#include "platform/linux/audio/PulseLibrary.h"

namespace kestrovane::platform {

// Lives on the main thread; only delivered tasks and the public calls touch it.
struct PulseInputDevices::MainState {
    struct Source {
        std::string name;
        std::string description;
    };

    bool available = false;
    // Kept as a name, not an index, so it may arrive before its source or name one that is not
    // listed.
    std::string defaultSource;
    std::map<DeviceID, Source> sources;   // by index: the server's order

    const Source *find(DeviceID device) const {
        auto found = sources.find(device);
        return found == sources.end() ? nullptr : &found->second;
    }
    // Indexes hold only within one run of the server, so no old entry may stay for the next
    // connection.
    void lost() {
        available = false;
        defaultSource.clear();
        sources.clear();
    }
};

// Lives on the loop thread (under the loop's lock); the connection calls it.
struct PulseInputDevices::LoopState final : pulse::Connection::Client {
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
};

namespace {

using LoopState = PulseInputDevices::LoopState;
using MainState = PulseInputDevices::MainState;

// Each source comes in its own call with eol at 0; the final call only ends the fetch and carries
// no source.
void onSourceInfo(pa_context *context, const pa_source_info *info, int eol, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    if (context != state->context) return;
    if (eol != 0) {
        // End of the list, or an error such as the source vanishing: its removal event follows.
        state->deliveries.fetchDone();
        return;
    }
    if (info == nullptr) return;
    const uint32_t index = info->index;
    // A monitor carries the index of its sink here, a real input PA_INVALID_INDEX. Erasing instead
    // of just returning also removes an entry stored earlier under this index.
    if (info->name == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) {
        state->deliveries.deliver([&main = state->main, index] { main.sources.erase(index); });
        return;
    }
    // The strings are copied now because info is valid only during the callback; a missing
    // description becomes an empty name.
    MainState::Source source{info->name, info->description != nullptr ? info->description : ""};
    state->deliveries.deliver([&main = state->main, index, source = std::move(source)]() mutable {
        main.sources.insert_or_assign(index, std::move(source));
    });
}

// A failed request gives a null info, and the default is then cleared. Delivering before fetchDone
// keeps the name in the first batch, which fetchDone may post.
void onServerInfo(pa_context *context, const pa_server_info *info, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    if (context != state->context) return;
    std::string name = info != nullptr && info->default_source_name != nullptr ? info->default_source_name : "";
    state->deliveries.deliver(
        [&main = state->main, name = std::move(name)]() mutable { main.defaultSource = std::move(name); });
    state->deliveries.fetchDone();
}

// New and changed sources take the same path, a fetch by index whose answer replaces the entry.
// During the first reading such a fetch is counted too, so the batch waits for it.
void onSubscription(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *userdata) {
    auto *state = static_cast<LoopState *>(userdata);
    if (context != state->context) return;
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            state->deliveries.deliver([&main = state->main, index] { main.sources.erase(index); });
        } else {
            state->deliveries.started(pa_context_get_source_info_by_index(context, index, onSourceInfo, state));
        }
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        state->deliveries.started(pa_context_get_server_info(context, onServerInfo, state));
    }
}

} // namespace

// The count goes from 1 in collect to 3 after both fetches and 2 after seal, so availability,
// sources and default name reach the main thread in one task.
void LoopState::connected(pa_context *c) {
    context = c;
    // Subscribed before the first fetch, so no change falls between the two.
    deliveries.collect([&main = main] { main.available = true; });
    pa_context_set_subscribe_callback(c, onSubscription, this);
    pa_operation *subscribe = pa_context_subscribe(
        c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
        nullptr);
    if (subscribe != nullptr) pa_operation_unref(subscribe);
    deliveries.started(pa_context_get_source_info_list(c, onSourceInfo, this));
    deliveries.started(pa_context_get_server_info(c, onServerInfo, this));
    deliveries.seal();
}

PulseInputDevices::PulseInputDevices(Scheduler &scheduler, std::string server, pulse::Backoff backoff)
    : main_(std::make_shared<MainState>()), loop_(std::make_unique<LoopState>(scheduler, main_)),
      connection_(std::make_unique<pulse::Connection>(scheduler, std::move(server), *loop_, backoff)) {}

// The connection goes first: its loop thread calls the loop state.
PulseInputDevices::~PulseInputDevices() { connection_.reset(); }

bool PulseInputDevices::isAvailable() const { return main_->available; }

// Gives the description, not the name it matches on. Nothing is returned when the default is a
// monitor, as those are not stored.
std::optional<std::string> PulseInputDevices::defaultInputName() const {
    for (const auto &[index, source] : main_->sources) {
        if (source.name == main_->defaultSource) return source.description;
    }
    return std::nullopt;
}

std::optional<std::string> PulseInputDevices::nameForUID(std::string_view uid) const {
    for (const auto &[index, source] : main_->sources) {
        if (source.name == uid) return source.description;
    }
    return std::nullopt;
}

// Ordered by index, and empty while the server is away.
std::vector<InputDeviceList::DeviceID> PulseInputDevices::devices() const {
    std::vector<DeviceID> ids;
    ids.reserve(main_->sources.size());
    for (const auto &[index, source] : main_->sources) ids.push_back(index);
    return ids;
}

std::optional<std::string> PulseInputDevices::deviceUID(DeviceID device) const {
    const MainState::Source *source = main_->find(device);
    return source != nullptr ? std::optional(source->name) : std::nullopt;
}

std::optional<std::string> PulseInputDevices::deviceName(DeviceID device) const {
    const MainState::Source *source = main_->find(device);
    return source != nullptr ? std::optional(source->description) : std::nullopt;
}

} // namespace kestrovane::platform
