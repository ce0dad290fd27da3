/*
 * Builds the content of the settings window and keeps it in step with the model, the presentation
 * state and the preferences. The constructor lays out the widgets, subscribes to the three sources
 * and shows the first page; after that a change in one of them requests a coalesced refresh, which
 * re-reads the state and updates language, page, storage box, status line and notice in that
 * order. Model changes are also compared at once with the last seen step and Bluetooth state,
 * since a coalesced refresh would see just the final values. Pages are replaced as the state
 * changes, while the voice test strip is built late, by whichever trigger comes first, and then
 * kept.
 */
#include "app/views/window/RootView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include "app/views/presentation/AppPreferences.h"
#include "app/views/connection/ConnectionView.h"
#include "app/views/diagnostics/DiagnosticsView.h"
#include "app/views/window/RemoteSidebar.h"
#include "app/views/mapping/MappingView.h"
#include "app/views/permissions/SetupVerificationView.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRCard.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRSheet.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"
#include "app/views/dictation/VoiceTrialView.h"

namespace kestrovane {

// --- Rules ---------------------------------------------------------------------------------

RootPage RootViewRules::page(AppPresentation::MappingPage mappingPage, SetupStep step, bool runningCompletedSetup) {
    if (mappingPage == AppPresentation::MappingPage::diagnostics) return RootPage::diagnostics;
    if (step == SetupStep::mapping) return runningCompletedSetup ? RootPage::mapping : RootPage::setupVerification;
    // Reached for the steps other than mapping, where the completed flag plays no part: a finished
    // setup that falls back to the connection step shows the connection page again.
    return RootPage::connection;
}

// The first test gates the second: with neither an error nor a message the line stays empty even
// if Bluetooth is off. A message with Bluetooth off gives warning; a storage error with Bluetooth
// on and no reconnect pending gives plain.
RootViewRules::StatusLine RootViewRules::statusLine(bool hasStorageError, bool hasMessage, bool awaitingReconnect,
                                                    bool bluetoothPoweredOff) {
    if (!hasStorageError && !hasMessage) return StatusLine::empty;
    if (awaitingReconnect || bluetoothPoweredOff) return StatusLine::warning;
    return StatusLine::plain;
}

// The connection entry is disabled, so it shows the connection's title as information and cannot
// be chosen. That title arrives as finished text and goes in verbatim, while the others are
// translated when the menu is built.
std::vector<RootViewRules::MenuItem> RootViewRules::contextMenu(bool paused, const std::string &connectionMenuTitle) {
    return {
        {MenuCommand::preferences, msg("设置…")},
        {MenuCommand::togglePause, paused ? msg("恢复映射") : msg("暂停映射")},
        {MenuCommand::connection, LocalizedMessage::verbatim(connectionMenuTitle), false},
        {std::nullopt, LocalizedMessage::verbatim({})},
        {MenuCommand::checkForUpdates, msg("检查更新…")},
        {MenuCommand::about, msg("关于 Kestrovane")},
    };
}

// --- View ----------------------------------------------------------------------------------

namespace {

// A column painted in one of the kit's colours.
class Backdrop final : public QWidget {
public:
    explicit Backdrop(KRColor color) : color_(color) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Resolved against the widget at each paint, not once in the constructor, so the fill
        // follows what the colour resolves to now.
        painter.fillRect(rect(), color_.resolve(this));
    }

private:
    KRColor color_;
};

// One line that ends in an ellipsis where it does not fit; its text and tooltip stay whole.
class ElidedLabel final : public KRLabel {
public:
    using KRLabel::KRLabel;

protected:
    // The cut is measured at paint time against the current width, so a resize needs no
    // bookkeeping.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

} // namespace

// The last step and Bluetooth state are seeded from the model, so reactToModel answers changes
// made after construction and not the state the window opens in.
RootView::RootView(AppModel &model, AppPresentation &presentation, AppPreferences &preferences,
                   platform::Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), model_(model), presentation_(presentation), preferences_(preferences), scheduler_(scheduler),
      lastStep_(model.step()), lastPoweredOff_(model.bluetoothPoweredOff()), refresh_(this, [this] { refresh(); }) {
    setFont(KR::bodyFont());
    // Comes before the children are built, so the language is already set on this view when they
    // join it.
    applyLocale();
    confirmReload = [](QWidget *parentWidget) {
        const ViewTranslation tr(parentWidget);
        QMessageBox box(parentWidget);
        box.setWindowTitle(QStringLiteral("Kestrovane"));
        box.setTextFormat(Qt::PlainText);
        box.setText(tr(msg("重新读取配置？")));
        box.setInformativeText(tr(msg("当前未保存的草稿将被磁盘上的配置替换。请先确认已修复文件。")));
        QPushButton *reloadButton = box.addButton(tr(msg("重新读取")), QMessageBox::AcceptRole);
        box.addButton(tr(msg("取消")), QMessageBox::RejectRole);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        // Comparing with the one accepting button makes Cancel, Escape and closing the box all
        // count as no.
        return box.clickedButton() == reloadButton;
    };
    openFolder = [](const std::filesystem::path &folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    };

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = makeSidebar();
    sidebar_->setFixedWidth(sidebarWidth);
    row->addWidget(sidebar_);
    auto *separator = new KRDivider(Qt::Vertical);
    separator->setObjectName(QStringLiteral("sidebarSeparator"));
    row->addWidget(separator);

    auto *column = new Backdrop(KR::background);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout_ = columnLayout;
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width and there is no horizontal bar, so long labels have
    // to wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    scrollColumn_ = new QVBoxLayout(content);
    scrollColumn_->setContentsMargins(32, 22, 32, 10);
    scrollColumn_->setSpacing(12);
    storageBox_ = buildStorageBox();
    scrollColumn_->addWidget(storageBox_);
    // The stretch stays last: showPage inserts the page at index 1, between the storage box and
    // this, so a short page sits at the top.
    scrollColumn_->addStretch(1);
    scroll->setWidget(content);
    // The scroll area is item 0 and the status line follows it; ensureVoiceTrialPanel inserts at
    // index 1 and relies on that order. Stretch 1 gives the page the height the other two leave
    // over.
    columnLayout->addWidget(scroll, 1);
    statusLine_ = buildStatusLine();
    columnLayout->addWidget(statusLine_);
    // The stretch goes to this column alone, so a wider window widens the content while the
    // sidebar keeps its fixed width.
    row->addWidget(column, 1);

    // Escape, and Ctrl+. as the desktop's "cancel", end a recording, the input test and the
    // voice test.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] { exitCommand(); });
    }

