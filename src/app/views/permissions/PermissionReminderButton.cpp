/*
 * Draws and sizes a small warning button in the theme's orange and runs the caller's callback on a
 * click. The title takes one of two paths: a plain string is shown as given, while a message is
 * kept in message_ and rendered again on a language change. The size hint and the painting share
 * the paddings, label font and symbol size, so a change to one of these has to suit both.
 */
#include "app/views/permissions/PermissionReminderButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>

#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {
constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 5;
constexpr int iconGap = 5;
constexpr qreal cornerRadius = 7;

QFont labelFont() {
    QFont font = KR::smallFont();
    font.setWeight(QFont::Medium);
    return font;
}

int symbolSize() { return QFontMetrics(labelFont()).height() - 3; }
} // namespace

PermissionReminderButton::PermissionReminderButton(const QString &title, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), action_(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTitle(title);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Read at click time, so a later setAction takes effect without a new connection; an empty
        // callback makes the click do nothing.
        if (action_) action_();
    });
}

PermissionReminderButton::PermissionReminderButton(const LocalizedMessage &title, std::function<void()> action,
                                                   QWidget *parent)
    : PermissionReminderButton(QString(), std::move(action), parent) {
    // The delegated constructor has just run setTitle, which clears message_, so the message can
    // only be stored from here on.
    message_ = title;
    setText(ViewTranslation(this)(title));
    setAccessibleName(text());
}

void PermissionReminderButton::setTitle(const QString &title) {
    // Without this the next language change would overwrite the plain title with the old message.
    message_.reset();
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

QSize PermissionReminderButton::sizeHint() const {
    // Rounded up, as the kit's buttons do: a width rounded down elides the label at its size hint.
    QFontMetricsF metrics(labelFont());
    // With a symbol of 13 and a text 80.2 wide this gives 20 + 13 + 5 + 81 = 119.
    return {2 * horizontalPadding + symbolSize() + iconGap + qCeil(metrics.horizontalAdvance(text())),
            2 * verticalPadding + qCeil(metrics.height())};
}

void PermissionReminderButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(0.7);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-wide outline inside the widget; on the bare rect its outer
    // half would be clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(shape, KR::orangeSoft.resolve(palette()));
    painter.setPen(QPen(KR::orangeLine.resolve(palette()), 1));
    painter.drawPath(shape);

    const QColor foreground = KR::orange.resolve(palette());
    const int icon = symbolSize();
    const QRect content = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    painter.drawPixmap(content.left(), content.center().y() - icon / 2 + 1,
                       KR::symbol(QStringLiteral("exclamationmark.triangle.fill"), icon, foreground, devicePixelRatioF()));
    painter.setFont(labelFont());
    painter.setPen(foreground);
    const QRect label = content.adjusted(icon + iconGap, 0, 0, 0);
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QFontMetrics(labelFont()).elidedText(text(), Qt::ElideRight, label.width()));
}

void PermissionReminderButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange && message_) {
        setText(ViewTranslation(this)(*message_));
        setAccessibleName(text());
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace kestrovane
