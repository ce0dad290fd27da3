/*
 * Builds the page of pointer and scroll settings together with a live touch trace. Data runs in a
 * loop: PointerTabInputs::from copies what is needed out of the model, PointerTab::derive turns
 * that copy into a PointerTabState, and refresh() puts the state on the controls. A user's change
 * goes the other way, through write() or setSecondaryClick, into the model, whose subscription
 * then asks for the next refresh. The PointerTab functions touch no widgets, so the rules can be
 * exercised without a window. Monitoring of touches is switched on and off by the show and hide
 * events.
 */
#include "app/views/mapping/PointerTabView.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/style/DrawingColors.h"
#include "app/views/touch_drawing/TouchStatusPill.h"
#include "app/views/touch_drawing/TouchTraceView.h"
#include "app/views/mapping/MappingCards.h"
#include "app/views/style/KRCard.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/KRSwitch.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

using Generation = SiriRemoteIdentity::Generation;

// Takes the values out of the model's draft and live state in one go, so that derive() works on a
// copy and needs no model.
PointerTabInputs PointerTabInputs::from(const AppModel &model, const RemoteAppearance &appearance) {
    const AppConfiguration &draft = model.draft();
    // The back actions go in as click, double click, hold. derive() subscripts this array with a
    // gesture, so the order here has to agree with the index a gesture converts to.
    return PointerTabInputs{
        .mouseSettings = draft.mouseSettings,
        .backActions = {draft.configuredAction(RemoteButton::back, ButtonGesture::click),
                        draft.configuredAction(RemoteButton::back, ButtonGesture::doubleClick),
                        draft.configuredAction(RemoteButton::back, ButtonGesture::hold)},
        .secondaryClickGesture = model.secondaryClickGesture(),
        .appearance = appearance,
        .connected = model.connected(),
        .isTouchMonitoring = model.isTouchMonitoring(),
        .mouseInputError = model.mouseInputError(),
    };
}

// Scales the value to the slider's range and rounds to the nearest step: 0.43 on 20 positions is
// 8.6 and gives 9. Values outside 0...1 land on the nearer end.
int PointerTab::sliderPosition(double value, int positions) {
    // A value the slider cannot show sits in the middle rather than at an arbitrary end.
    if (!std::isfinite(value)) value = 0.5;
    // The finite check has to come first, because clamp passes a NaN through and lround of a NaN
    // has no defined result.
    const double clamped = std::clamp(value, 0.0, 1.0);
    return static_cast<int>(std::lround(clamped * positions));
}

// The reverse of sliderPosition, exact only for values that lie on a step: 0.43 shows at position
// 9 of 20, and position 9 reads back as 0.45. A slider without positions gives 0 instead of
// dividing by zero.
double PointerTab::sliderValue(int position, int positions) {
    if (positions <= 0) return 0;
    return static_cast<double>(std::clamp(position, 0, positions)) / positions;
}

RemoteAppearance PointerTab::appearance(const AppModel &model, const AppPresentation &presentation) {
    return RemoteAppearance::of(model, presentation);
}

// Chooses the texts by generation. A connected remote that has not been identified gets the
// ring-only wording, which promises no two-finger scrolling; the preview generation decides only
// while nothing is connected and nothing is identified.
PointerWording PointerTab::wording(const RemoteAppearance &appearance) {
    const PointerWording ringOnly{msg("外圈滚动"), msg("外圈单指滚动，停顿可换向。"), msg("圆环滚动状态")};
    if (!appearance.identified && appearance.isConnected) return ringOnly;
    switch (appearance.identified.value_or(appearance.preview)) {
    case Generation::first:
        return {msg("单指边缘 / 两指滚动"), msg("边缘单指或双指滚动，停顿可换向。"), msg("边缘滚动状态")};
    case Generation::second:
        return {msg("外圈 / 两指滚动"), msg("外圈单指或双指滚动，停顿可换向。"), msg("圆环滚动状态")};
    // The third generation leaves the switch and shares the ring-only wording below.
    case Generation::third: break;
    }
    return ringOnly;
}

// The picker stores these tags as item data. gesture() reads them back, so the two must stay
// inverse to each other.
std::string PointerTab::tag(std::optional<ButtonGesture> gesture) {
    return gesture ? std::string(gesture->rawValue()) : std::string();
}

std::optional<ButtonGesture> PointerTab::gesture(std::string_view tag) {
    return ButtonGesture::fromRawValue(tag);
}

