#pragma once

#include <cstdint>

#include <QDBusConnection>

#include "platform/linux/workspace/ReportedWorkspace.h"

class QDBusServiceWatcher;

namespace kestrovane::platform {

// The front application on GNOME Shell under Wayland, from Kestrovane's shell extension
// (data/gnome-shell-extension), which exports an object on the shell's own bus connection:
//   org.gnome.Shell /app/kestrovane/Focus app.kestrovane.Focus1
//     GetFocus() -> (s id, s name)      signal FocusChanged(s id, s name)
// `id` is the desktop-entry identifier (else the window's application id or class), both empty
// without a focused window. Only the owner of org.gnome.Shell is listened to. All calls are
// asynchronous; a restarted shell is asked again. Without the extension the front application
// is unknown and the log says once how to enable it.
class GnomeShellWorkspace final : public ReportedWorkspace {
    Q_OBJECT

public:
    static constexpr const char *service = "org.gnome.Shell";
    static constexpr const char *path = "/app/kestrovane/Focus";
    static constexpr const char *interface = "app.kestrovane.Focus1";
    static constexpr const char *extensionUUID = "kestrovane-focus@kestrovane.app";

    explicit GnomeShellWorkspace(QDBusConnection bus = QDBusConnection::sessionBus(), QUrl permissionHelpPage = {},
                                 std::shared_ptr<DesktopEntries> entries = {}, QObject *parent = nullptr);
    ~GnomeShellWorkspace() override;

    // Whether the extension has answered the running shell.
    bool extensionAnswers() const { return answered_; }

private slots:
    void focusChanged(const QString &id, const QString &name);

private:
    void askFocus();

    QDBusConnection bus_;
    QDBusServiceWatcher *watcher_ = nullptr;
    uint64_t generation_ = 0;   // advanced by every signal and shell change: older answers are stale
    bool answered_ = false;
    bool hinted_ = false;
};

} // namespace kestrovane::platform
