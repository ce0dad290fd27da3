/*
 * Runs the mapping page: the header with its permission reminder, the tab bar, the one live tab
 * widget and the shortcut conflict alert. Clicks change the model or the presentation, not the
 * page itself. Both notify refresh_, whose callback refresh() compares their present values with
 * shownTab_, lastAppearance_ and alert_ and acts on the differences. The constructor fills in
 * those remembered values before it subscribes, so that the first refresh does not build the tab a
 * second time.
 */
#include "app/views/mapping/MappingView.h"

#include <array>
#include <utility>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/mapping/PointerTabView.h"
#include "app/views/mapping/MappingButtonsTab.h"
#include "app/views/mapping/MappingViewState.h"
#include "app/views/permissions/PermissionReminderButton.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"
#include "app/views/dictation/VoiceTabView.h"

namespace kestrovane {

namespace {

// The order must follow the enum's values. The bar creates its buttons in this order, and button()
// later finds one by using the tab's value as the index.
constexpr std::array<AppPresentation::MappingTab, 3> kTabs{
    AppPresentation::MappingTab::buttons, AppPresentation::MappingTab::pointer, AppPresentation::MappingTab::voice};

// One tab of the bar: its title 8 px from the top and bottom, blue with a 2 px underline as wide
// as the title while current, muted otherwise. Checked = current, which is also what
// accessibility reports as selected.
class MappingTabButton : public QAbstractButton {
public:
    MappingTabButton(LocalizedMessage title, QWidget *parent) : QAbstractButton(parent), title_(std::move(title)) {
        setCheckable(true);
        setAutoExclusive(false);
        setFont(KR::tabFont());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        retranslate();
    }

    // The 16 px are the 8 px above and below the title that paintEvent leaves free: a font 20 px
    // high gives a button of 36 px.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()), metrics.height() + 16};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QColor color = (isChecked() ? KR::blue : KR::muted).resolve(this);
        painter.setPen(color);
        painter.setFont(font());
        const QRect textRect = rect().adjusted(0, 8, 0, -8);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        if (isChecked()) {
            // Limited to the widget, since a layout short of space may make the button narrower
            // than its title.
            const int width = std::min(QFontMetrics(font()).horizontalAdvance(text()), this->width());
            painter.fillRect(QRect(0, height() - 2, width, 2), color);
        }
    }
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::LanguageChange) retranslate();
        QAbstractButton::changeEvent(event);
    }
    // The bar sets the current tab; a click only asks for it.
    void nextCheckState() override {}

private:
    void retranslate() {
        setText(ViewTranslation(this)(title_));
        setAccessibleName(text());
        // A translated title has another width, so the layout must ask for the size hint again.
        updateGeometry();
    }

    LocalizedMessage title_;
};

} // namespace

// The row of tabs over a 1 px line as wide as the bar.
class MappingTabBar : public QWidget {
public:
    explicit MappingTabBar(QWidget *parent) : QWidget(parent) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(22);
        for (AppPresentation::MappingTab tab : kTabs) {
            auto *button = new MappingTabButton(mappingTabTitle(tab), this);
            row->addWidget(button, 0, Qt::AlignVCenter);
            buttons_.push_back(button);
        }
        row->addStretch(1);
    }

    QAbstractButton *button(AppPresentation::MappingTab tab) const { return buttons_.at(static_cast<size_t>(tab)); }
    void setCurrent(AppPresentation::MappingTab tab) {
        for (AppPresentation::MappingTab each : kTabs) button(each)->setChecked(each == tab);
    }

protected:
    // Child widgets paint after their parent, so the current tab's underline lies over this line
    // where the two meet.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), KR::line.resolve(this));
    }

private:
    std::vector<QAbstractButton *> buttons_;
};

