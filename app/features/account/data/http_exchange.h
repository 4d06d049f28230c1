// One HTTP request over the shared QNetworkAccessManager, awaited from a coroutine, with the
// program's three clocks: until the request has gone out (connection), from then until the
// reply head, and between two pieces of the body once it flows. A clock that runs out aborts
// the request with a TransportError of kind timeout. Every failure without a complete reply is a
// TransportError; an HTTP error status is not a failure here.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QIODevice;
class QNetworkAccessManager;

namespace tessaro {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpTimeouts {
    std::chrono::milliseconds connect{15000};  // until the request has been sent
    std::chrono::milliseconds head{60000};     // then until the reply head; 0: unlimited
    std::chrono::milliseconds idle{0};         // without data once the head came; 0: unlimited
};

struct HttpResponse {
    int status = 0;
    QByteArray body;  // empty when the body was handed to onData
    TextPairs headers;  // names in lower case, in reply order

    // The first value of a header (any case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpCall {
    QByteArray method = "GET";
    QNetworkRequest request;
    QByteArray body;  // sent when hasBody
    bool hasBody = false;
    QIODevice* upload = nullptr;  // streamed instead of `body` when set (must stay open)
    HttpTimeouts timeouts{};
    std::function<void(std::int64_t sent, std::int64_t total)> onUploadProgress{};
    // At the final reply head; false stops the transfer there (the result then has the
    // status and no body).
    std::function<bool(int status)> onHead{};
    // Receives the body piece by piece instead of collecting it; false stops the transfer
    // (the result then has the status and whatever was handed over so far).
    std::function<bool(const QByteArray&)> onData{};
};

QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager& nam, HttpCall call);

}  // namespace tessaro
