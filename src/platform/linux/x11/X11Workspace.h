#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QUrl>

#include "platform/Workspace.h"
#include "platform/linux/files/DesktopEntries.h"
#include "platform/linux/workspace/DesktopUrls.h"

struct xcb_connection_t;
class QSocketNotifier;

namespace kestrovane::platform {

// The front application from the X server's EWMH _NET_ACTIVE_WINDOW, watched through property
// changes on the root window. Under Wayland (where X only sees its own clients) or without a
// display the front application is unknown and no activation is ever reported.
// Addresses open through the desktop; settings pages map to the desktop's settings program,
// privacy pages to `permissionHelpPage` (without one they cannot be opened). With `entries`,
// applications take the identifier and localised name of their installed desktop entry.
class X11Workspace final : public QObject, public Workspace {
    Q_OBJECT

public:
    explicit X11Workspace(QUrl permissionHelpPage = {}, std::shared_ptr<DesktopEntries> entries = {},
                          QObject *parent = nullptr);
    ~X11Workspace() override;

    // Whether an X server is being watched.
    bool isConnected() const { return connection_ != nullptr; }

    std::optional<RunningApplication> frontmostApplication() const override;
    std::unique_ptr<Subscription>
    observeActivation(std::function<void(const std::optional<RunningApplication> &)> handler) override;
    bool openURL(const std::string &url) override;
    std::optional<std::string> helpFile(const std::string &url) const override;

private:
    struct Atoms;
    void connectToDisplay();
    void disconnectFromDisplay();
    void readEvents();
    void scheduleDrain() const;
    std::optional<std::string> textProperty(uint32_t window, uint32_t property) const;

    QUrl permissionHelpPage_;
    std::shared_ptr<DesktopEntries> entries_;
    xcb_connection_t *connection_ = nullptr;
    uint32_t root_ = 0;
    std::unique_ptr<Atoms> atoms_;
    QSocketNotifier *notifier_ = nullptr;
    mutable bool drainScheduled_ = false;
    ObserverList<const std::optional<RunningApplication> &> observers_;
};

} // namespace kestrovane::platform
