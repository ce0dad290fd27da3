/*
 * Provides a frameless window that holds one content widget edge to edge and stays out of the
 * focus chain. The corner radius, the cut flag and the current size together decide the window
 * mask, so both setters and each resize end in applyShape, which sets or clears the mask anew.
 */
#include "app/views/hud/HUDPanel.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kestrovane {

HUDPanel::HUDPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::BypassWindowManagerHint),
      cutsCorners_(QGuiApplication::platformName() == QLatin1String("xcb")) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void HUDPanel::setContent(QWidget *content) {
    // The old view goes first, which also takes it out of the layout. `content` must therefore be
    // non-null and not the view already shown.
    delete content_;
    content_ = content;
    content->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(content);
}

void HUDPanel::setCornerRadius(int radius) {
    radius_ = radius;
    applyShape();
}

void HUDPanel::setCutsCorners(bool cut) {
    cutsCorners_ = cut;
    applyShape();
}

QRegion HUDPanel::roundedShape(const QSize &size, int radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    // Rounding to whole pixels gives the mask hard, unsmoothed edges.
    return QRegion(path.toFillPolygon().toPolygon());
}

void HUDPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyShape();
}

void HUDPanel::applyShape() {
    if (cutsCorners_ && radius_ > 0) {
        setMask(roundedShape(size(), radius_));
    } else {
        clearMask();
    }
}

} // namespace kestrovane