// Builds the picker text in the given language, so it has to be built again when the language
// changes. A double click that already holds some other action gets both notes, the default one
// first, joined by a comma inside one pair of parentheses.
std::string PointerTab::secondaryClickTitle(ButtonGesture gesture, const MappingAction &configured,
                                            const std::string &backName, AppLanguage language) {
    std::vector<std::string> notes;
    if (gesture == ButtonGesture::doubleClick) notes.push_back(AppLocalization::render(msg("默认"), language));
    // A gesture already set to the right click replaces nothing, so it gets no replacement note;
    // an empty action gets none either.
    const bool rightClick = configured == MappingAction::mouseClick(MouseButton::right);
    if (configured.kind() != MappingAction::Kind::none && !rightClick) {
        notes.push_back(AppLocalization::render(msg("替换 "), language) + configured.title());
    }
    std::string title = backName + " · " + gesture.title();
    if (!notes.empty()) {
        title += " (";
        for (size_t i = 0; i < notes.size(); ++i) title += (i ? ", " : "") + notes[i];
        title += ")";
    }
    return title;
}

// Computes everything the page shows from the inputs and the language alone. Missing mouse
// settings are shown as a default RemoteMouseSettings, and the ring then counts as on for enabling
// the scroll controls.
PointerTabState PointerTab::derive(const PointerTabInputs &in, AppLanguage language) {
    PointerTabState state;
    state.settings = in.mouseSettings.value_or(RemoteMouseSettings{});
    state.outerRingEnabled = in.mouseSettings ? in.mouseSettings->outerRingScrollEnabled : true;
    state.wording = wording(in.appearance);
    const std::string backName = in.appearance.pairingButtonTitle();
    state.note = msg("右键操作与按键页的", backName, "设置是同一份，修改会同步。");
    // This is the order in the picker: the default double click first, then hold, then click, with
    // the choice for no gesture added after the loop.
    for (ButtonGesture gesture : {ButtonGesture::doubleClick, ButtonGesture::hold, ButtonGesture::click}) {
        state.choices.push_back({tag(gesture), secondaryClickTitle(gesture, in.backActions[gesture], backName, language)});
    }
    state.choices.push_back({"", AppLocalization::render(msg("不设置"), language)});
    state.selectedTag = tag(in.secondaryClickGesture);
    // The status counts as active only while the remote is connected and touches are being
    // monitored; either one alone is not enough.
    state.statusActive = in.connected && in.isTouchMonitoring;
    state.errorText = in.mouseInputError;
    return state;
}

namespace {

// The system red, for output errors.
constexpr KRColor errorRed{0xFFD70015, 0xFFFF6961};

// "慢", a 200 wide slider, "快".
QWidget *speedSlider(QSlider *slider) {
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *slow = new KRLabel(msg("慢"), KR::smallFont());
    slow->setColor(KR::muted);
    auto *fast = new KRLabel(msg("快"), KR::smallFont());
    fast->setColor(KR::muted);
    slider->setFixedWidth(200);
    row->addWidget(slow);
    row->addWidget(slider);
    row->addWidget(fast);
    return box;
}

// The trace on a KR::field rounded rectangle, inset 8, 96 x 82 in all.
class TraceFrame : public QWidget {
public:
    // The fixed size less the margins leaves the trace 80 x 66.
    explicit TraceFrame(TouchTraceView *trace) {
        setFixedSize(96, 82);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(trace);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, KR::field.resolve(palette()));
    }
};

} // namespace

