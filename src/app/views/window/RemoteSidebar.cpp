/*
 * Builds the sidebar column around the drawn remote: header, drawing, caption and the button to
 * connection management. Data runs one way: gather copies what is needed from the model and
 * presentation, derive turns that copy into texts and a drawing state, and refresh hands these to
 * the widgets. Clicks change the model or presentation, whose notifications request the next
 * refresh. A refresh with unchanged inputs updates the touch drawing alone, so a new value that
 * derive should show must also be gathered. Presses and connections are handled on the
 * notification itself, before the merged refresh.
 */
#include "app/views/window/RemoteSidebar.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"

namespace kestrovane {

using Generation = SiriRemoteIdentity::Generation;
using Tab = AppPresentation::MappingTab;

// --- Derivation ----------------------------------------------------------------------------

RemoteSidebarInputs RemoteSidebarInputs::gather(const AppModel &model, const AppPresentation &presentation,
                                                std::optional<RemoteButton> feedbackKey) {
    // feedbackKey comes from the sidebar because the flash is its own state, not the model's; as
    // part of the inputs, its start and end each count as a change.
    RemoteSidebarInputs in;
    in.appearance = RemoteAppearance::of(model, presentation);
    in.step = model.step();
    in.mappingPage = presentation.mappingPage();
    in.reduceMotion = presentation.reduceMotion();
    in.mappingTab = presentation.mappingTab();
    in.canEditMapping = presentation.canEditMapping(model);
    in.connected = model.connected();
    in.paused = model.isPaused();
    if (model.bluetooth()) in.bluetoothBattery = model.bluetooth()->batteryPercent;
    in.runningCompletedSetup = model.runningConfiguration().completedSetup;
    in.inputMonitoring = model.permissions().inputMonitoring;
    in.inputVerified = model.inputVerified();
    in.selectedButton = model.selectedButton();
    in.pressed = model.pressedButtons();
    in.feedbackKey = feedbackKey;
    in.touchMonitoring = model.isTouchMonitoring();
    in.touch = model.touchSnapshot();
    in.touchPosition = model.touchPosition();
    in.detectedModel = model.remoteStatus().detectedModel;
    // When the remote status names no model, the connected device that supplies the input is asked
    // next. A listed device with another id is ignored; without a match the value stays empty.
    if (!in.detectedModel) {
        if (const std::optional<std::string> active = model.activeInputDeviceID()) {
            for (const BluetoothDevice &device : model.bluetoothDevices()) {
                if (device.connected && device.id == *active) {
                    in.detectedModel = device.detectedModel;
                    break;
                }
            }
        }
    }
    return in;
}

namespace {

// "1.5×" for the touch readouts; the catalog's text holds the number's place as "%.1f".
QString withSpeed(QString text, double speed) {
    return text.replace(QStringLiteral("%.1f"), QString::number(speed, 'f', 1));
}

} // namespace

// The order of the tests decides. Coasting comes first because it is shown even with no centroid;
// after that a missing centroid ends the readout. Braking hides the channel's own text, and a
// scroll without an axis counts as ready. An empty result lets the caption fall back to other
// feedback.
std::optional<QString> RemoteSidebarState::touchReadoutOf(const TouchMonitorSnapshot &s, const ViewTranslation &tr) {
    if (s.inertiaSpeed > 0) return withSpeed(tr(msg("惯性中 · %.1f×")), s.inertiaSpeed);
    if (!s.centroid) return std::nullopt;
    if (s.braked) return tr(msg("已刹车 · 停顿可换向"));
    if (s.channel == TouchChannel::scroll) {
        if (!s.scrollAxis) return tr(msg("准备滚动 · 滑动即生效"));
        const QString axis = s.scrollAxis == TouchScrollAxis::horizontal ? tr(msg("水平滚动")) : tr(msg("垂直滚动"));
        return axis + QStringLiteral(" · ") + QString::number(s.displaySpeed, 'f', 1) + QStringLiteral("×");
    }
    if (!s.channel) return std::nullopt;
    return tr(msg("指针模式 · 页面不动"));
}

// Works from its arguments alone, without touching widgets or the model, so the same inputs and
// language give the same state.
RemoteSidebarState RemoteSidebarState::derive(const RemoteSidebarInputs &in, const ViewTranslation &tr) {
    RemoteSidebarState out;
    const RemoteAppearance &appearance = in.appearance;
    const RemoteAppearance::Style style = appearance.style();
    auto title = [&](RemoteButton button) { return QString::fromStdString(appearance.title(button)); };

    out.showsPicker = !appearance.isConnected;
    // The picker has two entries, so a preview other than the first generation selects the shared
    // third one.
    out.pickerSelection = appearance.preview == Generation::first ? Generation::first : Generation::third;
    out.modelTitle = QString::fromStdString(appearance.modelTitle());

    // Paused outranks the connection: a paused mapping shows orange even with no remote connected.
    if (in.paused) {
        out.status = tr(msg("映射已暂停"));
        out.statusTone = Tone::orange;
    } else if (!in.connected) {
        out.status = tr(msg("未连接"));
        out.statusTone = Tone::muted;
    } else {
        out.status = tr(msg("已连接"));
        if (in.bluetoothBattery) out.status += tr(msg(" · 电量 ", *in.bluetoothBattery, "%"));
        out.statusTone = Tone::green;
    }

    // The selection follows the open tab while editing is allowed. In the remaining tabs the
    // model's selected button counts only if this remote's table has a row for it, so a button the
    // shown remote lacks leaves nothing selected.
    std::optional<RemoteTarget> selected;
    if (in.canEditMapping) {
        if (in.mappingTab == Tab::pointer) {
            selected = RemoteTarget::touchSurface();
        } else if (in.mappingTab == Tab::voice) {
            selected = RemoteTarget::of(RemoteButton::siri);
        } else {
            const std::vector<RemoteButton> rows = appearance.tableButtons();
            if (std::find(rows.begin(), rows.end(), in.selectedButton) != rows.end()) {
                selected = RemoteTarget::of(in.selectedButton);
            }
        }
    }
    // Points at the back button during a first setup, once input monitoring is on and until an
    // input has been verified.
    std::optional<RemoteButton> hint;
    if (in.step == SetupStep::mapping && !in.runningCompletedSetup && in.inputMonitoring && !in.inputVerified) {
        hint = RemoteButton::back;
    }
    const bool showsGauge = in.step == SetupStep::mapping && in.touchMonitoring && style == RemoteAppearance::Style::modern;

    out.touchReadout = touchReadoutOf(in.touch, tr);
    // The first match wins: the touch readout while the gauge shows, then the flashed key, then a
    // held one. So during a scroll at 1.5× a key press does not change the caption, though the
    // drawing still gets the key as down.
    std::optional<QString> feedback;
    if (showsGauge && out.touchReadout) {
        feedback = out.touchReadout;
    } else if (in.feedbackKey) {
        feedback = title(*in.feedbackKey) + tr(msg(" · 已收到"));
    } else if (!in.pressed.empty()) {
        feedback = title(*in.pressed.begin()) + tr(msg(" · 按住中"));
    }
    out.captionIsFeedback = feedback.has_value();
    if (feedback) {
        out.caption = *feedback;
    } else if (selected) {
        const QString name = selected->isTouchSurface() ? tr(msg("鼠标与触控")) : title(*selected->button);
        out.caption = tr(msg("已选择：", name.toStdString()));
    } else if (in.connected) {
        out.caption.clear();
    } else {
        out.caption = tr(msg("等待连接"));
    }

    out.manageIsCurrent = in.step == SetupStep::connection && in.mappingPage == AppPresentation::MappingPage::editor;

    // For other styles the line stays empty, and refresh hides its label.
    if (style == RemoteAppearance::Style::first) {
        if (in.detectedModel == SiriRemoteIdentity::Model::a1513) {
            out.modelLine = QStringLiteral("A1513");
        } else if (in.detectedModel == SiriRemoteIdentity::Model::a1962) {
            out.modelLine = QStringLiteral("A1962");
        } else {
            out.modelLine = tr(msg("支持型号：A1513、A1962"));
        }
    }

    RemoteDrawingState &d = out.drawing;
    d.appearance = appearance;
    d.onConnectionStep = in.step == SetupStep::connection;
    d.selectedTarget = selected;
    d.verificationHint = hint;
    d.down = in.pressed;
    // A tap may be over before the refresh runs; adding the flashed key keeps it among the pressed
    // ones until the flash ends.
    if (in.feedbackKey) d.down.insert(*in.feedbackKey);
    d.showsTouchGauge = showsGauge;
    d.isTouchMonitoring = in.touchMonitoring;
    d.touchPosition = in.touchPosition;
    d.canEditMapping = in.canEditMapping;
    d.reduceMotion = in.reduceMotion;
    return out;
}

// --- View ----------------------------------------------------------------------------------

// "Connection management" with a check mark while the connection page is already shown (then
// disabled), else a chevron; the whole row is the hit area.
class RemoteSidebar::ManageButton final : public QPushButton {
public:
    ManageButton() {
        setFlat(true);
        setMinimumHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        retranslate();
    }
    void setCurrent(bool current) {
        if (current == current_ && isEnabled() == !current) return;
        current_ = current;
        setEnabled(!current);
        retranslate();
        update();
    }
    QSize sizeHint() const override { return {200, 28}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = (current_ ? KR::muted : KR::blue).resolve(this);
        // Looked up at each paint, so a language change needs just an update for the visible text.
        // The class sets no button text, which is why retranslate gives the accessible name
        // itself.
        const QString text = ViewTranslation(this)(msg("连接管理"));
        const QFont font = KR::bodyFont();
        const int textWidth = QFontMetrics(font).horizontalAdvance(text);
        constexpr int symbolSize = 10;
        // Text, gap and symbol are centred as one block: a text 80 wide makes 94, so in a row 200
        // wide it starts at 53 and the symbol at 137.
        const int total = textWidth + 4 + symbolSize;
        const int x = (width() - total) / 2;
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        const QPixmap symbol = KR::symbol(current_ ? QStringLiteral("checkmark") : QStringLiteral("chevron.right"),
                                          symbolSize, color, devicePixelRatioF());
        painter.drawPixmap(x + textWidth + 4, (height() - symbolSize) / 2, symbol);
    }
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::LanguageChange) retranslate();
        QPushButton::changeEvent(event);
    }

