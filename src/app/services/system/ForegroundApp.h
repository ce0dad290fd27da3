#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/InputSources.h"
#include "platform/Workspace.h"

namespace kestrovane {

// The application in front and the input method it is typed with.
struct ForegroundApp {
    std::optional<std::string> bundleID;
    // Its name, else its identifier, else the rendered "unknown application".
    std::string name;
    std::optional<std::string> inputMethodBundleID;
    // Neither a name nor an identifier was reported: `name` is the "unknown application" text,
    // which a view renders again in its own language.
    bool unnamed = false;

    // Applies the naming rule above to what the desktop reported.
    static ForegroundApp make(const platform::RunningApplication &application,
                              std::optional<std::string> inputMethod);

    friend bool operator==(const ForegroundApp &, const ForegroundApp &) = default;
};

// Reports the frontmost application and the active input method whenever either changes,
// without deduplication: profiles and push-to-talk release key off every report. Main thread
// only.
class AppMonitor final {
public:
    AppMonitor(platform::Workspace &workspace, platform::InputSources &inputSources)
        : workspace_(workspace), inputSources_(inputSources) {}
    ~AppMonitor() { stop(); }
    AppMonitor(const AppMonitor &) = delete;
    AppMonitor &operator=(const AppMonitor &) = delete;

    std::function<void(const ForegroundApp &)> onChange;

    // Subscribes afresh (a second start replaces the first), then reports the current
    // frontmost application when there is one.
    void start();
    void stop();
    bool isObserving() const { return observer_ != nullptr; }

private:
    void publishFrontmost();
    void publish(const platform::RunningApplication &application);

    platform::Workspace &workspace_;
    platform::InputSources &inputSources_;
    std::unique_ptr<platform::Workspace::Subscription> observer_;
    std::unique_ptr<platform::InputSources::Subscription> inputObserver_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace kestrovane
