/*
 * Checks a feedback message, builds the HTTP request for it and turns the server's reply into a
 * receipt or an error. makeRequest() trims and validates the input and returns a complete request;
 * submit() sends it and passes the response through parse(). Text limits count Unicode scalars,
 * not bytes, using one shared UTF-8 decoder. The submission identifier travels in the request's
 * headers, so sending the same request again repeats the same key.
 */
#include "app/services/feedback/FeedbackClient.h"

#include <algorithm>
#include <random>
#include <regex>

#include <nlohmann/json.hpp>

namespace kestrovane {

LocalizedMessage FeedbackErrors::message(FeedbackError error) {
    switch (error) {
    case FeedbackError::invalidMessage: return msg("请输入 1 到 2000 个字符的反馈内容。");
    case FeedbackError::invalidEmail: return msg("请输入有效的回复邮箱（最多 254 个字符）。");
    case FeedbackError::invalidBuildInfo: return msg("当前构建缺少有效的版本信息，无法发送反馈。");
    case FeedbackError::badRequest: return msg("反馈未被接受，请检查填写的信息后重试。");
    case FeedbackError::rateLimited: return msg("反馈发送过于频繁，请稍后重试。");
    case FeedbackError::unavailable: return msg("反馈服务暂不可用，请稍后重试。");
    case FeedbackError::invalidResponse: return msg("无法确认反馈是否已送达，请重试。");
    case FeedbackError::network: return msg("连接反馈服务失败，请检查网络后重试。");
    }
    // Reached only by a value outside the named cases. It gives the same text as invalidResponse.
    return msg("无法确认反馈是否已送达，请重试。");
}

SubmissionID SubmissionID::random() {
    std::random_device device;
    SubmissionID id;
    // Each draw fills four bytes, lowest first, so the array's size has to be a multiple of four.
    for (size_t i = 0; i < id.bytes.size(); i += 4) {
        uint32_t word = device();
        for (size_t k = 0; k < 4; ++k) id.bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
    }
    // Only the upper four bits are replaced: AB becomes 4B. The next line likewise fixes the top
    // two bits, turning FF into BF.
    id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x40);   // version 4
    id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);   // RFC 4122 variant
    return id;
}

std::string SubmissionID::text() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A dash goes before bytes 4, 6, 8 and 10, which gives the usual 8-4-4-4 grouping of
        // digits ahead of the rest.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

