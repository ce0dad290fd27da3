/*
 * Builds the settings rows once, in the constructor, and from then on only updates, shows or hides
 * them. A change made by the user goes straight to the preferences or the presentation state,
 * while requests to the model go through callbacks that may be empty. Both state objects are
 * subscribed to with requesters from refresh_, whose callback is refresh(), and that copies the
 * state back into the widgets. refresh() uses the widget pointers unchecked, so its first run
 * comes at the end of the constructor, when all of them are set.
 */
#include "app/views/sheets/PreferencesView.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "app/views/presentation/AppPreferences.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRCard.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRSwitch.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {

// A titled group: the title above a card whose rows are 12 px apart inside a 10 px margin.
QVBoxLayout *addGroup(QVBoxLayout *column, const LocalizedMessage &title) {
    // The title and card have no parent when they are added here; attaching the group to the
    // column at the end gives them the column's widget as parent and so an owner. The returned
    // layout is the card's inner one, so rows appended later still land inside the card.
    auto *group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(new KRLabel(title, KR::systemFont(12, QFont::DemiBold)));
    auto *card = new KRCard(10);
    auto *rows = new QVBoxLayout(card);
    rows->setSpacing(12);
    group->addWidget(card);
    column->addLayout(group);
    return rows;
}

// A row with its text stretched to fill it, then `trailing`.
QHBoxLayout *addRow(QVBoxLayout *rows, const LocalizedMessage &text) {
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new KRLabel(text), 1);
    rows->addLayout(row);
    return row;
}

// Auto-default is off so that, inside a dialog, a focused row button does not take the Enter key
// from the default button at the bottom.
KRButton *smallButton(const LocalizedMessage &title, KRButtonStyle style = {}) {
    auto *button = new KRButton(title, style);
    button->setAutoDefault(false);
    return button;
}

} // namespace

