/*
 * Hands the caller a heap-allocated Qt client through an exported, unmangled symbol.
 */
#include "platform/http/HttpModule.h"

#include "platform/http/QtHttpClient.h"

extern "C" __attribute__((visibility("default"))) kestrovane::platform::HttpClient *kestrovaneMakeHttpClient() {
    return new kestrovane::platform::QtHttpClient;
}
