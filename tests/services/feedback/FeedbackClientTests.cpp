/*
 * Checks the two ends of a feedback submission without any network: turning the user's text into
 * an HTTP request, and turning the server's answer into an ID or an error. Requests go through a
 * helper that supplies valid build details and a fixed submission ID, so a test only spells out
 * what it varies. Validation and response handling are tables of inputs next to the expected
 * outcome. The last test covers the random IDs that the fixed one stands in for.
 */
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "app/services/feedback/FeedbackClient.h"

namespace kestrovane {
namespace {

using platform::HttpResponse;

// Fills the bytes with A0, A1 and so on, so the header text shows at once if bytes are dropped or
// put in the wrong order.
SubmissionID fixedID() {
    SubmissionID id;
    for (size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    return id;
}

// The defaults pass validation, so an error in a test comes from the argument it sets.
std::expected<platform::HttpRequest, FeedbackError> request(std::string_view message, std::string_view email = "",
                                                            std::string_view version = "1.4.0",
                                                            std::string_view build = "27") {
    return FeedbackClient::makeRequest(message, email, version, build, fixedID());
}

// The count is of pieces, not bytes: 1000 times a letter with its combining mark gives 2000
// scalars but 3000 bytes in UTF-8.
std::string repeat(std::string_view piece, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(FeedbackClientTest, BuildsOnePostWithTheTrimmedPayload) {
    // The ideographic space U+3000 and the byte order mark U+FEFF are trimmed along with the ASCII
    // whitespace, while the space inside the message stays.
    auto made = request("\u3000 Great remote!\n\uFEFF", " ada@example.org\t");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->url, "https://" + std::string(FeedbackClient::websiteHost()) + "/api/feedback");
    EXPECT_EQ(made->method, "POST");
    EXPECT_EQ(made->timeout, 60);
    // The ID is written exactly as given, in lower case. Its third group begins with "a", so
    // formatting doesn't force a version digit onto the bytes.
    EXPECT_EQ(made->headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"Content-Type", "application/json"},
                                 {"Idempotency-Key", "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf"}}));
    // Comparing parsed JSON keeps the test independent of key order and escaping, yet an extra or
    // missing key still fails.
    auto body = nlohmann::json::parse(made->body);
    EXPECT_EQ(body, nlohmann::json({{"message", "Great remote!"},
                                    {"email", "ada@example.org"},
                                    {"channel", "website"},
                                    {"version", "1.4.0"},
                                    {"build", "27"}}));

    // An all-whitespace address leaves the key out; U+0085 and U+200B are not whitespace here.
    made = request("hi\u0085", " \u2003 ");
    ASSERT_TRUE(made);
    body = nlohmann::json::parse(made->body);
    EXPECT_FALSE(body.contains("email"));
    EXPECT_EQ(body["message"], "hi\u0085");
    EXPECT_EQ(nlohmann::json::parse(request("\u200Bhi")->body)["message"], "\u200Bhi");
}

