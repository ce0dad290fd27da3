#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include <QDBusConnection>
#include <QString>

#include "platform/linux/workspace/ReportedWorkspace.h"

class QDBusServiceWatcher;

namespace kestrovane::platform {

// The front application on KDE Plasma (Wayland) from a KWin script of ours
// (data/kwin/kestrovane-focus.js), which this backend loads into KWin through
// org.kde.KWin /Scripting (again whenever KWin restarts). The script calls back on every
// activation:
//   app.kestrovane.WindowFocus /app/kestrovane/KWinFocus app.kestrovane.KWinFocus1
//     Activated(s desktopFileName, s resourceClass, s resourceName)   (all empty: no window)
// Calls from anyone but KWin's bus connection are refused. All bus calls are asynchronous.
class KWinWorkspace final : public ReportedWorkspace {
    Q_OBJECT

public:
    static constexpr const char *service = "app.kestrovane.WindowFocus";
    static constexpr const char *path = "/app/kestrovane/KWinFocus";
    static constexpr const char *interface = "app.kestrovane.KWinFocus1";
    static constexpr const char *kwinService = "org.kde.KWin";
    static constexpr const char *pluginName = "kestrovane-focus";

    KWinWorkspace(QDBusConnection bus, std::filesystem::path script, QUrl permissionHelpPage = {},
                  std::shared_ptr<DesktopEntries> entries = {}, QObject *parent = nullptr);
    ~KWinWorkspace() override;

    // Whether our bus name is held, so that the script's calls can reach us.
    bool isListening() const { return listening_; }
    // Whether KWin has taken the script since it last (re)started.
    bool scriptLoaded() const { return scriptLoaded_; }

    class Receiver;

private:
    void activated(const QString &sender, const QString &desktopFileName, const QString &resourceClass,
                   const QString &resourceName);
    void kwinOwnerChanged(const QString &owner);
    void loadScript();
    void callKWin(const QString &member, const QVariantList &arguments,
                  std::function<void(const QDBusMessage &)> answered);

    QDBusConnection bus_;
    std::filesystem::path script_;
    std::unique_ptr<Receiver> receiver_;
    QDBusServiceWatcher *watcher_ = nullptr;
    QString kwinOwner_;          // the unique name of KWin's connection; empty while it is gone
    uint64_t generation_ = 0;    // advanced whenever KWin's owner changes: older answers are stale
    int loadAttempts_ = 0;       // since KWin last (re)started
    static constexpr int maximumLoadAttempts = 12;   // about half a minute in all
    bool listening_ = false;
    bool scriptLoaded_ = false;
};

} // namespace kestrovane::platform
