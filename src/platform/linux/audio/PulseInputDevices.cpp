#include "platform/linux/audio/PulseInputDevices.h"

#include <chrono>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

namespace kestrovane::platform {

namespace {

struct Query {
    PulseInputDevices::Snapshot snapshot;
    bool serverDone = false;
    bool sourcesDone = false;
};

void onServerInfo(pa_context *, const pa_server_info *info, void *userdata) {
    auto *query = static_cast<Query *>(userdata);
    if (info != nullptr && info->default_source_name != nullptr) {
        query->snapshot.defaultSource = info->default_source_name;
    }
    query->serverDone = true;
}

void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata) {
    auto *query = static_cast<Query *>(userdata);
    if (eol != 0) {
        query->sourcesDone = true;
        return;
    }
    if (info == nullptr || info->name == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) {
        return;
    }
    query->snapshot.sources.push_back(
        {info->index, info->name, info->description != nullptr ? info->description : ""});
}

} // namespace

std::optional<PulseInputDevices::Snapshot> PulseInputDevices::query() const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout_));
    pa_mainloop *loop = pa_mainloop_new();
    if (loop == nullptr) {
        return std::nullopt;
    }
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Kestrovane");
    Query query;
    bool ok = false;
    // Runs the loop until `done` or the deadline.
    auto runUntil = [&](auto done) {
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0 || pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
                return false;
            }
        }
        return true;
    };
    if (context != nullptr &&
        pa_context_connect(context, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) >= 0) {
        bool ready = runUntil([&] {
            auto state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (ready && pa_context_get_state(context) == PA_CONTEXT_READY) {
            pa_operation *server = pa_context_get_server_info(context, onServerInfo, &query);
            pa_operation *sources = pa_context_get_source_info_list(context, onSourceInfo, &query);
            if (server != nullptr && sources != nullptr) {
                ok = runUntil([&] {
                    return (query.serverDone && query.sourcesDone) ||
                           !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
                }) && query.serverDone && query.sourcesDone;
            }
            if (server != nullptr) {
                pa_operation_cancel(server);
                pa_operation_unref(server);
            }
            if (sources != nullptr) {
                pa_operation_cancel(sources);
                pa_operation_unref(sources);
            }
        }
        pa_context_disconnect(context);
    }
    if (context != nullptr) {
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return ok ? std::optional(std::move(query.snapshot)) : std::nullopt;
}

std::optional<std::string> PulseInputDevices::defaultInputName() const {
    auto snapshot = query();
    if (!snapshot) {
        return std::nullopt;
    }
    for (const auto &source : snapshot->sources) {
        if (source.name == snapshot->defaultSource) {
            return source.description;
        }
    }
    return std::nullopt;
}

std::optional<std::string> PulseInputDevices::nameForUID(std::string_view uid) const {
    auto snapshot = query();
    if (!snapshot) {
        return std::nullopt;
    }
    for (const auto &source : snapshot->sources) {
        if (source.name == uid) {
            return source.description;
        }
    }
    return std::nullopt;
}

std::vector<InputDeviceList::DeviceID> PulseInputDevices::devices() const {
    std::vector<DeviceID> ids;
    if (auto snapshot = query()) {
        for (const auto &source : snapshot->sources) {
            ids.push_back(source.index);
        }
    }
    return ids;
}

std::optional<std::string> PulseInputDevices::deviceUID(DeviceID device) const {
    if (auto snapshot = query()) {
        for (const auto &source : snapshot->sources) {
            if (source.index == device) return source.name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> PulseInputDevices::deviceName(DeviceID device) const {
    if (auto snapshot = query()) {
        for (const auto &source : snapshot->sources) {
            if (source.index == device) return source.description;
        }
    }
    return std::nullopt;
}

} // namespace kestrovane::platform
