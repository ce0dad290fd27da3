/*
 * Builds and updates the editor for one button gesture: a title with a gesture picker, then either
 * a locked row or a record button beside a restore button, with a save note and a footnote below.
 * The owner pushes a KeyEditorState into setState, which spreads it over the labels and the record
 * button. User input goes the other way, through the callbacks in actions_. The picker is the
 * exception to the push: it asks for its gesture through displayedGesture. Translated strings are
 * stored in the widgets, so a language change has to set them again.
 */
#include "app/views/mapping/MappingKeyEditor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/views/mapping/MappingCards.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {

constexpr int kFieldHeight = 32;
constexpr int kInset = 12;
constexpr int kSymbolSize = 14;

// The half-pixel inset puts the middle of the 1 px pen on pixel centres, which keeps the border
// crisp and inside the rectangle. For a rect 32 px high the path runs from 0.5 to 31.5 and the
// stroke covers 0 to 32, so the widget's edge does not clip it.
void paintRounded(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &stroke) {
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, fill);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(path);
}

} // namespace

MappingRecordButton::MappingRecordButton(QWidget *parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MappingRecordButton::setState(const KeyEditorState &state) {
    // Set on every refresh of the tab; its painting measures and shapes text, so only a change repaints.
    if (hasState_ && state == state_) return;
    // Tells a first state that happens to equal a default KeyEditorState from a repeated one.
    // Without the flag that first call would return early and leave the tooltip and accessible
    // name unset.
    hasState_ = true;
    state_ = state;
    recording_ = state.isRecording;
    retranslate();
    update();
}

// Rebuilds the strings from the messages kept in state_, so a language change needs no new state.
// An action title arrives as a verbatim message, already worded, and changes language only with
// the next setState.
void MappingRecordButton::retranslate() {
    ViewTranslation tr(this);
    setText(tr(state_.fieldText));
    setAccessibleName(tr(state_.recordAccessibilityLabel));
    // The second line names the desktop's own conflict check and renders in the active language.
    setToolTip(tr(msg("点击后按普通键或组合键，替换当前按法的动作；Esc 取消。\n")) +
               QString::fromStdString(
                   kestrovane::tr(msg("仅检测已启用的 macOS 系统快捷键。第三方应用没有统一公开的快捷键查询接口，"
                                      "未提示冲突不代表组合键一定可用。"))));
}

void MappingRecordButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QAbstractButton::changeEvent(event);
}

// Sits at the right edge, as wide as the translated text plus 12 px on both sides, so its width
// follows the language. In a 320 px button a text of 56 px gives a badge of 80 px starting at x =
// 240.
QRect MappingRecordButton::badgeRect() const {
    const QString badge = ViewTranslation(this)(msg("点击录入"));
    const int width = QFontMetrics(KR::bodyFont()).horizontalAdvance(badge) + 2 * kInset;
    return {this->width() - width, (height() - kFieldHeight) / 2, width, kFieldHeight};
}

QSize MappingRecordButton::sizeHint() const { return {320, kFieldHeight}; }
QSize MappingRecordButton::minimumSizeHint() const { return {160, kFieldHeight}; }

void MappingRecordButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the field, badge, symbol and text all fade together while
    // the button is pressed.
    if (isDown()) painter.setOpacity(0.7);
    const QColor field = KR::field.resolve(this);
    const QColor line = KR::line.resolve(this);
    QRect fieldRect(0, (height() - kFieldHeight) / 2, width(), kFieldHeight);
    if (!recording_) {
        const QRect badge = badgeRect();
        // QRect's right edge is inclusive, hence the extra 1. With the badge at x = 240 the field
        // ends at pixel 231, which leaves 232 to 239 as the 8 px gap. While recording there is no
        // badge and the field keeps the full width.
        fieldRect.setRight(badge.left() - 8 - 1);
        paintRounded(painter, badge, field, line);
        painter.setFont(KR::bodyFont());
        painter.setPen(KR::blue.resolve(this));
        painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, ViewTranslation(this)(msg("点击录入")));
    }
    paintRounded(painter, fieldRect, field, recording_ ? KR::blueLine.resolve(this) : line);

    const QColor muted = KR::muted.resolve(this);
    // The + 1 makes up for center() rounding down: in a 32 px field it is 15, so the symbol starts
    // at 15 - 7 + 1 = 9 and has 9 px above and below.
    const QRect symbol(fieldRect.left() + kInset, fieldRect.center().y() - kSymbolSize / 2 + 1, kSymbolSize,
                       kSymbolSize);
    painter.drawPixmap(symbol, KR::symbol(QString::fromStdString(state_.fieldSymbol), kSymbolSize, muted,
                                          devicePixelRatioF()));
    // Starts 8 px after the symbol and stops 12 px before the field's end. With the field ending
    // at pixel 231 the symbol covers 12 to 25, so the text starts at 34 and is 231 - 12 - 25 - 8 =
    // 186 px wide, up to pixel 219.
    const QRect textRect(symbol.right() + 1 + 8, fieldRect.top(), fieldRect.right() - kInset - symbol.right() - 8,
                         fieldRect.height());
    painter.setFont(KR::bodyFont());
    painter.setPen(KR::primaryText(palette()));
    // Only the drawing is elided; text() keeps the full string, which fieldText() returns.
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(KR::bodyFont()).elidedText(text(), Qt::ElideRight, textRect.width()));
}

