#include "app/views/style/KRButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {
constexpr qreal horizontalPadding = 14;
constexpr int minimumHeight = 32;
constexpr qreal cornerRadius = 8;

QFont labelFont(bool prominent) {
    QFont font = KR::bodyFont();
    font.setWeight(prominent ? QFont::DemiBold : QFont::Normal);
    return font;
}
} // namespace

qreal KRButtonStyle::opacity(State state) {
    switch (state) {
    case State::disabled: return 0.45;
    case State::pressed: return 0.7;
    case State::normal: return 1.0;
    }
    return 1.0;
}

void KRButtonStyle::paint(QPainter &painter, const QRectF &rect, const QString &text, State state,
                          const QPalette &palette) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity(state));
    // The border lies inside the edge: stroke a path inset by half its width.
    QRectF shape = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    painter.fillPath(path, prominent ? KR::accent(palette) : KR::field.resolve(palette));
    if (!prominent) {
        painter.setPen(QPen(KR::line.resolve(palette), 1));
        painter.drawPath(path);
    }
    painter.setFont(labelFont(prominent));
    painter.setPen(prominent ? QColor(Qt::white) : KR::primaryText(palette));
    QRectF label = rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    QString shown = QFontMetrics(painter.font()).elidedText(text, Qt::ElideRight, qCeil(label.width()));
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

QSize KRButtonStyle::sizeHint(const QString &text) const {
    QFontMetrics metrics(labelFont(prominent));
    // Rounded up: a width rounded down would elide the label of a button at its size hint.
    int width = qCeil(QFontMetricsF(labelFont(prominent)).horizontalAdvance(text)) + qCeil(2 * horizontalPadding);
    return {width, qMax(minimumHeight, metrics.height() + 8)};
}

KRButton::KRButton(KRButtonStyle style, QWidget *parent) : QPushButton(parent), style_(style) {
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
}

KRButton::KRButton(const LocalizedMessage &title, KRButtonStyle style, QWidget *parent)
    : KRButton(style, parent) {
    setTitle(title);
}

void KRButton::setTitle(const LocalizedMessage &title) {
    title_ = title;
    retranslate();
}

void KRButton::setButtonStyle(KRButtonStyle style) {
    style_ = style;
    updateGeometry();
    update();
}

void KRButton::retranslate() {
    if (title_) setText(ViewTranslation(this)(*title_));
    updateGeometry();
}

QSize KRButton::sizeHint() const { return style_.sizeHint(text()); }

void KRButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    KRButtonStyle::State state = !isEnabled() ? KRButtonStyle::State::disabled
                                 : isDown()   ? KRButtonStyle::State::pressed
                                              : KRButtonStyle::State::normal;
    style_.paint(painter, rect(), text(), state, palette());
}

void KRButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QPushButton::changeEvent(event);
}

} // namespace kestrovane
