/*
 * Lets the user type or dictate into a temporary text area and ties that area to a test session.
 * Typed and composed text flows from the text area to the session, while the session acts on the
 * area through an editor handle. Session changes come back through a subscription: a start or an
 * end is laid out at once, other changes are gathered into a later refresh, and both redraw from
 * one derived state. Hiding, destroying or deactivating the strip ends the session.
 */
#include "app/views/dictation/VoiceTrialView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"

namespace kestrovane {

namespace {

constexpr int boxPadding = 12;
constexpr int sideMargin = 32;
constexpr int verticalMargin = 8;
constexpr qreal cornerRadius = 12;

// The message is translated at the moment of the call, so text set through here has to be set
// again after a language change, which retranslate() does.
QString global(const LocalizedMessage &message) { return QString::fromStdString(tr(message)); }

} // namespace

// --- The text area.

TrialTextView::TrialTextView(QWidget *parent) : QPlainTextEdit(parent) {
    // With no frame and a zero document margin, these margins leave 42 of the 54 pixels of an
    // active text area for the text.
    setViewportMargins(0, 6, 0, 6);
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] { report(); });
}

// The document doesn't contain the composition, so it is spliced in at the cursor: with "ab", the
// cursor after "a" and "x" being composed, the result is "axb". toPlainText() returns a copy, so
// the document stays untouched.
std::string TrialTextView::currentText() const {
    QString text = toPlainText();
    if (!preedit_.isEmpty()) text.insert(textCursor().position(), preedit_);
    return text.toStdString();
}

void TrialTextView::report() {
    if (onReport) onReport(currentText(), hasMarkedText());
}

void TrialTextView::inputMethodEvent(QInputMethodEvent *event) {
    // The composition is noted first, so the edit the base class makes reports it already.
    preedit_ = event->preeditString();
    QPlainTextEdit::inputMethodEvent(event);
    // A step that only changes the composition need not emit textChanged, so it is reported here.
    // A commit can therefore report the same text twice, and the receiver has to accept that.
    report();
}