    // Zero high while no test runs, and the window's costliest part to build before it shows.
    if (voiceTrialPanelNeeded()) ensureVoiceTrialPanel();

    // The immediate reactions run before the refresh is requested, so the refresh already sees the
    // mapping page and sheet they set.
    modelSubscription_ = model_.subscribe([this] {
        reactToModel();
        refresh_.request();
    });
    // These two sources need nothing but a refresh. The subscriptions are declared after refresh_
    // in the class and so are destroyed before it; keep that order, because the callbacks use
    // refresh_.
    presentationSubscription_ = presentation_.subscribe(refresh_.requester());
    preferencesSubscription_ = preferences_.subscribe(refresh_.requester());
    // Everything but the notice at once; the notice's alert waits until the view is in its window.
    showPage(choosePage());
    refreshStorageBox();
    refreshStatusLine();
    // This first queued refresh repeats the steps above, where showPage returns early for an
    // unchanged page, and adds the notice.
    refresh_.request();
}

// The alert is a child widget, so the base destructor would delete it too, but after the members
// its finished handler uses are gone. Deleting it here happens while they still exist.
RootView::~RootView() {
    if (notice_) delete notice_.data();
}

QWidget *RootView::makeSidebar() { return new RemoteSidebar(model_, presentation_, scheduler_); }

// One case per page; each page is created when shown and deleted when left.
QWidget *RootView::makePage(RootPage page) {
    switch (page) {
    case RootPage::connection: return new ConnectionView(model_, presentation_);
    case RootPage::setupVerification: return new SetupVerificationView(model_, presentation_);
    case RootPage::mapping: return new MappingView(model_, presentation_);
    case RootPage::diagnostics: return new DiagnosticsView(model_, presentation_);
    }
    // Reached just for a value outside the enum. Without a default case, a compiler that checks
    // switches can point out a new page that has no case here.
    return nullptr;
}

// The voice test panel decides itself what it shows while no test runs.
QWidget *RootView::makeVoiceTrialPanel() {
    // Made in its place, so it speaks the window's language from the start.
    auto *panel = VoiceTrialView::forModel(model_, columnLayout_->parentWidget());
    panel->setObjectName(QStringLiteral("VoiceTrialView"));
    return panel;
}

