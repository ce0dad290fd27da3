#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/feedback/FeedbackClient.h"
#include "core/ObserverList.h"

namespace kestrovane {

// What the feedback sheet is writing: text, reply address, the outcome of the last submission
// and the identifier that every retry of one submission carries. It outlives the sheet.
// Main thread only; subscribers are told after each change.
class FeedbackForm {
public:
    struct Status {
        enum class Kind { sent, failed, sending };
        Kind kind;
        std::string receipt;                                 // sent
        FeedbackError error = FeedbackError::invalidResponse;   // failed

        static Status sent(std::string receipt) { return {Kind::sent, std::move(receipt)}; }
        static Status failed(FeedbackError error) { return {Kind::failed, {}, error}; }
        static Status sending() { return {Kind::sending, {}}; }
        friend bool operator==(const Status &, const Status &) = default;
    };

    // Sends a request made by FeedbackClient::makeRequest and reports the receipt or why not.
    using Send = std::function<void(const platform::HttpRequest &, FeedbackClient::SubmitCompletion)>;

    FeedbackForm() = default;
    FeedbackForm(const FeedbackForm &) = delete;
    FeedbackForm &operator=(const FeedbackForm &) = delete;

    [[nodiscard]] Subscription subscribe(std::function<void()> observer) { return observers_.subscribe(std::move(observer)); }

    const std::string &message() const { return message_; }
    // A text that differs from the last one drops the submission identifier and the outcome
    // of a finished submission.
    void setMessage(std::string message);
    const std::string &email() const { return email_; }
    void setEmail(std::string email);
    const std::optional<Status> &status() const { return status_; }
    const std::optional<SubmissionID> &submissionID() const { return submissionID_; }
    // Scalars of the trimmed text: what the counter shows and what the limit of 2000 counts.
    size_t messageLength() const;

    // The transport; the shell installs the feedback client on the network. Without one, a
    // submission fails as a network failure.
    Send send;

    // Validates and sends one submission with this build's version; the outcome arrives in
    // `status`. Does nothing while a submission is under way.
    void submit(std::string_view version, std::string_view buildNumber);

private:
    void resetSubmission();
    void setStatus(std::optional<Status> status);

    std::string message_;
    std::string email_;
    std::optional<Status> status_;
    std::optional<SubmissionID> submissionID_;
    ObserverList<> observers_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestrovane
