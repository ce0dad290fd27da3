/*
 * Builds the connection page's widgets once, then shows, hides and refills them from state derived
 * from the model. A model change goes through modelChanged, which announces a new stage at once
 * and asks for a coalesced refresh; a presentation change only asks for the refresh. Each refresh
 * reads one ConnectionInputs and derives the page, the remembered remotes and the guide from it,
 * so these parts agree with each other. Device cards are not refilled but thrown away and built
 * anew when their states differ. The volume key test is added to the layout only when it is first
 * needed.
 */
#include "app/views/connection/ConnectionView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/connection/ConnectionGuide.h"
#include "app/views/connection/ConnectionRow.h"
#include "app/views/connection/RememberedRemotesView.h"
#include "app/views/connection/VolumeKeyTestView.h"
#include "app/views/permissions/PermissionReminderButton.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRCard.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {


// The element the stage announcements come from: an alert whose name is the announcement.
class StageAnnouncer : public QWidget {
public:
    explicit StageAnnouncer(QWidget *parent) : QWidget(parent) {
        // The factory is global to the process, so the static guard installs it with the first
        // announcer and later pages reuse it.
        static const bool installed = [] {
            QAccessible::installFactory([](const QString &, QObject *object) -> QAccessibleInterface * {
                // The class has no Q_OBJECT macro and so no class name of its own for the factory
                // to match; the cast recognises it instead. Returning null for other objects
                // leaves them to the remaining factories.
                if (auto *announcer = dynamic_cast<StageAnnouncer *>(object)) {
                    return new QAccessibleWidget(announcer, QAccessible::AlertMessage);
                }
                return nullptr;
            });
            return true;
        }();
        (void)installed;
        setObjectName(QStringLiteral("stageAnnouncer"));
        // The announcer sits in no layout and has no area, so it exists for the accessibility tree
        // without taking room on the page.
        setFixedSize(0, 0);
    }
};

// The button is returned without a parent; the layout it is added to gives it one. The name is
// read as Latin-1, so it has to stay within that character set.
KRButton *actionButton(const LocalizedMessage &title, const char *name) {
    auto *button = new KRButton(title);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return button;
}

// One remote, or the card standing for none: icon, name and note, its action, the connected mark.
class DeviceCard : public KRCard {
public:
    // A card is a fixed picture of one state: nothing updates it later, and a changed state means
    // a new card. Whatever the click handlers need is copied into them, so the state and the
    // callbacks passed in need not outlive the constructor.
    DeviceCard(const DeviceCardState &state, const std::function<void(const std::string &)> &useRemote,
               const std::function<void()> &openBluetoothSettings, QWidget *parent = nullptr)
        : KRCard(14, parent) {
        setObjectName(QStringLiteral("deviceCard"));
        // The 14 is the same value given to KRCard, counted once above and once below 40 of
        // content: 40 + 2 * 14 = 68.
        setMinimumHeight(40 + 2 * 14);
        auto *row = new QHBoxLayout(this);
        row->setSpacing(12);

        auto *icon = new QWidget;
        icon->setFixedSize(36, 36);
        auto *iconLayout = new QHBoxLayout(icon);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        // Only a connected card asks for the picture. When no pixmap comes back the symbol takes
        // its place, so a connected card falls back to the check mark and an unconnected one shows
        // the waves.
        const QPixmap remoteImage = state.connected ? KR::applicationIcon(36, devicePixelRatioF()) : QPixmap();
        if (!remoteImage.isNull()) {
            auto *image = new QLabel;
            image->setObjectName(QStringLiteral("remoteImage"));
            image->setPixmap(remoteImage);
            iconLayout->addWidget(image, 0, Qt::AlignCenter);
        } else {
            iconLayout->addWidget(new KRSymbolView(state.connected ? QStringLiteral("checkmark.circle")
                                                                   : QStringLiteral("dot.radiowaves.left.and.right"),
                                                   22, KR::muted),
                                  0, Qt::AlignCenter);
        }
        row->addWidget(icon, 0, Qt::AlignVCenter);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *title = new KRLabel(KR::sectionFont());
        title->setObjectName(QStringLiteral("deviceTitle"));
        title->setPlain(state.title);
        title->setSelectable(true);
        title->setWordWrap(true);
        texts->addWidget(title);
        auto *note = new KRLabel(KR::bodyFont());
        note->setObjectName(QStringLiteral("deviceNote"));
        note->setPlain(state.note);
        note->setColor(KR::muted);
        note->setWordWrap(true);
        texts->addWidget(note);
        // The texts take all the free width, which keeps the action and the connected mark at the
        // right end and lets long names wrap.
        row->addLayout(texts, 1);
        row->addSpacing(8);

        switch (state.action) {
        case DeviceCardState::Action::status: {
            auto *status = new KRLabel(KR::smallFont());
            status->setObjectName(QStringLiteral("deviceStatus"));
            status->setPlain(state.statusText);
            status->setColor(KR::muted);
            row->addWidget(status, 0, Qt::AlignVCenter);
            break;
        }
        case DeviceCardState::Action::useRemote: {
            KRButton *use = actionButton(msg("使用此遥控器"), "useRemote");
            use->setEnabled(state.useEnabled);
            // The id is dereferenced unchecked, so a state with this action must carry a deviceID.
            // The card function sets the action only for a listed device, whose id it has already
            // stored.
            QObject::connect(use, &QPushButton::clicked, this, [useRemote, id = *state.deviceID] { useRemote(id); });
            row->addWidget(use, 0, Qt::AlignVCenter);
            break;
        }
        case DeviceCardState::Action::bluetoothSettings: {
            KRButton *settings = actionButton(msg("蓝牙设置"), "cardBluetoothSettings");
            QObject::connect(settings, &QPushButton::clicked, this, [openBluetoothSettings] { openBluetoothSettings(); });
            row->addWidget(settings, 0, Qt::AlignVCenter);
            break;
        }
        case DeviceCardState::Action::none: break;
        }
        // The mark does not depend on the action: it can stand beside a status, beside a button,
        // or alone.
        if (state.connectedMark) {
            auto *mark = new KRSymbolView(QStringLiteral("checkmark.circle.fill"), 18, KR::green);
            mark->setObjectName(QStringLiteral("connectedMark"));
            mark->setAccessibleName(ViewTranslation(this)(msg("已连接")));
            row->addWidget(mark, 0, Qt::AlignVCenter);
        }
        setAccessibleName(state.title + QStringLiteral(", ") + state.note);
    }
};

} // namespace

