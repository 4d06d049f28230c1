// One HTTP request over a QNetworkAccessManager, awaited from a coroutine. Every client of the
// program's services goes through here, so the rules for talking to a server hold in one place:
// - only https addresses, or http on a loopback host (tests), are requested at all;
// - no redirect is followed for a request that carries a credential (a token, a key, a
//   password or any other body): the call fails instead, so nothing reaches another host;
//   a plain GET may follow up to five redirects, and only to https (loopback http from
//   loopback http);
// - every reply has a size limit, checked against the announced length at the head and
//   against the bytes as they come, and a reply over it fails at once;
// - every call has its clocks: until the request has gone out (connection), until the reply
//   head, between two pieces of data, for the whole exchange, and a minimum average rate of
//   an upload or a body once its grace has passed. A clock that runs out aborts the request
//   with a TransportError of kind timeout.
// Every failure without a complete reply is a TransportError; an HTTP error status is not a
// failure here.
#pragma once

#include "core/net/transport_error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QIODevice;
class QNetworkAccessManager;
class QUrl;

namespace tessaro {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// JSON replies of the services: a few MB at most.
inline constexpr std::int64_t kJsonReplyLimit = 4LL * 1024 * 1024;
// Documents with many entries (the content catalog, the sound catalogue with its peaks).
inline constexpr std::int64_t kCatalogReplyLimit = 16LL * 1024 * 1024;

struct HttpTimeouts {
    std::chrono::milliseconds connect{15000};  // until the request has been sent
    std::chrono::milliseconds head{60000};     // then until the reply head; 0: unlimited
    std::chrono::milliseconds idle{0};         // without data once the head came; 0: unlimited
    std::chrono::milliseconds total{0};        // the whole exchange; 0: unlimited
    // An upload, and a body once its head came, must move at least this many bytes a second
    // on average once `rateGrace` has passed since it began; 0: no rate is required.
    std::int64_t minBytesPerSecond = 0;
    std::chrono::milliseconds rateGrace{30000};
};

// A JSON call of a service: 15 s to send, 60 s for the head, 90 s for everything.
inline HttpTimeouts jsonCallTimeouts() {
    HttpTimeouts t;
    t.total = std::chrono::milliseconds(90000);
    return t;
}

// A download of media: no total, but 60 s without data or less than 16 KiB/s on average
// after the first 30 s end it.
inline HttpTimeouts downloadTimeouts() {
    HttpTimeouts t;
    t.idle = std::chrono::milliseconds(60000);
    t.minBytesPerSecond = 16 * 1024;
    return t;
}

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
    // The most body bytes accepted, collected or handed to onData; a larger reply (announced or
    // received) fails with TransportError tooLarge. 0: no limit (only for callers that bound
    // what they keep themselves).
    std::int64_t maxBody = kJsonReplyLimit;
    // A GET without credential headers may follow redirects (to https only); any other request
    // never does.
    bool followRedirects = false;
    std::function<void(std::int64_t sent, std::int64_t total)> onUploadProgress{};
    // At the final reply head; false stops the transfer there (the result then has the
    // status and no body).
    std::function<bool(int status)> onHead{};
    // Receives the body piece by piece instead of collecting it; false stops the transfer
    // (the result then has the status and whatever was handed over so far).
    std::function<bool(const QByteArray&)> onData{};
};

QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager& nam, HttpCall call);

// Ends every exchange still running on `nam` (each awaiting sendHttp fails with a transport
// error). For the owner of the manager before it goes: a reply deleted with its manager never
// finishes, and the coroutine awaiting it would stay suspended for good.
void abortHttpExchanges(QNetworkAccessManager& nam);

// True for an absolute https address with a host, or an http address on a loopback host,
// without user information: the only addresses requested.
bool isServiceUrl(const QUrl& url);

// The address without query, fragment and user information, for messages and logs.
std::string bareUrl(const QUrl& url);

}  // namespace tessaro
