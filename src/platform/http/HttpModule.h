#pragma once

#include "platform/HttpClient.h"

// The entry of the module that holds the HTTP client: Qt Network, and the libraries it brings,
// are loaded only once the program first sends a request (see `ModuleHttpClient`).
extern "C" {
// A new client, owned by the caller; made and used on the main thread.
kestrovane::platform::HttpClient *kestrovaneMakeHttpClient();
}

namespace kestrovane::platform {
inline constexpr const char *httpModuleEntry = "kestrovaneMakeHttpClient";
} // namespace kestrovane::platform
