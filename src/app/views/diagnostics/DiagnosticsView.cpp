/*
 * Runs the input test page: it starts and ends a test, logs the inputs seen during it, and shows
 * the connection status. Data flows one way: DiagnosticsInputs::from copies what is needed from
 * the model, Diagnostics::derive turns that into texts and flags, and refresh() puts them on the
 * widgets. One model subscription feeds the log at each notification, while the others only
 * request a refresh. The button handlers act on the model or the presentation and leave the labels
 * to refresh(). Leaving the page ends the test.
 */
#include "app/views/diagnostics/DiagnosticsView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRCard.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

// Copies values out, so derive() can work without the model. Whether the log is empty is passed
// in, since the log belongs to the view.
DiagnosticsInputs DiagnosticsInputs::from(const AppModel &model, bool logIsEmpty) {
    const RemoteStatus &status = model.remoteStatus();
    return DiagnosticsInputs{
        .step = model.step(),
        .connected = model.connected(),
        .inputMonitoring = model.permissions().inputMonitoring,
        .isPaused = model.isPaused(),
        .isTesting = model.isTesting(),
        .interfaceCount = status.interfaceCount,
        .isExclusive = status.isExclusive,
        .captureError = status.errorMessage,
        .foregroundName = model.foregroundApp().unnamed ? msg("未知应用")
                                                        : LocalizedMessage::verbatim(model.foregroundApp().name),
        .foregroundBundleID = model.foregroundApp().bundleID,
        .lastInputDescription = model.lastInputDescription(),
        .logIsEmpty = logIsEmpty,
    };
}

DiagnosticsViewState Diagnostics::derive(const DiagnosticsInputs &in) {
    DiagnosticsViewState state;
    state.canTest = in.step == SetupStep::mapping && in.connected && in.inputMonitoring && !in.isPaused;
    // The first match wins, so one reason is shown at a time: paused and disconnected together
    // give the paused text. The four branches negate the four conditions of canTest, so a reason
    // is present exactly when canTest is false. A new condition has to be added in both places.
    if (in.isPaused) {
        state.blockedReason = msg("映射已暂停，请恢复后再测试。");
    } else if (!in.connected) {
        state.blockedReason = msg("遥控器未连接，请先返回连接。");
    } else if (!in.inputMonitoring) {
        state.blockedReason = msg("缺少输入监控权限，无法读取遥控器按键。");
    } else if (in.step != SetupStep::mapping) {
        state.blockedReason = msg("请先完成连接，回到按键映射后再测试。");
    }
    state.showsTestingBanner = in.isTesting;
    state.stateLine = state.blockedReason.value_or(msg("测试只记录输入，不执行映射。"));
    // The waiting text lasts only until the first entry of this test; from then on, and outside a
    // test, the model's last description is shown.
    state.latestInput = in.isTesting && in.logIsEmpty ? msg("等待按键…")
                                                       : LocalizedMessage::verbatim(in.lastInputDescription);
    state.logPlaceholder = in.isTesting ? msg("等待实体按键…") : msg("尚无记录");

    const LocalizedMessage connection = in.connected ? msg("已连接") : msg("未连接");
    const LocalizedMessage exclusive = in.isExclusive ? msg("独占") : msg("未独占");
    const LocalizedMessage paused = in.isPaused ? msg("映射已暂停") : msg("映射未暂停");
    LocalizedMessage bundle = in.foregroundBundleID ? LocalizedMessage::verbatim(*in.foregroundBundleID)
                                                    : msg("无 Bundle ID");
    state.statusLines.push_back(msg("连接：", connection, " · HID 接口：", std::to_string(in.interfaceCount)));
    state.statusLines.push_back(msg("输入：", exclusive, " · ", paused));
    state.statusLines.push_back(msg("前台应用：", in.foregroundName, " · ", bundle));
    // Makes five lines instead of four, placed before the closing note. The constructor creates
    // five labels and refresh() fills no more than those, so another line here needs another label
    // there.
    if (in.captureError) state.statusLines.push_back(*in.captureError);
    state.statusLines.push_back(msg("中央按下为鼠标左键；电源键不提供映射。退出测试后恢复原有映射。"));

    state.startTitle = in.isTesting ? msg("结束测试") : msg("开始测试");
    // A running test can be ended even after canTest turned false, for example when the remote
    // disconnects midway.
    state.startEnabled = in.isTesting || state.canTest;
    state.showsAuthorise = !in.inputMonitoring;
    state.showsBack = !(in.connected && in.step == SetupStep::mapping);
    return state;
}

