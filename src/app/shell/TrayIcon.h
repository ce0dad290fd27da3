#pragma once

#include <functional>
#include <memory>

#include <QIcon>
#include <QString>

class QMenu;

namespace kestrovane {

// The tray icon: absent on some desktops (and offscreen), so the shell talks to it through
// this and works without it.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Whether the desktop shows tray icons at all.
    virtual bool isAvailable() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // The menu the icon opens; the icon does not own it.
    virtual void setMenu(QMenu *menu) = 0;
};

// QSystemTrayIcon.
std::unique_ptr<TrayIcon> makeSystemTrayIcon();

// The two icons of the tray: the remote while mapping runs, and the same with a slash cut
// through it while mapping is paused. Drawn once in `color` at 18 x 18 logical pixels.
struct MenuBarIcons {
    QIcon active;
    QIcon paused;
    static MenuBarIcons make(const QColor &color);
    static QImage drawPaused(const QImage &active, const QColor &color);
};

} // namespace kestrovane
