#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "app/services/voice/VoiceMicrophone.h"
#include "app/views/presentation/AppPresentation.h"
#include "app/views/remote_drawing/RemoteAppearance.h"
#include "app/views/style/CoalescedRefresh.h"
#include "core/ObserverList.h"
#include "core/VoiceShortcutPreset.h"

class QAbstractButton;
class QVBoxLayout;

namespace kestrovane {

class AppModel;
class MappingTabBar;

// The page the user works in once setup is complete: a header (with the permission reminder
// while a permission is missing), the tab bar and one tab at a time (buttons, pointer, voice).
// It always edits the global mappings, keeps the key selection on a button the grid shows and
// settles a recorded shortcut that may conflict in an alert. Every edit goes through the model.
class MappingView : public QWidget {
public:
    using Tab = AppPresentation::MappingTab;

    static constexpr int nameColumnWidth = 116;
    static constexpr int rowHeight = 36;

    MappingView(AppModel &model, AppPresentation &presentation, QWidget *parent = nullptr);
    ~MappingView() override;

    AppModel &model() const { return model_; }
    AppPresentation &presentation() const { return presentation_; }
    // The remote design the page names the buttons by.
    RemoteAppearance appearance() const;

    // The application became the active one (the voice tab reads its microphones again itself).
    void applicationBecameActive();

    // For tests: the tab shown now, the tab bar's buttons, the header's reminder and the open
    // conflict alert (null when there is none); refreshNow runs a pending refresh at once.
    QWidget *currentTab() const { return tabWidget_; }
    QAbstractButton *tabButton(Tab tab) const;
    QWidget *permissionReminder() const { return reminder_; }
    QMessageBox *conflictAlert() const { return alert_ && alert_->isVisible() ? alert_.data() : nullptr; }
    void refreshNow();

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeTab(Tab tab);
    void showTab(Tab tab);
    void refresh();
    void normalizeSelection();
    void tabChanged(Tab tab);
    void updateConflictAlert();

    AppModel &model_;
    AppPresentation &presentation_;
    CoalescedRefresh refresh_;
    Subscription modelSubscription_;
    Subscription presentationSubscription_;

    QWidget *reminder_ = nullptr;
    MappingTabBar *tabBar_ = nullptr;
    QVBoxLayout *tabSlot_ = nullptr;
    QWidget *tabWidget_ = nullptr;
    Tab shownTab_ = Tab::buttons;
    RemoteAppearance lastAppearance_;
    QPointer<QMessageBox> alert_;
};

} // namespace kestrovane
