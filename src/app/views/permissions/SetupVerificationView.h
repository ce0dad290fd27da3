#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "app/services/remote/SiriRemoteIdentity.h"
#include "app/views/style/CoalescedRefresh.h"
#include "core/LocalizedMessage.h"
#include "core/ObserverList.h"
#include "core/SetupReadiness.h"

namespace kestrovane {

class AppModel;
class AppPresentation;
class KRButton;
class KRLabel;
class KRSymbolView;
class PermissionsView;

// What the last setup page reads of the model and the presentation.
struct SetupVerificationInputs {
    SetupReadiness readiness;
    int interfaceCount = 0;
    bool storageError = false;
    bool isTesting = false;
    bool isRecording = false;
    bool shortcutConflict = false;
    std::optional<SiriRemoteIdentity::Generation> identifiedGeneration;
    std::optional<SiriRemoteIdentity::Generation> previewGeneration;   // the sidebar's choice
    std::optional<SiriRemoteIdentity::Generation> lastGeneration;      // the last remote used

    static SetupVerificationInputs from(const AppModel &model, const AppPresentation &presentation);
};

// What the page shows.
struct SetupVerificationState {
    std::string backTitle;   // "MENU", or the Back key's name in the active language
    bool canFinish = false;
    bool verified = false;
    bool showsWaitingLabel = false;   // both permissions, no key press yet
    LocalizedMessage rowTitle;
    LocalizedMessage note;
    friend bool operator==(const SetupVerificationState &, const SetupVerificationState &) = default;

    static SetupVerificationState derive(const SetupVerificationInputs &inputs);
};

// The last page of setup: the two permissions, one press of the physical Back key, and the
// button that finishes setup and opens the mapping editor. It keeps no state of its own.
class SetupVerificationView : public QWidget {
public:
    SetupVerificationView(AppModel &model, AppPresentation &presentation, QWidget *parent = nullptr);

    PermissionsView *permissionsView() const { return permissions_; }
    KRButton *finishButton() const { return finish_; }
    const SetupVerificationState &state() const { return state_; }
    // Ends what the embedded permissions view started.
    void prepareToLeave();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    AppModel &model_;
    AppPresentation &presentation_;
    SetupVerificationState state_;
    QWidget *waitingLabel_;
    PermissionsView *permissions_;
    KRSymbolView *rowIcon_;
    KRLabel *rowTitle_;
    KRLabel *note_;
    QWidget *row_;
    KRButton *finish_;
    CoalescedRefresh refresh_;
    Subscription modelSubscription_;
    Subscription presentationSubscription_;
};

} // namespace kestrovane
