/*
 * Keeps the last application a backend reported and hands it to the observers, so reading the
 * front application is a plain memory read. Opening URLs and finding help files go to the desktop
 * URL helpers, both given the same permission help page.
 */
#include "platform/linux/workspace/ReportedWorkspace.h"

#include "platform/linux/workspace/DesktopUrls.h"

namespace kestrovane::platform {

ReportedWorkspace::ReportedWorkspace(QUrl permissionHelpPage, std::shared_ptr<DesktopEntries> entries, QObject *parent)
    : QObject(parent), permissionHelpPage_(std::move(permissionHelpPage)), entries_(std::move(entries)) {}

std::unique_ptr<Workspace::Subscription>
ReportedWorkspace::observeActivation(std::function<void(const std::optional<RunningApplication> &)> handler) {
    return observe(observers_, std::move(handler));
}

bool ReportedWorkspace::openURL(const std::string &url) { return openDesktopURL(url, permissionHelpPage_); }

std::optional<std::string> ReportedWorkspace::helpFile(const std::string &url) const {
    return desktopHelpFile(url, permissionHelpPage_);
}

void ReportedWorkspace::reportActivation(std::optional<RunningApplication> application) {
    if (application && entries_) application = entries_->describe(std::move(*application));
    // Stored before the observers run, so a handler that reads frontmostApplication() gets the
    // application it is being told of.
    front_ = application;
    observers_.notify(application);
}

} // namespace kestrovane::platform
