/*
 * Shows the two permissions as cards with switches, names the udev rules still missing and runs
 * the drag panel for a permission whose settings were just opened. Model changes arrive through
 * the subscription and end in refresh(), which redraws the cards from the model and then brings
 * the panel in line. A tap opens the settings and records a pending permission; the pure rules
 * turn that and the model's permissions into the panel's key, and the panel is replaced only when
 * the key changes. The sheet at the end wraps this view and dismisses itself once everything
 * becomes granted.
 */
#include "app/views/permissions/PermissionsView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/model/AppModel.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRCard.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {
// The one list every settings program here has: none.
NoSettingsWindowList &desktopWindowList() {
    // Views keep a bare pointer to this list, so it has to outlive them; a function-local static
    // lives until the program exits.
    static NoSettingsWindowList list;
    return list;
}
} // namespace

// --- Rules.

std::vector<PermissionCardState> PermissionsViewRules::cards(const PermissionSnapshot &permissions) {
    // The order is relied on: the view builds its cards from this list once, and refresh() later
    // matches states to cards by index.
    return {
        PermissionCardState{AppPermission::inputMonitoring, permissions.inputMonitoring, msg("输入监控"),
                            msg("允许 Kestrovane 读取 Siri Remote 的按键输入。"), QStringLiteral("keyboard")},
        PermissionCardState{AppPermission::accessibility, permissions.accessibility, msg("辅助功能"),
                            msg("允许 Kestrovane 移动鼠标指针并执行全局快捷键。"), QStringLiteral("accessibility")},
    };
}

bool PermissionsViewRules::needsPermissionHelp(std::optional<AppPermission> pending,
                                               const PermissionSnapshot &permissions) {
    if (!pending) return false;
    // Every value other than inputMonitoring is judged by the accessibility flag, so a further
    // permission would need its own case here.
    return *pending == AppPermission::inputMonitoring ? !permissions.inputMonitoring : !permissions.accessibility;
}

std::optional<AppPermission> PermissionsViewRules::dragPanelKey(std::optional<AppPermission> pending,
                                                                const PermissionSnapshot &permissions) {
    return needsPermissionHelp(pending, permissions) ? pending : std::nullopt;
}

std::optional<AppPermission> PermissionsViewRules::pendingAfterTap(std::optional<AppPermission> pending,
                                                                   AppPermission tapped, bool granted, bool opened,
                                                                   bool hasAppPath) {
    // The order of the checks matters. A pane that failed to open leaves an earlier pending
    // permission alone, even if another switch was tapped. Once a pane did open, the tap replaces
    // the old value: tapping a missing permission makes it pending, while tapping a granted one
    // clears whatever was pending.
    if (!opened) return pending;
    if (!granted && hasAppPath) return tapped;
    return std::nullopt;
}

LocalizedMessage PermissionsViewRules::nextStep(AppPermission permission) {
    return permission == AppPermission::inputMonitoring ? msg("按系统提示选择“退出并重新打开”")
                                                        : msg("然后开启 Kestrovane");
}

LocalizedMessage PermissionsViewRules::instruction() { return msg("拖到上方列表"); }

std::string_view PermissionsViewRules::udevRule(AppPermission permission) {
    return permission == AppPermission::inputMonitoring ? "70-kestrovane-siri-remote.rules"
                                                        : "70-kestrovane-uinput.rules";
}

std::vector<std::string> PermissionsViewRules::missingUdevRules(
    const PermissionSnapshot &permissions, const std::function<bool(std::string_view rule)> &installed) {
    std::vector<std::string> missing;
    for (const auto &[permission, granted] : {std::pair{AppPermission(AppPermission::inputMonitoring), permissions.inputMonitoring},
                                              std::pair{AppPermission(AppPermission::accessibility), permissions.accessibility}}) {
        // An empty `installed` counts as finding nothing, so the rule of every missing permission
        // is then listed. A granted permission is skipped without looking for its file.
        if (granted || (installed && installed(udevRule(permission)))) continue;
        missing.emplace_back(udevRule(permission));
    }
    return missing;
}

