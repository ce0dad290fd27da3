/*
 * Builds a card with two numbered steps, resetting the remote and then pairing it, each a
 * ConnectionRow with a key combination and further controls. The constructor creates the widgets
 * and then applies the stored state, which fills in the pairing keys and decides whether the link
 * back is shown. Later state changes go through the same setter. Clicks leave the card through two
 * public callbacks, and a language change refreshes the button's accessible name here.
 */
#include "app/views/connection/ConnectionGuide.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/views/connection/ConnectionRow.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {

// The members arrive without a parent; adding them to the layout makes the box their parent, so it
// deletes them. The box itself has no parent until the caller places it in a row.
QWidget *stack(std::initializer_list<QWidget *> members) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget *member : members) layout->addWidget(member);
    return box;
}

KRLabel *note(const LocalizedMessage &text) {
    auto *label = new KRLabel(text, KR::smallFont());
    label->setColor(KR::muted);
    label->setWordWrap(true);
    return label;
}

} // namespace

ConnectionGuide::ConnectionGuide(QWidget *parent) : KRCard(14, parent) {
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);

    // Step 1: reset, so the remote forgets an old pairing and advertises again.
    resetCombo_ = new KeyCombo({{QStringLiteral("tv"), LocalizedMessage::verbatim("TV")},
                                {QString(), msg("音量 −")}},
                               KR::orange);
    // This row gets a help text, hence a help button, but no trailing label.
    resetRow_ = new ConnectionRow(
        1, msg("重置遥控器"), QStringLiteral("arrow.counterclockwise"),
        msg("取消配对或换过 Mac 后，遥控器内部仍保存旧配对密钥，会一直等待回连而不广播。只删 Mac 侧配对时，系统设置里残留的旧条目点“连接”也会失败。必须先在遥控器侧重置，把两边状态对齐。开始前请确认 Mac 蓝牙已开启；蓝牙关闭时 App 会自动回到本页。"),
        false, stack({resetCombo_, note(msg("状态灯灭了再亮后松开，等 5–10 秒；曾连过别的 Mac / Apple TV 时必须先做。"))}));
    column->addWidget(resetRow_);

    auto *separator = new QHBoxLayout;
    separator->setContentsMargins(0, 0, 0, 0);
    separator->addSpacing(42);
    separator->addWidget(new KRDivider);
    column->addLayout(separator);

    // Step 2: pair in the desktop's Bluetooth settings.
    pairingCombo_ = new KeyCombo({}, KR::blue);
    auto *instructionLine = new QWidget;
    auto *line = new QHBoxLayout(instructionLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // The stretch of 1 gives the note the width the button leaves over.
    line->addWidget(note(msg("在附近设备中找到遥控器，点“连接”。")), 1, Qt::AlignVCenter);
    bluetoothSettings_ = new KRButton(msg("蓝牙设置"));
    bluetoothSettings_->setObjectName(QStringLiteral("guideBluetoothSettings"));
    bluetoothSettings_->setAutoDefault(false);
    // Never narrower than its title: the instruction beside it wraps instead.
    bluetoothSettings_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    line->addWidget(bluetoothSettings_, 0, Qt::AlignVCenter);
    // The callback is tested at click time, so it can be assigned after construction, and a click
    // without one does nothing.
    QObject::connect(bluetoothSettings_, &QPushButton::clicked, this, [this] {
        if (onOpenBluetoothSettings) onOpenBluetoothSettings();
    });
    backToVolume_ = new ConnectionLinkButton(msg("返回音量验证"), KR::smallFont());
    backToVolume_->setObjectName(QStringLiteral("backToVolume"));
    QObject::connect(backToVolume_, &QAbstractButton::clicked, this, [this] {
        if (onBackToVolumeCheck) onBackToVolumeCheck();
    });
    auto *pairingContent = stack({pairingCombo_, instructionLine, backToVolume_});
    // No help text is passed, so this row has no help button.
    pairingRow_ = new ConnectionRow(2, msg("蓝牙配对"), QStringLiteral("link"), std::nullopt, false, pairingContent);
    column->addWidget(pairingRow_);

    backToVolume_->hide();
    // Has to come after both pairingCombo_ and backToVolume_ exist, because setState dereferences
    // them. It also supplies the pairing keys, as the combo was created with none.
    setState(state_);
    retranslate();
}

// Can be called repeatedly: KeyCombo::setKeys returns early when the keys are unchanged, so the
// caps are rebuilt only when the back key's symbol or title differs. The second key is fixed.
void ConnectionGuide::setState(const PairingGuideState &state) {
    state_ = state;
    pairingCombo_->setKeys({{state.backKeySymbol, LocalizedMessage::verbatim(state.backKeyTitle.toStdString())},
                            {QString(), msg("音量＋")}});
    KR::setShown(backToVolume_, state.showsBackToVolumeLink);
}

QAbstractButton *ConnectionGuide::bluetoothSettingsButton() const { return bluetoothSettings_; }
QAbstractButton *ConnectionGuide::backToVolumeLink() const { return backToVolume_; }

// The accessible name is stored as an already translated string, so it has to be set again for
// each language. The key combos and the link button handle the language change themselves.
void ConnectionGuide::retranslate() {
    bluetoothSettings_->setAccessibleName(ViewTranslation(this)(msg("前往系统蓝牙设置，在附近设备中连接遥控器")));
}

// The base class still gets each event, whatever its type.
void ConnectionGuide::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    KRCard::changeEvent(event);
}

} // namespace kestrovane
