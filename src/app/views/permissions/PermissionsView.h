#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "app/services/system/AppPermission.h"
#include "app/views/permissions/PermissionDragPanel.h"
#include "app/views/style/CoalescedRefresh.h"
#include "core/LocalizedMessage.h"
#include "core/ObserverList.h"

class QVariantAnimation;

namespace kestrovane {

class AppModel;
class KRButton;
class KRLabel;

// What the permission cards show, from the model's permissions.
struct PermissionCardState {
    AppPermission permission;
    bool granted = false;
    LocalizedMessage title;
    LocalizedMessage help;
    QString symbol;
    friend bool operator==(const PermissionCardState &, const PermissionCardState &) = default;
};

// The pure decisions of the permissions view.
struct PermissionsViewRules {
    // Input Monitoring on the left, Accessibility on the right.
    static std::vector<PermissionCardState> cards(const PermissionSnapshot &permissions);
    // The permission whose pane was opened while missing is still missing.
    static bool needsPermissionHelp(std::optional<AppPermission> pending, const PermissionSnapshot &permissions);
    // What the drag panel follows: the pending permission while it needs help, else none.
    static std::optional<AppPermission> dragPanelKey(std::optional<AppPermission> pending,
                                                     const PermissionSnapshot &permissions);
    // The pending permission after a tap on a switch showing `granted`: unchanged when the
    // pane didn't open; the permission when it opened for a missing one with a program file
    // to drag; none otherwise.
    static std::optional<AppPermission> pendingAfterTap(std::optional<AppPermission> pending, AppPermission tapped,
                                                        bool granted, bool opened, bool hasAppPath);
    // The udev rule that grants a permission here, by its file name.
    static std::string_view udevRule(AppPermission permission);
    // The rules of the missing permissions that `installed` does not find, Input Monitoring's
    // first; the line under the switches names them.
    static std::vector<std::string> missingUdevRules(const PermissionSnapshot &permissions,
                                                     const std::function<bool(std::string_view rule)> &installed);
    static std::optional<LocalizedMessage> udevRuleLine(const std::vector<std::string> &missingRules);
    // The drag panel's hidden second line.
    static LocalizedMessage nextStep(AppPermission permission);
    static LocalizedMessage instruction();
};

// The switch of a permission card: a pill with a sliding knob that opens the permission's
// settings when tapped, and never toggles anything itself.
class PermissionSwitch : public QAbstractButton {
public:
    explicit PermissionSwitch(QWidget *parent = nullptr);
    void setGranted(bool granted, bool animated);
    bool granted() const { return granted_; }
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool granted_ = false;
    qreal position_ = 0;   // 0 off, 1 on; animated between
    QVariantAnimation *animation_;
};

// The two permission cards with their switches, a line naming the udev rules that are missing
// and the re-check button.
// Opening a pane for a missing permission offers the drag panel beside the settings window;
// leaving the view closes it.
class PermissionsView : public QWidget {
public:
    explicit PermissionsView(AppModel &model, QWidget *parent = nullptr);
    ~PermissionsView() override;

    // The program file the drag panel offers; none: no drag panel.
    void setAppPath(std::optional<std::filesystem::path> path);
    const std::optional<std::filesystem::path> &appPath() const { return appPath_; }
    // The installed program file, when it is one.
    static std::optional<std::filesystem::path> installedAppPath();
    // The settings program's window list (this desktop's by default); must outlive the view.
    void setWindowList(SettingsWindowList &windows) { windows_ = &windows; }
    // Whether a screen exists (the application's screens by default).
    void setHasScreen(std::function<bool()> hasScreen) { hasScreen_ = std::move(hasScreen); }
    // Whether a udev rule file is installed (udev's rule folders by default).
    void setUdevRuleInstalled(std::function<bool(std::string_view rule)> installed);
    static bool udevRuleInstalled(std::string_view rule);

    // Ends the drag panel and forgets the pending permission, as leaving does.
    void prepareToLeave();

    std::optional<AppPermission> pendingPermission() const { return pendingPermission_; }
    PermissionDragPanel *dragPanel() const { return dragPanel_.get(); }
    std::optional<AppPermission> dragPanelPermission() const { return dragPanelKey_; }
    PermissionSwitch *permissionSwitch(AppPermission permission) const;
    KRButton *recheckButton() const { return recheck_; }
    KRLabel *ruleLabel() const { return ruleLine_; }

    // The switch's action; public so tests can tap without a pointer.
    void tapSwitch(AppPermission permission);
    void recheck();

protected:
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void retranslate();
    void followDragPanelKey();

    AppModel &model_;
    std::optional<std::filesystem::path> appPath_;
    SettingsWindowList *windows_;
    std::function<bool()> hasScreen_;
    std::function<bool(std::string_view)> udevRuleInstalled_;
    std::optional<AppPermission> pendingPermission_;
    std::optional<AppPermission> dragPanelKey_;
    std::unique_ptr<PermissionDragPanel> dragPanel_;
    struct Card {
        AppPermission permission;
        QWidget *card;
        KRLabel *title;
        PermissionSwitch *toggle;
    };
    std::vector<Card> cards_;
    KRLabel *ruleLine_;
    KRButton *recheck_;
    bool built_ = false;
    CoalescedRefresh refresh_;
    Subscription subscription_;
};

// The permissions sheet: a title, the permissions view and Done. It closes by itself when
// both permissions become granted while it is open.
class PermissionsSheet : public QWidget {
public:
    PermissionsSheet(AppModel &model, std::function<void()> dismiss, QWidget *parent = nullptr);
    // The shell's maker of the sheet, for the presentation's permissions case.
    static QWidget *make(AppModel &model, std::function<void()> dismiss) {
        return new PermissionsSheet(model, std::move(dismiss));
    }

    PermissionsView *permissionsView() const { return view_; }
    KRButton *doneButton() const { return done_; }

private:
    void refresh();

    AppModel &model_;
    std::function<void()> dismiss_;
    PermissionsView *view_;
    KRButton *done_;
    bool allGranted_;
    CoalescedRefresh refresh_;
    Subscription subscription_;
};

} // namespace kestrovane
