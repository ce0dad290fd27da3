#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QUrl>

#include "platform/Workspace.h"
#include "platform/linux/files/DesktopEntries.h"

namespace kestrovane::platform {

// A workspace told of activations by the desktop (a shell extension, a compositor protocol, a
// window manager script): it keeps the last application reported, so reading the front
// application never waits on the desktop. As a plain object it is the workspace of a desktop
// that tells nothing: the front application stays unknown.
class ReportedWorkspace : public QObject, public Workspace {
    Q_OBJECT

public:
    explicit ReportedWorkspace(QUrl permissionHelpPage = {}, std::shared_ptr<DesktopEntries> entries = {},
                               QObject *parent = nullptr);

    std::optional<RunningApplication> frontmostApplication() const override { return front_; }
    std::unique_ptr<Subscription>
    observeActivation(std::function<void(const std::optional<RunningApplication> &)> handler) override;
    bool openURL(const std::string &url) override;
    std::optional<std::string> helpFile(const std::string &url) const override;

protected:
    // An application became active (none: one the desktop cannot name). Identifiers and names
    // are completed from the desktop entries; observers are told.
    void reportActivation(std::optional<RunningApplication> application);
    // The desktop stopped telling (it quit, or its reporter went away): the front application is
    // unknown until the next activation. No observer is told, as nothing was activated.
    void forgetFront() { front_.reset(); }

private:
    QUrl permissionHelpPage_;
    std::shared_ptr<DesktopEntries> entries_;
    std::optional<RunningApplication> front_;
    ObserverList<const std::optional<RunningApplication> &> observers_;
};

} // namespace kestrovane::platform
