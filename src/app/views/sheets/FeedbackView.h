#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "app/views/style/CoalescedRefresh.h"
#include "core/ObserverList.h"

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

namespace kestrovane {

class FeedbackForm;
class KRButton;
class KRLabel;
class KRSymbolView;

// The feedback sheet over the form that outlives it: text with a live counter, an optional
// reply address, the version that goes along, the outcome of the last submission and the
// Close and Send buttons.
class FeedbackView : public QWidget {
public:
    // `version` and `buildNumber` are this build's, sent with the feedback.
    FeedbackView(FeedbackForm &form, std::string version, std::string buildNumber, QWidget *parent = nullptr);
    ~FeedbackView() override;

    std::function<void()> dismiss;

    QPlainTextEdit *messageEditor() const { return message_; }
    QLineEdit *emailField() const { return email_; }
    KRButton *sendButton() const { return send_; }
    KRButton *closeButton() const { return close_; }
    KRLabel *counter() const { return counter_; }
    KRLabel *statusText() const { return statusText_; }

private:
    void refresh();

    FeedbackForm &form_;
    std::string version_;
    std::string buildNumber_;
    QWidget *inputs_;
    QPlainTextEdit *message_;
    QLineEdit *email_;
    KRLabel *counter_;
    QWidget *statusRow_;
    KRSymbolView *statusSymbol_;
    QProgressBar *progress_;
    KRLabel *statusText_;
    KRButton *close_;
    KRButton *send_;
    CoalescedRefresh refresh_;
    Subscription subscription_;
};

} // namespace kestrovane
