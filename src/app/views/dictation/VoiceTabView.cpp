/*
 * Shows the voice tab: preset rows, a button for further applications and a card of hints. Model
 * and presentation changes ask refresh_ for an update; refresh() then derives a new state_ and
 * writes it into the widgets, while clicks go to the model and come back as such a change.
 * Microphones arrive separately: a read is started when the tab is shown, the application becomes
 * active, the user asks or the installed set changes, and its answer is stored in microphones_
 * before another refresh is requested. readGeneration_ numbers the reads so that late answers are
 * dropped.
 */
#include "app/views/dictation/VoiceTabView.h"

#include "app/views/mapping/MappingCards.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/remote_drawing/RemoteAppearance.h"
#include "app/views/mapping/MappingCards.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRCard.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {

QString plain(const std::string &text) { return QString::fromStdString(text); }

// One line of text cut with an ellipsis when it does not fit.
class ElidedText final : public QWidget {
public:
    ElidedText(const QFont &font, KRColor color) : color_(color) {
        setFont(font);
        // Clicks go on to the button that holds it; hovering shows the tooltip.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setText(const QString &text) {
        // Refreshes set the same text again and again, so an unchanged one causes no new layout or
        // painting.
        if (text == text_) return;
        text_ = text;
        updateGeometry();
        update();
    }
    const QString &text() const { return text_; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }
    // No minimum width, so a long line is cut instead of widening the row.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(color_.resolve(this));
        // The cut is worked out at each paint from the current width, so text_ stays whole and
        // more of it appears when the row grows.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text_, Qt::ElideRight, width()));
    }

private:
    KRColor color_;
    QString text_;
};

// A button drawn only by what it holds: its whole rectangle takes the clicks.
class PlainButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // QAbstractButton leaves painting pure virtual, so an empty body is needed; the child widgets
    // paint themselves.
    void paintEvent(QPaintEvent *) override {}
};

// Mouse events skip the widget and reach the button beneath it, so a press on a label or icon
// still counts as a press on the button.
void clickThrough(QWidget *widget) { widget->setAttribute(Qt::WA_TransparentForMouseEvents); }

} // namespace

// --- One preset row: the choose button and the settings button on a rounded background.

class VoiceTabView::Row final : public QWidget {
public:
    Row(VoiceShortcutPreset rowPreset, QWidget *parent) : QWidget(parent), preset(rowPreset) {
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(14, 9, 14, 9);
        line->setSpacing(8);

        choose = new PlainButton;
        choose->setCheckable(true);   // the selected trait
        choose->setCursor(Qt::PointingHandCursor);
        auto *label = new QHBoxLayout(choose);
        label->setContentsMargins(0, 0, 0, 0);
        label->setSpacing(10);
        mark = new KRSymbolView("circle", 16, KR::muted);
        clickThrough(mark);
        label->addWidget(mark);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        title = new KRLabel(KR::systemFont(13, QFont::Medium));
        title->setForegroundRole(QPalette::WindowText);   // not the button's text role
        clickThrough(title);
        texts->addWidget(title);
        // Not passed to clickThrough, since that would also take away its tooltip. A plain QWidget
        // ignores presses, and Qt then offers them to the parent button.
        detail = new ElidedText(KR::smallFont(), KR::muted);
        texts->addWidget(detail);
        label->addLayout(texts, 1);
        label->addSpacing(4);
        shortcut = new KRLabel(KR::bodyFont());
        shortcut->setMinimumScale(0.8);
        shortcut->setColor(KR::muted);
        shortcut->setForegroundRole(QPalette::WindowText);
        clickThrough(shortcut);
        label->addWidget(shortcut);
        line->addWidget(choose, 1);

        settings = new QToolButton;
        settings->setAutoRaise(true);
        settings->setFixedSize(24, 24);
        settings->setIconSize(QSize(16, 16));
        settings->setCursor(Qt::PointingHandCursor);
        line->addWidget(settings);
    }

    // Writes a derived row into the existing widgets. The `selected` copy is kept for paintEvent,
    // which picks the background from it, and for the click handler, which restores the check mark
    // from it.
    void apply(const VoicePresetRow &row, const ViewTranslation &tr) {
        selected = row.selected;
        mark->setSymbol(row.selected ? "largecircle.fill.circle" : "circle");
        mark->setColor(row.selected ? KR::blue : KR::muted);
        title->setPlain(plain(row.title));
        const QString status = tr(row.status);
        const QString microphone = tr(row.microphone);
        detail->setText(status + QStringLiteral(" · ") + microphone);
        detail->setToolTip(microphone);
        shortcut->setPlain(plain(row.shortcutLabel));
        // Setting the state from code emits toggled but not clicked, so this cannot call the
        // model's selection again.
        choose->setChecked(row.selected);
        // The button has no text of its own, so assistive technology gets what the row shows,
        // joined into one name.
        choose->setAccessibleName(QStringList{plain(row.title), plain(row.shortcutLabel), status, microphone}.join(
            QStringLiteral("，")));
        const QString openSettings = tr(msg("打开", row.title, "设置"));
        settings->setToolTip(openSettings);
        settings->setAccessibleName(openSettings);
        // The colour and pixel ratio are resolved at the time of the call, so the icon is drawn
        // anew on each apply.
        settings->setIcon(QIcon(KR::symbol("gearshape", 16, KR::muted.resolve(this), devicePixelRatioF())));
        update();
    }

