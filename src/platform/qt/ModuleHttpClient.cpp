#include "platform/qt/ModuleHttpClient.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QTimer>

#include "platform/http/HttpModule.h"

namespace kestrovane::platform {

ModuleHttpClient::ModuleHttpClient(std::vector<std::string> candidates) : candidates_(std::move(candidates)) {}

// The client goes before the module would; the module itself is never unloaded, since Qt keeps
// what it registered (meta types, plugins) for the life of the process.
ModuleHttpClient::~ModuleHttpClient() = default;

HttpClient *ModuleHttpClient::load() {
    if (tried_) return client_.get();
    tried_ = true;
    problem_ = "the HTTP module is not installed";
    for (const std::string &path : candidates_) {
        struct stat status {};
        if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char *error = ::dlerror();
            problem_ = "the HTTP module did not load: " + std::string(error != nullptr ? error : path);
            continue;
        }
        auto *make = reinterpret_cast<HttpClient *(*)()>(::dlsym(module, httpModuleEntry));
        if (make == nullptr) {
            problem_ = "the HTTP module " + path + " has no entry";
            continue;
        }
        client_.reset(make());
        return client_.get();
    }
    return nullptr;
}

void ModuleHttpClient::send(const HttpRequest &request, Completion completion) {
    if (HttpClient *client = load()) return client->send(request, std::move(completion));
    // Later, as any answer comes: never from inside the caller's own call.
    QTimer::singleShot(0, [alive = std::weak_ptr<int>(alive_), problem = problem_, completion = std::move(completion)] {
        if (!alive.expired() && completion) completion(std::unexpected(problem));
    });
}

} // namespace kestrovane::platform
