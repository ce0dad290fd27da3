/*
 * Paints a checkable button as a pill with a round knob, with the position and colours read from
 * the checked and enabled state at each paint.
 */
#include "app/views/style/KRSwitch.h"

#include <QPainter>
#include <QPainterPath>

#include "app/views/style/KRStyle.h"

namespace kestrovane {

KRSwitch::KRSwitch(QWidget *parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

void KRSwitch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so the track and the knob fade together.
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath pill;
    pill.addRoundedRect(track, radius, radius);
    if (isChecked()) {
        painter.fillPath(pill, KR::accent(palette()));
    } else {
        // Off is a clear grey, not the faint trough: the white knob must stand out on any page.
        QColor off = KR::muted.resolve(palette());
        off.setAlphaF(0.38f);
        painter.fillPath(pill, off);
    }
    const qreal knob = track.height() - 4;
    // At 32 by 18 the track runs from 0.5 to 31.5 and the knob is 13 wide, so its left edge is at
    // 2.5 when off and 16.5 when on.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

} // namespace kestrovane
