#include "app/views/mapping/MappingCards.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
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
    content->setContentsMargins(0, 0, 0, 0);
    return group;
}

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

QWidget *settingDivider(QWidget *parent) { return new KRDivider(parent); }

} // namespace MappingCards

MappingInfoButton::MappingInfoButton(const LocalizedMessage &title, const LocalizedMessage &text, QWidget *parent)
    : QAbstractButton(parent), title_(title), text_(text) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { setPresented(!isPresented()); });
    retranslate();
}

MappingInfoButton::~MappingInfoButton() { delete popover_; }

bool MappingInfoButton::isPresented() const { return popover_ != nullptr && popover_->isVisible(); }

void MappingInfoButton::setPresented(bool presented) {
    if (!presented) {
        if (popover_) popover_->close();
        return;
    }
    if (isPresented()) return;
    delete popover_;
    auto *card = new KRCard(12, this);
    card->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    card->setAttribute(Qt::WA_TranslucentBackground);
    card->setAttribute(Qt::WA_DeleteOnClose);
    // Made inside the card, so it renders in the button's language from the start.
    auto *text = new KRLabel(text_, KR::bodyFont(), card);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto *column = new QVBoxLayout(card);
    column->addWidget(text);
    card->setMaximumWidth(320);
    text->setMaximumWidth(320 - 24);
    card->adjustSize();
    const QPoint below = mapToGlobal(QPoint(width() / 2 - card->width() / 2, height() + 4));
    card->move(below);
    popover_ = card;
    card->show();
}

void MappingInfoButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const int side = std::min(width(), height());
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