void TrialTextView::keyPressEvent(QKeyEvent *event) {
    // During a composition Esc goes to the base class instead, so it doesn't end the test.
    // Otherwise the key is consumed here and never reaches the base class.
    if (event->key() == Qt::Key_Escape && !hasMarkedText()) {
        event->accept();
        if (onCancel) onCancel();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// --- The test state's handle on the text area; it goes with the strip.

class VoiceTrialView::Editor final : public VoiceTrialEditor {
public:
    explicit Editor(TrialTextView *view) : view_(view) {}

    // Visibility doesn't depend on height, so this is also true for a shown strip whose text area
    // is zero high.
    bool hasWindow() const override { return view_ && view_->isVisible(); }
    bool windowIsKey() const override { return view_ && view_->isActiveWindow(); }
    bool isFirstResponder() const override { return view_ && view_->hasFocus(); }
    void resignFirstResponder() override {
        if (view_) view_->clearFocus();
    }
    bool makeFirstResponder() override {
        if (!view_) return false;
        view_->setFocus(Qt::OtherFocusReason);
        // The focus is read back because a request can fail to take effect at once, for instance
        // while the window isn't active; the result then is false.
        return view_->hasFocus();
    }
    void setText(const std::string &text) override {
        if (!view_) return;
        // The test state sets the text itself; the view reports only what is typed.
        QSignalBlocker blocker(view_);
        view_->setPlainText(QString::fromStdString(text));
    }
    void setEditable(bool editable) override {
        if (!view_) return;
        // setReadOnly() replaces all the interaction flags, including the selection ones. A call
        // to setSelectable() therefore has to come after this one to have a lasting effect.
        view_->setReadOnly(!editable);
        if (editable) setSelectable(true);
    }
    void setSelectable(bool selectable) override {
        if (!view_) return;
        // Only the two selection flags change; the others, such as the one for editing, keep their
        // values.
        Qt::TextInteractionFlags flags = view_->textInteractionFlags();
        flags.setFlag(Qt::TextSelectableByMouse, selectable);
        flags.setFlag(Qt::TextSelectableByKeyboard, selectable);
        view_->setTextInteractionFlags(flags);
    }

private:
    // The pointer clears itself when the text area is destroyed. A handle still held by shared
    // ownership after that answers false and ignores commands instead of reaching a dead widget.
    QPointer<TrialTextView> view_;
};

// --- The decorated box: the field colour and a cyan-to-indigo border while shown.

class VoiceTrialView::Box final : public QWidget {
public:
    using QWidget::QWidget;
    // Set by refresh(), which also calls update(); changing it alone doesn't repaint the box.
    bool decorated = false;

protected:
    void paintEvent(QPaintEvent *) override {
        if (!decorated) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);   // a 2 px stroke inside the edge
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(shape, KR::field.resolve(this));
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
        gradient.setColorAt(0, QColor(0x32, 0xD2, 0xE6));   // cyan
        gradient.setColorAt(1, QColor(0x58, 0x56, 0xD6));   // indigo
        painter.setPen(QPen(QBrush(gradient), 2));
        painter.setBrush(Qt::NoBrush);
        // The stroke's centre line runs 1 pixel inside the edge, so its radius is 12 - 1 = 11. Its
        // outer edge then follows the 12 pixel corners of the fill.
        painter.drawRoundedRect(bounds, cornerRadius - 1, cornerRadius - 1);
    }
};

// --- The strip.

VoiceTrialView::VoiceTrialView(VoiceTrialSession &session, platform::Scheduler &scheduler,
                               const platform::Clock &clock, QWidget *parent)
    : QWidget(parent), session_(session), clock_(clock), countdown_(session, scheduler, clock),
      refresh_(this, [this] { refresh(); }) {
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    box_ = new Box(this);
    outer->addWidget(box_);
    auto *column = new QVBoxLayout(box_);
    column->setSpacing(6);

    // The widgets below are created without a parent; adding them to a layout installed on a
    // widget hands them to that widget, which then deletes them.
    header_ = new QWidget;
    auto *header = new QHBoxLayout(header_);
    header->setContentsMargins(0, 0, 0, 0);
    headerTitle_ = new KRLabel(KR::sectionFont());
    header->addWidget(headerTitle_);
    header->addStretch(1);
    countdownLabel_ = new QLabel;
    countdownLabel_->setTextFormat(Qt::PlainText);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(11);
    countdownLabel_->setFont(digits);
    countdownLabel_->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(countdownLabel_);
    done_ = new QPushButton;
    done_->setFlat(true);
    done_->setAutoDefault(false);
    done_->setFocusPolicy(Qt::NoFocus);   // the text area keeps the focus while it is pressed
    done_->setCursor(Qt::PointingHandCursor);
    QObject::connect(done_, &QPushButton::clicked, this, [this] { session_.finish(); });
    header->addWidget(done_);
    column->addWidget(header_);

    hint_ = new QWidget;
    auto *hint = new QVBoxLayout(hint_);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(6);
    auto *hintTitleRow = new QHBoxLayout;
    hintTitleRow->setSpacing(6);
    hintTitleRow->addWidget(new KRSymbolView("info.circle.fill", 16, KR::blue));
    hintTitle_ = new KRLabel(KR::sectionFont());
    hintTitle_->setColor(KR::blue);
    hintTitleRow->addWidget(hintTitle_, 1);
    hint->addLayout(hintTitleRow);
    hintText_ = new KRLabel(KR::bodyFont());
    hintText_->setWordWrap(true);
    hint->addWidget(hintText_);
    column->addWidget(hint_);

    // The text area stays in the tree while no test runs, only zero high, so the same text
    // view lives as long as the strip.
    text_ = new TrialTextView;
    text_->setFrameShape(QFrame::NoFrame);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setUndoRedoEnabled(false);
    text_->setBackgroundVisible(false);
    text_->viewport()->setAutoFillBackground(false);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    text_->setFont(KR::systemFont(16));
    text_->document()->setDocumentMargin(0);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Highlight, KR::accent(palette));
    text_->setPalette(palette);
    text_->onReport = [this](const std::string &text, bool composing) {
        // The countdown is built with this same clock, so both use one time base.
        session_.receive(text, composing, clock_.uptime());
    };
    text_->onCancel = [this] { session_.finish(); };
    column->addWidget(text_);

    editor_ = std::make_shared<Editor>(text_);
    // The handle is brought in line with the session before the session receives it. Selection
    // comes after editability because a read-only text area would otherwise remain selectable
    // while no test runs.
    editor_->setEditable(session_.isActive());
    editor_->setSelectable(session_.isActive());
    editor_->setText(session_.text());
    session_.setEditor(editor_);

    // A session that is already active is recorded as such, so sessionChanged() will see no start
    // for it. Its countdown is started by showEvent() instead.
    wasActive_ = session_.isActive();
    sessionSubscription_ = session_.subscribe([this] { sessionChanged(); });
    retranslate();
    refresh();
}

VoiceTrialView::~VoiceTrialView() {
    // Ticks stop first, then the session ends with the subscriptions and widgets still in place.
    // The subscriptions are released before the base class deletes the child widgets, so no later
    // change can call into them.
    countdown_.stop();
    // Leaving ends the test while the text area still exists to be emptied.
    session_.finish();
    sessionSubscription_ = {};
    modelSubscription_ = {};
}

