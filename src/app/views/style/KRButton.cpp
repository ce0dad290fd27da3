/*
 * Measures and paints the kit's push button. The style value does both without knowing any widget;
 * the widget hands it its text, palette and state on each paint and its text for each size hint.
 * Both sides take label font and padding from the same helpers, so a change there keeps measured
 * and drawn sizes in step. A title given as a message is stored, rendered into the button's text,
 * and rendered again on a language change. Whether the chevron shows is worked out from the
 * attached menu at each paint and measurement.
 */
#include "app/views/style/KRButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {
constexpr qreal cornerRadius = 8;

qreal horizontalPadding(const KRButtonStyle &style) { return style.small ? 8 : 14; }
// The menu chevron: 7 px wide, 5 px after the label.
constexpr qreal chevronWidth = 7;
constexpr qreal chevronGap = 5;
int minimumHeight(const KRButtonStyle &style) { return style.small ? 24 : 32; }

// The weight is part of the measurement: a demi-bold label is usually wider than a normal one, so
// measuring with any other font would elide prominent labels.
QFont labelFont(const KRButtonStyle &style) {
    QFont font = style.small ? KR::systemFont(11) : KR::bodyFont();
    font.setWeight(style.prominent ? QFont::DemiBold : QFont::Normal);
    return font;
}
} // namespace

qreal KRButtonStyle::opacity(State state) {
    switch (state) {
    case State::disabled: return 0.45;
    case State::pressed: return 0.7;
    case State::normal: return 1.0;
    }
    // Reached only by a value outside the enum, which then draws fully opaque.
    return 1.0;
}

void KRButtonStyle::paint(QPainter &painter, const QRectF &rect, const QString &text, State state,
                          const QPalette &palette) const {
    // The painter belongs to the caller: opacity, pen, font and hints set below must not leak into
    // what it draws next.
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
    painter.setFont(labelFont(*this));
    painter.setPen(prominent ? QColor(Qt::white) : KR::primaryText(palette));
    // The chevron takes its room from the label's right end. With a 100 px wide regular menu
    // button the label spans 14 to 86, is cut back to 74, and the chevron runs from 79 to 86,
    // ending at the right padding.
    const qreal padding = horizontalPadding(*this);
    QRectF label = rect.adjusted(padding, 0, -padding, 0);
    if (menu) label.setRight(label.right() - chevronWidth - chevronGap);
    // Rounding the width up keeps a fractional rectangle from eliding a label that just fits.
    QString shown = QFontMetrics(painter.font()).elidedText(text, Qt::ElideRight, qCeil(label.width()));
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, shown);
    if (menu) {
        const qreal left = label.right() + chevronGap;
        const qreal middle = rect.center().y();
        QPen pen(painter.pen().color(), 1.5);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPolyline(QPolygonF{QPointF(left, middle - 1.75), QPointF(left + chevronWidth / 2, middle + 1.75),
                                       QPointF(left + chevronWidth, middle - 1.75)});
    }
    painter.restore();
}

QSize KRButtonStyle::sizeHint(const QString &text) const {
    const QFont font = labelFont(*this);
    // Rounded up: a width rounded down would elide the label of a button at its size hint.
    int width = qCeil(QFontMetricsF(font).horizontalAdvance(text)) + qCeil(2 * horizontalPadding(*this));
    // A regular menu button with a 40.3 px label comes to 41 + 28 + 12 = 81 px.
    if (menu) width += qCeil(chevronWidth + chevronGap);
    return {width, qMax(minimumHeight(*this), QFontMetrics(font).height() + 8)};
}

KRButton::KRButton(KRButtonStyle style, QWidget *parent) : QPushButton(parent), style_(style) {
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
}

KRButton::KRButton(const LocalizedMessage &title, KRButtonStyle style, QWidget *parent)
    : KRButton(style, parent) {
    setTitle(title);
}

void KRButton::bindReturnKey(QWidget *scope) {
    // The main Return key and the keypad's Enter are different keys, so each needs its own
    // shortcut. Bind one button per window: two shortcuts on the same key are ambiguous to Qt, and
    // neither then emits `activated`.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, scope);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] {
            // click() itself ignores a disabled button but not a hidden one, such as one on a page
            // that isn't showing.
            if (isVisible() && isEnabled()) click();
        });
    }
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
    // Without a message the text is left alone, so a button given its label through setText()
    // keeps it across language changes.
    if (title_) setText(ViewTranslation(this)(*title_));
    updateGeometry();
}

QSize KRButton::sizeHint() const { return shownStyle().sizeHint(text()); }

KRButtonStyle KRButton::shownStyle() const {
    KRButtonStyle style = style_;
    // Overrides the stored flag both ways; buttonStyle() still returns the style as it was set.
    style.menu = menu() != nullptr;
    return style;
}

void KRButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Disabled is tested first, so a button disabled while held down draws as disabled.
    KRButtonStyle::State state = !isEnabled() ? KRButtonStyle::State::disabled
                                 : isDown()   ? KRButtonStyle::State::pressed
                                              : KRButtonStyle::State::normal;
    shownStyle().paint(painter, rect(), text(), state, palette());
}

void KRButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QPushButton::changeEvent(event);
}

} // namespace kestrovane