private:
    void retranslate() {
        const ViewTranslation tr(this);
        setAccessibleName(tr(msg("连接管理")));
        setAccessibleDescription(current_ ? tr(msg("当前页面")) : QString());
        update();
    }
    bool current_ = false;
};

// Starts from the model's present sequence and connection, so a press or connection that came
// before the sidebar neither flashes nor clears the preview. The subscriptions are made after the
// widgets, because refresh writes to them.
RemoteSidebar::RemoteSidebar(AppModel &model, AppPresentation &presentation, platform::Scheduler &scheduler,
                             QWidget *parent)
    : QWidget(parent), model_(model), presentation_(presentation), scheduler_(scheduler),
      lastSequence_(model.inputSequence()), lastConnected_(model.connected()), refresh_(this, [this] { refresh(); }) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    header->setFixedHeight(94);
    auto *headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(0, 22, 0, 0);
    headerStack->setSpacing(6);
    previewCaption_ = new KRLabel(msg("预览遥控器外观"), KR::smallFont());
    previewCaption_->setColor(KR::muted);
    previewCaption_->setAlignment(Qt::AlignHCenter);
    headerStack->addWidget(previewCaption_);
    // The picker is given a getter for the selection in state_; a choice goes to the presentation
    // and comes back through a refresh.
    picker_ = new KRSegmented<Generation>(
        // The appearance's picker titles, as keys, so the control renders them in its own language.
        {{Generation::first, msg("第一代")}, {Generation::third, msg("第二 / 三代")}},
        [this] { return state_.pickerSelection; },
        [this](const Generation &generation) { presentation_.setPreviewRemoteGeneration(generation); },
        KRSegmentedControl::Style::trough, msg("预览遥控器外观"));
    // The column's whole width, shared by the two designs, whichever is chosen.
    headerStack->addWidget(picker_);
    modelTitle_ = new KRLabel(KR::systemFont(15, QFont::Medium));
    modelTitle_->setAlignment(Qt::AlignHCenter);
    modelTitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    modelTitle_->setMinimumScale(0.8);
    headerStack->addWidget(modelTitle_);
    status_ = new KRLabel(KR::bodyFont());
    status_->setAlignment(Qt::AlignCenter);
    status_->setFixedHeight(20);
    headerStack->addWidget(status_);
    headerStack->addStretch(1);
    column->addWidget(header);

    column->addSpacing(14);
    // The layout holds the drawing's frame; the drawing itself lies over it, a little larger,
    // so the modern body's shadow and side key are not cut at the frame's edges.
    drawingFrame_ = new QWidget;
    drawingFrame_->setFixedSize(RemoteDrawing::frameSize());
    drawingFrame_->installEventFilter(this);
    column->addWidget(drawingFrame_, 0, Qt::AlignHCenter);
    // Not in the layout, so eventFilter moves it with the frame.
    drawing_ = new RemoteDrawing(this);
    // A target without a button is the touch surface; its tab opens only while the mapping can be
    // edited.
    QObject::connect(drawing_, &RemoteDrawing::clicked, this, [this](RemoteTarget target) {
        if (target.button) {
            presentation_.selectFromRemote(*target.button, model_);
        } else if (presentation_.canEditMapping(model_)) {
            presentation_.setMappingTab(Tab::pointer);
        }
    });

    column->addSpacing(8);
    caption_ = new KRLabel(KR::bodyFont());
    caption_->setAlignment(Qt::AlignCenter);
    // Its text and weight change with every flash: boxed, it repaints without a new layout.
    auto *captionBox = new KRLabelBox(caption_);
    captionBox->setFixedHeight(20);
    captionBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(captionBox);

    manage_ = new ManageButton;
    // The page and the step are both set, since derive marks the button current, and setCurrent
    // then disables it, only for the editor page in the connection step.
    QObject::connect(manage_, &QPushButton::clicked, this, [this] {
        model_.setTesting(false);
        model_.syncCapture();
        presentation_.setMappingPage(AppPresentation::MappingPage::editor);
        model_.navigate(SetupStep::connection, false);
    });
    column->addWidget(manage_);
    column->addStretch(1);

    modelLine_ = new KRLabel(KR::smallFont(), this);
    modelLine_->setColor(KR::muted);
    modelLine_->setAlignment(Qt::AlignHCenter);

    // reactToModel must run inside the notification, before the request: flash sets the key that
    // the coming refresh gathers.
    modelSubscription_ = model_.subscribe([this] {
        reactToModel();
        refresh_.request();
    });
    presentationSubscription_ = presentation_.subscribe(refresh_.requester());
    refresh();
}

