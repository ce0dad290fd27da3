/*
 * Builds the common pieces of settings cards, and an info button that opens a popover with an
 * explanation. settingsGroup installs the vertical layout that settingsGroupContent later hands
 * back for adding lines. The info button makes a new popover for each opening, sized to its text
 * and placed before it is shown. That popover deletes itself on closing, so the button holds it
 * through a guarded pointer.
 */
#include "app/views/mapping/MappingCards.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace MappingCards {

QWidget *sectionIntro(const LocalizedMessage &title, const LocalizedMessage &subtitle, QWidget *parent) {
    auto *intro = new QWidget(parent);
    auto *stack = new QVBoxLayout(intro);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    stack->addWidget(new KRLabel(title, KR::sectionFont(), intro));
    auto *line = new KRLabel(subtitle, KR::bodyFont(), intro);
    line->setColor(KR::muted);
    line->setWordWrap(false);
    stack->addWidget(line);
    return intro;
}

KRCard *settingsGroup(QWidget *parent) {
    auto *group = new KRCard(0, parent);
    group->setContentsMargins(14, 0, 14, 0);
    auto *content = new QVBoxLayout(group);
    content->setSpacing(0);
    // The 14 px inset comes from the card's own margins; margins of the layout would be added to
    // it.
    content->setContentsMargins(0, 0, 0, 0);
    return group;
}

// The cast is unchecked, so `group` must come from settingsGroup.
QVBoxLayout *settingsGroupContent(KRCard *group) { return static_cast<QVBoxLayout *>(group->layout()); }

QWidget *settingLine(const LocalizedMessage &title, QWidget *content, QWidget *parent) {
    auto *line = new QWidget(parent);
    line->setMinimumHeight(40);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Only the content is ever disabled, so the title keeps its colour.
    row->addWidget(new KRLabel(title, KR::bodyFont(), line));
    row->addStretch(1);
    row->addWidget(content);
    return line;
}

QWidget *settingDivider(QWidget *parent) { return new KRDivider(Qt::Horizontal, parent); }

} // namespace MappingCards

namespace {

constexpr int popoverWidth = 320;
constexpr int popoverPadding = 12;
constexpr qreal popoverRadius = 12;

// The popover's card. Its rounded shape is a window mask, not a translucent background, so
// its corners are clear on a desktop without a compositor too.
class InfoPopover final : public QWidget {
public:
    // The parent does not embed the popover, since Qt::Popup makes it a window of its own; it does
    // tie its lifetime to the button.
    InfoPopover(const LocalizedMessage &message, QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_DeleteOnClose);
        // Made inside the card, so it renders in the button's language from the start.
        auto *text = new KRLabel(message, KR::bodyFont(), this);
        text->setObjectName(QStringLiteral("infoText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // As wide as its longest line, at most the popover's width: a wrapped label would
        // otherwise settle on a narrow column.
        const int most = popoverWidth - 2 * popoverPadding;
        // Measures the wrapped text within 320 - 24 = 296 px; the height of 100000 merely leaves
        // room for any number of lines.
        const int needed = text->fontMetrics()
                               .boundingRect(QRect(0, 0, most, 100000), Qt::TextWordWrap, text->text())
                               .width();
        // A measured width of 120 is fixed at 121, while 296 stays at 296.
        text->setFixedWidth(std::min(most, needed + 1));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(popoverPadding, popoverPadding, popoverPadding, popoverPadding);
        column->addWidget(text);
        // Has to come before placeAt, which reads the final width and height.
        adjustSize();
        // Qt holds back the resize event of a hidden widget until it is shown, so the mask is set
        // here as well.
        setMask(QRegion(shape(0).toFillPolygon().toPolygon()));
    }

    // Below `anchor`, centred on it, kept inside the anchor's screen; above it where the screen
    // has no room below.
    void placeAt(const QWidget *anchor) {
        // For a 16 px wide anchor and a 200 px wide popover, the left edge lies 8 - 100 = -92 px
        // from the anchor's.
        QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 4));
        if (const QScreen *screen = anchor->screen()) {
            const QRect area = screen->availableGeometry();
            if (at.y() + height() > area.bottom()) at.ry() = anchor->mapToGlobal(QPoint(0, 0)).y() - 4 - height();
            // On a screen spanning 0 to 1919, a 320 px wide popover goes no further right than
            // 1600. The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow; a popover wider than the screen starts at its left edge.
            at.rx() = std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width()));
            // Runs after the flip above the anchor. Where neither side has room the popover stays
            // on the screen, even if it then covers the anchor.
            at.ry() = std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height()));
        }
        move(at);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fills the corners too; the window mask cuts them off.
        painter.fillRect(rect(), KR::surface.resolve(palette()));
        painter.setPen(QPen(KR::line.resolve(palette()), 1));
        painter.drawPath(shape(0.5));
    }
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        setMask(QRegion(shape(0).toFillPolygon().toPolygon()));
    }

private:
    // The mask takes the shape with no inset, the outline with 0.5 so that its 1 px line falls
    // inside the mask.
    QPainterPath shape(qreal inset) const {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), popoverRadius, popoverRadius);
        return path;
    }
};

} // namespace

MappingInfoButton::MappingInfoButton(const LocalizedMessage &title, const LocalizedMessage &text, QWidget *parent)
    : QAbstractButton(parent), title_(title), text_(text) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { setPresented(!isPresented()); });
    retranslate();
}

MappingInfoButton::~MappingInfoButton() { delete popover_; }

// WA_DeleteOnClose deletes through the event loop, so for a moment after closing the pointer is
// still set. Visibility decides, not the pointer alone.
bool MappingInfoButton::isPresented() const { return popover_ != nullptr && popover_->isVisible(); }

void MappingInfoButton::setPresented(bool presented) {
    if (!presented) {
        if (popover_) popover_->close();
        return;
    }
    if (isPresented()) return;
    // Removes a closed popover still waiting for its deletion; deleting null does nothing.
    delete popover_;
    auto *card = new InfoPopover(text_, this);
    card->placeAt(this);
    popover_ = card;
    card->show();
}

void MappingInfoButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const int side = std::min(width(), height());
    // The symbol stays square and centred: in 24 x 16 it is drawn 16 px wide, starting at x = 4.
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
    const QColor color = KR::muted.resolve(this);
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    painter.drawPixmap(square, KR::symbol(QStringLiteral("info.circle"), side, color, devicePixelRatioF()));
}

void MappingInfoButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange) retranslate();
    QAbstractButton::changeEvent(event);
}

void MappingInfoButton::retranslate() {
    ViewTranslation tr(this);
    setAccessibleName(tr(title_));
    setToolTip(tr(text_));
}

} // namespace kestrovane