MappingView::MappingView(AppModel &model, AppPresentation &presentation, QWidget *parent)
    : QWidget(parent), model_(model), presentation_(presentation), refresh_(this, [this] { refresh(); }) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(makeHeader());

    tabBar_ = new MappingTabBar(this);
    for (Tab tab : kTabs) {
        // A click only records the wanted tab. The change comes back through the presentation's
        // subscription, and refresh() then swaps the widget and checks the right button, just as
        // when other code sets the tab.
        QObject::connect(tabBar_->button(tab), &QAbstractButton::clicked, this,
                         [this, tab] { presentation_.setMappingTab(tab); });
    }
    stack->addWidget(tabBar_);
    tabSlot_ = new QVBoxLayout;
    tabSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(tabSlot_);
    stack->addStretch(1);

    // Shown: the global mappings are edited, the installations are fresh and the selection sits
    // on a visible row.
    model_.setSelectedProfileID(std::nullopt);
    model_.refreshVoiceInstallations();
    lastAppearance_ = appearance();
    shownTab_ = presentation_.mappingTab();
    // Comes before showTab so that the buttons tab is built with a selection its grid can show.
    normalizeSelection();
    showTab(shownTab_);

    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationBecameActive();
    });
    // Subscribed last, so the setup writes above do not request refreshes of a half-built page.
    // The direct refresh() below then brings the reminder and the alert up to date.
    modelSubscription_ = model_.subscribe(refresh_.requester());
    presentationSubscription_ = presentation_.subscribe(refresh_.requester());
    refresh();
}

// Members are destroyed in reverse order of declaration, so both subscriptions end before
// refresh_, which their requesters call, goes away.
MappingView::~MappingView() = default;

RemoteAppearance MappingView::appearance() const { return mappingAppearance(model_, presentation_); }

QAbstractButton *MappingView::tabButton(Tab tab) const { return tabBar_->button(tab); }

QWidget *MappingView::makeHeader() {
    auto *header = new QWidget(this);
    header->setFixedHeight(32);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new KRLabel(msg("按键映射"), KR::titleFont(), header), 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Recording and testing end and the capture is synced before the permissions sheet opens, so
    // neither mode stays on behind it.
    auto *reminder = new PermissionReminderButton(msg("必须授权 · 映射未生效 · 去设置"), [this] {
        model_.cancelRecording();
        model_.setTesting(false);
        model_.syncCapture();
        presentation_.setSheet(AppPresentation::Sheet::permissions);
    }, header);
    row->addWidget(reminder, 0, Qt::AlignVCenter);
    reminder_ = reminder;
    return header;
}

QWidget *MappingView::makeTab(Tab tab) {
    switch (tab) {
    case Tab::buttons:
        return new MappingButtonsTab(*this, this);
    case Tab::pointer:
        return new PointerTabView(model_, presentation_, this);
    case Tab::voice:
        // Created without a parent; showTab gives it one right afterwards.
        return new VoiceTabView(model_, presentation_);
    }
    return nullptr;
}

// The old widget is deleted at once, before the new one is made, so two tabs never exist side by
// side and tabWidget_ never points to a deleted one. State that should outlive a switch therefore
// belongs in the model or the presentation.
void MappingView::showTab(Tab tab) {
    if (tabWidget_ != nullptr) {
        tabSlot_->removeWidget(tabWidget_);
        delete tabWidget_;
        tabWidget_ = nullptr;
    }
    tabWidget_ = makeTab(tab);
    tabWidget_->setParent(this);
    tabSlot_->addWidget(tabWidget_);
    tabBar_->setCurrent(tab);
}

void MappingView::refreshNow() { refresh(); }

void MappingView::changeEvent(QEvent *event) {
    // The reminder names itself by its title first; the page's label replaces it afterwards.
    if (event->type() == QEvent::LanguageChange) refresh_.request();
    QWidget::changeEvent(event);
}

