#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/model/AppModel.h"
#include "app/views/presentation/AppPresentation.h"
#include "app/views/style/CoalescedRefresh.h"
#include "core/LocalizedMessage.h"
#include "core/ObserverList.h"

class QMenu;
class QMessageBox;
class QVBoxLayout;

namespace kestrovane {

class AppPreferences;
class KRLabel;
class KRSymbolView;

namespace platform {
class Scheduler;
}

// The page the content column shows.
enum class RootPage { connection, setupVerification, mapping, diagnostics };

// What the root view decides, as pure functions of the state it reads.
namespace RootViewRules {

// The diagnostics page wins whatever the step; on the mapping step only the running
// configuration's flag (not the draft's) tells the mapping page from the verification page.
RootPage page(AppPresentation::MappingPage mappingPage, SetupStep step, bool runningCompletedSetup);

enum class StatusLine { empty, warning, plain };
StatusLine statusLine(bool hasStorageError, bool hasMessage, bool awaitingReconnect, bool bluetoothPoweredOff);

// The window's context menu, in order; a missing title is a separator.
enum class MenuCommand { preferences, togglePause, connection, checkForUpdates, about };
struct MenuItem {
    std::optional<MenuCommand> command;
    LocalizedMessage title;
    bool enabled = true;
};
std::vector<MenuItem> contextMenu(bool paused, const std::string &connectionMenuTitle);

} // namespace RootViewRules

// The whole content of the settings window: the remote sidebar on the left, a 1 px separator,
// and the content column with the storage-failure box and the page in one scroll area, the
// voice test panel and the status line. It also owns what is window-wide: the notice alert,
// the window's context menu, the exit command (Escape), the language the views render in and
// two reactions to the model (back to the editor when the step returns to the connection page;
// open sheets close when Bluetooth goes off). The sheets themselves are presented by the shell.
class RootView : public QWidget {
public:
    RootView(AppModel &model, AppPresentation &presentation, AppPreferences &preferences,
             platform::Scheduler &scheduler, QWidget *parent = nullptr);
    ~RootView() override;

    static constexpr int sidebarWidth = 290;

    RootPage currentPage() const { return page_; }
    QWidget *pageWidget() const { return pageWidget_; }
    QWidget *sidebar() const { return sidebar_; }
    QWidget *storageFailureBox() const { return storageBox_; }
    QWidget *statusLineWidget() const { return statusLine_; }
    // The voice test strip, built once something needs it: a test or the Codex reminder, the
    // window's activation (a Siri press may start a test from then on), or else right after the
    // window's first frame. Null until then.
    QWidget *voiceTrialPanel() const { return voicePanel_; }
    QMessageBox *noticeAlert() const;
    // The context menu as it would open now (the caller owns it).
    QMenu *makeContextMenu();
    // Runs the pending refresh at once (tests; the event loop does it otherwise).
    void refreshNow();

    // Asks whether to reload the configuration (the application-modal confirmation); tests
    // answer it themselves.
    std::function<bool(QWidget *parent)> confirmReload;
    // Shows a folder in the file manager.
    std::function<void(const std::filesystem::path &folder)> openFolder;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeSidebar();
    QWidget *makePage(RootPage page);
    QWidget *makeVoiceTrialPanel();
    bool voiceTrialPanelNeeded() const;
    void ensureVoiceTrialPanel();
    QWidget *buildStorageBox();
    QWidget *buildStatusLine();
    void refresh();
    void reactToModel();
    RootPage choosePage() const;
    void showPage(RootPage page);
    void refreshStorageBox();
    void refreshStatusLine();
    void refreshNotice();
    void applyLocale();
    void exitCommand();
    void reload();

    AppModel &model_;
    AppPresentation &presentation_;
    AppPreferences &preferences_;
    platform::Scheduler &scheduler_;

    QWidget *sidebar_ = nullptr;
    QVBoxLayout *scrollColumn_ = nullptr;
    QWidget *storageBox_ = nullptr;
    KRLabel *storageError_ = nullptr;
    QWidget *pageWidget_ = nullptr;
    RootPage page_ = RootPage::connection;
    bool hasPage_ = false;
    QWidget *voicePanel_ = nullptr;
    QVBoxLayout *columnLayout_ = nullptr;
    bool voicePanelAwaited_ = false;
    QWidget *statusLine_ = nullptr;
    KRSymbolView *statusSymbol_ = nullptr;
    KRLabel *statusText_ = nullptr;
    QPointer<QMessageBox> notice_;
    std::optional<std::string> localeShown_;

    SetupStep lastStep_;
    bool lastPoweredOff_;
    CoalescedRefresh refresh_;
    Subscription modelSubscription_;
    Subscription presentationSubscription_;
    Subscription preferencesSubscription_;
};

} // namespace kestrovane
