#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QIcon>
#include <QString>

#include "platform/TrayHosts.h"

class QMenu;

namespace kestrovane {

// The tray icon: made only once the desktop has a tray (and never offscreen), so the shell
// talks to it through this and works without it.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // The menu the icon opens; the icon does not own it.
    virtual void setMenu(QMenu *menu) = 0;
};

// QSystemTrayIcon. Qt picks its way to the tray when the first one is made: a StatusNotifierItem
// when a host is registered then, else an XEmbed icon.
std::unique_ptr<TrayIcon> makeSystemTrayIcon();

// How the tray shows our icon, which decides how it is drawn.
struct TrayIconStyle {
    // Shown by a StatusNotifierItem host, which recolours an icon named "*-symbolic" from the
    // icon theme to fit its panel; an XEmbed tray shows the pixels it gets.
    bool statusNotifier = false;
    // The colour an XEmbed tray asks for (0xRRGGBB); none: the panel's colours are unknown.
    std::optional<uint32_t> foreground = std::nullopt;

    static TrayIconStyle forHosts(const platform::TrayHosts::State &hosts, bool statusNotifier);
    friend bool operator==(const TrayIconStyle &, const TrayIconStyle &) = default;
};

// The two icons of the tray: the remote while mapping runs, and the same with a slash cut
// through it while mapping is paused, at 18 x 18 logical pixels.
struct MenuBarIcons {
    static constexpr const char *activeThemeName = "kestrovane-symbolic";
    static constexpr const char *pausedThemeName = "kestrovane-paused-symbolic";

    QIcon active;
    QIcon paused;
    // Drawn in one colour.
    static MenuBarIcons make(const QColor &color);
    // Readable on any panel, dark or light: light strokes with a dark edge.
    static MenuBarIcons makeHighContrast();
    // For a tray: the theme's symbolic icons where the host recolours them and the theme has
    // them installed, the tray's own colour where it says one, else the high-contrast ones.
    static MenuBarIcons forStyle(const TrayIconStyle &style);
    static QImage drawPaused(const QImage &active, const QColor &color);
};

} // namespace kestrovane
