#include "platform/http/QtHttpClient.h"

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace kestrovane::platform {

namespace {

// Keeps no cookie and sends none.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

} // namespace

QtHttpClient::QtHttpClient(Limits limits, QObject *parent) : QObject(parent), limits_(limits) {}

void QtHttpClient::send(const HttpRequest &request, Completion completion) {
    // A manager per request, owned by this client until the exchange ends: nothing of one
    // exchange (connections, authentication, cookies) carries over to the next.
    auto *manager = new QNetworkAccessManager(this);
    manager->setCookieJar(new NoCookies(manager));
    manager->setCache(nullptr);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // authenticationRequired is left unanswered, so no credential is ever sent or stored.

    QNetworkRequest networkRequest(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    networkRequest.setTransferTimeout(static_cast<int>(limits_.idle * 1000));
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }

    QNetworkReply *reply = manager->sendCustomRequest(networkRequest, QByteArray::fromStdString(request.method),
                                                      QByteArray::fromStdString(request.body));
    struct Exchange {
        QByteArray body;
        bool truncated = false;
        bool timedOut = false;
        bool done = false;
        Completion completion;
    };
    auto exchange = std::make_shared<Exchange>();
    exchange->completion = std::move(completion);

    const double whole = std::min(limits_.whole, request.timeout > 0 ? request.timeout : limits_.whole);
    auto *deadline = new QTimer(manager);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, exchange] {
        exchange->timedOut = true;
        reply->abort();
    });
    deadline->start(static_cast<int>(whole * 1000));

    const qint64 maximum = limits_.maximumBody;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, exchange, maximum] {
        QByteArray chunk = reply->read(maximum + 1 - exchange->body.size());
        exchange->body += chunk;
        if (exchange->body.size() > maximum) {
            exchange->body.truncate(maximum);
            exchange->truncated = true;
            reply->abort();
        }
    });
    std::weak_ptr<int> alive = alive_;
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, manager, exchange, alive, maximum] {
        if (exchange->done || alive.expired()) return;
        exchange->done = true;
        // What readyRead never announced (a body whose decoding failed stays in the buffer) is
        // capped all the same.
        if (!exchange->truncated && reply->bytesAvailable() > 0) {
            exchange->body += reply->read(maximum + 1 - exchange->body.size());
            if (exchange->body.size() > maximum) {
                exchange->body.truncate(maximum);
                exchange->truncated = true;
            }
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A body that could not be decompressed (Qt: "Decompression failed") or otherwise broke
        // the exchange under a status that reports no error is no answer; only the cap's and the
        // deadline's own aborts leave a usable one.
        const QNetworkReply::NetworkError error = reply->error();
        const bool broken = status.isValid() && status.toInt() < 400 && error != QNetworkReply::NoError &&
                            error != QNetworkReply::OperationCanceledError;
        std::expected<HttpResponse, std::string> result;
        if (broken && !exchange->timedOut) {
            result = std::unexpected("The response could not be read: " + reply->errorString().toStdString());
        } else if (status.isValid() && !exchange->timedOut) {
            result = HttpResponse{status.toInt(), exchange->body.toStdString(), exchange->truncated};
        } else if (exchange->timedOut) {
            result = std::unexpected(std::string("The request timed out."));
        } else {
            result = std::unexpected(reply->errorString().toStdString());
        }
        Completion done = std::move(exchange->completion);
        manager->deleteLater();   // and with it the reply and the timer
        if (done) done(std::move(result));
    });
}

} // namespace kestrovane::platform