    VoiceShortcutPreset preset;
    bool selected = false;
    PlainButton *choose;
    QToolButton *settings;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The one-unit pen is centred on the path, so half a unit of inset keeps it inside the
        // widget. For a width of 100 the path runs from 0.5 to 99.5 and the line covers 0 to 1 and
        // 99 to 100.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        shape.addRoundedRect(bounds, 10, 10);
        painter.fillPath(shape, (selected ? KR::blueSoft : KR::surface).resolve(this));
        painter.setPen(QPen((selected ? KR::blueLine : KR::line).resolve(this), 1));
        painter.drawPath(shape);
    }

private:
    KRSymbolView *mark;
    KRLabel *title;
    ElidedText *detail;
    KRLabel *shortcut;
};

// --- The tab.

VoiceTabView::VoiceTabView(AppModel &model, AppPresentation &presentation, QWidget *parent)
    : QWidget(parent), model_(model), presentation_(presentation), refresh_(this, [this] { refresh(); }) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *intro = new QVBoxLayout;
    intro->setSpacing(2);
    introTitle_ = new KRLabel(KR::sectionFont());
    introSubtitle_ = new KRLabel(KR::bodyFont());
    introSubtitle_->setColor(KR::muted);
    intro->addWidget(introTitle_);
    intro->addWidget(introSubtitle_);
    header->addLayout(intro);
    header->addStretch(1);
    info_ = new MappingInfoButton(
        msg("语音快捷键说明"),
        msg(msg("Wispr Flow 从自身设置读取按住说话快捷键，Codex 使用「在其他应用中使用语音输入」下的「语音输入快捷键」。"), "\n",
            msg("目标应用需要已运行，豆包需要选为当前输入法。声音由目标应用当前的麦克风采集。")));
    header->addWidget(info_, 0, Qt::AlignTop);
    column->addLayout(header);

    // Preset rows.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(8);
    column->addLayout(rowsLayout_);

    // More row.
    auto *moreRow = new QHBoxLayout;
    moreRow->setSpacing(10);
    more_ = new KRButton;
    more_->setAutoDefault(false);
    moreMenu_ = new QMenu(this);
    moreRow->addWidget(more_);
    moreRow->addStretch(1);
    column->addLayout(moreRow);
    QObject::connect(more_, &QPushButton::clicked, this, [this] {
        // Connected once for both roles of the button. When there are items the button carries a
        // menu instead, so the click acts only when the list is empty.
        if (state_.moreItems.empty()) refreshVoiceApps();
    });

    // Card.
    card_ = new KRCard(14);
    auto *lines = new QVBoxLayout(card_);
    lines->setSpacing(4);
    reminderLine_ = new QWidget;
    auto *reminder = new QHBoxLayout(reminderLine_);
    reminder->setContentsMargins(0, 0, 0, 0);
    reminder->setSpacing(12);
    // The label: the icon on the text's first line, the block centred beside the button.
    auto *reminderBlock = new QWidget;
    auto *reminderLabel = new QHBoxLayout(reminderBlock);
    reminderLabel->setContentsMargins(0, 0, 0, 0);
    reminderLabel->setSpacing(6);
    reminderText_ = new KRLabel(KR::bodyFont());
    reminderText_->setColor(KR::orange);
    reminderText_->setWordWrap(true);
    reminderText_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto *reminderIcon = new QVBoxLayout;
    // Centres the 15-unit icon on the first line of text. A line height of 19 gives a margin of 2;
    // for a font lower than the icon the difference is negative and is held at 0.
    reminderIcon->setContentsMargins(0, std::max(0, (reminderText_->fontMetrics().height() - 15) / 2), 0, 0);
    reminderIcon->addWidget(new KRSymbolView("exclamationmark.triangle", 15, KR::orange));
    reminderIcon->addStretch(1);
    reminderLabel->addLayout(reminderIcon);
    reminderLabel->addWidget(reminderText_, 1);
    reminder->addWidget(reminderBlock, 1, Qt::AlignVCenter);
    launch_ = new KRButton;
    launch_->setAutoDefault(false);
    QObject::connect(launch_, &QPushButton::clicked, this, [this] { model_.launchSelectedVoiceApp(); });
    reminder->addWidget(launch_, 0, Qt::AlignVCenter);
    lines->addWidget(reminderLine_);
    summary_ = new KRLabel(KR::bodyFont());
    summary_->setWordWrap(true);
    lines->addWidget(summary_);
    auto *codexHint = new KRLabel(msg("测试语音时，先点击 Codex 的输入框。按住遥控器 Siri 键说话，松开后查看文字。"));
    codexHint->setWordWrap(true);
    // The text is set here once; refresh() changes only whether the label is visible.
    codexHint_ = codexHint;
    lines->addWidget(codexHint_);
    microphoneWarning_ = new QWidget;
    auto *warning = new QHBoxLayout(microphoneWarning_);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    warning->addWidget(new KRSymbolView("exclamationmark.triangle", 15, KR::orange));
    microphoneWarningText_ = new KRLabel(KR::bodyFont());
    microphoneWarningText_->setColor(KR::orange);
    warning->addWidget(microphoneWarningText_, 1);
    lines->addWidget(microphoneWarning_);
    column->addWidget(card_);
    column->addStretch(1);

    modelSubscription_ = model_.subscribe(refresh_.requester());
    presentationSubscription_ = presentation_.subscribe(refresh_.requester());
    // Re-read when the window comes back: the user may have changed a microphone meanwhile.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) rereadMicrophones();
    });
    // Fills the widgets before the tab is first shown. The tab is not visible yet, so this starts
    // no microphone read; showEvent does.
    refresh();
}

