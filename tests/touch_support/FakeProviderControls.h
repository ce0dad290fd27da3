/*
 * Opens the fake provider library and looks up its control functions by name, so a test can call
 * them like methods of one object. The handle is opened first, each pointer is then resolved
 * through it, and the destructor closes it, after which the pointers must not be used.
 */
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

#include "touch_support/KRMultitouchProvider.h"

namespace kestrovane::testing {

// The fake provider's controls, resolved from the same file the layer loads.
struct FakeProvider {
    // Must stay the first member: the initializers below run in declaration order and pass this
    // handle to dlsym.
    void *handle = dlopen(KR_FAKE_MULTITOUCH_PATH, RTLD_NOW | RTLD_LOCAL);
    template <typename F> F get(const char *name) {
        void *symbol = dlsym(handle, name);
        F function;
        // Copies the pointer's bits, since C++ does not promise a cast from an object pointer to a
        // function pointer; F must therefore be a plain pointer of the same size.
        std::memcpy(&function, &symbol, sizeof function);
        return function;
    }
    void (*reset)() = get<void (*)()>("KRFakeReset");
    void (*addDevice)(uint64_t, bool) = get<void (*)(uint64_t, bool)>("KRFakeAddDevice");
    void (*setListUnavailable)(bool) = get<void (*)(bool)>("KRFakeSetListUnavailable");
    void (*setIDFails)(uint64_t, bool) = get<void (*)(uint64_t, bool)>("KRFakeSetIDFails");
    void (*setStartResult)(uint64_t, int32_t) = get<void (*)(uint64_t, int32_t)>("KRFakeSetStartResult");
    void (*setRunning)(uint64_t, bool) = get<void (*)(uint64_t, bool)>("KRFakeSetRunning");
    int (*extraReferences)(uint64_t) = get<int (*)(uint64_t)>("KRFakeExtraReferences");
    int (*stops)(uint64_t) = get<int (*)(uint64_t)>("KRFakeStops");
    void *(*lastRefcon)(uint64_t) = get<void *(*)(uint64_t)>("KRFakeLastRefcon");
    MTContactFrameCallback (*callback)(uint64_t) = get<MTContactFrameCallback (*)(uint64_t)>("KRFakeCallback");
    bool (*deliver)(uint64_t, const void *, int32_t, double, bool, void *) =
        get<bool (*)(uint64_t, const void *, int32_t, double, bool, void *)>("KRFakeDeliver");
    bool (*deliverLate)(uint64_t, MTContactFrameCallback, const void *, int32_t, double, void *) =
        get<bool (*)(uint64_t, MTContactFrameCallback, const void *, int32_t, double, void *)>("KRFakeDeliverLate");
    ~FakeProvider() { dlclose(handle); }
};

// Abs capabilities with ABS_MT_SLOT, ABS_MT_POSITION_X/Y and ABS_MT_TRACKING_ID set.
constexpr const char *multitouchAbs = "260800000000003\n";

} // namespace kestrovane::testing
