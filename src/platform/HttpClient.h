#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrovane::platform {

struct HttpRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeout = 60;   // seconds the caller allows for the whole exchange
};

struct HttpResponse {
    int statusCode = 0;
    std::string body;
    bool truncated = false;   // the body was longer than the client keeps
};

// One request at a time on a session of its own: no cookies, no cache, no stored credentials,
// no redirect followed (a 3xx is the response). The completion runs on the main thread, once,
// unless the client is destroyed first; a failure to get any HTTP response says why.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    using Completion = std::function<void(std::expected<HttpResponse, std::string>)>;
    virtual void send(const HttpRequest &request, Completion completion) = 0;
};

} // namespace kestrovane::platform
