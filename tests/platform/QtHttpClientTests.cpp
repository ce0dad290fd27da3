/*
 * Runs the HTTP client against a small server on the loopback interface and checks which outcomes
 * are responses and which are failures. LoopbackServer records each complete request and replies
 * with the raw bytes scripted for its number. HttpTest::send() starts a request and turns the
 * event loop until the completion has run; client and server share that one thread, so nothing
 * moves unless the loop does. The last test goes through ModuleHttpClient, which loads the client
 * from a shared library.
 */
#include <gmock/gmock.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "platform/http/QtHttpClient.h"
#include "platform/qt/ModuleHttpClient.h"
#include "support/QtEventLoop.h"

namespace kestrovane::platform {
namespace {

// A loopback HTTP server that answers each request with the next scripted answer (raw bytes);
// an empty answer keeps the connection open without a word.
class LoopbackServer {
public:
    // Matched by order of arrival over all connections: the first request gets answers[0]. Fill it
    // before sending, since it is read when a request is complete.
    std::vector<std::string> answers;
    std::vector<std::string> requests;   // head and body as received

    LoopbackServer() {
        // Port 0 lets the system pick a free port, so parallel test runs do not collide; origin()
        // reads the chosen one back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                // Each connection has its own buffer, kept alive by the handler that captures it,
                // because a request may arrive in several pieces.
                auto buffer = std::make_shared<std::string>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll().toStdString();
                    size_t headEnd = buffer->find("\r\n\r\n");
                    if (headEnd == std::string::npos) return;
                    size_t length = 0;
                    // The name with its colon and space is 16 characters long, so the number
                    // starts at + 16. A match at or after headEnd lies in the body and is ignored;
                    // without the header the length stays 0.
                    if (size_t at = buffer->find("Content-Length: "); at != std::string::npos && at < headEnd) {
                        length = std::stoul(buffer->substr(at + 16));
                    }
                    // The 4 is the blank line's CR LF CR LF. A body of "{}" makes the request
                    // complete at headEnd + 6 bytes; until then the handler waits for the next
                    // readyRead.
                    if (buffer->size() < headEnd + 4 + length) return;
                    requests.push_back(buffer->substr(0, headEnd + 4 + length));
                    // Only the finished request is removed, so the next one on a kept-open
                    // connection starts at the front of the buffer.
                    buffer->erase(0, headEnd + 4 + length);
                    // The request is already recorded, so its index is size() - 1. Requests beyond
                    // the script get silence, like an empty answer.
                    std::string answer = requests.size() <= answers.size() ? answers[requests.size() - 1] : "";
                    if (!answer.empty()) socket->write(answer.data(), static_cast<qint64>(answer.size()));
                });
            }
        });
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }

private:
    QTcpServer server_;
};

// Each line in extra must end in CR LF, because the next CR LF closes the head. Content-Length
// counts the body's bytes as sent, compressed or not.
std::string answer(int status, const std::string &reason, const std::string &body, const std::string &extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: application/json\r\n" + extra + "\r\n" + body;
}

// Members are destroyed in reverse order, so the client goes before the server it talks to. The
// limits are small to let the timeout and size tests finish quickly.
struct HttpTest : ::testing::Test {
    LoopbackServer server;
    QtHttpClient client{QtHttpClient::Limits{.idle = 0.4, .whole = 0.8, .maximumBody = 1024}};

    // The outer optional says whether the completion ran, the expected inside it whether there was
    // a response. Any HTTP status is a value; the error string is for exchanges that failed.
    std::expected<HttpResponse, std::string> send(const std::string &path, const std::string &body = "{}") {
        HttpRequest request{.url = server.origin() + path, .method = "POST",
                            .headers = {{"Content-Type", "application/json"}, {"Idempotency-Key", "abc"}},
                            .body = body};
        std::optional<std::expected<HttpResponse, std::string>> result;
        client.send(request, [&](auto answer) { result = std::move(answer); });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(std::string("no answer")));
    }
};

TEST_F(HttpTest, ErrorStatusesAreResponsesAndRedirectsAreNotFollowed) {
    // Each send() below consumes one answer, so the order here must follow the order of the calls.
    server.answers = {answer(201, "Created", R"({"id":"fb_1"})", "Set-Cookie: session=1\r\n"),
                      answer(302, "Found", "", "Location: /elsewhere\r\n"),
                      answer(503, "Service Unavailable", "{}"),
                      answer(401, "Unauthorized", "", "WWW-Authenticate: Basic realm=\"x\"\r\n")};
    auto created = send("/api/feedback", R"({"message":"hi"})");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->statusCode, 201);
    EXPECT_EQ(created->body, R"({"id":"fb_1"})");
    EXPECT_THAT(server.requests[0], ::testing::StartsWith("POST /api/feedback HTTP/1.1\r\n"));
    EXPECT_THAT(server.requests[0], ::testing::HasSubstr("Idempotency-Key: abc\r\n"));
    EXPECT_THAT(server.requests[0], ::testing::EndsWith("\r\n\r\n{\"message\":\"hi\"}"));

    auto redirected = send("/api/feedback");
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->statusCode, 302);
    auto unavailable = send("/api/feedback");
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->statusCode, 503);
    auto unauthorized = send("/api/feedback");
    ASSERT_TRUE(unauthorized);
    EXPECT_EQ(unauthorized->statusCode, 401);

    // One request each: the redirect was not followed, no credentials were tried, and the
    // cookie of the first answer was never sent back.
    ASSERT_EQ(server.requests.size(), 4u);
    for (const std::string &request : server.requests) {
        EXPECT_THAT(request, ::testing::Not(::testing::HasSubstr("Cookie")));
        EXPECT_THAT(request, ::testing::Not(::testing::HasSubstr("Authorization")));
    }
}

