/*
 * Opens libpulse at run time and fills the function pointers through which it is called.
 */
#include "platform/linux/audio/PulseLibrary.h"

#include <mutex>

#include <dlfcn.h>

namespace kestrovane::platform::pulse {

bool loadLibrary() {
    static std::once_flag once;
    static bool loaded = false;
    // A failed attempt is final: later calls return the stored false without trying again. The
    // handle is never closed, since the pointers lead into it.
    std::call_once(once, [] {
        void *library = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        bool complete = true;
#define KR_PULSE_RESOLVE(name)                                                                 \
    name = reinterpret_cast<decltype(::name) *>(::dlsym(library, #name));                     \
    complete = complete && name != nullptr;
        KR_PULSE_FUNCTIONS(KR_PULSE_RESOLVE)
#undef KR_PULSE_RESOLVE
        loaded = complete;
    });
    return loaded;
}

} // namespace kestrovane::platform::pulse