// Adds at most one entry per call and returns true only if it did. It has to be called at each
// notification: if the count went from 8 to 10 between two calls, only the description passed in
// would be logged.
bool DiagnosticsLog::follow(uint64_t count, const std::optional<AppModel::InputDescription> &description,
                            bool isTesting) {
    if (count == seenCount_) return false;
    // Recorded before the test check, so that an input outside a test counts as seen. If input 8
    // arrives with no test running, a test started later does not log it when a notification still
    // carries count 8.
    seenCount_ = count;
    if (!description || !isTesting) return false;
    entries_.push_back(*description);
    while (entries_.size() > limit) entries_.pop_front();
    return true;
}

namespace {

// A button in the link style: accent text, no frame.
class LinkButton : public QAbstractButton {
public:
    explicit LinkButton(LocalizedMessage title, QWidget *parent = nullptr)
        : QAbstractButton(parent), title_(std::move(title)) {
        setFont(KR::bodyFont());
        setCursor(Qt::PointingHandCursor);
        retranslate();
    }
    // Measured from the current text, so a translation changes the wanted width; retranslate()
    // tells the layout to ask again.
    QSize sizeHint() const override {
        QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        if (isDown()) painter.setOpacity(0.7);
        painter.setPen(KR::accent(palette()));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::LanguageChange) retranslate();
        QAbstractButton::changeEvent(event);
    }

private:
    void retranslate() {
        setText(ViewTranslation(this)(title_));
        setAccessibleName(text());
        updateGeometry();
    }
    // Kept as a message and not as rendered text, so that it can be rendered again in another
    // language.
    LocalizedMessage title_;
};

// The state line while testing: a sealed check and the text in the accent colour, on the
// accent at 0.1 in a rounded rectangle.
class TestingBanner : public QWidget {
public:
    explicit TestingBanner(QWidget *parent = nullptr) : QWidget(parent) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(6);
        row->addWidget(new KRSymbolView("checkmark.seal", 16, KR::blue));
        text_ = new KRLabel(msg("测试中 · 按键只显示反馈，不执行映射"), KR::sectionFont());
        text_->setColor(KR::blue);
        row->addWidget(text_, 1);
    }
    KRLabel *text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = KR::accent(palette());
        fill.setAlphaF(0.1f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, fill);
    }

private:
    KRLabel *text_ = nullptr;
};

// Auto-default is turned off so that Return in a dialog does not click one of these buttons by
// accident.
KRButton *plainButton(const LocalizedMessage &title) {
    auto *button = new KRButton(title);
    button->setAutoDefault(false);
    return button;
}

