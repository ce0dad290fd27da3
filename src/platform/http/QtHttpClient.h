#pragma once

#include <memory>

#include <QObject>

#include "platform/HttpClient.h"

namespace kestrovane::platform {

// HttpClient on QNetworkAccessManager, a new manager for every request. The answer is judged
// by its HTTP status first: a 4xx or 5xx is a response, not a failure, whatever Qt's error code
// says. The body is kept up to `maximumBody` bytes; past that the transfer stops.
class QtHttpClient final : public QObject, public HttpClient {
public:
    struct Limits {
        double idle = 15;            // longest wait for more data
        double whole = 20;           // the whole exchange
        qint64 maximumBody = 64 * 1024;
    };

    explicit QtHttpClient(QObject *parent = nullptr) : QtHttpClient(Limits{}, parent) {}
    QtHttpClient(Limits limits, QObject *parent = nullptr);

    void send(const HttpRequest &request, Completion completion) override;

private:
    Limits limits_;
    // Gone before the managers (children) are deleted, so no completion runs from the destructor.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestrovane::platform
