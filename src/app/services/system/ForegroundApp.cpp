/*
 * Turns what the desktop reports about the application in front into a ForegroundApp and hands it
 * to onChange. Activations and input method changes come through two subscriptions, and both end
 * in publish, which reads the input method at that moment.
 */
#include "app/services/system/ForegroundApp.h"

#include "core/LocalizedMessage.h"

namespace kestrovane {

ForegroundApp ForegroundApp::make(const platform::RunningApplication &application,
                                  std::optional<std::string> inputMethod) {
    ForegroundApp app;
    app.bundleID = application.bundleID;
    // An empty name counts as missing, so the identifier is used instead of a blank label.
    if (application.localizedName && !application.localizedName->empty()) {
        app.name = *application.localizedName;
    } else if (application.bundleID) {
        app.name = *application.bundleID;
    } else {
        app.name = tr(msg("未知应用"));
        app.unnamed = true;
    }
    app.inputMethodBundleID = std::move(inputMethod);
    return app;
}

void AppMonitor::start() {
    stop();
    // The callbacks hold only a weak token, which expires with the monitor, so a late call returns
    // before it touches a member.
    std::weak_ptr<char> alive = alive_;
    observer_ = workspace_.observeActivation(
        [this, alive](const std::optional<platform::RunningApplication> &application) {
            if (alive.expired() || !application) return;
            publish(*application);
        });
    // The change carries no application: report the one in front with its new input method.
    inputObserver_ = inputSources_.observeChanges([this, alive] {
        if (alive.expired()) return;
        publishFrontmost();
    });
    publishFrontmost();
}

void AppMonitor::stop() {
    observer_.reset();
    inputObserver_.reset();
}

void AppMonitor::publishFrontmost() {
    if (auto application = workspace_.frontmostApplication()) publish(*application);
}

void AppMonitor::publish(const platform::RunningApplication &application) {
    // Without a listener the input method is not even queried.
    if (!onChange) return;
    onChange(ForegroundApp::make(application, inputSources_.currentInputMethod()));
}

} // namespace kestrovane
