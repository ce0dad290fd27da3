/*
 * Provides the parts of a connection step: the row itself, the key combination and a text link. A
 * click on a row's help button toggles the popover through setHelpShown, which creates it on first
 * use, places it on the screen and reports the change. The popover can also close by itself; its
 * hide event then reaches popoverHidden, which brings helpShown_ back in line. That flag is what
 * keeps each change to a single report. Texts are kept as untranslated messages where they must be
 * rebuilt on a language change.
 */
#include "app/views/connection/ConnectionRow.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "app/views/style/KRLabel.h"

namespace kestrovane {

namespace {

constexpr int badgeSize = 26;
constexpr int helpButtonSize = 32;
constexpr int popoverWidth = 280;

// The number in a circle of the platform's quaternary fill.
class NumberBadge : public QWidget {
public:
    // The number is painted and not held in a label, so the accessible name has to carry it.
    explicit NumberBadge(int number, QWidget *parent = nullptr) : QWidget(parent), number_(number) {
        setFixedSize(badgeSize, badgeSize);
        setAccessibleName(QString::number(number));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Colours are resolved from the palette at each paint, so a palette change shows at the
        // next repaint.
        QColor fill = KR::primaryText(palette());
        fill.setAlphaF(0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(KR::muted.resolve(palette()));
        painter.setFont(KR::systemFont(13, QFont::DemiBold));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// The full-width "＋" between key caps, in the small font's muted colour. Only the Chinese family
// has the glyph, and opening its face (tens of thousands of CFF glyphs) is most of a first
// page's layout: the sign takes its full width, one em, on the small font's line, so the face
// opens when the sign is first drawn instead of when the page is measured.
class FullWidthPlus final : public QWidget {
public:
    // The font is set on the widget because both the size hint and the painting read it from
    // there.
    FullWidthPlus() {
        setFont(KR::smallFont());
        setAccessibleName(QStringLiteral("＋"));
    }
    // QFont::pixelSize returns -1 for a font sized in points, so this width depends on the small
    // font being sized in pixels. The height comes from that font's own metrics, without measuring
    // the sign.
    QSize sizeHint() const override { return {font().pixelSize(), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(KR::muted.resolve(palette()));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("＋"));
    }
};

// The explanation button: the whole 32 x 32 square takes the click.
class HelpButton : public QAbstractButton {
public:
    explicit HelpButton(QWidget *parent = nullptr) : QAbstractButton(parent) {
        setFixedSize(helpButtonSize, helpButtonSize);
        setCursor(Qt::PointingHandCursor);
        // Reachable with the Tab key, while a mouse click does not move the focus here.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const int size = 16;
        QPixmap icon = KR::symbol(QStringLiteral("info.circle"), size, KR::muted.resolve(palette()), devicePixelRatioF());
        // Centres the icon: (32 - 16) / 2 leaves 8 on each side.
        painter.drawPixmap((width() - size) / 2, (height() - size) / 2, icon);
    }
};

} // namespace

// The help text beside its button. A popup closes itself on a click elsewhere; that click is not
// passed on, so a click on the button that opened it only closes it.
class ConnectionRow::Popover : public QFrame {
public:
    // Qt::Popup makes this a window of its own even though it has a parent; the parent still
    // deletes it.
    Popover(const LocalizedMessage &text, QWidget *parent) : QFrame(parent, Qt::Popup) {
        // Without this the closing click could be replayed to the help button. By then helpShown_
        // is already false, so the toggle would open the popover again.
        setAttribute(Qt::WA_NoMouseReplay);
        setFrameShape(QFrame::NoFrame);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        auto *label = new KRLabel(text, KR::systemFont(12));
        label->setWordWrap(true);
        // A fixed width lets the wrapped text settle its height. With the margins of 12 on both
        // sides the popover comes to 304 wide.
        label->setFixedWidth(popoverWidth);
        label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        layout->addWidget(label);
        label_ = label;
    }
    KRLabel *label() const { return label_; }
    std::function<void()> onHide;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The pen is centred on the path, so the half-pixel inset puts the 1-wide border inside
        // the widget instead of cutting it at the edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(path, KR::surface.resolve(palette()));
        painter.setPen(QPen(KR::line.resolve(palette()), 1));
        painter.drawPath(path);
    }
    // Runs both when the popup closes itself and when the row hides it, so the listener has to
    // tell the two apart.
    void hideEvent(QHideEvent *event) override {
        QFrame::hideEvent(event);
        if (onHide) onHide();
    }

private:
    KRLabel *label_;
};

// Number, help, trailing label and content are each optional, and the row leaves out what it is
// not given. Content that is passed in becomes a child of the row and is deleted with it.
ConnectionRow::ConnectionRow(std::optional<int> number, const LocalizedMessage &title, const QString &symbol,
                             std::optional<LocalizedMessage> help, bool hasTrailing, QWidget *content,
                             QWidget *parent)
    : QWidget(parent), help_(std::move(help)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(14);
    if (number) {
        badge_ = new NumberBadge(*number);
        row->addWidget(badge_, 0, Qt::AlignTop);
    }
    auto *body = new QVBoxLayout;
    body->setSpacing(8);
    row->addLayout(body, 1);

    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(new KRSymbolView(symbol, 15), 0, Qt::AlignVCenter);
    titleLine->addWidget(new KRLabel(title, KR::sectionFont()), 0, Qt::AlignVCenter);
    // Tests the member, since the parameter was moved from in the initialiser list.
    if (help_) {
        helpButton_ = new HelpButton;
        helpButton_->setObjectName(QStringLiteral("resetHelp"));
        titleLine->addWidget(helpButton_, 0, Qt::AlignVCenter);
        QObject::connect(helpButton_, &QAbstractButton::clicked, this, [this] { setHelpShown(!helpShown_); });
    }
    // The stretch keeps the title at the leading edge and pushes a trailing label to the far side.
    titleLine->addStretch(1);
    if (hasTrailing) {
        titleLine->addSpacing(8);
        trailing_ = new KRLabel(KR::systemFont(12, QFont::DemiBold));
        trailing_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        trailing_->setColor(KR::green);
        titleLine->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    body->addLayout(titleLine);
    if (content) body->addWidget(content);
    // Comes last because it needs the help button, if there is one.
    retranslateHelp();
}

QLabel *ConnectionRow::trailingLabel() const { return trailing_; }
QWidget *ConnectionRow::helpPopover() const { return popover_; }

// A row built without a trailing label ignores the call. The text is set before measuring, so the
// size hint belongs to the new reading; a shorter one later leaves the minimum width as it was.
void ConnectionRow::setTrailing(const QString &text) {
    if (!trailing_) return;
    trailing_->setPlain(text);
    // Qt 6.4 can't ask the font for tabular digits: the reading only ever widens, so the title
    // line keeps still while the digits change.
    trailing_->setMinimumWidth(std::max(trailing_->minimumWidth(), trailing_->sizeHint().width()));
}

// Does nothing without a help text or when the state already matches, so repeated calls send no
// extra reports. Otherwise it shows or hides the popover and then calls onHelpShownChanged once.
void ConnectionRow::setHelpShown(bool shown) {
    if (!help_ || shown == helpShown_) return;
    // Set before hiding: hide() runs popoverHidden at once, which then finds the flag false and
    // returns without a second report.
    helpShown_ = shown;
    if (shown) {
        if (!popover_) {
            // Created at the first opening and kept for later ones, as a child of this row.
            popover_ = new Popover(*help_, this);
            popover_->onHide = [this] { popoverHidden(); };
        }
        // The placement below uses the popover's size, so that has to be settled first.
        popover_->adjustSize();
        // Beside the button on its trailing side, else on its leading side when the screen
        // has no room there.
        QPoint at = helpButton_->mapToGlobal(QPoint(helpButton_->width(), 0));
        // Lines up the vertical centres: with a button 32 high and a popover 120 high, the top
        // moves up by 44.
        at.ry() += (helpButton_->height() - popover_->height()) / 2;
        if (QScreen *screen = helpButton_->screen()) {
            QRect area = screen->availableGeometry();
            // Say the screen area ends at 1439 and the button spans 1268 to 1300. A popover 304
            // wide would reach 1604, so it goes to 1268 - 304 = 964 instead.
            if (at.x() + popover_->width() > area.right()) at.rx() = helpButton_->mapToGlobal(QPoint(0, 0)).x() - popover_->width();
            // std::clamp needs an upper bound no smaller than the lower one. The inner max ensures
            // that when the popover is taller than the screen area, and it then starts at the top.
            at.ry() = std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - popover_->height()));
        }
        popover_->move(at);
        popover_->show();
    } else if (popover_ && popover_->isVisible()) {
        popover_->hide();
    }
    if (onHelpShownChanged) onHelpShownChanged(helpShown_);
}

// Handles the popover closing by itself, for example on a click elsewhere. If setHelpShown did the
// hiding, the flag is already false and nothing is reported here.
void ConnectionRow::popoverHidden() {
    if (!helpShown_) return;
    helpShown_ = false;
    if (onHelpShownChanged) onHelpShownChanged(false);
}

// Tooltip and accessible name are stored as translated strings, so this runs at construction and
// again on each language change.
void ConnectionRow::retranslateHelp() {
    if (!helpButton_) return;
    ViewTranslation tr(this);
    helpButton_->setToolTip(tr(msg("为什么要重置遥控器")));
    helpButton_->setAccessibleName(tr(msg("重置说明")));
}

void ConnectionRow::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslateHelp();
        // The popover is a window of its own: the language change does not reach it.
        if (popover_) {
            QEvent change(QEvent::LanguageChange);
            // sendEvent delivers before it returns, so an event on the stack is enough.
            QCoreApplication::sendEvent(popover_->label(), &change);
        }
    }
    QWidget::changeEvent(event);
}

