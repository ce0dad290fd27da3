#pragma once

#include <memory>
#include <set>
#include <vector>

#include <QWidget>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/style/CoalescedRefresh.h"
#include "app/views/dictation/VoiceTabState.h"
#include "core/ObserverList.h"

class QAbstractButton;
class QMenu;
class QVBoxLayout;

namespace kestrovane {

class AppModel;
class KRButton;
class KRCard;
class KRLabel;

// The mapping page's voice tab: which dictation application the Siri button drives, each
// offered one's state, shortcut and microphone, the others in a menu, and the card with the
// launch reminder and the summary. Every choice is a model operation; the tab's own state is
// the microphone table, read off the main thread when the tab is shown and again whenever the
// installed applications change (an answer to an older request is dropped).
class VoiceTabView : public QWidget {
public:
    VoiceTabView(AppModel &model, AppPresentation &presentation, QWidget *parent = nullptr);
    ~VoiceTabView() override;

    // The refresh action: the installations again, then their microphones.
    void refreshVoiceApps();
    // Reads the microphones of the installed applications again (the page does so when the
    // application becomes active).
    void rereadMicrophones();

    const VoiceTabState &state() const { return state_; }
    const VoiceMicrophones &microphones() const { return microphones_; }
    QAbstractButton *chooseButton(VoiceShortcutPreset preset) const;
    QAbstractButton *settingsButton(VoiceShortcutPreset preset) const;
    // The "more apps" menu button, or the refresh button when nothing more is installed.
    KRButton *moreButton() const { return more_; }
    QMenu *moreMenu() const { return moreMenu_; }
    KRButton *launchButton() const { return launch_; }
    KRLabel *summaryLabel() const { return summary_; }
    QWidget *launchReminderLine() const { return reminderLine_; }
    QWidget *codexHintLine() const { return codexHint_; }
    QWidget *microphoneWarningLine() const { return microphoneWarning_; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Row;

    void refresh();
    void rebuildRows();
    void rebuildMoreMenu();
    void startMicrophoneRead();
    std::string siriTitle() const;

    AppModel &model_;
    AppPresentation &presentation_;
    VoiceTabState state_;
    VoiceMicrophones microphones_;
    std::optional<std::set<VoiceShortcutPreset>> microphoneKey_;
    std::shared_ptr<uint64_t> readGeneration_ = std::make_shared<uint64_t>(0);

    KRLabel *introTitle_;
    KRLabel *introSubtitle_;
    QAbstractButton *info_;
    QVBoxLayout *rowsLayout_;
    std::vector<Row *> rows_;
    KRButton *more_;
    QMenu *moreMenu_;
    KRCard *card_;
    QWidget *reminderLine_;
    KRLabel *reminderText_;
    KRButton *launch_;
    KRLabel *summary_;
    QWidget *codexHint_;
    QWidget *microphoneWarning_;
    KRLabel *microphoneWarningText_;
    CoalescedRefresh refresh_;
    Subscription modelSubscription_;
    Subscription presentationSubscription_;
};

} // namespace kestrovane