std::optional<LocalizedMessage> PermissionsViewRules::udevRuleLine(const std::vector<std::string> &missingRules) {
    if (missingRules.empty()) return std::nullopt;
    std::string names;
    // The separator goes in front of each name but the first, so two rules read
    // "70-kestrovane-siri-remote.rules, 70-kestrovane-uinput.rules" and one stands alone.
    for (const std::string &rule : missingRules) names += (names.empty() ? "" : ", ") + rule;
    return msg("缺少 udev 规则（/etc/udev/rules.d）：", names, "。点击上方开关查看添加方法。");
}

// --- The switch.

PermissionSwitch::PermissionSwitch(QWidget *parent) : QAbstractButton(parent), animation_(new QVariantAnimation(this)) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    animation_->setDuration(200);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation is the only source of intermediate positions; painting just reads position_,
    // so each step needs a repaint.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        position_ = value.toReal();
        update();
    });
}

void PermissionSwitch::setGranted(bool granted, bool animated) {
    // Refreshes repeat the same value often, so a knob already at rest in the right place is left
    // alone. While a slide is running this doesn't apply, and the code below takes over from the
    // current position.
    if (granted == granted_ && animation_->state() == QAbstractAnimation::Stopped && position_ == (granted ? 1 : 0)) {
        return;
    }
    granted_ = granted;
    animation_->stop();
    if (animated) {
        // Starting from the present position rather than from 0 or 1 keeps the knob from jumping
        // when the value flips in mid-slide: turned off at 0.6, it slides from 0.6 back to 0.
        animation_->setStartValue(position_);
        animation_->setEndValue(granted ? 1.0 : 0.0);
        animation_->start();
    } else {
        position_ = granted ? 1 : 0;
        update();
    }
}

void PermissionSwitch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, 40, 24);
    QPainterPath capsule;
    capsule.addRoundedRect(track, 12, 12);
    // The fill blends from the dimmed secondary colour to the accent as the knob slides.
    QColor off = KR::muted.resolve(palette());
    off.setAlphaF(0.28f);
    const QColor on = KR::accent(palette());
    // Linear blend by knob position, cut to a whole number: from 100 to 200 at position 0.25 gives
    // 125. The alpha is blended too, so the dimmed track gains strength as it turns on.
    const auto mix = [&](int a, int b) { return int(a + (b - a) * position_); };
    painter.fillPath(capsule, QColor(mix(off.red(), on.red()), mix(off.green(), on.green()), mix(off.blue(), on.blue()),
                                     mix(off.alpha(), on.alpha())));
    // The knob's left edge runs from 2 to 18. Being 20 wide it ends at 22 or 38, which leaves a
    // margin of 2 at either end of the 40-wide track.
    const QRectF knob(2 + position_ * 16, 2, 20, 20);
    painter.setPen(Qt::NoPen);
    // A faint black disc one pixel lower serves as the shadow; it is drawn first so that the white
    // knob covers all but its lower rim.
    painter.setBrush(QColor(0, 0, 0, 31));
    painter.drawEllipse(knob.translated(0, 1));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}

// --- The view.

