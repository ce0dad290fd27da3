/*
 * Shows text rendered from a message or set as is, and answers the size questions of layouts from
 * caches. Size hints and heights run through one calculation that breaks a single shaped text into
 * lines for each width; text it can't measure like QLabel goes to QLabel instead. Cached sizes are
 * keyed by a snapshot of the label's settings and dropped on a font or style change. The small
 * widgets at the end hold such a label at a fixed size, or draw a symbol or a separating line.
 */
#include "app/views/style/KRLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMovie>
#include <QPainter>
#include <QPicture>
#include <QStyle>
#include <QTextLayout>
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
    // Both must match: the same message still has to be rendered again if the label's language has
    // changed since.
    if (message_ == message && renderedIn_ == translation().language()) return;
    message_ = message;
    retranslate();
}

void KRLabel::setPlain(const QString &text) {
    // Forgetting the message keeps a language change from overwriting this text, and lets the same
    // message be set again later.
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
    // With text 200 px wide, a 150 px width and a minimum scale of 0.5, the scale is 0.75 and a 13
    // px font becomes 9 px. At 50 px the scale stops at 0.5, giving 6 px, and fittedText() cuts
    // what still doesn't fit.
    const qreal scale = qMax(minimumScale_, width / natural);
    // A font sized in points reports a pixel size of -1, so its point size is scaled instead.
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

QSize KRLabel::sizeHint() const {
    if (!measuresItself()) return QLabel::sizeHint();
    return hints().first;
}

QSize KRLabel::minimumSizeHint() const {
    const QSize hint = measuresItself() ? hints().second : QLabel::minimumSizeHint();
    if (minimumScale_ >= 1) return hint;
    const QMargins margins = contentsMargins();
    return {qMin(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right()),
            hint.height()};
}

KRLabel::Shape KRLabel::shape() const {
    // Listed in the order of Shape's fields. A setting that affects the size but is absent here
    // would leave stale sizes in the caches.
    return {text(),        font(),      alignment(),   wordWrap(),
            margin(),      indent(),    frameWidth(),  contentsMargins(),
            minimumSize(), textInteractionFlags(), layoutDirection(), textFormat(), buddy() != nullptr,
            maximumSize()};
}

bool KRLabel::measuresItself() const {
    // Selectable or rich text sizes through a text document, a buddy's shortcut drops its '&',
    // and tabs, length variants and right-to-left text lay out otherwise: QLabel sizes those.
    if (textFormat() != Qt::PlainText || buddy() != nullptr || !pixmap().isNull() || !picture().isNull() ||
        movie() != nullptr) {
        return false;
    }
    if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) {
        return false;
    }
    const QString shown = text();
    return !shown.isEmpty() && !shown.contains(u'\t') && !shown.contains(QChar(0x9c)) && !shown.isRightToLeft();
}

std::pair<QSize, QSize> KRLabel::hints() const {
    // Polishing can change the font, so it has to come before the snapshot that keys the cache.
    ensurePolished();
    Shape now = shape();
    if (hintsShape_ == now) return hints_;
    // As QLabel: the size it would like, then one line's height and the widest word's width.
    const QSize preferred = sizeForWidth(-1, now);
    QSize minimum(sizeForWidth(0, now).width(), sizeForWidth(QWIDGETSIZE_MAX, now).height());
    if (preferred.height() < minimum.height()) minimum.setHeight(preferred.height());
    hints_ = {preferred, minimum};
    hintsShape_ = std::move(now);
    return hints_;
}

QSize KRLabel::sizeForWidth(int width, const Shape &shape) const {
    // This also replaces the -1 of an open request: with a minimum width of 120 the text is laid
    // out at 120 and the narrower tries below are skipped.
    if (minimumWidth() > 0) width = qMax(width, minimumWidth());
    const QMargins contents = contentsMargins();
    const QSize contentsMargin(contents.left() + contents.right(), contents.top() + contents.bottom());
    int hextra = 2 * margin();
    int vextra = hextra;
    const QFontMetrics metrics = fontMetrics();
    const int align = int(QStyle::visualAlignment(Qt::LeftToRight, alignment())) | (wordWrap() ? Qt::TextWordWrap : 0);
    int extra = indent();
    // A negative indent means automatic: a framed label is indented by the width of an x less
    // twice its margin. Only the edges the text is aligned to get the indent.
    if (extra < 0 && frameWidth() != 0) extra = metrics.horizontalAdvance(u'x') - margin() * 2;
    if (extra > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight)) hextra += extra;
        if (align & (Qt::AlignTop | Qt::AlignBottom)) vextra += extra;
    }
    // Centring is left out, as QLabel leaves it out: only the size counts.
    const int flags = align & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const bool tryWidth = width < 0 && (align & Qt::TextWordWrap);
    // A wrapped label with no given width starts at 80 average characters and is narrowed while it
    // stays short and wide. At 7 px a character that is 560 px: a single 200 px line isn't wider
    // than 280, so the first retry is passed over, but it is wider than 140 and is laid out again
    // at 140.
    if (tryWidth) {
        width = qMin(metrics.averageCharWidth() * 80, maximumSize().width());
    } else if (width < 0) {
        width = 2000;
    }
    // Margins and indent come off before the text is laid out and are added back to its bounds; a
    // result below zero is raised to zero when wrapping.
    width -= hextra + contentsMargin.width();
    QRect bounds = textBounds(width, flags, shape);
    if (tryWidth && bounds.height() < 4 * metrics.lineSpacing() && bounds.width() > width / 2) {
        bounds = textBounds(width / 2, flags, shape);
    }
    if (tryWidth && bounds.height() < 2 * metrics.lineSpacing() && bounds.width() > width / 4) {
        bounds = textBounds(width / 4, flags, shape);
    }
    return (QSize(bounds.width() + hextra, bounds.height() + vextra) + contentsMargin).expandedTo(minimumSize());
}