RemoteSidebar::~RemoteSidebar() = default;

QWidget *RemoteSidebar::picker() const { return picker_; }
QAbstractButton *RemoteSidebar::manageButton() const { return manage_; }

// A press and a connection are caught on the change itself: a coalesced refresh would merge two
// presses of one key into one.
void RemoteSidebar::reactToModel() {
    // The sequence number is compared, not the key, because pressing the same key twice would
    // leave the last input looking unchanged.
    const uint64_t sequence = model_.inputSequence();
    if (sequence != lastSequence_) {
        lastSequence_ = sequence;
        if (const std::optional<RemoteButton> &last = model_.lastInput()) flash(*last);
    }
    const bool connected = model_.connected();
    // Clears the preview on the change from disconnected to connected alone; a later notification
    // while still connected leaves the preview as it is.
    if (connected != lastConnected_) {
        lastConnected_ = connected;
        // A remote really connected ends any preview choice.
        if (connected) presentation_.setPreviewRemoteGeneration(std::nullopt);
    }
}

// Lights a key for flashDuration. A second press before the time is up starts it afresh, so the
// newest key gets the full duration.
void RemoteSidebar::flash(RemoteButton button) {
    flashTimer_.cancel();
    feedbackKey_ = button;
    // Replacing the handle cancels the older flash, so it can never clear the newer key.
    flashTimer_ = scheduler_.scheduleOnce(flashDuration, [this] {
        feedbackKey_.reset();
        refresh_.request();
    });
    refresh_.request();
}