void MappingView::refresh() {
    const PermissionSnapshot &permissions = model_.permissions();
    // One missing permission is enough: with accessibility granted and input monitoring not, the
    // reminder still shows.
    reminder_->setVisible(!(permissions.accessibility && permissions.inputMonitoring));
    reminder_->setAccessibleName(ViewTranslation(this)(msg("必须授权，映射未生效，去设置")));

    const Tab tab = presentation_.mappingTab();
    if (tab != shownTab_) {
        // Stored first, so a refresh that runs during the switch finds no difference and does not
        // start it again. tabChanged then ends recording and the voice trial while the old tab
        // still exists, and showTab replaces it.
        shownTab_ = tab;
        tabChanged(tab);
        showTab(tab);
    }
    const RemoteAppearance now = appearance();
    if (!(now == lastAppearance_)) {
        lastAppearance_ = now;
        // Another remote design can have other rows, so a button that was visible may have lost
        // its row.
        normalizeSelection();
    }
    updateConflictAlert();
}

void MappingView::tabChanged(Tab tab) {
    if (tab == Tab::voice) model_.refreshVoiceInstallations();
    model_.cancelRecording();
    model_.voiceTrial().finish();
    normalizeSelection();
}

// Does nothing while the selected button has a row, or on the other tabs. Otherwise the viewed
// fixed gesture and any recording, which belonged to the old selection, are dropped before the
// click of the back button is selected.
void MappingView::normalizeSelection() {
    if (!selectionNeedsNormalizing(presentation_.mappingTab(), model_.selectedButton(), appearance())) return;
    presentation_.setViewedFixedGesture(std::nullopt);
    model_.cancelRecording();
    model_.setSelectedButton(RemoteButton::back);
    model_.setSelectedGesture(ButtonGesture::click);
}

void MappingView::applicationBecameActive() {
    model_.refreshVoiceInstallations();
}

void MappingView::updateConflictAlert() {
    // An alert that a button closed deletes itself later; it counts as gone at once.
    if (alert_ && !alert_->isVisible()) alert_.clear();
    const std::optional<ShortcutConflict> &conflict = model_.shortcutConflict();
    if (!conflict) {
        // Cleared elsewhere: hidden without a button's action.
        if (alert_) {
            alert_->hide();
            // hide() is not close(), so WA_DeleteOnClose does not apply and the box has to be
            // deleted here.
            alert_->deleteLater();
            alert_.clear();
        }
        return;
    }
    // Refreshes are frequent; while an alert is open they leave it alone and do not stack a second
    // one.
    if (alert_) return;
    ViewTranslation tr(this);
    auto *alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(tr(msg("快捷键可能冲突")));
    alert->setText(tr(msg("快捷键可能冲突")));
    alert->setTextFormat(Qt::PlainText);
    // Outside text (the owner and its explanation): never markup.
    alert->setInformativeText(
        QString::fromStdString(conflict->shortcut.label + " · " + conflict->owner + "\n" + conflict->detail));
    // The format set above covers the main text only. Qt creates this label inside
    // setInformativeText, so the lookup must follow that call, and because the name is internal to
    // Qt the result may be null.
    if (auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    QPushButton *saveAnyway = alert->addButton(tr(msg("仍然保存")), QMessageBox::AcceptRole);
    QPushButton *recordAgain = alert->addButton(tr(msg("重新录入")), QMessageBox::ActionRole);
    QPushButton *cancel = alert->addButton(tr(msg("取消")), QMessageBox::RejectRole);
    alert->setDefaultButton(saveAnyway);
    // Esc presses this button and so runs its cancelRecording handler too.
    alert->setEscapeButton(cancel);
    QObject::connect(saveAnyway, &QPushButton::clicked, this, [this] { model_.savePendingShortcut(); });
    QObject::connect(recordAgain, &QPushButton::clicked, this, [this] { model_.recordAgain(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { model_.cancelRecording(); });
    alert_ = alert;
    // open() returns at once, unlike exec(), so refresh() is not held up while the user decides.
    // alert_ is set before it, so a refresh from here on finds the box.
    alert->open();
}

} // namespace kestrovane