// Makes all the controls first, then subscribes, then fills them. refresh() dereferences nearly
// every control, so no subscription may exist before the last of them is made.
PointerTabView::PointerTabView(AppModel &model, AppPresentation &presentation, QWidget *parent)
    : QWidget(parent), model_(model), presentation_(presentation), refresh_(this, [this] { refresh(); }) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    column->addWidget(
        MappingCards::sectionIntro(msg("鼠标与触控"), msg("在中央滑动可移动指针，按下为左键。"), this));

    const ViewTranslation tr(this);
    // Each switch carries a setter for one field, and write() runs it on a fresh copy of the
    // settings. The connection is to clicked, which setChecked does not emit, so refresh() can set
    // a switch without writing back to the model.
    auto makeSwitch = [this](const LocalizedMessage &name, std::function<void(RemoteMouseSettings &, bool)> set) {
        auto *toggle = new KRSwitch;
        toggle->setAccessibleName(ViewTranslation(this)(name));
        QObject::connect(toggle, &QAbstractButton::clicked, this, [this, set = std::move(set)](bool on) {
            write([&](RemoteMouseSettings &settings) { set(settings, on); });
        });
        return toggle;
    };
    auto makeSlider = [this](const LocalizedMessage &name, int positions,
                             std::function<void(RemoteMouseSettings &, double)> set) {
        auto *slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, positions);
        slider->setSingleStep(1);
        // A page step is a tenth of the range, 2 of 20 positions or 100 of 1000, and at least 1 so
        // that a short slider still moves.
        slider->setPageStep(std::max(1, positions / 10));
        slider->setAccessibleName(ViewTranslation(this)(name));
        // valueChanged also fires for setValue in code, unlike clicked on the switches. Whoever
        // sets the slider from the model must block its signals, as refresh() does.
        QObject::connect(slider, &QSlider::valueChanged, this, [this, positions, set = std::move(set)](int position) {
            const double value = PointerTab::sliderValue(position, positions);
            write([&](RemoteMouseSettings &settings) { set(settings, value); });
        });
        return slider;
    };

    using MappingCards::settingDivider;
    using MappingCards::settingLine;

    // Pointer group.
    KRCard *pointer = MappingCards::settingsGroup(this);
    QVBoxLayout *pointerLines = MappingCards::settingsGroupContent(pointer);
    tracking_ = makeSlider(msg("指针速度"), PointerTab::trackingPositions,
                           [](RemoteMouseSettings &s, double v) { s.trackingSpeed = v; });
    pointerLines->addWidget(settingLine(msg("指针速度"), speedSlider(tracking_)));
    pointerLines->addWidget(settingDivider());
    tap_ = makeSwitch(msg("轻点即点击"), [](RemoteMouseSettings &s, bool on) { s.tapToClick = on; });
    pointerLines->addWidget(settingLine(msg("轻点即点击"), tap_));
    pointerLines->addWidget(settingDivider());
    picker_ = new QComboBox;
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setAccessibleName(tr(msg("右键操作")));
    // activated fires only for a choice made by the user, so filling the picker or setting its
    // index in refresh() does not reach the model.
    QObject::connect(picker_, &QComboBox::activated, this, [this](int index) {
        model_.setSecondaryClick(PointerTab::gesture(picker_->itemData(index).toString().toStdString()));
    });
    pointerLines->addWidget(settingLine(msg("右键操作"), picker_));
    column->addWidget(pointer);

    note_ = new KRLabel(KR::smallFont());
    note_->setColor(KR::muted);
    note_->setWordWrap(true);
    column->addWidget(note_);

    // Scroll group. The ring line's title follows the remote's generation.
    KRCard *scrollGroup = MappingCards::settingsGroup(this);
    QVBoxLayout *scrollLines = MappingCards::settingsGroupContent(scrollGroup);
    ring_ = makeSwitch(msg("外圈滚动"), [](RemoteMouseSettings &s, bool on) { s.outerRingScrollEnabled = on; });
    QWidget *ringLine = settingLine(msg("外圈滚动"), ring_);
    // Picks the title label out of the finished line, because its text changes with the remote.
    // The search covers direct children only and gives null if the line has no such label, which
    // refresh() checks for.
    ringTitle_ = ringLine->findChild<KRLabel *>(QString(), Qt::FindDirectChildrenOnly);
    scrollLines->addWidget(ringLine);
    scrollLines->addWidget(settingDivider());
    scroll_ = makeSlider(msg("滚动速度"), PointerTab::scrollPositions,
                         [](RemoteMouseSettings &s, double v) { s.scrollSpeed = v; });
    // The whole row is kept, not just the slider, so that refresh() can disable the end labels
    // with it.
    scrollRow_ = speedSlider(scroll_);
    scrollLines->addWidget(settingLine(msg("滚动速度"), scrollRow_));
    scrollLines->addWidget(settingDivider());
    inertia_ = makeSwitch(msg("抬手带惯性"), [](RemoteMouseSettings &s, bool on) { s.scrollInertiaEnabled = on; });
    scrollLines->addWidget(settingLine(msg("抬手带惯性"), inertia_));
    scrollLines->addWidget(settingDivider());
    natural_ = makeSwitch(msg("自然滚动"), [](RemoteMouseSettings &s, bool on) { s.naturalScrolling = on; });
    scrollLines->addWidget(settingLine(msg("自然滚动"), natural_));
    column->addWidget(scrollGroup);

    error_ = new KRLabel(KR::smallFont());
    error_->setColor(errorRed);
    error_->setWordWrap(true);
    error_->setSelectable(true);
    column->addWidget(error_);

    // Trace row.
    auto *traceRow = new QHBoxLayout;
    traceRow->setSpacing(14);
    trace_ = new TouchTraceView;
    trace_->setShowsExample(true);
    auto *frame = new TraceFrame(trace_);
    frame->setAccessibleName(QString());
    traceRow->addWidget(frame, 0, Qt::AlignVCenter);
    auto *traceText = new QVBoxLayout;
    traceText->setSpacing(4);
    traceText->addStretch(1);   // centred beside the trace
    auto *traceTitle = new KRLabel(msg("触控轨迹示意"), KR::systemFont(13, QFont::Medium));
    traceTitle->setColor(KR::muted);
    traceText->addWidget(traceTitle);
    traceHint_ = new KRLabel(KR::smallFont());
    traceHint_->setColor(KR::muted);
    traceHint_->setWordWrap(true);
    traceText->addWidget(traceHint_);
    traceText->addStretch(1);
    traceRow->addLayout(traceText, 1);
    column->addLayout(traceRow);

    // Status row.
    statusRow_ = new QWidget;
    statusRow_->setMinimumHeight(28);
    auto *status = new QHBoxLayout(statusRow_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    pill_ = new TouchStatusPill;
    status->addWidget(pill_);
    status->addStretch(1);
    column->addWidget(statusRow_);
    // Needs the status row's layout to exist already. The legend pills are inserted at the front,
    // so they end up before the status pill although it was added first.
    rebuildLegend();
    column->addStretch(1);

    modelSubscription_ = model_.subscribe(refresh_.requester());
    presentationSubscription_ = presentation_.subscribe(refresh_.requester());
    // The parts were made before they sat in this page; render them in its environment.
    QEvent languageChange(QEvent::LanguageChange);
    // sendEvent delivers at once, so changeEvent runs here and uses picker_ and statusRow_; both
    // must have been made by now.
    QCoreApplication::sendEvent(this, &languageChange);
    // A direct call, so that state_ and the controls are filled before the constructor returns.
    refresh();
}