PermissionsView::PermissionsView(AppModel &model, QWidget *parent)
    : QWidget(parent), model_(model), appPath_(installedAppPath()), windows_(&desktopWindowList()),
      udevRuleInstalled_(&PermissionsView::udevRuleInstalled),
      refresh_(this, [this] { refresh(); }) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    for (const PermissionCardState &state : PermissionsViewRules::cards(model_.permissions())) {
        auto *card = new KRCard(12);
        card->setFixedHeight(56);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *iconFrame = new QWidget;
        iconFrame->setFixedWidth(24);
        auto *iconLayout = new QHBoxLayout(iconFrame);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        iconLayout->addWidget(new KRSymbolView(state.symbol, 18, KR::muted), 0, Qt::AlignCenter);
        line->addWidget(iconFrame);
        auto *title = new KRLabel(state.title, KR::sectionFont());
        line->addWidget(title);
        line->addStretch(1);
        line->addSpacing(8);
        auto *toggle = new PermissionSwitch;
        toggle->setGranted(state.granted, false);
        // Copied because `state` refers into a temporary list that is gone after the loop, while
        // the click handler lives on.
        const AppPermission permission = state.permission;
        // The click doesn't move the knob; that happens in refresh(), once the model reports the
        // permission as granted.
        connect(toggle, &QAbstractButton::clicked, this, [this, permission] { tapSwitch(permission); });
        line->addWidget(toggle);
        row->addWidget(card, 1);
        cards_.push_back(Card{permission, card, title, toggle});
    }
    column->addLayout(row);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    // Where macOS shows the program to drag into its settings, this desktop has nothing to drag:
    // the line names what grants a missing permission here, or stays empty.
    ruleLine_ = new KRLabel(KR::smallFont());
    ruleLine_->setObjectName(QStringLiteral("udevRuleLine"));
    ruleLine_->setColor(KR::muted);
    ruleLine_->setSelectable(true);
    ruleLine_->setWordWrap(true);
    ruleLine_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    footer->addWidget(ruleLine_, 1);
    footer->addStretch();   // keeps the button at the trailing edge while the line is hidden
    recheck_ = new KRButton(msg("重新检查"));
    recheck_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(recheck_, &QPushButton::clicked, this, [this] { recheck(); });
    footer->addWidget(recheck_, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    // Subscribed only after all the widgets exist, since refresh() uses the cards and the rule
    // line. The direct call then fills in tooltips, accessible names and the rule line, and built_
    // is set last so that this first pass doesn't animate.
    subscription_ = model_.subscribe(refresh_.requester());
    refresh();
    built_ = true;
}

// Ends the panel while the members its callback reaches through `this` still exist.
PermissionsView::~PermissionsView() { dragPanel_.reset(); }

