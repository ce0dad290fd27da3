/*
 * Builds the page once in the constructor and afterwards only updates it. Model and presentation
 * notifications, and language changes, ask refresh_ for an update. refresh() then takes a fresh
 * SetupVerificationInputs snapshot, derives a SetupVerificationState from it and copies that state
 * into the widgets. Because derive() sees nothing but the snapshot, the rules for finishing setup
 * and for the wording can be exercised without a window.
 */
#include "app/views/permissions/SetupVerificationView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/presentation/AppPresentation.h"
#include "app/views/remote_drawing/RemoteAppearance.h"
#include "app/views/permissions/PermissionsView.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRCard.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

// Copies everything derive() needs in one go, so the derivation never goes back to the live
// objects. The storage error and the shortcut conflict are reduced to whether they exist, since
// their text is not shown here.
SetupVerificationInputs SetupVerificationInputs::from(const AppModel &model, const AppPresentation &presentation) {
    return SetupVerificationInputs{
        .readiness = model.readiness(),
        .interfaceCount = model.remoteStatus().interfaceCount,
        .storageError = model.storageErrorText().has_value(),
        .isTesting = model.isTesting(),
        .isRecording = model.isRecording(),
        .shortcutConflict = model.shortcutConflict().has_value(),
        .identifiedGeneration = model.identifiedRemoteGeneration(),
        .previewGeneration = presentation.previewRemoteGeneration(),
        .lastGeneration = model.lastRemoteGeneration(),
    };
}

// A pure function of its argument: equal inputs give equal states as long as the active language
// is the same, because the Back key's name is translated here.
SetupVerificationState SetupVerificationState::derive(const SetupVerificationInputs &inputs) {
    const SetupReadiness &readiness = inputs.readiness;
    const PermissionSnapshot &permissions = readiness.permissions;
    SetupVerificationState state;
    // The preview falls back from the sidebar's choice to the last remote and then to the first
    // generation. With nothing identified, no connection, no choice and a last remote of the
    // second generation, the preview is second and the key takes its newer name. Once connected
    // but unidentified, the preview is ignored.
    const RemoteAppearance appearance{
        inputs.identifiedGeneration, readiness.connected,
        inputs.previewGeneration.value_or(inputs.lastGeneration.value_or(SiriRemoteIdentity::Generation::first))};
    // This is finished text, not a message, so the title and note built from it keep the language
    // that was active at this moment.
    state.backTitle = appearance.pairingButtonTitle();
    state.verified = readiness.inputVerified;
    // Every condition must hold at once. Volume verification only has to have left pending,
    // whatever its outcome, and a running input test or shortcut recording blocks finishing until
    // it ends.
    state.canFinish = readiness.connected && readiness.volume != VolumeVerification::pending &&
                      permissions.allGranted() && readiness.inputVerified && inputs.interfaceCount > 0 &&
                      !inputs.storageError && !inputs.isTesting && !inputs.isRecording && !inputs.shortcutConflict;
    state.showsWaitingLabel = permissions.allGranted() && !readiness.inputVerified;
    state.rowTitle = readiness.inputVerified ? msg("已收到实体按键") : msg("按一次", state.backTitle);
    // Verification is tested before the input monitoring permission, so after a received press the
    // note stops asking for one. Without verification, the missing permission comes first, because
    // no key can be read until it is granted.
    if (readiness.inputVerified) {
        state.note = permissions.accessibility ? msg("输入验证通过，可以进入按键映射。")
                                               : msg("输入验证通过；启用键盘映射还需辅助功能权限。");
    } else if (permissions.inputMonitoring) {
        state.note = msg("请按一次实体遥控器的", state.backTitle, "键。点击左侧图示不会通过验证。");
    } else {
        state.note = msg("先授予输入监控，才能读取遥控器按键。");
    }
    return state;
}