// The subscriptions go first, so that the model changes made by stopMonitoring cannot ask a view
// under destruction to refresh. The stop is needed here because a widget destroyed while visible
// is hidden by the base destructor, when this class's hideEvent can no longer be reached.
PointerTabView::~PointerTabView() {
    modelSubscription_ = {};
    presentationSubscription_ = {};
    stopMonitoring();
}

// The check makes repeated calls harmless: the touch monitor is reset only when monitoring really
// changes, so a second show event does not wipe a running trace.
void PointerTabView::startMonitoring() {
    if (model_.isTouchMonitoring()) return;
    model_.setTouchMonitoring(true);
    model_.resetTouchMonitor();
}

// May run twice, from hideEvent and again from the destructor; the second call finds monitoring
// off and returns.
void PointerTabView::stopMonitoring() {
    if (!model_.isTouchMonitoring()) return;
    model_.setTouchMonitoring(false);
    model_.resetTouchMonitor();
}

void PointerTabView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    startMonitoring();
}

void PointerTabView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    stopMonitoring();
}

void PointerTabView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        if (event->type() == QEvent::LanguageChange) {
            const ViewTranslation tr(this);
            picker_->setAccessibleName(tr(msg("右键操作")));
        }
        // The pills receive their text and colours as finished values when they are made, so a new
        // language or palette means making them again.
        rebuildLegend();
        refresh_.request();
    }
}

// Deleting a widget also takes it out of its layout, so the new pills can go back in at positions
// 0 and 1 with the status pill and the stretch still behind them.
void PointerTabView::rebuildLegend() {
    for (TouchLegendPill *pill : legend_) delete pill;
    legend_.clear();
    const ViewTranslation tr(this);
    auto *row = static_cast<QHBoxLayout *>(statusRow_->layout());
    legend_.push_back(new TouchLegendPill(DrawingColors::accent(palette()), "arrow.up.arrow.down", tr(msg("垂直"))));
    legend_.push_back(new TouchLegendPill(DrawingColors::orange(palette()), "arrow.left.arrow.right", tr(msg("水平"))));
    row->insertWidget(0, legend_[0]);
    row->insertWidget(1, legend_[1]);
}

