#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

// libpulse is loaded when the first connection starts, on a thread of its own, rather than with
// the program: it and the sound-file libraries it brings were a large part of the start. Its
// functions are reached through pointers of the same names, which hide the declarations in the
// backends' namespace. Include this, not the pulse headers, where a function is called.
namespace kestrovane::platform {

#define KR_PULSE_FUNCTIONS(X)                                                                            \
    X(pa_context_connect) X(pa_context_disconnect) X(pa_context_get_server_info)                         \
    X(pa_context_get_sink_info_by_index) X(pa_context_get_sink_info_list)                                \
    X(pa_context_get_source_info_by_index) X(pa_context_get_source_info_list) X(pa_context_get_state)    \
    X(pa_context_new) X(pa_context_set_state_callback) X(pa_context_set_subscribe_callback)              \
    X(pa_context_subscribe) X(pa_context_unref) X(pa_mainloop_api_once) X(pa_operation_unref)            \
    X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_get_api) X(pa_threaded_mainloop_lock)            \
    X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_start) X(pa_threaded_mainloop_stop)               \
    X(pa_threaded_mainloop_unlock)

#define KR_PULSE_POINTER(name) inline decltype(::name) *name = nullptr;
KR_PULSE_FUNCTIONS(KR_PULSE_POINTER)
#undef KR_PULSE_POINTER

namespace pulse {
// Loads libpulse and fills the pointers, once; false when it or one of them is missing. Any
// thread; every call of a pointer happens after a call of this that returned true.
bool loadLibrary();
} // namespace pulse

} // namespace kestrovane::platform