VoiceTrialView *VoiceTrialView::forModel(AppModel &model, QWidget *parent) {
    auto *view = new VoiceTrialView(model.voiceTrial(), model.scheduler(), model.clock(), parent);
    // The callback holds the view's pointer and a reference to the model. The view owns the
    // subscription, so the callback goes with it, but the model must outlive the view.
    auto follow = [view, &model] {
        view->setTitle(presetTitle(model));
        view->setShowsCodexReminder(model.showsCodexTrialReminder());
    };
    // Called once by hand so the strip has its title and reminder before the first model change.
    follow();
    view->modelSubscription_ = model.subscribe(follow);
    return view;
}

std::string VoiceTrialView::presetTitle(const AppModel &model) {
    const auto &id = model.draft().selectedVoicePresetID;
    // Both a missing id and one that fromRawValue() doesn't recognise lead to an empty title.
    auto preset = id ? VoiceShortcutPreset::fromRawValue(*id) : std::nullopt;
    return preset ? preset->title() : std::string();
}

void VoiceTrialView::setTitle(std::string title) {
    // The model's callback runs on changes of every kind; comparing first keeps unrelated ones
    // from requesting a refresh.
    if (title == title_) return;
    title_ = std::move(title);
    refresh_.request();
}

void VoiceTrialView::setShowsCodexReminder(bool shows) {
    if (shows == showsCodexReminder_) return;
    showsCodexReminder_ = shows;
    refresh_.request();
}

void VoiceTrialView::sessionChanged() {
    // Only a start or an end differs from the remembered value. It is updated before the work
    // below, so a nested notification isn't taken for the same transition again.
    if (session_.isActive() != wasActive_) {
        wasActive_ = session_.isActive();
        restartCountdown();
        // At once, not on the next turn: a test that begins focuses the text area right away,
        // which needs it laid out at its full height.
        refresh();
        return;
    }
    refresh_.request();
}

void VoiceTrialView::restartCountdown() {
    // Stopping first lets a new test begin with a freshly started countdown; after an end it
    // simply stays stopped.
    countdown_.stop();
    if (session_.isActive()) countdown_.start();
}

void VoiceTrialView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Covers a strip created or shown while a test is active, and leaves a running countdown
    // undisturbed.
    if (session_.isActive() && !countdown_.isRunning()) countdown_.start();
}

void VoiceTrialView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    countdown_.stop();
    // Called without checking for a running test, as in the destructor and on deactivation, so
    // finish() has to tolerate an idle session.
    session_.finish();
}

void VoiceTrialView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

bool VoiceTrialView::event(QEvent *event) {
    // Every visible widget of a window hears that window stop being the active one; another
    // window's change never reaches this strip.
    if (event->type() == QEvent::WindowDeactivate) session_.finish();
    return QWidget::event(event);
}

void VoiceTrialView::retranslate() {
    done_->setText(global(msg("完成")));
    hintTitle_->setPlain(global(msg("请在 Codex 输入框测试")));
    hintText_->setPlain(global(msg("打开 Codex，点击输入框，再按住遥控器 Siri 键说话。松开后查看文字。")));
    text_->setAccessibleName(global(msg("临时试写文字")));
    // The state keeps the untranslated message, so the header can change language without being
    // derived again. In the constructor it is still empty, and the refresh() that follows sets the
    // title.
    if (state_.header) headerTitle_->setPlain(global(*state_.header));
}

void VoiceTrialView::refresh() {
    state_ = deriveVoiceTrial(session_.isActive(), session_.remaining(), title_, showsCodexReminder_);
    header_->setVisible(state_.top == VoiceTrialState::Top::header);
    hint_->setVisible(state_.top == VoiceTrialState::Top::codexHint);
    if (state_.header) headerTitle_->setPlain(global(*state_.header));
    countdownLabel_->setVisible(state_.countdown.has_value());
    countdownLabel_->setText(QString::fromStdString(state_.countdown.value_or(std::string())));
    // The height is 54 during a test and 0 otherwise; the widget isn't hidden, only flattened.
    text_->setFixedHeight(state_.textAreaHeight);
    box_->decorated = state_.shown;
    // Padding and spacing have to vanish along with the contents, or an idle strip would still ask
    // for room. During a test the heights add up to 8 + 12 + header + 6 + 54 + 12 + 8, or 100
    // pixels plus the header.
    box_->layout()->setContentsMargins(state_.shown ? QMargins(boxPadding, boxPadding, boxPadding, boxPadding)
                                                    : QMargins());
    box_->layout()->setSpacing(state_.shown ? 6 : 0);
    layout()->setContentsMargins(sideMargin, state_.shown ? verticalMargin : 0, sideMargin,
                                 state_.shown ? verticalMargin : 0);
    if (state_.shown) {
        // The idle branch sets both the minimum and the maximum height to 0. Lifting the maximum
        // is enough to let the layout decide the height again.
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setFixedHeight(0);
    }
    box_->update();
    updateGeometry();
    // Layout is normally deferred to the event loop; activating it here gives the text area its
    // new height before refresh() returns, which the immediate path in sessionChanged() relies on.
    if (layout()) layout()->activate();
}

} // namespace kestrovane
