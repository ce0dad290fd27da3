/*
 * Checks how a feedback form turns edits, submissions and answers into a status, a submission ID
 * and an idempotency key, with no network involved. The fixture fills the form's `send` hook,
 * keeps a copy of each request it gets and parks the completion in `pending`. A test then sets
 * content, calls submit() and plays the transport's part through answer(), which must follow a
 * submission that reached the hook. Two tests build their own form, to destroy it before the
 * answer or to leave the hook unset.
 */
#include <gmock/gmock.h>

#include "app/views/sheets/FeedbackForm.h"

namespace kestrovane {
namespace {

using Status = FeedbackForm::Status;

// The name is compared with exact case. A request without the header gives an empty string.
std::string keyOf(const platform::HttpRequest &request) {
    for (const auto &[name, value] : request.headers) {
        if (name == "Idempotency-Key") return value;
    }
    return {};
}

// The form over a transport whose answers the test gives by hand.
struct FormTest : ::testing::Test {
    FeedbackForm form;
    std::vector<platform::HttpRequest> sent;
    FeedbackClient::SubmitCompletion pending;

    FormTest() {
        form.send = [this](const platform::HttpRequest &request, FeedbackClient::SubmitCompletion completion) {
            sent.push_back(request);
            pending = std::move(completion);
        };
    }
    void submit() { form.submit("1.4.0", "27"); }
    void answer(std::expected<std::string, FeedbackClient::SubmitFailure> result) {
        // Moved out first, so that a completion which submits again could store its successor in
        // `pending` while this one still runs.
        auto completion = std::move(pending);
        completion(std::move(result));
    }
};

TEST_F(FormTest, ARetryCarriesTheSameKeyUntilTheContentChanges) {
    form.setMessage("The touch surface stops after sleep");
    submit();
    EXPECT_EQ(form.status(), Status::sending());
    submit();   // one submission at a time
    EXPECT_EQ(sent.size(), 1u);
    // A failure built from plain text ends as `network`, while one built from a FeedbackError
    // keeps that error, as the next answer shows.
    answer(std::unexpected(FeedbackClient::SubmitFailure(std::string("timed out"))));
    EXPECT_EQ(form.status(), Status::failed(FeedbackError::network));

    submit();
    answer(std::unexpected(FeedbackClient::SubmitFailure(FeedbackError::rateLimited)));
    EXPECT_EQ(form.status(), Status::failed(FeedbackError::rateLimited));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(keyOf(sent[0]), keyOf(sent[1]));

    // Typing a character and deleting it again still makes a new submission.
    form.setEmail("a");
    EXPECT_EQ(form.status(), std::nullopt);
    EXPECT_EQ(form.submissionID(), std::nullopt);
    form.setEmail("");
    submit();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(keyOf(sent[2]), keyOf(sent[1]));
}

TEST_F(FormTest, WritingTheSameTextKeepsEverything) {
    form.setMessage("hello");
    submit();
    answer(std::unexpected(FeedbackClient::SubmitFailure(FeedbackError::unavailable)));
    auto id = form.submissionID();
    form.setMessage("hello");
    EXPECT_EQ(form.submissionID(), id);
    EXPECT_EQ(form.status(), Status::failed(FeedbackError::unavailable));
}

TEST_F(FormTest, AnAcknowledgedSendClearsTheForm) {
    form.setMessage("Works well");
    form.setEmail("ada@example.org");
    submit();
    answer("fb_42");
    EXPECT_EQ(form.status(), Status::sent("fb_42"));
    EXPECT_EQ(form.message(), "");
    EXPECT_EQ(form.email(), "");
    EXPECT_EQ(form.messageLength(), 0u);
    EXPECT_EQ(form.submissionID(), std::nullopt);
}

TEST_F(FormTest, EditsWhileSendingAreKept) {
    form.setMessage("first");
    submit();
    // The edit drops the submission ID at once but leaves the status alone. When the answer comes,
    // the text no longer matches what was sent, so it must not be cleared.
    form.setMessage("first, and more");
    EXPECT_EQ(form.status(), Status::sending());   // a sending status stays
    EXPECT_EQ(form.submissionID(), std::nullopt);
    answer("fb_1");
    EXPECT_EQ(form.message(), "first, and more");
    EXPECT_EQ(form.status(), Status::sent("fb_1"));
}

TEST_F(FormTest, InvalidContentFailsAtOnceWithoutSending) {
    form.setMessage("hello");
    form.setEmail("not an address");
    submit();
    EXPECT_EQ(form.status(), Status::failed(FeedbackError::invalidEmail));
    // The rejected content got no ID, so no key is left over for the corrected text.
    EXPECT_EQ(form.submissionID(), std::nullopt);
    EXPECT_TRUE(sent.empty());

    form.setEmail("");
    form.setMessage(std::string(2001, 'x'));
    EXPECT_EQ(form.messageLength(), 2001u);
    submit();
    EXPECT_EQ(form.status(), Status::failed(FeedbackError::invalidMessage));

    // Blanks alone count as no text: three spaces measure 0, not 3.
    form.setMessage("   ");
    EXPECT_EQ(form.messageLength(), 0u);
}

TEST(FeedbackFormLifetimeTest, AnAnswerAfterTheFormIsGoneIsDropped) {
    // Declared outside the block, so the completion outlives the form that created it.
    FeedbackClient::SubmitCompletion pending;
    {
        FeedbackForm form;
        form.send = [&](const platform::HttpRequest &, FeedbackClient::SubmitCompletion completion) {
            pending = std::move(completion);
        };
        form.setMessage("hi");
        form.submit("1.4.0", "27");
    }
    pending("fb_1");   // must not touch the destroyed form
}

TEST(FeedbackFormLifetimeTest, WithoutTransportItFailsAsNetwork) {
    FeedbackForm form;
    form.setMessage("hi");
    form.submit("1.4.0", "27");
    EXPECT_EQ(form.status(), FeedbackForm::Status::failed(FeedbackError::network));
    // The failed attempt keeps its ID, which is what lets a retry carry the same key.
    EXPECT_TRUE(form.submissionID().has_value());
}

} // namespace
} // namespace kestrovane