TEST_F(HttpTest, LimitsOnTimeAndSize) {
    // The silent first answer runs into the time limits and is an error. The second is 5000 bytes
    // against a cap of 1024: it stays a response, cut and marked as truncated.
    server.answers = {"", answer(201, "Created", std::string(5000, 'x'))};
    auto silent = send("/api/feedback");
    ASSERT_FALSE(silent);
    EXPECT_FALSE(silent.error().empty());

    auto large = send("/api/feedback");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->statusCode, 201);
    EXPECT_TRUE(large->truncated);
    EXPECT_EQ(large->body.size(), 1024u);
}

// A compressed body that does not decompress: Qt announces no data, so the cap has to hold where
// the exchange finishes, and the answer is a failure rather than a receipt.
TEST_F(HttpTest, ABodyThatDoesNotDecompressIsAFailureAndStaysCapped) {
    // A gzip header, then bytes that are no deflate stream.
    const std::string garbage = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + std::string(200000, '\xff');
    server.answers = {answer(201, "Created", garbage, "Content-Encoding: gzip\r\n"),
                      answer(201, "Created", std::string(200000, '\xff'), "Content-Encoding: deflate\r\n"),
                      answer(503, "Service Unavailable", garbage, "Content-Encoding: gzip\r\n")};
    // The two rounds take the gzip and the deflate answer in turn; both claim success with 201,
    // which must not hide the unreadable body.
    for (int each = 0; each < 2; ++each) {
        auto broken = send("/api/feedback");
        ASSERT_FALSE(broken) << "status " << broken->statusCode << ", " << broken->body.size() << " bytes";
        EXPECT_THAT(broken.error(), ::testing::HasSubstr("could not be read")) << broken.error();
    }
    // An error status stays a response, its undecoded body cut at the cap all the same.
    auto unavailable = send("/api/feedback");
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->statusCode, 503);
    EXPECT_LE(unavailable->body.size(), 1024u);
}

TEST_F(HttpTest, NoServerIsAFailure) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused. The fixed URL is why send() of the fixture is not used.
    HttpRequest request{.url = "http://127.0.0.1:1/api/feedback", .method = "POST", .headers = {}, .body = {}};
    std::optional<std::expected<HttpResponse, std::string>> result;
    client.send(request, [&](auto answer) { result = std::move(answer); });
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
}

TEST_F(HttpTest, NoCompletionAfterTheClientIsGone) {
    server.answers = {""};
    bool called = false;
    {
        QtHttpClient shortLived;
        shortLived.send({.url = server.origin() + "/x", .method = "POST", .headers = {}, .body = {}}, [&](auto) { called = true; });
        // Once the server has the request, it is surely in flight, and the empty answer keeps it
        // unfinished when the client is destroyed.
        testing::waitUntil([&] { return !server.requests.empty(); });
    }
    // Gives anything still queued the chance to run; the flag lives outside the block, so a late
    // call would be seen.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// The program's client loads the module on its first request, from the first candidate that is
// a regular file and loads; without one, each request fails later with a message, never inside
// the call that sent it.
TEST(ModuleHttpClientTest, TheModuleLoadsOnTheFirstRequestAndItsAbsenceIsAFailure) {
    LoopbackServer server;
    server.answers = {answer(201, "Created", "{}")};
    const std::string folder = ::testing::TempDir();
    // The folder is no regular file and the next path does not exist, so both must be passed over
    // before KR_HTTP_MODULE_PATH, supplied by the build, is loaded.
    ModuleHttpClient client({"", folder, folder + "/no-such-module.so", KR_HTTP_MODULE_PATH});
    std::optional<std::expected<HttpResponse, std::string>> result;
    client.send({.url = server.origin() + "/api/feedback", .method = "POST", .body = "{}"},
                [&](auto answer) { result = std::move(answer); });
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result) << result->error();
    EXPECT_EQ((*result)->statusCode, 201);

    ModuleHttpClient missing({folder + "/no-such-module.so"});
    std::optional<std::expected<HttpResponse, std::string>> failed;
    missing.send({.url = server.origin() + "/api/feedback"}, [&](auto answer) { failed = std::move(answer); });
    // Checked before the event loop turns: the failure must not arrive inside send(), where a
    // caller may not be ready for it.
    EXPECT_FALSE(failed.has_value());
    ASSERT_TRUE(testing::waitUntil([&] { return failed.has_value(); }));
    ASSERT_FALSE(*failed);
    EXPECT_THAT(failed->error(), ::testing::HasSubstr("not installed"));
    // Still the one request from the first client; the one without a module never reached the
    // server.
    EXPECT_EQ(server.requests.size(), 1u);
}

} // namespace
} // namespace kestrovane::platform