QFont monospacedCaption() {
    // 11 px rather than the caption's 10: Chinese glyphs at 10 px are hard to read on a
    // screen without high density. The CJK monospace face keeps those rows in the same grid.
    QFont font = KR::systemFont(11);
    font.setFamilies({QStringLiteral("monospace"), QStringLiteral("Noto Sans Mono CJK SC")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

// The log starts from the model's current event count, so an input made before the page opened is
// not taken for a new one.
DiagnosticsView::DiagnosticsView(AppModel &model, AppPresentation &presentation, QWidget *parent)
    : QWidget(parent), model_(model), presentation_(presentation), log_(model.lastInputEventCount()),
      refresh_(this, [this] { refresh(); }) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *title = new KRLabel(msg("输入测试与连接诊断"), KR::titleFont());
    title->setWordWrap(true);   // a long title in a narrow window wraps rather than widening it
    header->addWidget(title, 1, Qt::AlignBaseline);
    header->addSpacing(8);
    headerLink_ = new LinkButton(msg("结束测试并返回 →"));
    QObject::connect(headerLink_, &QAbstractButton::clicked, this, [this] {
        // Changing the page may delete this view; work on the references alone.
        AppModel &m = model_;
        AppPresentation &p = presentation_;
        // The same two calls as endTest(), made through the local references. The page is switched
        // last, since this view may be gone afterwards.
        m.setTesting(false);
        m.syncCapture();
        p.setMappingPage(AppPresentation::MappingPage::editor);
    });
    header->addWidget(headerLink_);
    column->addLayout(header);

    // State line.
    banner_ = new TestingBanner;
    column->addWidget(banner_);
    stateLine_ = new KRLabel(KR::bodyFont());
    stateLine_->setColor(KR::muted);
    stateLine_->setWordWrap(true);
    column->addWidget(stateLine_);

    // Latest input.
    auto *latestRow = new QWidget;
    latestRow->setMinimumHeight(22);
    auto *latest = new QHBoxLayout(latestRow);
    latest->setContentsMargins(0, 0, 0, 0);
    latest->setSpacing(10);
    auto *caption = new KRLabel(msg("最近输入"), KR::smallFont());
    caption->setColor(KR::muted);
    latest->addWidget(caption);
    latestInput_ = new KRLabel(KR::systemFont(13, QFont::Medium));
    // The width hint is ignored, so a long input description cannot widen the window.
    latestInput_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    latest->addWidget(latestInput_, 1);
    column->addWidget(latestRow);

    // Log.
    column->addWidget(new KRLabel(msg("输入记录"), KR::sectionFont()));
    auto *card = new KRCard(0);
    card->setFixedHeight(150);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    logArea_ = new QScrollArea;
    logArea_->setFrameShape(QFrame::NoFrame);
    logArea_->setWidgetResizable(true);
    logArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    logArea_->viewport()->setAutoFillBackground(false);
    logArea_->setAccessibleName(ViewTranslation(this)(msg("最近输入记录")));
    logRowsHost_ = new QWidget;
    logRowsLayout_ = new QVBoxLayout(logRowsHost_);
    logRowsLayout_->setContentsMargins(10, 10, 10, 10);
    logRowsLayout_->setSpacing(4);
    placeholder_ = new KRLabel(KR::bodyFont());
    placeholder_->setColor(KR::muted);
    logRowsLayout_->addWidget(placeholder_);
    // The placeholder stays at index 0 and this stretch stays last; rebuildLogRows() and logRows()
    // rely on both when they count and index the rows between them.
    logRowsLayout_->addStretch(1);
    logArea_->setWidget(logRowsHost_);
    logRowsHost_->setAutoFillBackground(false);   // setWidget turned it on; the card shows through
    cardLayout->addWidget(logArea_);
    column->addWidget(card);

    // Connection status.
    auto *statusBlock = new QVBoxLayout;
    statusBlock->setSpacing(4);
    statusBlock->addWidget(new KRLabel(msg("连接状态"), KR::sectionFont()));
    for (int i = 0; i < 5; ++i) {
        auto *line = new KRLabel(KR::smallFont());
        line->setColor(KR::muted);
        line->setSelectable(true);
        line->setWordWrap(true);
        statusLabels_.push_back(line);
        statusBlock->addWidget(line);
    }
    column->addLayout(statusBlock);

    // Buttons.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    start_ = plainButton(msg("开始测试"));
    QObject::connect(start_, &QPushButton::clicked, this, [this] {
        // The model decides between start and end, not the button's title, which may lag behind
        // until the next refresh.
        if (model_.isTesting()) {
            endTest();
            return;
        }
        // Emptied before beginTesting(), so that the entries of the new test do not mix with those
        // of the last one.
        log_.clear();
        // follow() did not make this change, so the rebuild has to be flagged and requested by
        // hand.
        logChanged_ = true;
        refresh_.request();
        model_.beginTesting();
    });
    reconnect_ = plainButton(msg("重新连接"));
    QObject::connect(reconnect_, &QPushButton::clicked, this, [this] { model_.reconnect(); });
    authorise_ = plainButton(msg("去授权"));
    QObject::connect(authorise_, &QPushButton::clicked, this, [this] {
        AppModel &m = model_;
        AppPresentation &p = presentation_;
        // A recording and a test are both given up before the permissions sheet opens, and the
        // sheet comes last because the view may not outlast it.
        m.cancelRecording();
        m.setTesting(false);
        m.syncCapture();
        p.setSheet(AppPresentation::Sheet::permissions);
    });
    back_ = plainButton(msg("返回连接"));
    QObject::connect(back_, &QPushButton::clicked, this, [this] {
        AppModel &m = model_;
        AppPresentation &p = presentation_;
        m.setTesting(false);
        m.syncCapture();
        // The mapping page is put back to the editor as well, so that this page is not left
        // selected there while the step changes to the connection.
        p.setMappingPage(AppPresentation::MappingPage::editor);
        m.navigate(SetupStep::connection, false);
    });
    for (KRButton *button : {start_, reconnect_, authorise_, back_}) buttons->addWidget(button);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    // Every assignment of the model's input description reaches the log, not only the last
    // one before a coalesced refresh.
    feedSubscription_ = model_.subscribe([this] {
        // True only when an entry was added, so other model changes request a plain refresh
        // without going through the log rows.
        if (log_.follow(model_.lastInputEventCount(), model_.lastInputEvent(), model_.isTesting())) {
            logChanged_ = true;
            refresh_.request();
        }
    });
    modelSubscription_ = model_.subscribe(refresh_.requester());
    presentationSubscription_ = presentation_.subscribe(refresh_.requester());
    // The parts were made before they sat in this page; render them in its environment.
    QEvent languageChange(QEvent::LanguageChange);
    // Delivered at once; QWidget passes a language change on to its children, which reaches the
    // parts that keep messages.
    QCoreApplication::sendEvent(this, &languageChange);
    // Run directly and not only requested, so that the page and state_ are filled when the
    // constructor returns.
    refresh();
}

DiagnosticsView::~DiagnosticsView() {
    // Dropped first, so that the model calls below cannot notify a page that is being destroyed.
    feedSubscription_ = {};
    modelSubscription_ = {};
    presentationSubscription_ = {};
    // No test outlives the page.
    model_.setTesting(false);
    model_.syncCapture();
}

// Does not touch the widgets; the button title and banner change with the refresh that a model
// notification requests.
void DiagnosticsView::endTest() {
    model_.setTesting(false);
    model_.syncCapture();
}

void DiagnosticsView::refresh() {
    if (logChanged_) rebuildLogRows();
    state_ = Diagnostics::derive(DiagnosticsInputs::from(model_, log_.entries().empty()));
    // The banner and the state line take turns: exactly one of them is set visible.
    banner_->setVisible(state_.showsTestingBanner);
    stateLine_->setVisible(!state_.showsTestingBanner);
    stateLine_->setMessage(state_.stateLine);
    latestInput_->setMessage(state_.latestInput);
    placeholder_->setMessage(state_.logPlaceholder);
    placeholder_->setVisible(log_.entries().empty());
    // Goes over the labels and not the lines: with four lines the fifth label is hidden and its
    // old text stays unseen.
    for (size_t i = 0; i < statusLabels_.size(); ++i) {
        const bool shown = i < state_.statusLines.size();
        statusLabels_[i]->setVisible(shown);
        if (shown) statusLabels_[i]->setMessage(state_.statusLines[i]);
    }
    start_->setTitle(state_.startTitle);
    start_->setEnabled(state_.startEnabled);
    authorise_->setVisible(state_.showsAuthorise);
    back_->setVisible(state_.showsBack);
}

// The rows sit after the placeholder, before the closing stretch. Rows are kept and only their
// texts set, so a new entry costs the rows whose text moved, not a page of new labels.
void DiagnosticsView::rebuildLogRows() {
    logChanged_ = false;
    const auto &entries = log_.entries();
    const int wanted = static_cast<int>(entries.size());
    // The 2 stands for the placeholder and the stretch: a count of 5 means three rows, at indices
    // 1 to 3. Taking index count - 2 removes the last row and leaves the stretch in place.
    while (logRowsLayout_->count() - 2 > wanted) {
        QLayoutItem *item = logRowsLayout_->takeAt(logRowsLayout_->count() - 2);
        // The layout item does not own its widget, so both are deleted. Doing it at once is
        // possible because the rows are plain labels with no handler running.
        delete item->widget();
        delete item;
    }
    while (logRowsLayout_->count() - 2 < wanted) {
        logRowsLayout_->insertWidget(logRowsLayout_->count() - 1, new KRLabel(monospacedCaption()));
    }
    // Starts after the placeholder. Entries run from oldest to newest, so once the log is full
    // each new one moves every text up by one row.
    int at = 1;
    for (const AppModel::InputDescription &entry : entries) {
        if (auto *row = dynamic_cast<KRLabel *>(logRowsLayout_->itemAt(at++)->widget())) {
            row->setPlain(QString::fromStdString(entry.text()));
        }
    }
}

void DiagnosticsView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        logArea_->setAccessibleName(ViewTranslation(this)(msg("最近输入记录")));
        // The row texts are set as plain strings and do not translate themselves, so they are
        // asked for again from the entries.
        logChanged_ = true;
        refresh_.request();
    }
    QWidget::changeEvent(event);
}