namespace FeedbackClient {

namespace {

// One scalar of UTF-8 text: its value and its length in bytes. Malformed bytes count as one
// scalar each (U+FFFD), so counting never stalls.
struct Scalar {
    char32_t value;
    size_t length;
};

// `at` must lie inside the text. The returned length is at least 1, which is what lets the loops
// built on it end.
Scalar decode(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
    // The mask strips the length bits from the lead byte. For E2 82 AC the length is 3 and the
    // mask 0F, leaving 2; the two following bytes then add six bits each to give U+20AC.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    return {value, length};
}

// Unicode general category Z (separators).
bool isSeparator(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Goes beyond the separators to tab, the range from line feed to carriage return, and the
// byte-order mark.
bool isTrimmed(char32_t c) { return isSeparator(c) || c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0xFEFF; }

// What the address pattern calls \s: tab, newline, form feed, return and category Z.
bool isPatternSpace(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || isSeparator(c); }

// Covers both control ranges and delete. It also catches the vertical tab, which isPatternSpace()
// doesn't include.
bool isControl(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> out;
    for (size_t at = 0; at < text.size();) {
        Scalar s = decode(text, at);
        out.push_back(s.value);
        at += s.length;
    }
    return out;
}

// One at-sign with text on both sides, and a dot after it with text on both sides; no
// whitespace, further at-signs or byte-order marks anywhere.
bool addressShapeIsValid(const std::vector<char32_t> &address) {
    // The size serves as "no at-sign yet", since no index can equal it.
    size_t at = address.size();
    for (size_t i = 0; i < address.size(); ++i) {
        char32_t c = address[i];
        if (isPatternSpace(c) || c == 0xFEFF) return false;
        if (c == '@') {
            if (at != address.size()) return false;
            at = i;
        }
    }
    if (at == 0 || at == address.size()) return false;
    const size_t domainStart = at + 1;
    // Starting one past the domain's first scalar and stopping before the last means a dot at
    // either edge doesn't count. With five scalars and the at-sign at index 1, only index 3 is
    // tried.
    for (size_t i = domainStart + 1; i + 1 < address.size(); ++i) {
        if (address[i] == '.') return true;
    }
    return false;
}

} // namespace

// endpoint() puts the scheme before this value and the path after it, so the macro has to be a
// bare host.
std::string_view websiteHost() { return KR_WEBSITE_HOST; }

std::string endpoint() { return "https://" + std::string(websiteHost()) + "/api/feedback"; }

std::string trimmed(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        Scalar s = decode(text, begin);
        if (!isTrimmed(s.value)) break;
        begin += s.length;
    }
    // UTF-8 is decoded forwards, so the end is found by remembering the byte after the last scalar
    // worth keeping. For "  a b \n" begin is 2 and end is 5, giving "a b". If everything is
    // trimmed, end stays at begin and the result is empty.
    size_t end = begin;
    for (size_t at = begin; at < text.size();) {
        Scalar s = decode(text, at);
        at += s.length;
        if (!isTrimmed(s.value)) end = at;
    }
    return std::string(text.substr(begin, end - begin));
}

size_t scalarCount(std::string_view text) {
    size_t count = 0;
    // Uses the same decoder as the length check in makeRequest(), so both count malformed bytes
    // alike.
    for (size_t at = 0; at < text.size(); ++count) at += decode(text, at).length;
    return count;
}

std::expected<platform::HttpRequest, FeedbackError> makeRequest(std::string_view message, std::string_view email,
                                                                std::string_view version,
                                                                std::string_view buildNumber,
                                                                const SubmissionID &submissionID) {
    const std::string text = trimmed(message);
    const std::string address = trimmed(email);
    const std::vector<char32_t> textScalars = scalars(text);
    // The limit is in scalars: 2000 characters of three bytes each pass, although they take 6000
    // bytes. Trimming came first, so a message of blanks alone counts as empty.
    if (textScalars.empty() || textScalars.size() > 2000 ||
        std::find(textScalars.begin(), textScalars.end(), U'\0') != textScalars.end()) {
        return std::unexpected(FeedbackError::invalidMessage);
    }
    // The address is optional. When empty it skips the checks and its key is left out of the
    // payload.
    if (!address.empty()) {
        const std::vector<char32_t> addressScalars = scalars(address);
        if (addressScalars.size() > 254 || std::any_of(addressScalars.begin(), addressScalars.end(), isControl) ||
            !addressShapeIsValid(addressScalars)) {
            return std::unexpected(FeedbackError::invalidEmail);
        }
    }
    static const std::regex versionPattern("[0-9]+\\.[0-9]+\\.[0-9]+");
    static const std::regex buildPattern("[1-9][0-9]{0,15}");
    // regex_match() has to cover the whole text, so "1.2.3" passes and "1.2" doesn't. The build
    // number has 1 to 16 digits and no leading zero, which rules out "0" as well.
    if (version.size() > 32 || !std::regex_match(version.begin(), version.end(), versionPattern) ||
        !std::regex_match(buildNumber.begin(), buildNumber.end(), buildPattern)) {
        return std::unexpected(FeedbackError::invalidBuildInfo);
    }

    // The ordered type writes the keys in the order they are set here.
    nlohmann::ordered_json payload;
    payload["message"] = text;
    if (!address.empty()) payload["email"] = address;
    payload["channel"] = "website";
    payload["version"] = std::string(version);
    payload["build"] = std::string(buildNumber);
    platform::HttpRequest request;
    try {
        // dump() checks the encoding strictly and throws on invalid UTF-8, which the scalar checks
        // above may let through.
        request.body = payload.dump();
    } catch (const nlohmann::json::exception &) {
        // Text that is not UTF-8 cannot be sent; it is the message that is wrong.
        return std::unexpected(FeedbackError::invalidMessage);
    }
    request.url = endpoint();
    request.method = "POST";
    request.timeout = 60;
    request.headers = {{"Content-Type", "application/json"}, {"Idempotency-Key", submissionID.text()}};
    return request;
}

std::expected<std::string, FeedbackError> parse(const platform::HttpResponse &response) {
    switch (response.statusCode) {
    case 201: {
        // A cut-off body is refused before parsing, because its receipt can't be relied on.
        if (response.truncated) return std::unexpected(FeedbackError::invalidResponse);
        nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) return std::unexpected(FeedbackError::invalidResponse);
        auto id = body.find("id");
        if (id == body.end() || !id->is_string()) return std::unexpected(FeedbackError::invalidResponse);
        std::string receipt = id->get<std::string>();
        // A blank receipt is refused, but a valid one is returned exactly as the server sent it,
        // untrimmed.
        if (trimmed(receipt).empty()) return std::unexpected(FeedbackError::invalidResponse);
        return receipt;
    }
    case 400: return std::unexpected(FeedbackError::badRequest);
    case 429: return std::unexpected(FeedbackError::rateLimited);
    case 503: return std::unexpected(FeedbackError::unavailable);
    // Only 201 counts as delivered; any other status without a case of its own, 200 included,
    // lands here.
    default: return std::unexpected(FeedbackError::invalidResponse);
    }
}

void submit(platform::HttpClient &client, const platform::HttpRequest &request, SubmitCompletion completion) {
    client.send(request, [completion = std::move(completion)](std::expected<platform::HttpResponse, std::string> result) {
        // A transport failure carries the client's own error text, while a reply that parse()
        // refuses carries a FeedbackError. Each path calls the completion once.
        if (!result) {
            completion(std::unexpected(SubmitFailure(result.error())));
            return;
        }
        auto receipt = parse(*result);
        if (!receipt) {
            completion(std::unexpected(SubmitFailure(receipt.error())));
            return;
        }
        completion(std::move(*receipt));
    });
}

} // namespace FeedbackClient
} // namespace kestrovane