// Widgets are created without a parent and get one when their layout is attached to this view,
// which then owns them through Qt's parent chain.
SetupVerificationView::SetupVerificationView(AppModel &model, AppPresentation &presentation, QWidget *parent)
    : QWidget(parent), model_(model), presentation_(presentation), refresh_(this, [this] { refresh(); }) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new KRLabel(msg("最后两项，开始使用"), KR::titleFont()), 0, Qt::AlignBottom);
    header->addStretch(1);
    header->addSpacing(8);
    // Icon and text share this wrapper so that refresh() can hide both with a single call.
    waitingLabel_ = new QWidget;
    auto *waiting = new QHBoxLayout(waitingLabel_);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(4);
    QFont waitingFont = KR::smallFont();
    waitingFont.setWeight(QFont::Medium);
    waiting->addWidget(new KRSymbolView(QStringLiteral("hand.tap"), 14, KR::blue), 0, Qt::AlignVCenter);
    auto *waitingText = new KRLabel(msg("验证按键后启用"), waitingFont);
    waitingText->setColor(KR::blue);
    waiting->addWidget(waitingText);
    header->addWidget(waitingLabel_, 0, Qt::AlignBottom);
    column->addLayout(header);

    auto *intro = new KRLabel(msg("遥控器已连接。授权后，用实体遥控器验证一次按键。"), KR::bodyFont());
    intro->setColor(KR::muted);
    intro->setWordWrap(true);
    column->addWidget(intro);

    permissions_ = new PermissionsView(model_);
    column->addWidget(permissions_);

    auto *row = new KRCard(12);
    row_ = row;
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *rowLine = new QHBoxLayout(row);
    rowLine->setSpacing(12);
    auto *iconFrame = new QWidget;
    iconFrame->setFixedWidth(24);
    auto *iconLayout = new QVBoxLayout(iconFrame);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    rowIcon_ = new KRSymbolView(QStringLiteral("hand.tap"), 18, KR::muted);
    iconLayout->addWidget(rowIcon_, 0, Qt::AlignHCenter | Qt::AlignTop);
    rowLine->addWidget(iconFrame, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    // Title and note start empty; the refresh() at the end of the constructor gives them their
    // first text.
    rowTitle_ = new KRLabel(KR::sectionFont());
    note_ = new KRLabel(KR::smallFont());
    note_->setColor(KR::muted);
    note_->setWordWrap(true);
    texts->addWidget(rowTitle_);
    texts->addWidget(note_);
    // The stretch gives the texts all the width the icon leaves, which is the width the note wraps
    // to.
    rowLine->addLayout(texts, 1);
    column->addWidget(row);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    finish_ = new KRButton(msg("进入按键映射"), {.prominent = true});
    finish_->setDefault(true);
    finish_->setAutoDefault(true);
    // There is no second check of the conditions here: a disabled button emits no clicked signal,
    // so the enabled state set in refresh() is the gate.
    connect(finish_, &QPushButton::clicked, this, [this] { model_.finishSetup(); });
    footer->addWidget(finish_);
    column->addLayout(footer);
    column->addStretch(1);

    // Both subscriptions are members declared after refresh_, so they are destroyed before the
    // object whose requester they hold. Keep that declaration order.
    modelSubscription_ = model_.subscribe(refresh_.requester());
    presentationSubscription_ = presentation_.subscribe(refresh_.requester());
    // Called directly instead of requested, so the page has its content as soon as it is
    // constructed. It must stay last, since it uses the widgets created above.
    refresh();
}

void SetupVerificationView::refresh() {
    state_ = SetupVerificationState::derive(SetupVerificationInputs::from(model_, presentation_));
    const ViewTranslation tr(this);
    waitingLabel_->setVisible(state_.showsWaitingLabel);
    rowIcon_->setSymbol(state_.verified ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("hand.tap"));
    rowIcon_->setColor(state_.verified ? KR::green : KR::muted);
    rowTitle_->setMessage(state_.rowTitle);
    // An accessible name is a plain string, so the messages are translated here, while the labels
    // above receive the messages themselves. It has to be set again on each refresh to follow the
    // visible text.
    note_->setMessage(state_.note);
    // Read as one element: the title and the note together.
    row_->setAccessibleName(tr(state_.rowTitle) + QLatin1Char('\n') + tr(state_.note));
    finish_->setEnabled(state_.canFinish);
}

void SetupVerificationView::prepareToLeave() { permissions_->prepareToLeave(); }

void SetupVerificationView::changeEvent(QEvent *event) {
    // Translating the labels again would not be enough, because the Back key's name is already
    // fixed text inside the messages. The whole state has to be derived anew.
    if (event->type() == QEvent::LanguageChange) refresh_.request();
    QWidget::changeEvent(event);
}

} // namespace kestrovane
