#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/model/AppModel.h"
#include "app/views/style/CoalescedRefresh.h"
#include "core/LocalizedMessage.h"
#include "core/ObserverList.h"

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrovane {

class AppPresentation;
class KRButton;
class KRLabel;

// What the diagnostics page reads of the model, and whether its own log is empty.
struct DiagnosticsInputs {
    SetupStep step = SetupStep::connection;
    bool connected = false;
    bool inputMonitoring = false;
    bool isPaused = false;
    bool isTesting = false;
    int interfaceCount = 0;
    bool isExclusive = false;
    std::optional<LocalizedMessage> captureError;
    LocalizedMessage foregroundName;   // the "unknown application" text renders in the view's language
    std::optional<std::string> foregroundBundleID;
    std::string lastInputDescription;   // the model's text, in the active language
    bool logIsEmpty = true;

    static DiagnosticsInputs from(const AppModel &model, bool logIsEmpty);
};

// Everything the page shows that is decided rather than copied.
struct DiagnosticsViewState {
    bool canTest = false;
    std::optional<LocalizedMessage> blockedReason;
    bool showsTestingBanner = false;
    LocalizedMessage stateLine;      // shown while not testing
    LocalizedMessage latestInput;    // the value of the latest-input row
    LocalizedMessage logPlaceholder; // shown while the log is empty
    std::vector<LocalizedMessage> statusLines;
    LocalizedMessage startTitle;
    bool startEnabled = false;
    bool showsAuthorise = false;
    bool showsBack = false;
};

namespace Diagnostics {
DiagnosticsViewState derive(const DiagnosticsInputs &inputs);
} // namespace Diagnostics

// The page's log of the inputs described while the test runs: oldest first, the 8 most recent.
// It follows the model's count of input descriptions, so the description current when the page
// appears is never logged, and the same description arriving twice gives two rows.
class DiagnosticsLog {
public:
    static constexpr size_t limit = 8;

    explicit DiagnosticsLog(uint64_t seenCount) : seenCount_(seenCount) {}
    // Takes the model's description when its count moved on; true when a row was added.
    bool follow(uint64_t count, const std::optional<AppModel::InputDescription> &description, bool isTesting);
    void clear() { entries_.clear(); }
    const std::deque<AppModel::InputDescription> &entries() const { return entries_; }

private:
    uint64_t seenCount_;
    std::deque<AppModel::InputDescription> entries_;
};

// The input test and connection diagnostics page: while the test runs, every press the model
// describes is logged and no mapping is carried out (the model decides that); below, what the
// capture layer sees. Leaving the page ends the test.
class DiagnosticsView : public QWidget {
public:
    DiagnosticsView(AppModel &model, AppPresentation &presentation, QWidget *parent = nullptr);
    ~DiagnosticsView() override;

    const DiagnosticsLog &log() const { return log_; }
    const DiagnosticsViewState &state() const { return state_; }
    // The controls, for tests.
    QAbstractButton *headerLink() const { return headerLink_; }
    KRButton *startButton() const { return start_; }
    KRButton *reconnectButton() const { return reconnect_; }
    KRButton *authoriseButton() const { return authorise_; }
    KRButton *backButton() const { return back_; }
    QString latestInputText() const;
    QStringList logRows() const;
    QStringList statusTexts() const;
    QString stateLineText() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void rebuildLogRows();
    void endTest();

    AppModel &model_;
    AppPresentation &presentation_;
    DiagnosticsLog log_;
    bool logChanged_ = false;   // the rows wait for the next refresh
    DiagnosticsViewState state_;
    CoalescedRefresh refresh_;
    Subscription modelSubscription_;
    Subscription feedSubscription_;
    Subscription presentationSubscription_;

    QAbstractButton *headerLink_ = nullptr;
    QWidget *banner_ = nullptr;
    KRLabel *stateLine_ = nullptr;
    KRLabel *latestInput_ = nullptr;
    KRLabel *placeholder_ = nullptr;
    QWidget *logRowsHost_ = nullptr;
    QVBoxLayout *logRowsLayout_ = nullptr;
    QScrollArea *logArea_ = nullptr;
    std::vector<KRLabel *> statusLabels_;
    KRButton *start_ = nullptr;
    KRButton *reconnect_ = nullptr;
    KRButton *authorise_ = nullptr;
    KRButton *back_ = nullptr;
};

} // namespace kestrovane
