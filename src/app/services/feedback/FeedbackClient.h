#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/LocalizedMessage.h"
#include "platform/HttpClient.h"

namespace kestrovane {

enum class FeedbackError {
    invalidMessage,
    invalidEmail,
    invalidBuildInfo,
    badRequest,
    rateLimited,
    unavailable,
    invalidResponse,
    network,
};

namespace FeedbackErrors {
LocalizedMessage message(FeedbackError error);
}

enum class FeedbackChannel { website, appStore, testFlight };

// The identifier of one submission, sent as its idempotency key by every retry.
struct SubmissionID {
    std::array<uint8_t, 16> bytes{};

    // A random (version 4) identifier.
    static SubmissionID random();
    // 8-4-4-4-12 hexadecimal digits, lower case.
    std::string text() const;
    friend bool operator==(const SubmissionID &, const SubmissionID &) = default;
};

// Feedback to the product website's endpoint: validated locally, sent as one JSON POST, and
// its answer read as a receipt identifier or a typed error. Holds no state.
namespace FeedbackClient {

// https://<website>/api/feedback
std::string endpoint();
// The website's host; a setting of the build.
std::string_view websiteHost();

// Trims the characters of the feedback's whitespace set from both ends of UTF-8 text: Unicode
// spaces (category Z), tab, U+000A-U+000D and the byte-order mark; U+0085 and U+200B stay.
std::string trimmed(std::string_view text);
// The number of Unicode scalars in UTF-8 text.
size_t scalarCount(std::string_view text);

std::expected<platform::HttpRequest, FeedbackError> makeRequest(std::string_view message, std::string_view email,
                                                                std::string_view version,
                                                                std::string_view buildNumber,
                                                                const SubmissionID &submissionID);

// The receipt identifier of a 201 answer, else the error its status stands for.
std::expected<std::string, FeedbackError> parse(const platform::HttpResponse &response);

// A transport failure (in the system's words) or the endpoint's refusal.
using SubmitFailure = std::variant<std::string, FeedbackError>;
using SubmitCompletion = std::function<void(std::expected<std::string, SubmitFailure>)>;
void submit(platform::HttpClient &client, const platform::HttpRequest &request, SubmitCompletion completion);

} // namespace FeedbackClient
} // namespace kestrovane