namespace {

// One key: icon and title in the tint, on the tint at 0.12 inside a 0.45 border.
class KeyCap : public QWidget {
public:
    // A key with an empty symbol gets a title without an icon, as the volume keys do.
    KeyCap(const KeyCombo::Key &key, KRColor tint, QWidget *parent = nullptr) : QWidget(parent), tint_(tint) {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 5, 8, 5);
        layout->setSpacing(5);
        if (!key.symbol.isEmpty()) layout->addWidget(new KRSymbolView(key.symbol, 13, tint), 0, Qt::AlignVCenter);
        auto *title = new KRLabel(key.title, KR::bodyFont());
        title->setColor(tint);
        layout->addWidget(title, 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // Fill and border start from the same resolved tint and differ in their alpha alone.
        QColor fill = tint_.resolve(palette());
        fill.setAlphaF(0.12f);
        painter.fillPath(path, fill);
        QColor border = tint_.resolve(palette());
        border.setAlphaF(0.45f);
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }

private:
    KRColor tint_;
};

} // namespace

// The layout has to be installed before setKeys, because rebuild fetches it through layout().
KeyCombo::KeyCombo(std::vector<Key> keys, KRColor tint, QWidget *parent) : QWidget(parent), tint_(tint) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    setKeys(std::move(keys));
}