// A test shows in the strip, and so does the Codex reminder.
bool RootView::voiceTrialPanelNeeded() const {
    return model_.voiceTrial().isActive() || model_.showsCodexTrialReminder();
}

// The constructor, a model change, activation, showing and the first-frame callback all lead here,
// so whichever comes first builds the panel and the others return at once. The column layout must
// already hold the scroll area and the status line.
void RootView::ensureVoiceTrialPanel() {
    if (voicePanel_ != nullptr) return;
    voicePanel_ = makeVoiceTrialPanel();
    columnLayout_->insertWidget(1, voicePanel_);   // between the page and the status line
    voicePanel_->show();   // a child made under a shown widget stays hidden until shown
}

// ActivationChange also arrives when the window loses activation, hence the second test.
void RootView::changeEvent(QEvent *event) {
    // A Siri press starts a test only in the active window, and the test needs its text area.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) ensureVoiceTrialPanel();
    QWidget::changeEvent(event);
}

void RootView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A view made anew in a window already active gets no activation of its own.
    if (isActiveWindow()) ensureVoiceTrialPanel();
    if (voicePanel_ != nullptr || voicePanelAwaited_) return;
    // A window can be shown many times before the callback runs; the flag keeps it to one request.
    voicePanelAwaited_ = true;
    // The callback is tied to the application, not to this view, and may run after the view is
    // gone. The QPointer is null by then and the call is skipped.
    KR::afterFirstFrame(QCoreApplication::instance(), [view = QPointer<RootView>(this)] {
        if (view) view->ensureVoiceTrialPanel();
    });
}

// The box is built once and starts hidden. refreshStorageBox later fills storageError_ and shows
// or hides the whole box.
QWidget *RootView::buildStorageBox() {
    auto *box = new KRCard(12);
    box->setObjectName(QStringLiteral("storageFailure"));
    auto *stack = new QVBoxLayout(box);
    stack->setSpacing(8);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new KRSymbolView(QStringLiteral("exclamationmark.triangle"), 14, KR::orange));
    QFont semibold = KR::bodyFont();
    semibold.setWeight(QFont::DemiBold);
    heading->addWidget(new KRLabel(msg("配置遇到问题"), semibold));
    heading->addStretch(1);
    stack->addLayout(heading);
    storageError_ = new KRLabel(KR::bodyFont());
    storageError_->setColor(KR::muted);
    storageError_->setSelectable(true);
    storageError_->setWordWrap(true);
    stack->addWidget(storageError_);
    auto *note = new KRLabel(msg("原文件与未保存草稿会保留；运行时只使用最后成功保存的配置。"));
    note->setWordWrap(true);
    stack->addWidget(note);
    auto *buttons = new QHBoxLayout;
    auto *retry = new KRButton(msg("重试保存"));
    retry->setObjectName(QStringLiteral("retrySave"));
    // The result is not read here: the box follows the model's storageErrorText on the next
    // refresh, whether or not the save worked.
    QObject::connect(retry, &QPushButton::clicked, this, [this] { (void)model_.saveDraft(false); });
    auto *reloadButton = new KRButton(msg("重新读取…"));
    reloadButton->setObjectName(QStringLiteral("reload"));
    QObject::connect(reloadButton, &QPushButton::clicked, this, [this] { reload(); });
    auto *folder = new KRButton(msg("打开配置目录"));
    folder->setObjectName(QStringLiteral("openFolder"));
    QObject::connect(folder, &QPushButton::clicked, this, [this] {
        // The member is public and replaceable, and calling an empty std::function throws, so it
        // is tested first. The directory is read at the click, not when the box is built.
        if (openFolder) openFolder(presentation_.configurationDirectory());
    });
    buttons->addWidget(retry);
    buttons->addWidget(reloadButton);
    buttons->addWidget(folder);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    box->setVisible(false);
    return box;
}

QWidget *RootView::buildStatusLine() {
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("statusLine"));
    // The fixed height keeps the line's place while it is empty, so the page does not shift when a
    // message comes or goes.
    line->setFixedHeight(26);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(32, 0, 32, 0);
    layout->setSpacing(8);
    statusSymbol_ = new KRSymbolView(QStringLiteral("exclamationmark.triangle"), 12, KR::orange);
    layout->addWidget(statusSymbol_);
    statusText_ = new ElidedLabel(KR::smallFont());
    statusText_->setWordWrap(false);
    // With the width hint ignored, a long message cannot force the window wider; the label takes
    // what is left and the paint code cuts the text to fit.
    statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(statusText_, 1);
    return line;
}

