#pragma once

#include <optional>
#include <set>

#include <QString>
#include <QWidget>

#include "app/model/AppModel.h"
#include "app/views/presentation/AppPresentation.h"
#include "app/views/remote_drawing/RemoteDrawing.h"
#include "app/views/style/CoalescedRefresh.h"
#include "app/views/style/KRSegmented.h"
#include "app/views/style/ViewTranslation.h"
#include "core/ObserverList.h"
#include "platform/Scheduler.h"

namespace kestrovane {

class KRLabel;

// Everything the sidebar reads, gathered from the model and the presentation state.
struct RemoteSidebarInputs {
    RemoteAppearance appearance;
    SetupStep step = SetupStep::connection;
    AppPresentation::MappingPage mappingPage = AppPresentation::MappingPage::editor;
    AppPresentation::MappingTab mappingTab = AppPresentation::MappingTab::buttons;
    bool canEditMapping = false;
    bool connected = false;
    bool paused = false;
    std::optional<int> bluetoothBattery;   // of the Bluetooth record of the connected remote
    bool runningCompletedSetup = false;
    bool inputMonitoring = false;
    bool inputVerified = false;
    RemoteButton selectedButton = RemoteButton::siri;
    std::set<RemoteButton> pressed;
    std::optional<RemoteButton> feedbackKey;   // flashed after a press
    bool touchMonitoring = false;
    TouchMonitorSnapshot touch = TouchMonitorSnapshot::empty();
    std::optional<platform::Point> touchPosition;
    std::optional<SiriRemoteIdentity::Model> detectedModel;
    bool reduceMotion = false;

    static RemoteSidebarInputs gather(const AppModel &model, const AppPresentation &presentation,
                                      std::optional<RemoteButton> feedbackKey);
    friend bool operator==(const RemoteSidebarInputs &, const RemoteSidebarInputs &) = default;
};

// What the sidebar shows, derived from its inputs; texts in the translator's language, except
// the remote's names, which follow the active language as the appearance renders them.
struct RemoteSidebarState {
    enum class Tone { muted, orange, green };

    bool showsPicker = false;   // no remote connected: the design picker, else the model line
    SiriRemoteIdentity::Generation pickerSelection = SiriRemoteIdentity::Generation::first;
    QString modelTitle;
    QString status;
    Tone statusTone = Tone::muted;
    QString caption;
    bool captionIsFeedback = false;   // in the accent colour, medium weight
    std::optional<QString> touchReadout;
    bool manageIsCurrent = false;
    std::optional<QString> modelLine;   // the first design's bottom line
    RemoteDrawingState drawing;

    static RemoteSidebarState derive(const RemoteSidebarInputs &in, const ViewTranslation &tr);
    static std::optional<QString> touchReadoutOf(const TouchMonitorSnapshot &snapshot, const ViewTranslation &tr);
};

// The window's left column: which remote this is (model line, or the design picker while none is
// connected), its connection status, the live drawing, a caption naming the key just pressed or
// held, and the way back to the connection page. A press lights its key for 0.22 s after the
// last press, timed on the scheduler.
class RemoteSidebar : public QWidget {
public:
    static constexpr double flashDuration = 0.22;

    RemoteSidebar(AppModel &model, AppPresentation &presentation, platform::Scheduler &scheduler,
                  QWidget *parent = nullptr);
    ~RemoteSidebar() override;

    RemoteDrawing *drawing() const { return drawing_; }
    const RemoteSidebarState &state() const { return state_; }
    std::optional<RemoteButton> feedbackKey() const { return feedbackKey_; }
    QWidget *picker() const;
    QAbstractButton *manageButton() const;
    // Runs the pending refresh at once (the benchmark and tests; the event loop does it otherwise).
    void refreshNow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ManageButton;
    void refresh();
    void reactToModel();
    void flash(RemoteButton button);
    void placeModelLine();

    AppModel &model_;
    AppPresentation &presentation_;
    platform::Scheduler &scheduler_;

    KRLabel *previewCaption_;
    KRSegmented<SiriRemoteIdentity::Generation> *picker_;
    KRLabel *modelTitle_;
    KRLabel *status_;
    QWidget *drawingFrame_;
    RemoteDrawing *drawing_;
    KRLabel *caption_;
    ManageButton *manage_;
    KRLabel *modelLine_;

    RemoteSidebarState state_;
    // What the shown state was derived from; none: derive again (first refresh, new language).
    std::optional<RemoteSidebarInputs> shownInputs_;
    std::optional<RemoteButton> feedbackKey_;
    platform::TimerHandle flashTimer_;
    uint64_t lastSequence_;
    bool lastConnected_;
    CoalescedRefresh refresh_;
    Subscription modelSubscription_;
    Subscription presentationSubscription_;
};

} // namespace kestrovane