PreferencesView::PreferencesView(ModelAccess model, AppPresentation &presentation, AppPreferences &preferences,
                                 QWidget *parent)
    : QWidget(parent), model_(std::move(model)), presentation_(presentation), preferences_(preferences),
      refresh_(this, [this] { refresh(); }) {
    // The fixed width is what lets refresh() work out one right height for the wrapped texts.
    setFixedWidth(440);
    // Both functions are public and only get their defaults here. The second looks up openFolder
    // when it runs, so replacing openFolder alone is enough to redirect it.
    openFolder = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    openLoginItemsSettings = [this] {
        // On Linux this is usually ~/.config/autostart. The folder need not exist before the first
        // login item is written, so it is created before a file manager is asked to show it.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart";
        QDir().mkpath(folder);
        // An empty openFolder counts as a failed opening and leads to the same message with the
        // path.
        const bool opened = openFolder && openFolder(QUrl::fromLocalFile(folder));
        // Without a file manager nothing opens: say where the folder is instead.
        if (!opened) folderProblem_->setMessage(msg("没有程序能打开文件夹。自动启动文件夹在：", folder.toStdString()));
        folderProblem_->setVisible(!opened);
    };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(new KRLabel(msg("设置"), KR::systemFont(17, QFont::DemiBold)));

    // Files a button under its untranslated title, so button() finds it whichever language is on
    // display.
    auto remember = [this](const char *key, KRButton *button) {
        buttons_.emplace_back(key, button);
        return button;
    };

    // General.
    QVBoxLayout *general = addGroup(column, msg("通用"));
    QHBoxLayout *languageRow = addRow(general, msg("语言 / Language"));
    language_ = new QComboBox;
    // Each item carries its enum value as data. Reading and selecting go through that value, so
    // the order of the items can change freely.
    language_->addItem(QStringLiteral("English"), static_cast<int>(AppLanguage::english));
    language_->addItem(QStringLiteral("简体中文"), static_cast<int>(AppLanguage::simplifiedChinese));
    language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    language_->setAccessibleName(QStringLiteral("语言 / Language"));
    // activated comes from a choice by the user and not from setCurrentIndex(), so refresh() can
    // move the picker without writing the language back.
    QObject::connect(language_, &QComboBox::activated, this, [this](int index) {
        preferences_.setLanguage(static_cast<AppLanguage>(language_->itemData(index).toInt()));
    });
    languageRow->addWidget(language_);

    // This helper captures by reference and may be used only while the constructor runs. The
    // connected slot outlives it and therefore owns its own set function.
    auto addSwitch = [&](QVBoxLayout *rows, const LocalizedMessage &text, std::function<void(bool)> set) {
        auto *toggle = new KRSwitch;
        toggle->setAccessibleName(ViewTranslation(this)(text));
        // clicked is not emitted by setChecked(), unlike toggled. That keeps refresh() from
        // feeding the values it has just read back into the preferences.
        QObject::connect(toggle, &QAbstractButton::clicked, this, [set = std::move(set)](bool on) { set(on); });
        addRow(rows, text)->addWidget(toggle);
        return toggle;
    };
    launchAtLogin_ = addSwitch(general, msg("登录时启动"), [this](bool on) { preferences_.setLaunchAtLogin(on); });
    menuBar_ = addSwitch(general, msg("在菜单栏显示"), [this](bool on) { preferences_.setShowInMenuBar(on); });
    dock_ = addSwitch(general, msg("在 Dock 显示"), [this](bool on) { preferences_.setShowInDock(on); });

    QHBoxLayout *permissions = addRow(general, msg("应用权限"));
    KRButton *manage = remember("管理权限…", smallButton(msg("管理权限…")));
    QObject::connect(manage, &QPushButton::clicked, this, [this] {
        // The modes end while this sheet is still the current one. Setting another sheet makes the
        // presenter replace this view, so nothing of the view is used after that call.
        if (model_.endTransientModes) model_.endTransientModes();
        presentation_.setSheet(AppPresentation::Sheet::permissions);
    });
    permissions->addWidget(manage);

    QHBoxLayout *help = addRow(general, msg("帮助"));
    KRButton *troubleshoot = remember("故障排查…", smallButton(msg("故障排查…")));
    QObject::connect(troubleshoot, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so each model callback is tested before use and a
        // missing one makes the button do nothing.
        if (model_.openDiagnostics) model_.openDiagnostics();
    });
    KRButton *feedback = remember("发送反馈…", smallButton(msg("发送反馈…")));
    QObject::connect(feedback, &QPushButton::clicked, this, [this] {
        if (model_.endTransientModes) model_.endTransientModes();
        presentation_.setSheet(AppPresentation::Sheet::feedback);
    });
    help->addWidget(troubleshoot);
    help->addWidget(feedback);

    auto *hint = new KRLabel(msg("可从 Finder 重新打开 Kestrovane，在设置中恢复图标。"), KR::smallFont());
    hint->setColor(KR::muted);
    hint->setWordWrap(true);
    hiddenIconsHint_ = hint;
    general->addWidget(hint);

    // About and updates.
    QVBoxLayout *about = addGroup(column, msg("关于与更新"));
    auto *application = new QHBoxLayout;
    application->setSpacing(10);
    auto *icon = new QLabel;
    icon->setPixmap(KR::applicationIcon(40, devicePixelRatioF()));
    application->addWidget(icon);
    auto *identity = new QHBoxLayout;
    identity->setSpacing(6);
    auto *name = new KRLabel(KR::systemFont(13, QFont::DemiBold));
    name->setPlain(QStringLiteral("Kestrovane"));
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);   // never cut short
    identity->addWidget(name);
    auto *version = new KRLabel(KR::smallFont());
    // Version 1.4.0 with build number 212 reads "1.4.0 (212)". It is set as plain text because it
    // needs no translation.
    const QString versionText =
        QString::fromStdString(model_.version) + " (" + QString::fromStdString(model_.buildNumber) + ")";
    version->setPlain(versionText);
    version->setColor(KR::muted);
    version->setSelectable(true);
    version->setAccessibleName(ViewTranslation(this)(msg("版本信息")) + ": " + versionText);
    identity->addWidget(version);
    // Without a package address there is no link and packageLink_ stays null, so users of
    // packageLink() have to test it.
    if (model_.packageURL) {
        auto *link = new QLabel;
        link->setFont(KR::smallFont());
        link->setTextFormat(Qt::RichText);   // our own address, escaped below; no outside text
        // Escaping turns a double quote in the address into an entity, so it cannot end the href
        // attribute early.
        const QString address = QString::fromStdString(*model_.packageURL).toHtmlEscaped();
        link->setText(QStringLiteral("<a href=\"%1\">DEB</a>").arg(address));
        // Without this a click would only emit linkActivated, which nothing here listens to.
        link->setOpenExternalLinks(true);
        link->setToolTip(QString::fromStdString(*model_.packageURL));
        packageLink_ = link;
        identity->addWidget(link);
    }
    identity->addStretch(1);
    application->addLayout(identity, 1);
    KRButton *check = remember("检查更新…", smallButton(msg("检查更新…"), {.small = true}));
    QObject::connect(check, &QPushButton::clicked, this, [this] {
        if (model_.requestUpdateCheck) model_.requestUpdateCheck();
    });
    application->addWidget(check);
    about->addLayout(application);

    auto *notice = new KRLabel(msg("有可用更新"), KR::smallFont());
    notice->setColor(KR::muted);
    updateNotice_ = notice;
    about->addWidget(notice);
    about->addWidget(new KRDivider);
    // The switch only while an updater runs; where none can (this system), the row says so.
    automaticChecksRow_ = new QWidget;
    // A layout cannot be hidden as a unit, so the label and switch sit in a widget of their own.
    // Its zero margins keep them in line with the card's other rows.
    auto *automaticRows = new QVBoxLayout(automaticChecksRow_);
    automaticRows->setContentsMargins(0, 0, 0, 0);
    automaticChecks_ = addSwitch(automaticRows, msg("自动检查更新"),
                                 [this](bool on) { preferences_.setAutomaticallyChecksForUpdates(on); });
    about->addWidget(automaticChecksRow_);
    // refresh() shows this text exactly when the row with the switch is hidden, so one of the two
    // is there in either case.
    auto *unavailable = new KRLabel(msg("此系统上的 Kestrovane 不能自行更新，新版本请从官网下载安装包。"), KR::smallFont());
    unavailable->setColor(KR::muted);
    unavailable->setWordWrap(true);
    updatesUnavailable_ = unavailable;
    about->addWidget(unavailable);

    // The login item's last problem.
    loginProblem_ = new QWidget;
    // Everything about the login item shares this one container, which refresh() hides when there
    // is no error. The button and the folder text inside have conditions of their own and show
    // only while the container does too.
    auto *problem = new QVBoxLayout(loginProblem_);
    problem->setContentsMargins(0, 0, 0, 0);
    problem->setSpacing(8);
    auto *problemLine = new QHBoxLayout;
    problemLine->setSpacing(6);
    problemLine->addWidget(new KRSymbolView("exclamationmark.triangle", 14, KR::muted), 0, Qt::AlignTop);
    loginProblemText_ = new KRLabel(KR::systemFont(12));
    loginProblemText_->setColor(KR::muted);
    loginProblemText_->setSelectable(true);
    loginProblemText_->setWordWrap(true);
    problemLine->addWidget(loginProblemText_, 1);
    problem->addLayout(problemLine);
    loginSettings_ = remember("打开系统登录项设置…", smallButton(msg("打开系统登录项设置…")));
    QObject::connect(loginSettings_, &QPushButton::clicked, this, [this] {
        if (openLoginItemsSettings) openLoginItemsSettings();
    });
    problem->addWidget(loginSettings_, 0, Qt::AlignLeft);
    folderProblem_ = new KRLabel(KR::systemFont(12));
    folderProblem_->setColor(KR::muted);
    folderProblem_->setSelectable(true);   // the path, to copy
    folderProblem_->setWordWrap(true);
    folderProblem_->hide();
    problem->addWidget(folderProblem_);
    column->addWidget(loginProblem_);

    // Height beyond the rows' own (a window not yet shrunk after a row hid) stays below them
    // instead of stretching the titles.
    column->addStretch(1);
    column->addWidget(new KRDivider);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    KRButton *done = remember("完成", new KRButton(msg("完成"), {.prominent = true}));
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, this, [this] {
        // dismiss is read at the click, so the owner can set it after construction.
        if (dismiss) dismiss();
    });
    buttons->addWidget(done);
    column->addLayout(buttons);

    // Changes made in the desktop's settings show when the program comes back to the front.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) preferences_.refreshLaunchAtLogin();
    });
    // The subscriptions are declared after refresh_ and are therefore destroyed before it, so the
    // object their requesters came from is still there while they end.
    preferencesSubscription_ = preferences_.subscribe(refresh_.requester());
    presentationSubscription_ = presentation_.subscribe(refresh_.requester());
    // Called directly, so the widgets hold real values before the first show instead of waiting
    // for a change to be announced.
    refresh();
}