RemoteMouseSettings PointerTabView::currentSettings() const {
    return model_.draft().mouseSettings.value_or(RemoteMouseSettings{});
}

// Changes one field and stores the whole set. The copy comes from the model's draft and not from
// state_, which may be older than the draft, so a change that has not been shown yet is not
// overwritten. With no settings stored, the first change stores the defaults with that one field
// altered.
void PointerTabView::write(const std::function<void(RemoteMouseSettings &)> &change) {
    RemoteMouseSettings settings = currentSettings();
    change(settings);
    model_.updateMouseSettings(settings);
}

// Derives a new state and brings each control in line with it. It can run at any time and as often
// as needed, since nothing it sets is written back to the model.
void PointerTabView::refresh() {
    const ViewTranslation tr(this);
    if (trace_->reducesMotion() != presentation_.reduceMotion()) trace_->setReduceMotion(presentation_.reduceMotion());
    state_ = PointerTab::derive(PointerTabInputs::from(model_, PointerTab::appearance(model_, presentation_)),
                                tr.language());
    const RemoteMouseSettings &s = state_.settings;
    {
        // A stored value between two steps stays as it is until the user moves the slider.
        const QSignalBlocker blockTracking(tracking_);
        const QSignalBlocker blockScroll(scroll_);
        const QSignalBlocker blockPicker(picker_);
        const int trackingAt = PointerTab::sliderPosition(s.trackingSpeed, PointerTab::trackingPositions);
        // A slider being dragged is left alone, or a refresh caused by the drag itself could pull
        // the handle away from the pointer.
        if (tracking_->value() != trackingAt && !tracking_->isSliderDown()) tracking_->setValue(trackingAt);
        const int scrollAt = PointerTab::sliderPosition(s.scrollSpeed, PointerTab::scrollPositions);
        if (scroll_->value() != scrollAt && !scroll_->isSliderDown()) scroll_->setValue(scrollAt);

        // The list is rebuilt only when its titles differ, so an ordinary refresh leaves the items
        // in place. The count is compared first, which keeps the index into choices within bounds.
        bool sameChoices = picker_->count() == static_cast<int>(state_.choices.size());
        for (int i = 0; sameChoices && i < picker_->count(); ++i) {
            sameChoices = picker_->itemText(i).toStdString() == state_.choices[i].title;
        }
        if (!sameChoices) {
            picker_->clear();
            for (const SecondaryClickChoice &choice : state_.choices) {
                picker_->addItem(QString::fromStdString(choice.title), QString::fromStdString(choice.tag));
            }
        }
        // Runs after a rebuild as well, since clear() drops the selection. A tag that is not in
        // the list gives -1, which leaves nothing selected.
        picker_->setCurrentIndex(picker_->findData(QString::fromStdString(state_.selectedTag)));
    }
    tap_->setChecked(s.tapToClick);
    ring_->setChecked(s.outerRingScrollEnabled);
    inertia_->setChecked(s.scrollInertiaEnabled);
    natural_->setChecked(s.naturalScrolling);
    // With the ring off, scroll speed and inertia are disabled but keep showing their stored
    // values; natural scrolling stays available.
    scrollRow_->setEnabled(state_.outerRingEnabled);
    inertia_->setEnabled(state_.outerRingEnabled);

    if (ringTitle_) ringTitle_->setMessage(state_.wording.ringSwitchTitle);
    ring_->setAccessibleName(tr(state_.wording.ringSwitchTitle));
    traceHint_->setMessage(state_.wording.traceHint);
    statusRow_->setAccessibleName(tr(state_.wording.statusLabel));
    note_->setMessage(state_.note);
    // The label is hidden when there is no error, so its old text can stay in it unseen.
    error_->setVisible(state_.errorText.has_value());
    if (state_.errorText) error_->setPlain(QString::fromStdString(*state_.errorText));
    refreshTouch();
}

// Touch points come straight from the model, while the two flags come from state_, so this has to
// run after derive().
void PointerTabView::refreshTouch() {
    trace_->setTouch(model_.touchSnapshot(), model_.touchMonitorState().history);
    pill_->setState(model_.touchSnapshot(), state_.statusActive, !state_.outerRingEnabled);
}

} // namespace kestrovane
