/*
 * Paints a rounded, bordered background and keeps content inside it by the widget's own contents
 * margins, which a layout respects on top of its own. The painting is static so that other views
 * can draw the same card without a widget.
 */
#include "app/views/style/KRCard.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/views/style/KRStyle.h"

namespace kestrovane {

KRCard::KRCard(int padding, QWidget *parent) : QWidget(parent), padding_(padding) {
    // Only the content is inset: paintEvent() draws over rect(), which ignores these margins, so
    // the background still reaches the edges.
    setContentsMargins(padding, padding, padding, padding);
}

KRCard *KRCard::around(QWidget *content, int padding, QWidget *parent) {
    auto *card = new KRCard(padding, parent);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return card;
}

void KRCard::paint(QPainter &painter, const QRectF &rect, const QPalette &palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, KR::surface.resolve(palette));
    painter.setPen(QPen(KR::line.resolve(palette), 1));
    painter.drawPath(path);
    painter.restore();
}

void KRCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paint(painter, rect(), palette());
}

bool KRCard::event(QEvent *event) {
    // The padding is the card's own margin; its layout adds none of its own.
    if (event->type() == QEvent::Polish && layout() != nullptr) layout()->setContentsMargins(0, 0, 0, 0);
    return QWidget::event(event);
}

} // namespace kestrovane