void KeyCombo::setKeys(std::vector<Key> keys) {
    // The count check lets the first call through even when the keys are empty and so equal to
    // keys_; the caption still has to be built. After that the row holds at least the caption and
    // the stretch, so equal keys return here.
    if (keys == keys_ && layout()->count() > 0) return;
    keys_ = std::move(keys);
    rebuild();
}

void KeyCombo::rebuild() {
    // The cast relies on the constructor having installed a QHBoxLayout.
    auto *row = static_cast<QHBoxLayout *>(layout());
    // takeAt hands the item over without deleting it or its widget, so both are deleted here. The
    // stretch has no widget, hence the check.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *widget = item->widget()) delete widget;
        delete item;
    }
    for (size_t i = 0; i < keys_.size(); ++i) {
        // The sign goes before each key but the first: two keys give cap, sign, cap, then caption
        // and stretch.
        if (i > 0) row->addWidget(new FullWidthPlus, 0, Qt::AlignVCenter);
        row->addWidget(new KeyCap(keys_[i], tint_), 0, Qt::AlignVCenter);
    }
    auto *caption = new KRLabel(msg("同时按住 5 秒"), KR::smallFont());
    caption->setColor(KR::muted);
    row->addWidget(caption, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setAccessibleName(accessibleNameFor(keys_, ViewTranslation(this)));
}

// Translates each title before joining, then wraps the joined text in the closing phrase. In the
// source language, the titles TV and 音量 − join as "TV 加 音量 −". With no keys the joined part is
// empty.
QString KeyCombo::accessibleNameFor(const std::vector<Key> &keys, const ViewTranslation &tr) {
    std::string joined;
    const std::string separator = tr(msg(" 加 ")).toStdString();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) joined += separator;
        joined += tr(keys[i].title).toStdString();
    }
    return tr(msg(joined, " 同时按住 5 秒"));
}

void KeyCombo::changeEvent(QEvent *event) {
    // The accessible name is one composed string, so it is put together again from the stored
    // keys; the caps themselves are not rebuilt.
    if (event->type() == QEvent::LanguageChange) setAccessibleName(accessibleNameFor(keys_, ViewTranslation(this)));
    QWidget::changeEvent(event);
}

// The message is kept beside the button's text, because each language change translates it afresh.
// The fixed size policy holds the button to its size hint, so the clickable area fits the text.
ConnectionLinkButton::ConnectionLinkButton(const LocalizedMessage &title, const QFont &font, QWidget *parent)
    : QAbstractButton(parent), title_(title) {
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    retranslate();
}

void ConnectionLinkButton::setTitle(const LocalizedMessage &title) {
    title_ = title;
    retranslate();
}

// With a fixed size policy the layout has to be told that the size hint changed, or a longer title
// would be drawn in the old width.
void ConnectionLinkButton::retranslate() {
    setText(ViewTranslation(this)(title_));
    updateGeometry();
    update();
}

// The extra 2 is a margin of 1 on each side, which paintEvent takes off again: text measuring 60
// by 16 gives a button of 62 by 18.
QSize ConnectionLinkButton::sizeHint() const {
    QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void ConnectionLinkButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor color = KR::accent(palette());
    if (isDown()) color.setAlphaF(0.7f);
    // Tested after the pressed state, so the disabled alpha wins if both apply.
    if (!isEnabled()) color.setAlphaF(0.45f);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void ConnectionLinkButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QAbstractButton::changeEvent(event);
}

} // namespace kestrovane