std::optional<std::filesystem::path> PermissionsView::installedAppPath() {
    const QString file = QCoreApplication::applicationFilePath();
    if (file.isEmpty() || !QFileInfo(file).isFile()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

void PermissionsView::setUdevRuleInstalled(std::function<bool(std::string_view rule)> installed) {
    udevRuleInstalled_ = std::move(installed);
    refresh();
}

bool PermissionsView::udevRuleInstalled(std::string_view rule) {
    // udev reads rules from these folders; a rule of the same name in any of them counts.
    for (const char *folder : {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        std::error_code error;
        // The error_code form doesn't throw on a missing or unreadable folder; it yields false and
        // the search goes on.
        if (std::filesystem::is_regular_file(std::filesystem::path(folder) / rule, error)) return true;
    }
    return false;
}

void PermissionsView::setAppPath(std::optional<std::filesystem::path> path) {
    appPath_ = std::move(path);
    // Removing the path ends an open panel through this refresh. The pending permission stays, so
    // setting a path again can bring the panel back.
    refresh();
}

PermissionSwitch *PermissionsView::permissionSwitch(AppPermission permission) const {
    for (const Card &card : cards_) {
        if (card.permission == permission) return card.toggle;
    }
    return nullptr;
}

void PermissionsView::refresh() {
    const ViewTranslation tr(this);
    const auto states = PermissionsViewRules::cards(model_.permissions());
    // Bounded by both lists, so a length mismatch leaves the surplus untouched instead of reading
    // past an end.
    for (size_t i = 0; i < cards_.size() && i < states.size(); ++i) {
        const PermissionCardState &state = states[i];
        Card &card = cards_[i];
        const QString help = tr(state.help);
        card.card->setToolTip(help);
        card.toggle->setToolTip(help);
        // Slides only on a visible, finished view; a hidden one takes its new position at once, so
        // no stale motion plays when it appears.
        card.toggle->setGranted(state.granted, built_ && isVisible());
        // The title is translated first and then put into a second message, which is translated as
        // a whole.
        card.toggle->setAccessibleName(tr(msg(tr(state.title).toStdString(), "授权")));
        card.toggle->setAccessibleDescription(tr(state.granted ? msg("已授权") : msg("未授权")));
    }
    const auto ruleLine =
        PermissionsViewRules::udevRuleLine(PermissionsViewRules::missingUdevRules(model_.permissions(), udevRuleInstalled_));
    ruleLine_->setVisible(ruleLine.has_value());
    ruleLine_->setPlain(ruleLine ? tr(*ruleLine) : QString());
    // Has to run on each refresh: a permission granted in the meantime turns the key to none, and
    // that closes the panel.
    followDragPanelKey();
}

void PermissionsView::tapSwitch(AppPermission permission) {
    PermissionSwitch *toggle = permissionSwitch(permission);
    const bool granted = toggle != nullptr && toggle->granted();   // as the card shows it
    const bool opened = model_.openPermissionSettings(permission);
    pendingPermission_ =
        PermissionsViewRules::pendingAfterTap(pendingPermission_, permission, granted, opened, appPath_.has_value());
    // The pending permission belongs to the view and not the model, so no model notification would
    // bring the panel up to date after a tap.
    followDragPanelKey();
}

void PermissionsView::recheck() {
    // The live permissions are handed to the model before it is asked to reconnect.
    model_.receivePermissions(model_.livePermissions());
    model_.reconnect();
}

void PermissionsView::followDragPanelKey() {
    std::optional<AppPermission> key = PermissionsViewRules::dragPanelKey(pendingPermission_, model_.permissions());
    if (!appPath_) key.reset();   // nothing to drag
    // Makes the call cheap to repeat: an unchanged key leaves the open panel running, with its
    // followed window and its elapsed time.
    if (key == dragPanelKey_) return;
    // The old panel goes before the new one is made, so two are never open together. Destroying it
    // doesn't run its callback, so the pending permission just recorded survives.
    dragPanel_.reset();
    dragPanelKey_ = key;
    if (!key) return;
    const ViewTranslation tr(this);
    dragPanel_ = PermissionDragPanel::show(
        PermissionDragPanel::Services{model_.scheduler(), model_.clock(), *windows_, hasScreen_},
        QString::fromStdString(appPath_->string()), tr(PermissionsViewRules::instruction()),
        tr(PermissionsViewRules::nextStep(*key)), [this] {
            // Closed by itself (a replaced panel never calls): the pending permission is done with.
            pendingPermission_.reset();
            // Both values have to be cleared: with the permission still pending, the next refresh
            // would compute the same key and open the panel again.
            dragPanelKey_.reset();
            // Comes last because it destroys the panel that holds this callback, after which the
            // captured `this` may no longer be read.
            dragPanel_.reset();
        });
}

void PermissionsView::prepareToLeave() {
    dragPanel_.reset();
    dragPanelKey_.reset();
    // The view stays subscribed while hidden, so a permission left pending would let a later
    // refresh reopen the panel.
    pendingPermission_.reset();
}

void PermissionsView::hideEvent(QHideEvent *event) {
    // Spontaneous hides come from the window system, such as minimising while the user works in
    // the settings; the panel has to survive those.
    if (!event->spontaneous()) prepareToLeave();
    QWidget::hideEvent(event);
}

void PermissionsView::changeEvent(QEvent *event) {
    // Tooltips, accessible names and the rule line are stored as translated strings, so they have
    // to be rendered again.
    if (event->type() == QEvent::LanguageChange) refresh_.request();
    QWidget::changeEvent(event);
}

// --- The sheet.

PermissionsSheet::PermissionsSheet(AppModel &model, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent), model_(model), dismiss_(std::move(dismiss)), allGranted_(model.permissions().allGranted()),
      refresh_(this, [this] { refresh(); }) {
    setFixedWidth(620);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(new KRLabel(msg("授权应用"), KR::systemFont(15, QFont::DemiBold)));
    view_ = new PermissionsView(model_);
    column->addWidget(view_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_ = new KRButton(msg("完成"), {.prominent = true});
    done_->setDefault(true);
    done_->setAutoDefault(true);
    connect(done_, &QPushButton::clicked, this, [this] {
        if (dismiss_) dismiss_();
    });
    buttons->addWidget(done_);
    column->addLayout(buttons);
    subscription_ = model_.subscribe(refresh_.requester());
}

void PermissionsSheet::refresh() {
    const bool allGranted = model_.permissions().allGranted();
    // Only the change from missing to granted dismisses. A sheet opened with everything granted
    // starts with allGranted_ true and stays open until Done; if a permission is lost and regained
    // meanwhile, it closes.
    const bool becameGranted = allGranted && !allGranted_;
    allGranted_ = allGranted;
    // Kept last, after allGranted_ is stored, because the callback may destroy the sheet.
    if (becameGranted && dismiss_) dismiss_();
}

} // namespace kestrovane
