#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPlainTextEdit>
#include <QWidget>

#include "app/services/voice/VoiceTrialSession.h"
#include "app/views/style/CoalescedRefresh.h"
#include "app/views/dictation/VoiceTrialState.h"
#include "core/ObserverList.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

class QLabel;
class QPushButton;

namespace kestrovane {

class AppModel;
class KRLabel;
class KRSymbolView;

// The test's text area. It reports its whole text (with the input method's composition) after
// every edit and composition step, and Esc outside a composition ends the test.
class TrialTextView : public QPlainTextEdit {
public:
    explicit TrialTextView(QWidget *parent = nullptr);

    // The text with the composition in progress, as the dictation application typed it.
    std::string currentText() const;
    bool hasMarkedText() const { return !preedit_.isEmpty(); }

    std::function<void(const std::string &text, bool composing)> onReport;
    std::function<void()> onCancel;

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void report();

    QString preedit_;
};

// The strip below the page in which the user tries push-to-talk dictation: while a test runs,
// the preset's name, the countdown and "done" above the text area the dictation application
// types into; while none runs, the Codex hint or nothing at all. The countdown ticks every
// 250 ms on the scheduler while a test runs; the test ends when the strip goes away, is hidden
// or its window stops being the active one.
class VoiceTrialView : public QWidget {
public:
    // `session` must outlive the strip.
    VoiceTrialView(VoiceTrialSession &session, platform::Scheduler &scheduler, const platform::Clock &clock,
                   QWidget *parent = nullptr);
    ~VoiceTrialView() override;

    // The strip as the window's root view places it: the model's test state, the title of the
    // draft's preset and the Codex reminder, followed as the model changes.
    static VoiceTrialView *forModel(AppModel &model, QWidget *parent = nullptr);
    // The title the root view gives the strip: the draft's preset, empty when it names none.
    static std::string presetTitle(const AppModel &model);

    void setTitle(std::string title);
    void setShowsCodexReminder(bool shows);

    const VoiceTrialState &state() const { return state_; }
    TrialTextView *textView() const { return text_; }
    QPushButton *doneButton() const { return done_; }
    bool countdownIsRunning() const { return countdown_.isRunning(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    class Box;
    class Editor;

    void sessionChanged();
    void restartCountdown();
    void refresh();
    void retranslate();

    VoiceTrialSession &session_;
    const platform::Clock &clock_;
    VoiceTrialCountdown countdown_;
    std::string title_;
    bool showsCodexReminder_ = false;
    bool wasActive_ = false;
    VoiceTrialState state_;

    Box *box_;
    QWidget *header_;
    KRLabel *headerTitle_;
    QLabel *countdownLabel_;
    QPushButton *done_;
    QWidget *hint_;
    KRLabel *hintTitle_;
    KRLabel *hintText_;
    TrialTextView *text_;
    std::shared_ptr<Editor> editor_;
    CoalescedRefresh refresh_;
    Subscription sessionSubscription_;
    Subscription modelSubscription_;
};

} // namespace kestrovane
