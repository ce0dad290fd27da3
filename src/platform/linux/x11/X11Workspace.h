#pragma once

#include <chrono>
#include <memory>

#include <QUrl>

#include "platform/linux/files/DesktopEntries.h"
#include "platform/linux/workspace/DesktopUrls.h"
#include "platform/linux/workspace/ReportedWorkspace.h"

namespace kestrovane::platform {

// The front application from the X server's EWMH _NET_ACTIVE_WINDOW, watched through property
// changes on the root window. Under Wayland (where X only sees its own clients) or without a
// display the front application is unknown and no activation is ever reported.
// The X server is only ever waited on by a thread of the workspace's own: it connects, reads the
// window in front and each activation, and hands the applications to the GUI thread. Until it
// has, the front application is unknown; when the server goes away it is unknown again, and the
// thread connects anew every `retryInterval` until a server answers.
// Addresses open through the desktop; settings pages map to the desktop's settings program,
// privacy pages to `permissionHelpPage` (without one they cannot be opened). With `entries`,
// applications take the identifier and localised name of their installed desktop entry.
class X11Workspace final : public ReportedWorkspace {
public:
    explicit X11Workspace(QUrl permissionHelpPage = {}, std::shared_ptr<DesktopEntries> entries = {},
                          QObject *parent = nullptr, std::chrono::milliseconds retryInterval = std::chrono::seconds(2));
    ~X11Workspace() override;

    // Whether an X server is being watched (as last told by the watching thread).
    bool isConnected() const { return connected_; }

private:
    struct Watcher;
    std::shared_ptr<Watcher> watcher_;
    bool connected_ = false;
};

} // namespace kestrovane::platform
