/*
 * Holds the feedback text and address and takes them through one submission at a time. An edit
 * drops the submission identifier, so a retry of unchanged text reuses it and changed text gets a
 * new one. The answer from send arrives in a callback that sets the final status.
 */
#include "app/views/sheets/FeedbackForm.h"

namespace kestrovane {

size_t FeedbackForm::messageLength() const { return FeedbackClient::scalarCount(FeedbackClient::trimmed(message_)); }

void FeedbackForm::setMessage(std::string message) {
    if (message == message_) return;
    message_ = std::move(message);
    resetSubmission();
    observers_.notify();
}

void FeedbackForm::setEmail(std::string email) {
    if (email == email_) return;
    email_ = std::move(email);
    resetSubmission();
    observers_.notify();
}

void FeedbackForm::resetSubmission() {
    submissionID_.reset();
    // An edit while sending leaves that status in place, so submit keeps refusing a second
    // request.
    if (status_ && status_->kind != Status::Kind::sending) status_.reset();
}

void FeedbackForm::setStatus(std::optional<Status> status) {
    status_ = std::move(status);
    observers_.notify();
}

void FeedbackForm::submit(std::string_view version, std::string_view buildNumber) {
    if (status_ && status_->kind == Status::Kind::sending) return;
    const SubmissionID id = submissionID_.value_or(SubmissionID::random());
    auto request = FeedbackClient::makeRequest(message_, email_, version, buildNumber, id);
    if (!request) {
        setStatus(Status::failed(request.error()));
        return;
    }
    submissionID_ = id;
    setStatus(Status::sending());
    if (!send) {
        setStatus(Status::failed(FeedbackError::network));
        return;
    }
    std::weak_ptr<int> alive = alive_;
    send(*request, [this, alive, id](std::expected<std::string, FeedbackClient::SubmitFailure> result) {
        // The callback holds a plain this; the weak pointer expires with the form and stops a late
        // answer from touching it.
        if (alive.expired()) return;
        if (!result) {
            const auto *refusal = std::get_if<FeedbackError>(&result.error());
            setStatus(Status::failed(refusal != nullptr ? *refusal : FeedbackError::network));
            return;
        }
        if (submissionID_ == id) {
            // Nothing was edited while it went out: the form starts afresh.
            setMessage({});
            setEmail({});
        }
        // Comes after the clearing, because setMessage and setEmail would wipe a finished outcome.
        setStatus(Status::sent(*result));
    });
}

} // namespace kestrovane
