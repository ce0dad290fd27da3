#include "app/views/style/KRLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

KRLabel::KRLabel(const QFont &font, QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(font);
}

KRLabel::KRLabel(const LocalizedMessage &message, const QFont &font, QWidget *parent) : KRLabel(font, parent) {
    setMessage(message);
}

void KRLabel::setMessage(const LocalizedMessage &message) {
    if (message_ == message && renderedIn_ == translation().language()) return;
    message_ = message;
    retranslate();
}

void KRLabel::setPlain(const QString &text) {
    message_.reset();
    renderedIn_.reset();
    setText(text);
}

const ViewTranslation &KRLabel::translation() {
    if (!translation_) translation_.emplace(this);
    return *translation_;
}

void KRLabel::retranslate() {
    if (!message_) return;
    const ViewTranslation &tr = translation();
    renderedIn_ = tr.language();
    setText(tr(*message_));
}

void KRLabel::setColor(std::optional<KRColor> color) {
    color_ = color;
    applyColor();
}

void KRLabel::setSelectable(bool selectable) {
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    if (selectable) setCursor(Qt::IBeamCursor);
}

void KRLabel::setMinimumScale(qreal scale) {
    minimumScale_ = qBound<qreal>(0.1, scale, 1);
    setWordWrap(false);
    update();
}

QFont KRLabel::fittedFont(int width) const {
    QFont fitted = font();
    const qreal natural = QFontMetricsF(fitted).horizontalAdvance(text());
    if (minimumScale_ >= 1 || natural <= width || natural <= 0) return fitted;
    const qreal scale = qMax(minimumScale_, width / natural);
    if (fitted.pixelSize() > 0) {
        fitted.setPixelSize(qMax(1, qFloor(fitted.pixelSize() * scale)));
    } else {
        fitted.setPointSizeF(fitted.pointSizeF() * scale);
    }
    return fitted;
}

QString KRLabel::fittedText(int width) const {
    return QFontMetrics(fittedFont(width)).elidedText(text(), Qt::ElideRight, width);
}

QSize KRLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    if (minimumScale_ >= 1) return hint;
    const QMargins margins = contentsMargins();
    return {qMin(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right()),
            hint.height()};
}

KRLabel::Shape KRLabel::shape() const {
    return {text(),        font(),      alignment(),   wordWrap(),
            margin(),      indent(),    frameWidth(),  contentsMargins(),
            minimumSize(), textInteractionFlags(), layoutDirection(), textFormat(), buddy() != nullptr};
}

int KRLabel::heightForWidth(int width) const {
    if (width < 0) return QLabel::heightForWidth(width);
    Shape now = shape();
    if (heightsShape_ != now) {
        heightsShape_ = std::move(now);
        heights_.fill({-1, 0});
    }
    for (const auto &[knownWidth, height] : heights_) {
        if (knownWidth == width) return height;
    }
    const int height = QLabel::heightForWidth(width);
    heights_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

void KRLabel::paintEvent(QPaintEvent *event) {
    if (minimumScale_ >= 1) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setFont(fittedFont(area.width()));
    painter.setPen(palette().color(foregroundRole()));
    Qt::Alignment align = alignment();
    if (!(align & Qt::AlignVertical_Mask)) align |= Qt::AlignVCenter;
    painter.drawText(area, int(align) | Qt::TextSingleLine, fittedText(area.width()));
}

void KRLabel::applyColor() {
    if (!color_ || applying_) return;
    // Resolved against the window colour this label inherits; only the text role is set.
    applying_ = true;
    QPalette palette = this->palette();
    QColor wanted = color_->resolve(palette);
    if (palette.color(QPalette::WindowText) != wanted) {
        palette.setColor(QPalette::WindowText, wanted);
        palette.setColor(QPalette::Text, wanted);
        setPalette(palette);
    }
    applying_ = false;
}

void KRLabel::changeEvent(QEvent *event) {
    // The same font on another screen, or another style, may lay the text out differently.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) heightsShape_.reset();
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) translation_.reset();
    if (event->type() == QEvent::LanguageChange) retranslate();
    if (event->type() == QEvent::PaletteChange) applyColor();
    QLabel::changeEvent(event);
}

KRLabelBox::KRLabelBox(KRLabel *label, QWidget *parent) : QWidget(parent), label_(label) {
    label_->setParent(this);
    label_->setFixedSize(size());
}

void KRLabelBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    label_->setFixedSize(size());
}

KRSymbolView::KRSymbolView(const QString &name, int size, std::optional<KRColor> color, QWidget *parent)
    : QWidget(parent), name_(name), size_(size), color_(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void KRSymbolView::setSymbol(const QString &name) {
    name_ = name;
    update();
}

void KRSymbolView::setColor(std::optional<KRColor> color) {
    color_ = color;
    update();
}

void KRSymbolView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor color = color_ ? color_->resolve(palette()) : KR::primaryText(palette());
    painter.drawPixmap(0, 0, KR::symbol(name_, size_, color, devicePixelRatioF()));
}

KRDivider::KRDivider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void KRDivider::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), KR::line.resolve(palette()));
}

} // namespace kestrovane
