#include "app/shell/TrayIcon.h"

#include <algorithm>

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QSystemTrayIcon>

#include "app/views/style/KRStyle.h"

namespace kestrovane {

namespace {

class SystemTrayIcon final : public TrayIcon {
public:
    SystemTrayIcon() {
        // A plain click opens the menu too, as a click on a menu-bar item does; many trays
        // open the context menu only on a right click.
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && menu_ && !menu_->isVisible()) menu_->popup(QCursor::pos());
        });
    }
    void setVisible(bool visible) override { icon_.setVisible(visible); }
    bool isVisible() const override { return icon_.isVisible(); }
    void setIcon(const QIcon &icon) override { icon_.setIcon(icon); }
    void setToolTip(const QString &text) override { icon_.setToolTip(text); }
    void setMenu(QMenu *menu) override {
        menu_ = menu;
        icon_.setContextMenu(menu);
    }

private:
    QSystemTrayIcon icon_;
    QPointer<QMenu> menu_;
};

constexpr int iconSize = 18;

} // namespace

std::unique_ptr<TrayIcon> makeSystemTrayIcon() { return std::make_unique<SystemTrayIcon>(); }

QImage MenuBarIcons::drawPaused(const QImage &active, const QColor &color) {
    QImage image = active.copy();
    const qreal scale = image.width() / static_cast<qreal>(iconSize);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    // The slash runs from the top left to the bottom right: first a gap is cut, then the
    // slash is drawn into it.
    const QLineF slash(2, 2, 16, 16);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, 3.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(slash);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(slash);
    return image;
}

namespace {

QPixmap glyph(const QColor &color, qreal ratio) {
    QPixmap pixmap = KR::symbol("MenuBar", iconSize, color, ratio);
    if (pixmap.isNull()) pixmap = KR::symbol("appletvremote.gen3", iconSize, color, ratio);
    return pixmap;
}

// A dark edge one logical pixel wide under the light strokes, so the icon reads on a light
// panel as on a dark one.
QPixmap withEdge(const QImage &strokes, qreal ratio) {
    QImage edge(strokes.size(), QImage::Format_ARGB32_Premultiplied);
    edge.fill(Qt::transparent);
    {
        QPainter painter(&edge);
        const int step = std::max(1, static_cast<int>(ratio));
        for (int dx = -step; dx <= step; dx += step) {
            for (int dy = -step; dy <= step; dy += step) painter.drawImage(dx, dy, strokes);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(edge.rect(), QColor(20, 20, 24, 220));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, strokes);
    }
    edge.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(edge);
}

} // namespace

TrayIconStyle TrayIconStyle::forHosts(const platform::TrayHosts::State &hosts, bool statusNotifier) {
    TrayIconStyle style;
    style.statusNotifier = statusNotifier;
    if (!statusNotifier) style.foreground = hosts.xembedForeground;
    return style;
}

MenuBarIcons MenuBarIcons::makeHighContrast() {
    const QColor light(250, 250, 252);
    MenuBarIcons icons;
    for (qreal ratio : {1.0, 2.0}) {
        const QImage active = glyph(light, ratio).toImage();
        QImage paused = drawPaused(active, light);
        icons.active.addPixmap(withEdge(active, ratio));
        icons.paused.addPixmap(withEdge(paused, ratio));
    }
    return icons;
}

MenuBarIcons MenuBarIcons::forStyle(const TrayIconStyle &style) {
    if (style.statusNotifier && QIcon::hasThemeIcon(activeThemeName) && QIcon::hasThemeIcon(pausedThemeName)) {
        // Named icons: the host finds them in the theme and draws them in its panel's colour.
        return {QIcon::fromTheme(activeThemeName), QIcon::fromTheme(pausedThemeName)};
    }
    if (style.foreground) return make(QColor::fromRgb(*style.foreground));
    return makeHighContrast();
}

MenuBarIcons MenuBarIcons::make(const QColor &color) {
    MenuBarIcons icons;
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = glyph(color, ratio);
        QImage paused = drawPaused(pixmap.toImage(), color);
        paused.setDevicePixelRatio(ratio);
        icons.active.addPixmap(pixmap);
        icons.paused.addPixmap(QPixmap::fromImage(paused));
    }
    return icons;
}

} // namespace kestrovane