// Moves the number on, so the answer to a read still under way no longer matches.
VoiceTabView::~VoiceTabView() { ++*readGeneration_; }

// Null for a preset without a row, such as one offered only in the menu.
QAbstractButton *VoiceTabView::chooseButton(VoiceShortcutPreset preset) const {
    for (Row *row : rows_) {
        if (row->preset == preset) return row->choose;
    }
    return nullptr;
}

QAbstractButton *VoiceTabView::settingsButton(VoiceShortcutPreset preset) const {
    for (Row *row : rows_) {
        if (row->preset == preset) return row->settings;
    }
    return nullptr;
}

void VoiceTabView::refreshVoiceApps() {
    // Goes before the read, because the read takes its presets from the installed set the model
    // reports afterwards.
    model_.refreshVoiceInstallations();
    rereadMicrophones();
}

void VoiceTabView::rereadMicrophones() {
    // Recorded before the answer arrives, so the refresh that the answer causes finds the key
    // unchanged. Otherwise, while the tab is visible, each answer would start the next read
    // without end.
    microphoneKey_ = model_.installedVoicePresets();
    startMicrophoneRead();
}

void VoiceTabView::startMicrophoneRead() {
    // A newer request supersedes one still under way: its answer is dropped.
    const uint64_t generation = ++*readGeneration_;
    // The reader is optional. Without one microphones_ stays as it is, and presets without an
    // entry are labelled as not read.
    if (!presentation_.readVoiceMicrophones) return;
    std::weak_ptr<uint64_t> current = readGeneration_;
    QPointer<VoiceTabView> self(this);
    presentation_.readVoiceMicrophones(
        model_.installedVoicePresets(), [self, current, generation](VoiceMicrophones microphones) {
            auto token = current.lock();
            // The view must still exist before its members are touched, and the number must be the
            // latest. With reads 4 and 5 under way, the answer to 4 finds 5 in the counter and is
            // dropped.
            if (!self || !token || *token != generation) return;
            self->microphones_ = std::move(microphones);
            self->refresh_.request();
        });
}

void VoiceTabView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // refresh() starts no read while the tab is hidden, so each showing reads again, even when the
    // installed set is the same.
    rereadMicrophones();
}

void VoiceTabView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The texts are translated when they are written into the widgets, so a new language needs
    // them written again.
    if (event->type() == QEvent::LanguageChange) refresh_.request();
}

std::string VoiceTabView::siriTitle() const {
    // The last argument falls back in steps: the previewed generation, else the last one the model
    // knows, else the first generation.
    RemoteAppearance appearance{model_.identifiedRemoteGeneration(), model_.connected(),
                                presentation_.previewRemoteGeneration().value_or(
                                    model_.lastRemoteGeneration().value_or(RemoteAppearance::Generation::first))};
    return appearance.title(RemoteButton::siri);
}

