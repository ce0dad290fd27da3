#include "app/shell/TrayIcon.h"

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
    bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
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

MenuBarIcons MenuBarIcons::make(const QColor &color) {
    MenuBarIcons icons;
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = KR::symbol("MenuBar", iconSize, color, ratio);
        if (pixmap.isNull()) pixmap = KR::symbol("appletvremote.gen3", iconSize, color, ratio);
        QImage paused = drawPaused(pixmap.toImage(), color);
        paused.setDevicePixelRatio(ratio);
        icons.active.addPixmap(pixmap);
        icons.paused.addPixmap(QPixmap::fromImage(paused));
    }
    return icons;
}

} // namespace kestrovane