MappingKeyEditor::MappingKeyEditor(Actions actions, QWidget *parent) : QWidget(parent), actions_(std::move(actions)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    KRCard *group = MappingCards::settingsGroup(this);
    QVBoxLayout *content = MappingCards::settingsGroupContent(group);

    auto *titleRow = new QWidget(group);
    titleRow->setMinimumHeight(44);
    auto *titleLine = new QHBoxLayout(titleRow);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(12);
    title_ = new KRLabel(KR::sectionFont());
    titleLine->addWidget(title_);
    titleLine->addStretch(1);
    // Starts without options; setPickerOptions fills them in below, once picker_ is assigned. A
    // missing displayedGesture callback counts as click, because calling an empty std::function
    // would throw.
    picker_ = new KRSegmented<ButtonGesture>(
        std::vector<std::pair<ButtonGesture, LocalizedMessage>>{},
        [this]() -> ButtonGesture {
            return actions_.displayedGesture ? actions_.displayedGesture() : ButtonGesture(ButtonGesture::click);
        },
        [this](const ButtonGesture &gesture) {
            if (actions_.selectGesture) actions_.selectGesture(gesture);
        },
        KRSegmentedControl::Style::trough, msg("按法"), titleRow);
    picker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setPickerOptions();
    titleLine->addWidget(picker_);
    content->addWidget(titleRow);
    content->addWidget(MappingCards::settingDivider(group));

    auto *actionRow = new QWidget(group);
    actionRow->setMinimumHeight(50);
    auto *actionStack = new QVBoxLayout(actionRow);
    actionStack->setContentsMargins(0, 0, 0, 0);

    fixedRow_ = new QWidget(actionRow);
    auto *fixed = new QHBoxLayout(fixedRow_);
    fixed->setContentsMargins(0, 0, 0, 0);
    fixed->setSpacing(8);
    fixed->addWidget(new KRSymbolView(QStringLiteral("lock.fill"), 14, KR::muted));
    QFont medium = KR::bodyFont();
    medium.setWeight(QFont::Medium);
    fixedAction_ = new KRLabel(medium);
    fixed->addWidget(fixedAction_);
    auto *fixedNote = new KRLabel(msg("固定动作，不可修改"), KR::bodyFont(), fixedRow_);
    fixedNote->setColor(KR::muted);
    fixed->addWidget(fixedNote);
    fixed->addStretch(1);
    actionStack->addWidget(fixedRow_);

    recordRow_ = new QWidget(actionRow);
    auto *recordLine = new QHBoxLayout(recordRow_);
    recordLine->setContentsMargins(0, 0, 0, 0);
    recordLine->setSpacing(10);
    record_ = new MappingRecordButton(recordRow_);
    QObject::connect(record_, &QAbstractButton::clicked, this, [this] {
        if (actions_.record) actions_.record();
    });
    recordLine->addWidget(record_, 1);
    restore_ = new KRButton(msg("恢复默认"), KRButtonStyle{.prominent = false}, recordRow_);
    // Keeps Enter from pressing this button when the editor sits inside a dialog.
    restore_->setAutoDefault(false);
    restore_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(restore_, &QPushButton::clicked, this, [this] {
        if (actions_.restore) actions_.restore();
    });
    recordLine->addWidget(restore_);
    actionStack->addWidget(recordRow_);
    content->addWidget(actionRow);
    stack->addWidget(group);

    saveState_ = new KRLabel(KR::smallFont());
    stack->addWidget(saveState_);
    footnote_ = new KRLabel(KR::smallFont());
    footnote_->setColor(KR::muted);
    footnote_->setWordWrap(true);
    stack->addWidget(footnote_);
    // A null event means first-time setup: it sets the restore button's texts through the same
    // code as a language change. It has to come after restore_ is created.
    changeEvent(nullptr);
}

// Gesture titles are plain strings in the language active at this moment, wrapped as verbatim
// messages. The picker cannot translate them itself, so the options are rebuilt when the language
// changes.
void MappingKeyEditor::setPickerOptions() {
    std::vector<std::pair<ButtonGesture, LocalizedMessage>> options;
    for (ButtonGesture gesture : ButtonGesture::allCases) {
        options.emplace_back(gesture, LocalizedMessage::verbatim(gesture.title()));
    }
    picker_->setOptions(std::move(options));
}

void MappingKeyEditor::changeEvent(QEvent *event) {
    if (event == nullptr || event->type() == QEvent::LanguageChange) {
        ViewTranslation tr(this);
        restore_->setToolTip(tr(msg("恢复当前按法的默认动作")));
        restore_->setAccessibleName(tr(msg("恢复默认")));
        // The constructor has already filled the picker, and the base class must not be handed a
        // null event.
        if (event == nullptr) return;
        setPickerOptions();
    }
    QWidget::changeEvent(event);
}

void MappingKeyEditor::setState(const KeyEditorState &state) {
    title_->setPlain(QString::fromStdString(state.title));
    // Gesture titles come in the active language, which may have changed since.
    if (picker_->option(0) != nullptr &&
        picker_->option(0)->text() != QString::fromStdString(ButtonGesture(ButtonGesture::click).title())) {
        setPickerOptions();
    }
    // KeyEditorState carries no gesture, so the picker has to be told to look again at what
    // displayedGesture returns.
    picker_->refresh();
    // Exactly one of the two rows shows. Both are filled regardless, so switching between them
    // needs no further setup.
    fixedRow_->setVisible(state.editingFixedGesture);
    recordRow_->setVisible(!state.editingFixedGesture);
    fixedAction_->setPlain(QString::fromStdString(state.fixedActionTitle));
    record_->setState(state);
    // Without a save state the label is hidden and keeps its old message, which is replaced before
    // it shows again.
    saveState_->setVisible(state.saveState.has_value());
    if (state.saveState) saveState_->setMessage(*state.saveState);
    saveState_->setColor(state.saveStateIsError ? KR::orange : KR::muted);
    footnote_->setMessage(state.footnote);
}

} // namespace kestrovane