QString DiagnosticsView::latestInputText() const { return latestInput_->text(); }

QString DiagnosticsView::stateLineText() const {
    // The cast relies on the constructor having created banner_ as a TestingBanner. While testing,
    // state_.stateLine is set on the hidden label, so the banner's text is what the user sees.
    return state_.showsTestingBanner ? static_cast<TestingBanner *>(banner_)->text()->text() : stateLine_->text();
}

QStringList DiagnosticsView::logRows() const {
    QStringList rows;
    if (log_.entries().empty()) rows << placeholder_->text();
    // Starts after the placeholder and stops before the stretch. The rows reflect the last
    // refresh, while the emptiness check above reads the log itself, so the two can differ while a
    // refresh is pending.
    for (int i = 1; i + 1 < logRowsLayout_->count(); ++i) {
        if (auto *label = qobject_cast<QLabel *>(logRowsLayout_->itemAt(i)->widget())) rows << label->text();
    }
    return rows;
}

QStringList DiagnosticsView::statusTexts() const {
    QStringList lines;
    for (KRLabel *label : statusLabels_) {
        // isHidden() looks at the label's own flag; isVisible() would also be false for every
        // label while the page is not on screen.
        if (!label->isHidden()) lines << label->text();
    }
    return lines;
}

} // namespace kestrovane
