#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/HttpClient.h"

namespace kestrovane::platform {

// The HTTP client of a module loaded on the first request, from the first of `candidates` that
// is a regular file and loads: a start then never loads Qt Network. Without one, every request
// fails with a message saying so. The module stays loaded until the program ends.
class ModuleHttpClient final : public HttpClient {
public:
    explicit ModuleHttpClient(std::vector<std::string> candidates);
    ~ModuleHttpClient() override;

    void send(const HttpRequest &request, Completion completion) override;

private:
    HttpClient *load();

    std::vector<std::string> candidates_;
    std::unique_ptr<HttpClient> client_;
    std::string problem_;
    bool tried_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestrovane::platform