// Taking stage_ from the model here means that opening the page announces nothing; only a later
// change of stage does. The subscriptions come after all widgets are made, because a refresh
// dereferences nearly all of them.
ConnectionView::ConnectionView(AppModel &model, AppPresentation &presentation, QWidget *parent)
    : QWidget(parent), model_(model), presentation_(presentation), stage_(model.connectionStage()),
      refresh_(this, [this] { refresh(); }) {
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(16);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    title_ = new KRLabel(KR::titleFont());
    title_->setObjectName(QStringLiteral("connectionTitle"));
    // The title takes the row's free width, so it stays on one line wherever it fits and
    // wraps only where the reminder and the link leave too little room (wide fonts).
    title_->setWordWrap(true);
    // Expanding lets the label claim the width that its stretch factor of 1 offers.
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header->addWidget(title_, 1, Qt::AlignBaseline);
    header->addSpacing(8);
    auto *reminder = new PermissionReminderButton(msg("缺少系统权限 · 去授权"), [this] {
        AppPresentation::endTransientModes(model_);
        presentation_.setSheet(AppPresentation::Sheet::permissions);
    });
    reminder->setObjectName(QStringLiteral("permissionReminder"));
    permissionReminder_ = reminder;
    header->addWidget(permissionReminder_, 0, Qt::AlignVCenter);
    backToMapping_ = new ConnectionLinkButton(msg("返回按键映射 →"), KR::bodyFont());
    backToMapping_->setObjectName(QStringLiteral("backToMappingLink"));
    QObject::connect(backToMapping_, &QAbstractButton::clicked, this, [this] { model_.navigate(SetupStep::mapping); });
    header->addWidget(backToMapping_, 0, Qt::AlignVCenter);
    page->addLayout(header);

    intro_ = new KRLabel(KR::bodyFont());
    intro_->setObjectName(QStringLiteral("connectionIntro"));
    intro_->setColor(KR::muted);
    intro_->setWordWrap(true);
    page->addWidget(intro_);

    cards_ = new QWidget;
    cardsLayout_ = new QVBoxLayout(cards_);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(16);
    page->addWidget(cards_);

    remembered_ = new RememberedRemotesView;
    remembered_->onDelete = [this](const std::string &id) { model_.removeOfflineDeviceRecord(id); };
    remembered_->onRecheck = [this] { model_.reconnect(); };
    remembered_->onConfirmConnection = [this] { model_.confirmSystemConnection(); };
    page->addWidget(remembered_);

    guide_ = new ConnectionGuide;
    guide_->onOpenBluetoothSettings = [this] { model_.openBluetoothSettings(); };
    guide_->onBackToVolumeCheck = [this] { model_.setResetGuideExpanded(false); };
    // Keeps the page's flag in step with the popover through the row's own callback, whether the
    // user or a refresh caused the change.
    guide_->resetRow()->onHelpShownChanged = [this](bool shown) { showingResetTip_ = shown; };
    page->addWidget(guide_);

    // The connected layout: the way on, pairing again, then the volume check.
    actions_ = new QWidget;
    auto *actions = new QVBoxLayout(actions_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(12);
    mappingsStayActive_ = new KRLabel(
        msg("已配置的按键映射在本页仍然生效；遥控器断开或蓝牙关闭时会自动释放，不影响重新配对。"), KR::smallFont());
    mappingsStayActive_->setColor(KR::muted);
    mappingsStayActive_->setWordWrap(true);
    actions->addWidget(mappingsStayActive_);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Made without a title, since the wording depends on whether setup is completed; refresh fills
    // it in.
    primary_ = new KRButton(KRButtonStyle{.prominent = true});
    primary_->setObjectName(QStringLiteral("primaryAction"));
    primary_->setAutoDefault(false);
    QObject::connect(primary_, &QPushButton::clicked, this, [this] { model_.navigate(SetupStep::mapping); });
    buttons->addWidget(primary_, 0, Qt::AlignVCenter);
    pairAgain_ = new ConnectionLinkButton(msg("重新配对…"), KR::smallFont());
    pairAgain_->setObjectName(QStringLiteral("pairAgain"));
    QObject::connect(pairAgain_, &QAbstractButton::clicked, this, [this] { model_.setResetGuideExpanded(true); });
    buttons->addWidget(pairAgain_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    actions->addLayout(buttons);
    page->addWidget(actions_);

    // The volume key test comes here once a remote connects (makeVolumeTest).
    volumeConfirmed_ = new QWidget;
    volumeConfirmed_->setObjectName(QStringLiteral("volumeConfirmed"));
    auto *confirmed = new QHBoxLayout(volumeConfirmed_);
    confirmed->setContentsMargins(0, 0, 0, 0);
    confirmed->setSpacing(6);
    confirmed->addWidget(new KRSymbolView(QStringLiteral("checkmark.circle.fill"), 15, KR::green), 0, Qt::AlignVCenter);
    auto *confirmedText = new KRLabel(msg("已验证音量按键响应"), KR::bodyFont());
    confirmedText->setColor(KR::green);
    confirmed->addWidget(confirmedText, 0, Qt::AlignVCenter);
    confirmed->addStretch(1);
    page->addWidget(volumeConfirmed_);
    // The stretch stays last so that spare height collects at the bottom. The volume test is later
    // inserted before volumeConfirmed_, and so above this stretch too.
    page->addStretch(1);

    announcer_ = new StageAnnouncer(this);

    primary_->bindReturnKey(this);

    // The model needs its own handler because stages are compared on each notification; for the
    // presentation a coalesced redraw is enough.
    modelSubscription_ = model_.subscribe([this] { modelChanged(); });
    presentationSubscription_ = presentation_.subscribe(refresh_.requester());
    // Called directly rather than requested, so the page has its texts and visibility by the time
    // the constructor returns.
    refresh();
}

// Members are destroyed only after this body has run, so leaving the subscriptions to their own
// destructors would keep them active during the stop call below.
ConnectionView::~ConnectionView() {
    // Deaf first: stopping publishes a snapshot, and a half-destroyed page must not refresh.
    modelSubscription_ = {};
    presentationSubscription_ = {};
    // Leaving the page ends any discovery it may have led to.
    model_.bluetoothDiscoveryService().stop();
}

// The row comes back without a parent, so the caller has to place it in a layout or give it one.
ConnectionRow *ConnectionView::row(std::optional<int> number, const LocalizedMessage &title, const QString &symbol,
                                   std::optional<LocalizedMessage> help, bool hasTrailing, QWidget *content) {
    return new ConnectionRow(number, title, symbol, std::move(help), hasTrailing, content);
}

// Walks the layout, not the child widgets: cards just replaced stay children until their deferred
// deletion runs, but the layout has already let go of them.
std::vector<QWidget *> ConnectionView::deviceCards() const {
    std::vector<QWidget *> cards;
    for (int i = 0; i < cardsLayout_->count(); ++i) {
        if (QWidget *card = cardsLayout_->itemAt(i)->widget()) cards.push_back(card);
    }
    return cards;
}

void ConnectionView::modelChanged() {
    // The stage is followed change by change, so no transition is lost to the coalesced redraw.
    ConnectionStage stage = model_.connectionStage();
    // With two stage changes before the next redraw, both are announced while the page is drawn
    // once. The new stage is stored before announcing, so a model change arriving during the
    // announcement is compared with the current value.
    if (stage != stage_) {
        stage_ = stage;
        postAnnouncement(ViewTranslation(this)(stageAnnouncement(stage, model_.volumeVerification())));
    }
    // Requested even when the stage is the same, since a battery reading or the device list may
    // have changed without it.
    refresh_.request();
}

void ConnectionView::postAnnouncement(const QString &text) {
    // A set hook replaces the accessibility alert entirely; the two are not combined.
    if (announce) {
        announce(text);
        return;
    }
    if (!QCoreApplication::instance()) return;
    // The name has to be in place before the alert is sent, because assistive technology reads the
    // text from the element that raised it.
    announcer_->setAccessibleName(text);
    QAccessibleEvent event(announcer_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void ConnectionView::refresh() {
    const ViewTranslation tr(this);
    const ConnectionInputs inputs = ConnectionInputs::read(model_, presentation_);
    ConnectionPageState state = ConnectionPageState::derive(inputs, tr);
    // Compared before the new state is moved into state_, which would destroy the old value. The
    // flag forces a build even for equal lists: on the first refresh an empty list may match the
    // initial one, yet rebuildCards must still run to hide the container.
    const bool cardsChanged = !cardsBuilt_ || state.cards != state_.cards;
    state_ = std::move(state);

    title_->setPlain(state_.title);
    KR::setShown(permissionReminder_, state_.showsPermissionReminder);
    KR::setShown(backToMapping_, state_.showsBackToMappingLink);
    intro_->setPlain(state_.intro);
    if (cardsChanged) rebuildCards();

    remembered_->setState(RememberedRemotesState::derive(inputs, tr));
    // Visibility is asked of the widget after it has received its new state; the other order would
    // use the previous rows.
    KR::setShown(remembered_, !remembered_->isEmpty());

    const bool showsGuide = state_.lower == ConnectionPageState::Lower::guide;
    guide_->setState(PairingGuideState::derive(inputs, tr));
    KR::setShown(guide_, showsGuide);
    // Closes the explanation along with the guide it belongs to, so it is not left open for a
    // hidden row.
    if (!showsGuide) guide_->resetRow()->setHelpShown(false);
    KR::setShown(actions_, !showsGuide);
    KR::setShown(mappingsStayActive_, state_.showsMappingsStayActiveNote);
    primary_->setText(state_.primaryTitle);
    primary_->updateGeometry();
    primary_->setEnabled(state_.primaryEnabled);
    // The derivation returns early for the guide and leaves the volume field at its initial value,
    // so that field means something only when the guide is not shown.
    const bool showsVolumeTest = !showsGuide && state_.volume == ConnectionPageState::Volume::test;
    if (showsVolumeTest && volumeTest_ == nullptr) makeVolumeTest();
    // Once made, the test is kept and only hidden. It receives the level while hidden too, so it
    // is current when it comes back.
    if (volumeTest_ != nullptr) {
        KR::setShown(volumeTest_, showsVolumeTest);
        volumeTest_->setLevel(inputs.volumeLevel);
    }
    KR::setShown(volumeConfirmed_, !showsGuide && state_.volume == ConnectionPageState::Volume::confirmed);
}

// Built when first shown: a first start shows the pairing guide, and the test's reading would
// load a font of its own.
void ConnectionView::makeVolumeTest() {
    volumeTest_ = new VolumeKeyTestView;
    volumeTest_->setObjectName(QStringLiteral("volumeTest"));
    // The cast relies on the constructor having installed a QVBoxLayout as the page's layout.
    auto *page = static_cast<QVBoxLayout *>(layout());
    page->insertWidget(page->indexOf(volumeConfirmed_), volumeTest_);
    // Its texts were rendered before it had the page's language around it.
    QEvent change(QEvent::LanguageChange);
    // Sent synchronously, so the texts are rendered again before refresh goes on to set the level.
    QCoreApplication::sendEvent(volumeTest_, &change);
}

void ConnectionView::rebuildCards() {
    cardsBuilt_ = true;
    // takeAt hands over the layout item, and deleting the item does not delete its widget, so both
    // are released here. The widget goes through deleteLater because one of its own handlers may
    // still be running.
    while (QLayoutItem *item = cardsLayout_->takeAt(0)) {
        if (QWidget *widget = item->widget()) widget->deleteLater();
        delete item;
    }
    auto useRemote = [this](const std::string &id) { model_.selectInputDevice(id); };
    auto openSettings = [this] { model_.openBluetoothSettings(); };
    // Adding the card to the layout makes it a child of cards_, which then owns it.
    for (const DeviceCardState &card : state_.cards) cardsLayout_->addWidget(new DeviceCard(card, useRemote, openSettings));
    KR::setShown(cards_, !state_.cards.empty());
}

void ConnectionView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        // Cards render some texts while they are built, and the mark's accessible name is not part
        // of the card state. Comparing states could therefore miss a language change, so the
        // rebuild is forced.
        cardsBuilt_ = false;
        refresh_.request();
    }
    QWidget::changeEvent(event);
}

} // namespace kestrovane