void RootView::reload() {
    // Comes before the question, so a recording or test has ended even if the user then cancels.
    AppPresentation::endTransientModes(model_);
    // An empty confirmReload counts as a refusal: the draft is not replaced without a yes.
    if (!confirmReload || !confirmReload(this)) return;
    model_.loadConfiguration();
    model_.syncCapture();
}

void RootView::exitCommand() {
    // While an input method composes, Escape cancels the composition and nothing else.
    VoiceTrialSession &trial = model_.voiceTrial();
    if (trial.isActive() && trial.isComposing()) return;
    // Both calls run whether or not a test is active, so they have to accept having nothing to
    // end.
    AppPresentation::endTransientModes(model_);
    trial.finish();
}

// The two reactions run on the change itself, not on the coalesced refresh, so a step that
// goes and comes back within one turn still counts.
void RootView::reactToModel() {
    if (voiceTrialPanelNeeded()) ensureVoiceTrialPanel();
    const SetupStep step = model_.step();
    if (step != lastStep_) {
        // Stored before the reaction, so a notification raised while it runs compares against the
        // new step and does not react a second time.
        lastStep_ = step;
        // RootViewRules::page puts diagnostics before the step, so without this an open
        // diagnostics page would stay in front of the connection page.
        if (step == SetupStep::connection) presentation_.setMappingPage(AppPresentation::MappingPage::editor);
    }
    const bool poweredOff = model_.bluetoothPoweredOff();
    if (poweredOff != lastPoweredOff_) {
        lastPoweredOff_ = poweredOff;
        // Acts on the change from on to off alone; a sheet opened while Bluetooth is already off
        // is left open.
        if (poweredOff) presentation_.setSheet(std::nullopt);
    }
}

void RootView::refreshNow() { refresh(); }

QMessageBox *RootView::noticeAlert() const { return notice_.data(); }

// The language comes first, so a page created by showPage is built in the new one. Each step has
// to bear repetition, because a change in any source, however unrelated, runs them all.
void RootView::refresh() {
    applyLocale();
    showPage(choosePage());
    refreshStorageBox();
    refreshStatusLine();
    refreshNotice();
}

RootPage RootView::choosePage() const {
    return RootViewRules::page(presentation_.mappingPage(), model_.step(), model_.runningConfiguration().completedSetup);
}

void RootView::applyLocale() {
    const std::string identifier(AppLanguages::rawValue(preferences_.displayLanguage()));
    // localeShown_ starts without a value, which equals no identifier, so the first call sets the
    // language. Later calls stop here unless the language has changed, sparing the views a
    // needless update.
    if (localeShown_ == identifier) return;
    localeShown_ = identifier;
    ViewTranslation::setLocale(this, QString::fromStdString(identifier));
}

void RootView::showPage(RootPage page) {
    // page_ starts as connection before any widget exists. Without hasPage_ a first request for
    // the connection page would look already done and leave the column empty.
    if (hasPage_ && page == page_) return;
    if (pageWidget_ != nullptr) {
        // The verification page is told while it is still whole and in the layout, before the
        // deletion below.
        if (auto *verification = dynamic_cast<SetupVerificationView *>(pageWidget_)) verification->prepareToLeave();
        scrollColumn_->removeWidget(pageWidget_);
        // The deletion is immediate, so showPage must not be called from inside a handler of the
        // page itself; state changes reach it through the coalesced refresh.
        delete pageWidget_;   // a page ends what it started when it goes
    }
    page_ = page;
    hasPage_ = true;
    // The old page is gone by now, so the two pages do not overlap in what they start and stop.
    pageWidget_ = makePage(page);
    scrollColumn_->insertWidget(1, pageWidget_);
}

void RootView::refreshStorageBox() {
    const auto &error = model_.storageErrorText();
    storageBox_->setVisible(error.has_value());
    // When the error clears, the hidden label keeps its old text until the next error replaces it.
    if (error) storageError_->setPlain(QString::fromStdString(kestrovane::tr(*error)));
}