QRect KRLabel::textBounds(int width, int flags, const Shape &shape) const {
    // Each pass adds its lines' widths to a total Qt keeps for the layout: a fresh layout now
    // and then keeps that total far from its limit.
    constexpr int passesPerLayout = 64;
    if (!measure_ || measureShape_ != shape || measurePasses_ >= passesPerLayout) {
        QString laidOut = text();
        for (QChar &character : laidOut) {
            // QTextLayout takes its text as one paragraph and breaks at a line separator, not at a
            // newline character.
            if (character == u'\r') character = u' ';
            if (character == u'\n') character = QChar::LineSeparator;
        }
        measure_ = std::make_unique<QTextLayout>(laidOut, font());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment((flags & Qt::AlignJustify) ? Qt::AlignJustify : Qt::AlignLeft);
        measure_->setTextOption(option);
        // There is no matching endLayout(): the layout stays open so that later passes can create
        // lines from the text already shaped.
        measure_->beginLayout();
        measureShape_ = shape;
        measurePasses_ = 0;
    }
    ++measurePasses_;
    // Stacked as QPainter stacks lines: each on a whole pixel, a leading between them.
    const bool wraps = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
    // Unwrapped lines get a width so large that they break only at separators, whatever `width`
    // says.
    const qreal lineWidth = wraps ? qMax<qreal>(0, width) : qreal(0x01000000);
    const qreal leading = QFontMetricsF(font()).leading();
    // Starting one leading below zero cancels the leading of the first line. With ascent plus
    // descent 15.6 and leading 1, the first line ends at 15.6, the second starts at 17 and ends at
    // 32.6, and the result is 33.
    qreal height = -leading;
    qreal textWidth = 0;
    measure_->clearLayout();
    for (QTextLine line = measure_->createLine(); line.isValid(); line = measure_->createLine()) {
        // A line holds no text until its width is set, so its metrics can be read only after this.
        line.setLineWidth(lineWidth);
        height = qCeil(height + leading);
        height += line.ascent() + line.descent();
        textWidth = qMax(textWidth, line.naturalTextWidth());
    }
    // Right or bottom alignment moves the box by a whole width or height less the text's: its
    // rounded size stays the same.
    return {0, 0, qCeil(textWidth), qCeil(height)};
}

int KRLabel::heightForWidth(int width) const {
    if (width < 0) return QLabel::heightForWidth(width);
    Shape now = shape();
    if (heightsShape_ != now) {
        heightsShape_ = std::move(now);
        // Negative widths have already gone to QLabel, so an empty slot never matches a request.
        heights_.fill({-1, 0});
    }
    for (const auto &[knownWidth, height] : heights_) {
        if (knownWidth == width) return height;
    }
    const int height =
        measuresItself() ? sizeForWidth(width, *heightsShape_).height() : QLabel::heightForWidth(width);
    // The slots are filled in a ring: a ninth width replaces the oldest of the eight.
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
    // Text without a vertical alignment would otherwise be drawn at the top of the area.
    if (!(align & Qt::AlignVertical_Mask)) align |= Qt::AlignVCenter;
    painter.drawText(area, int(align) | Qt::TextSingleLine, fittedText(area.width()));
}

void KRLabel::applyColor() {
    // setPalette() sends a PaletteChange at once, and changeEvent() calls back here; the flag ends
    // that loop.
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        heightsShape_.reset();
        hintsShape_.reset();
        measure_.reset();
    }
    // Dropped before the text is rendered again, or the new text would come from the old language.
    // A label that only moves to another parent isn't rendered here; its next setMessage()
    // compares against the new surroundings.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) translation_.reset();
    if (event->type() == QEvent::LanguageChange) retranslate();
    if (event->type() == QEvent::PaletteChange) applyColor();
    QLabel::changeEvent(event);
}

KRLabelBox::KRLabelBox(KRLabel *label, QWidget *parent) : QWidget(parent), label_(label) {
    // The label is a plain child with no layout between them, so a change in its size hint has no
    // layout to reach through the box.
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
    // Colour and device scale are read at each paint, so a palette or screen change needs no more
    // than a repaint.
    painter.drawPixmap(0, 0, KR::symbol(name_, size_, color, devicePixelRatioF()));
}

KRDivider::KRDivider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent) {
    // Fixed at 1 px across and expanding along its length, so a layout stretches it only in the
    // direction it divides.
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