void VoiceTabView::refresh() {
    // The microphone read is keyed on the installed applications while the tab is shown.
    if (isVisible() && microphoneKey_ != model_.installedVoicePresets()) rereadMicrophones();

    const ViewTranslation tr(this);
    // Must come before rebuildRows and rebuildMoreMenu, which both read state_ rather than take
    // arguments.
    state_ = deriveVoiceTab(VoiceTabInputs::from(model_, microphones_));

    introTitle_->setPlain(plain(siriTitle()) + QStringLiteral(" · ") + tr(msg("语音快捷键")));
    introSubtitle_->setPlain(tr(msg("按 Siri 调用已选应用，麦克风由该应用选择。")));

    rebuildRows();
    // rebuildRows has just made rows_ match state_.rows in length and order, so one index serves
    // both.
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->apply(state_.rows[i], tr);
    rebuildMoreMenu();

    reminderLine_->setVisible(state_.launchReminder.has_value());
    if (state_.launchReminder) {
        reminderText_->setPlain(tr(*state_.launchReminder));
        // Read without a test of its own, since deriveVoiceTab sets the title whenever it sets the
        // reminder.
        launch_->setTitle(*state_.launchButtonTitle);
    }
    summary_->setVisible(state_.summary.has_value());
    if (state_.summary) summary_->setPlain(tr(*state_.summary));
    codexHint_->setVisible(state_.codexHint.has_value());
    microphoneWarning_->setVisible(state_.microphoneWarning.has_value());
    if (state_.microphoneWarning) microphoneWarningText_->setPlain(tr(*state_.microphoneWarning));
}

// Keeps the row widgets while the presets and their order are the same, so a changed selection or
// label only goes through apply. Going from A, B to B, A replaces every row.
void VoiceTabView::rebuildRows() {
    bool same = rows_.size() == state_.rows.size();
    for (size_t i = 0; same && i < rows_.size(); ++i) same = rows_[i]->preset == state_.rows[i].preset;
    if (same) return;
    for (Row *row : rows_) {
        rowsLayout_->removeWidget(row);
        // Deletion waits for the event loop, so the old row is hidden now to keep it from showing
        // beside the new ones.
        row->hide();
        row->deleteLater();   // a click on it may still be on the stack
    }
    rows_.clear();
    for (const VoicePresetRow &each : state_.rows) {
        auto *row = new Row(each.preset, this);
        // Copied because `each` refers into state_.rows, which the next refresh replaces while the
        // handlers live on.
        const VoiceShortcutPreset preset = each.preset;
        QObject::connect(row->choose, &QAbstractButton::clicked, this, [this, row, preset] {
            // Qt has already toggled the checkable button by the time clicked is emitted, so
            // clicking the selected row would clear its mark. This puts back the last derived
            // state, and the next refresh shows the outcome.
            row->choose->setChecked(row->selected);   // the model decides
            model_.selectVoicePreset(preset);
        });
        QObject::connect(row->settings, &QAbstractButton::clicked, this,
                         [this, preset] { model_.openVoiceSettings(preset); });
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
    }
}

void VoiceTabView::rebuildMoreMenu() {
    const ViewTranslation tr(this);
    // Deletes the actions the menu owns together with their connections, so repeated refreshes do
    // not pile up items or handlers.
    moreMenu_->clear();
    if (state_.moreItems.empty()) {
        // With the menu detached, a click reaches the handler connected in the constructor and
        // refreshes the applications.
        more_->setMenu(nullptr);
        more_->setTitle(msg("刷新语音应用状态"));
        more_->setAccessibleName(tr(msg("刷新语音应用状态")));
        return;
    }
    more_->setTitle(msg("更多应用"));
    more_->setAccessibleName(tr(msg("更多语音预设")));
    moreMenu_->addSection(tr(msg("其他应用")));
    for (const auto &[preset, title] : state_.moreItems) {
        QString text = plain(title);
        // Qt takes a single & in a menu text as a shortcut mark. Doubling it makes "R&D" into
        // "R&&D", which is displayed as R&D.
        QAction *item = moreMenu_->addAction(text.replace('&', QStringLiteral("&&")));
        // A plain copy for the lambda to hold, since the loop's names refer into state_.moreItems,
        // which the next refresh replaces.
        const VoiceShortcutPreset chosen = preset;
        QObject::connect(item, &QAction::triggered, this, [this, chosen] { model_.selectVoicePreset(chosen); });
    }
    moreMenu_->addSeparator();
    // While the button opens the menu its own click no longer refreshes, so the same command is
    // offered as the last item.
    QAction *refreshItem = moreMenu_->addAction(tr(msg("刷新语音应用状态")));
    QObject::connect(refreshItem, &QAction::triggered, this, [this] { refreshVoiceApps(); });
    more_->setMenu(moreMenu_);
    more_->updateGeometry();
}

} // namespace kestrovane