PreferencesView::~PreferencesView() = default;

// Keys are compared exactly, including the ellipsis character in titles such as "检查更新…". An
// unknown key gives null.
KRButton *PreferencesView::button(const std::string &key) const {
    for (const auto &[name, button] : buttons_) {
        if (name == key) return button;
    }
    return nullptr;
}

void PreferencesView::showEvent(QShowEvent *event) {
    // The login item can be changed outside the program, so its state is read again each time the
    // view is shown.
    preferences_.refreshLaunchAtLogin();
    QWidget::showEvent(event);
}

void PreferencesView::refresh() {
    // findData() gives -1 for a language without an item, and setting that index leaves the picker
    // with no selection.
    const int languageIndex = language_->findData(static_cast<int>(preferences_.displayLanguage()));
    if (language_->currentIndex() != languageIndex) language_->setCurrentIndex(languageIndex);
    launchAtLogin_->setChecked(preferences_.launchAtLogin());
    menuBar_->setChecked(preferences_.showInMenuBar());
    dock_->setChecked(preferences_.showInDock());
    automaticChecks_->setChecked(preferences_.automaticallyChecksForUpdates());
    // Only whether the function is set matters here; it is not called.
    const bool updaterRuns = static_cast<bool>(presentation_.checkWebsiteUpdate);
    automaticChecksRow_->setVisible(updaterRuns);
    updatesUnavailable_->setVisible(!updaterRuns);
    // With both icons off the hint appears; turning either one on hides it.
    hiddenIconsHint_->setVisible(!preferences_.showInMenuBar() && !preferences_.showInDock());
    updateNotice_->setVisible(presentation_.hasAvailableUpdate());
    const auto &error = preferences_.loginError();
    loginProblem_->setVisible(error.has_value());
    // The text is replaced only when there is an error. An old message may remain in the label,
    // but its container is hidden by then.
    if (error) loginProblemText_->setMessage(*error);
    loginSettings_->setVisible(preferences_.launchAtLoginRequiresApproval());
    // A failed attempt to open the folder leaves its message up through later refreshes, until
    // approval is no longer required.
    if (!preferences_.launchAtLoginRequiresApproval()) folderProblem_->hide();
    // Shown on its own, the view fits what it now shows at its fixed width, wrapped texts
    // included (a sheet does that itself).
    if (isWindow()) {
        // Rows may just have been shown or hidden, so the layout is brought up to date before it
        // is measured. If wrapped labels make the height depend on the width, it is computed for
        // the current width; otherwise the size hint is enough.
        layout()->activate();
        resize(width(), layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height());
    }
}

} // namespace kestrovane