TEST(FeedbackClientTest, Validation) {
    const std::string e = "e\u0301";   // a letter and a combining mark: two scalars
    struct Case {
        std::string message, email, version, build;
        std::optional<FeedbackError> error;
    };
    using enum FeedbackError;
    // The limits are tested on both sides. Messages count Unicode scalars: 1000 pairs make 2000
    // and pass, and one more letter fails. In the address cases "@example.org" adds 12, so 242
    // letters give 254 and 243 give 255. The text with a NUL needs its explicit length of 3, or
    // the string would end at "a".
    const Case cases[] = {
        {" \n\uFEFF\t", "", "1.4.0", "27", invalidMessage},
        {repeat("a", 2000), "", "1.4.0", "27", std::nullopt},
        {repeat("a", 2001), "", "1.4.0", "27", invalidMessage},
        {repeat(e, 1000), "", "1.4.0", "27", std::nullopt},
        {repeat(e, 1000) + "a", "", "1.4.0", "27", invalidMessage},
        {std::string("a\0b", 3), "", "1.4.0", "27", invalidMessage},
        {"hi", "a@b.c", "1.4.0", "27", std::nullopt},
        {"hi", "first.last@mail.example.co.uk", "1.4.0", "27", std::nullopt},
        {"hi", "a@example", "1.4.0", "27", invalidEmail},
        {"hi", "a@@example.org", "1.4.0", "27", invalidEmail},
        {"hi", "a@b@example.org", "1.4.0", "27", invalidEmail},
        {"hi", "a b@example.org", "1.4.0", "27", invalidEmail},
        {"hi", "a\tb@example.org", "1.4.0", "27", invalidEmail},
        {"hi", "a@example.", "1.4.0", "27", invalidEmail},
        {"hi", "a\u0007@example.org", "1.4.0", "27", invalidEmail},
        {"hi", repeat("a", 242) + "@example.org", "1.4.0", "27", std::nullopt},   // 254
        {"hi", repeat("a", 243) + "@example.org", "1.4.0", "27", invalidEmail},   // 255
        {"hi", "", "1.2", "27", invalidBuildInfo},
        {"hi", "", "1.2.3-beta", "27", invalidBuildInfo},
        {"hi", "", "1.4.0", "0", invalidBuildInfo},
        {"hi", "", "1.4.0", "012", invalidBuildInfo},
        {"hi", "", "1.4.0", repeat("1", 17), invalidBuildInfo},
        {"hi", "", "1.4.0", repeat("1", 16), std::nullopt},
        {"hi", "", "10.20.30", "1", std::nullopt},
        {"hi", "", repeat("1", 31) + ".0.0", "1", invalidBuildInfo},   // over 32 bytes
        {"", "not an address", "1.2", "0", invalidMessage},            // the text is judged first
    };
    for (const Case &c : cases) {
        // Shortened so that a failing 2000-letter case doesn't flood the output.
        SCOPED_TRACE(c.message.substr(0, 20) + " | " + c.email.substr(0, 20) + " | " + c.version + " | " + c.build);
        auto made = request(c.message, c.email, c.version, c.build);
        if (c.error) {
            // Has to stop the test here, since reading the error of a result that holds a request
            // is undefined.
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error(), *c.error);
        } else {
            EXPECT_TRUE(made);
        }
    }
}

TEST(FeedbackClientTest, ResponseByStatus) {
    struct Case {
        int status;
        std::string body;
        std::expected<std::string, FeedbackError> result;
    };
    using enum FeedbackError;
    // Only status 201 with a string ID that isn't blank succeeds; even a 200 with a good ID is
    // refused. Blankness is judged without trimming the result, so " fb_123 " comes back with its
    // spaces.
    const Case cases[] = {
        {201, R"({"id":" fb_123 ","received":true})", " fb_123 "},
        {201, R"({"id":"  "})", std::unexpected(invalidResponse)},
        {201, R"({"id":42})", std::unexpected(invalidResponse)},
        {201, R"(["fb_1"])", std::unexpected(invalidResponse)},
        {201, "not json", std::unexpected(invalidResponse)},
        {200, R"({"id":"fb_1"})", std::unexpected(invalidResponse)},
        {302, "", std::unexpected(invalidResponse)},
        {400, "", std::unexpected(badRequest)},
        {429, "", std::unexpected(rateLimited)},
        {503, "", std::unexpected(unavailable)},
        {500, "", std::unexpected(invalidResponse)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(FeedbackClient::parse({c.status, c.body, false}), c.result);
    }
    // A body cut at the client's limit is never taken as an answer.
    EXPECT_EQ(FeedbackClient::parse({201, R"({"id":"fb_1"})", true}), std::unexpected(invalidResponse));
}

TEST(FeedbackClientTest, SubmissionIDsAreRandomVersion4InLowerCase) {
    SubmissionID a = SubmissionID::random();
    SubmissionID b = SubmissionID::random();
    EXPECT_NE(a, b);
    std::string text = a.text();
    ASSERT_EQ(text.size(), 36u);
    // Eight digits, a dash, four digits and another dash come before index 14, which puts the
    // version digit there.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos);
}

} // namespace
} // namespace kestrovane