void RemoteSidebar::refreshNow() { refresh(); }

void RemoteSidebar::refresh() {
    RemoteSidebarInputs inputs = RemoteSidebarInputs::gather(model_, presentation_, feedbackKey_);
    // Another press of the key already lit, or a change elsewhere in the model: nothing the
    // sidebar shows changed, and only the touch drawing may have moved.
    if (inputs == shownInputs_) {
        // gather does not copy the history, so it must be handed on even when the inputs are
        // equal.
        drawing_->setTouch(model_.touchSnapshot(), model_.touchMonitorState().history);
        return;
    }
    const ViewTranslation tr(this);
    // state_ is replaced before the widgets are updated because the picker's getter reads it, and
    // the inputs are moved only after derive has used them.
    state_ = RemoteSidebarState::derive(inputs, tr);
    shownInputs_ = std::move(inputs);

    previewCaption_->setVisible(state_.showsPicker);
    picker_->setVisible(state_.showsPicker);
    picker_->setToolTip(tr(msg("连接前选择与你的遥控器一致的外观；连接后以系统识别的型号为准。")));
    picker_->refresh();
    modelTitle_->setVisible(!state_.showsPicker);
    modelTitle_->setPlain(state_.modelTitle);
    status_->setPlain(state_.status);
    status_->setAccessibleName(state_.status);
    switch (state_.statusTone) {
    case RemoteSidebarState::Tone::muted: status_->setColor(KR::muted); break;
    case RemoteSidebarState::Tone::orange: status_->setColor(KR::orange); break;
    case RemoteSidebarState::Tone::green: status_->setColor(KR::green); break;
    }

    caption_->setPlain(state_.caption);
    QFont captionFont = KR::bodyFont();
    captionFont.setWeight(state_.captionIsFeedback ? QFont::Medium : QFont::Normal);
    caption_->setFont(captionFont);
    caption_->setColor(state_.captionIsFeedback ? KR::blue : KR::muted);

    manage_->setCurrent(state_.manageIsCurrent);
    modelLine_->setVisible(state_.modelLine.has_value());
    if (state_.modelLine) modelLine_->setPlain(*state_.modelLine);
    placeModelLine();

    drawing_->setState(state_.drawing);
    drawing_->setTouch(model_.touchSnapshot(), model_.touchMonitorState().history);
}

// Both widgets are children of the sidebar, so the frame's position holds for the drawing as well.
// The event is passed on, not consumed.
bool RemoteSidebar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == drawingFrame_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        drawing_->move(drawingFrame_->pos());
        drawing_->raise();
    }
    return QWidget::eventFilter(watched, event);
}

// Keeps 14 points free below the label: a sidebar 600 high with a label 16 high puts it at y 570.
// It is raised so that sibling widgets do not cover it.
void RemoteSidebar::placeModelLine() {
    const int height = modelLine_->sizeHint().height();
    modelLine_->setGeometry(0, this->height() - 14 - height, width(), height);
    modelLine_->raise();
}

void RemoteSidebar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), KR::surface.resolve(this));
}

void RemoteSidebar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeModelLine();
}

// The inputs hold no language, so equal inputs would keep the old texts; forgetting them forces
// the next refresh to derive again.
void RemoteSidebar::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        shownInputs_.reset();
        refresh_.request();
    }
    QWidget::changeEvent(event);
}

} // namespace kestrovane