void RootView::refreshStatusLine() {
    using RootViewRules::StatusLine;
    const StatusLine kind = RootViewRules::statusLine(model_.storageErrorText().has_value(),
                                                      model_.messageText().has_value(),
                                                      model_.isAwaitingReconnect(), model_.bluetoothPoweredOff());
    // For the empty kind the footer message is not even asked for, so the line is blank whatever
    // the model would answer.
    const QString text = kind == StatusLine::empty ? QString() : QString::fromStdString(model_.footerMessage());
    statusSymbol_->setVisible(kind == StatusLine::warning);
    statusText_->setColor(kind == StatusLine::warning ? KR::orange : KR::muted);
    statusText_->setPlain(text);
    // An empty text also removes the tooltip left by the previous message.
    statusText_->setToolTip(text);
}

void RootView::refreshNotice() {
    const std::optional<std::string> &text = presentation_.notice();
    if (!text) {
        if (notice_) {
            QMessageBox *box = notice_;
            // Cleared before close, because closing emits finished: the handler below then sees
            // another value than its own box and returns. Otherwise it would also schedule the
            // deletion and reset the notice.
            notice_ = nullptr;
            box->close();
            box->deleteLater();
        }
        return;
    }
    if (!notice_) {
        auto *box = new QMessageBox(this);
        box->setWindowTitle(QStringLiteral("Kestrovane"));
        box->setTextFormat(Qt::PlainText);
        box->addButton(ViewTranslation(this)(msg("好")), QMessageBox::RejectRole);
        box->setWindowModality(Qt::WindowModal);
        KRSheet::keepOverWindow(box);   // over the window, wherever it is when the alert comes
        // However the alert goes, the notice goes with it.
        QObject::connect(box, &QMessageBox::finished, this, [this, box] {
            // True when refreshNotice is taking the alert down itself; the rest is for an alert
            // the user dismissed.
            if (notice_ != box) return;
            notice_ = nullptr;
            box->deleteLater();
            // Comes last: this change can lead to a refresh, which then finds neither a notice nor
            // an alert and does nothing.
            presentation_.setNotice(std::nullopt);
        });
        notice_ = box;
        box->setText(QString::fromStdString(*text));
        // Unlike exec, open returns at once, so the refresh is not held up until the user answers.
        box->open();
        return;
    }
    // A new notice while the alert is up replaces its text instead of stacking a second box.
    notice_->setText(QString::fromStdString(*text));
}

QMenu *RootView::makeContextMenu() {
    using RootViewRules::MenuCommand;
    const ViewTranslation tr(this);
    auto *menu = new QMenu(this);
    for (const RootViewRules::MenuItem &item : RootViewRules::contextMenu(model_.isPaused(), model_.connectionMenuTitle())) {
        if (!item.command) {
            menu->addSeparator();
            continue;
        }
        QString title = tr(item.title);
        // Qt reads a single ampersand in a menu title as the mark of a shortcut letter; doubled,
        // it shows as one. "A & B" has to be passed as "A && B".
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *action = menu->addAction(title);
        action->setEnabled(item.enabled);
        // Copied because item refers into a temporary vector that ends with the loop, while the
        // handler lives as long as the action.
        const MenuCommand command = *item.command;
        QObject::connect(action, &QAction::triggered, this, [this, command] {
            switch (command) {
            case MenuCommand::preferences:
                AppPresentation::endTransientModes(model_);
                presentation_.setSheet(AppPresentation::Sheet::preferences);
                break;
            // The paused state is read again at the click, so the toggle acts on the current state
            // even if it changed while the menu was open.
            case MenuCommand::togglePause: model_.setPaused(!model_.isPaused()); break;
            // Nothing to do, as the entry is disabled; the case keeps the switch complete.
            case MenuCommand::connection: break;
            case MenuCommand::checkForUpdates: presentation_.requestUpdateCheck(model_); break;
            case MenuCommand::about:
                if (model_.showAboutPanel) model_.showAboutPanel();
                break;
            }
        });
    }
    return menu;
}

void RootView::contextMenuEvent(QContextMenuEvent *event) {
    // exec blocks until the menu closes, then the unique_ptr deletes it. Left to its parent, a
    // menu would remain for each right click until the view goes.
    std::unique_ptr<QMenu> menu(makeContextMenu());
    menu->exec(event->globalPos());
    event->accept();
}

} // namespace kestrovane
