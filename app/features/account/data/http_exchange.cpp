/*
 * Sends one request and turns what Qt reports into either an HttpResponse or a TransportError. The
 * coroutine starts the call, connects handlers to the reply's signals and sleeps until the reply
 * has finished. Handlers, clocks and the code after the wait share one ExchangeState: whoever
 * wants to stop sets a flag there and then aborts, and the flags are read before Qt's own error.
 * An error status such as 404 is an answer here, and the body length is checked last.
 */
#include "features/account/data/http_exchange.h"

#include "features/account/domain/api_error.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace tessaro {

namespace {

bool sameHeaderName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace

// Named, not unnamed: the exchange coroutine's frame holds one.
namespace http_exchange_impl {

struct ExchangeState {
    bool timedOut = false;
    const char* whichClock = "";
    bool headSeen = false;
    bool stoppedAtHead = false;  // by onHead or onData
    int status = 0;
    std::int64_t received = 0;
};

}  // namespace http_exchange_impl

using http_exchange_impl::ExchangeState;

namespace {

// headSeen decides one case: a host that closes before any head counts as a failed connection, one
// that closes later as a broken exchange. Errors not listed, such as a cancelled operation, end as
// protocol.
TransportError::Kind kindOf(QNetworkReply::NetworkError e, bool headSeen) {
    using E = QNetworkReply;
    switch (e) {
        case E::TimeoutError:
            return TransportError::Kind::timeout;
        case E::RemoteHostClosedError:
            return headSeen ? TransportError::Kind::protocol : TransportError::Kind::connect;
        case E::ConnectionRefusedError:
        case E::HostNotFoundError:
        case E::SslHandshakeFailedError:
        case E::TemporaryNetworkFailureError:
        case E::NetworkSessionFailedError:
        case E::BackgroundRequestNotAllowedError:
        case E::UnknownNetworkError:
            return TransportError::Kind::connect;
        default:
            break;
    }
    if (e >= 101 && e <= 199) return TransportError::Kind::connect;  // proxy errors
    return TransportError::Kind::protocol;
}

// Errors that say the transfer itself failed. Qt also reports HTTP error statuses as errors
// (400 as an invalid operation, 407 as a proxy error); those come with a status and are replies.
bool isTransportFailure(QNetworkReply::NetworkError e, bool hasStatus) {
    // A 404 arrives as error 203 with a status and is a reply, while a host that closes halfway
    // gives error 2, with a status or without, and stays a failure.
    if (!hasStatus) return true;
    return (e > 0 && e < 100) || e == QNetworkReply::ProtocolFailure;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (sameHeaderName(k, name)) return v;
    }
    return std::nullopt;
}

QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager& nam, HttpCall call) {
    QNetworkReply* raw = nullptr;
    // An upload device wins over body, and hasBody rather than the size of body decides, so an
    // empty body can be sent as one.
    if (call.upload) {
        raw = nam.sendCustomRequest(call.request, call.method, call.upload);
    } else if (call.hasBody) {
        raw = nam.sendCustomRequest(call.request, call.method, call.body);
    } else if (call.method == "GET") {
        raw = nam.get(call.request);
    } else if (call.method == "DELETE") {
        raw = nam.deleteResource(call.request);
    } else {
        raw = nam.sendCustomRequest(call.request, call.method);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });
    auto st = std::make_shared<ExchangeState>();
    QPointer<QNetworkReply> guard(raw);

    QTimer connectClock, headClock, idleClock;
    for (QTimer* t : {&connectClock, &headClock, &idleClock}) t->setSingleShot(true);
    // Typed callables rather than lambdas: the frame of this coroutine may hold only named types.
    std::function<void(const char*)> expire = [st, guard](const char* which) {
        // A finished reply is left alone, so a clock that fires late cannot turn a complete answer
        // into a timeout.
        if (!guard || guard->isFinished()) return;
        // Both fields are set before abort, which emits finished and may wake the waiting
        // coroutine at once; it must already find the cause.
        st->timedOut = true;
        st->whichClock = which;
        guard->abort();
    };
    QObject::connect(&connectClock, &QTimer::timeout, [expire] { expire("connection"); });
    QObject::connect(&headClock, &QTimer::timeout, [expire] { expire("reply head"); });
    QObject::connect(&idleClock, &QTimer::timeout, [expire] { expire("data"); });

    const auto timeouts = call.timeouts;
    std::function<void()> sent = [&] {
        if (!connectClock.isActive()) return;
        connectClock.stop();
        if (!st->headSeen && timeouts.head.count() > 0) headClock.start(timeouts.head);
    };
    std::function<bool()> head = [&]() -> bool {
        // Several signals lead here, and this keeps onHead to one call per exchange. A head that
        // has not come yet also gives true.
        if (st->headSeen) return true;
        const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid()) return true;
        const int status = code.toInt();
        const bool redirect = status >= 300 && status < 400 &&
                              !raw->attribute(QNetworkRequest::RedirectionTargetAttribute).isNull();
        if (redirect) return true;  // the head that counts comes with the final address
        st->headSeen = true;
        st->status = status;
        connectClock.stop();
        headClock.stop();
        if (timeouts.idle.count() > 0) idleClock.start(timeouts.idle);
        if (call.onHead && !call.onHead(status)) {
            st->stoppedAtHead = true;
            raw->abort();
            return false;
        }
        return true;
    };

    QObject::connect(raw, &QNetworkReply::requestSent, raw, sent);
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [&](qint64 done, qint64 total) {
        if (done > 0) connectClock.stop();
        if (call.onUploadProgress) call.onUploadProgress(done, total);
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&] { head(); });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
        // The status is judged before body bytes are passed on, so onData gets nothing from a
        // reply that onHead refuses.
        if (!head()) return;
        if (timeouts.idle.count() > 0) idleClock.start(timeouts.idle);
        if (call.onData) {
            const QByteArray piece = raw->readAll();
            st->received += piece.size();
            if (!piece.isEmpty() && !call.onData(piece)) {
                st->stoppedAtHead = true;
                raw->abort();
            }
        }
    });

    // With a connect limit of 0 the head clock counts from the start; with both at 0 no clock
    // covers the wait for the head.
    if (timeouts.connect.count() > 0) {
        connectClock.start(timeouts.connect);
    } else if (timeouts.head.count() > 0) {
        headClock.start(timeouts.head);
    }

    // The finished signal comes once, so waiting for it afterwards would never resume.
    if (!raw->isFinished()) {
        co_await qCoro(raw, &QNetworkReply::finished);
    }
    // The reply outlives this frame (deleteLater): nothing may call back into it.
    QObject::disconnect(raw, nullptr, nullptr, nullptr);
    connectClock.stop();
    headClock.stop();
    idleClock.stop();

    const QString host = call.request.url().host();
    // Looked at before Qt's error, because an abort by a clock shows up there as a cancelled
    // operation and would come out as kind protocol.
    if (st->timedOut) {
        throw TransportError(TransportError::Kind::timeout,
                             "no " + std::string(st->whichClock) + " from " + host.toStdString() + " in time");
    }
    HttpResponse out;
    for (const auto& [k, v] : raw->rawHeaderPairs()) out.headers.emplace_back(k.toLower().toStdString(), v.toStdString());
    if (st->stoppedAtHead) {
        out.status = st->status;
        co_return out;
    }
    const QNetworkReply::NetworkError error = raw->error();
    const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error != QNetworkReply::NoError && isTransportFailure(error, code.isValid())) {
        // Qt names the whole address; its query may carry a signature, which stays out of logs.
        QString why = raw->errorString();
        const QUrl u = call.request.url();
        const QUrl::FormattingOptions bare = QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo;
        // The message may hold the address decoded or percent-encoded, so both spellings are
        // replaced by the bare form.
        why.replace(u.toString(), u.toString(bare));
        why.replace(u.toString(QUrl::FullyEncoded), u.toString(bare | QUrl::FullyEncoded));
        throw TransportError(kindOf(error, st->headSeen), host.toStdString() + ": " + why.toStdString());
    }
    out.status = code.toInt();
    // Covers a reply that finished before a handler had seen its head: onHead is still asked, and
    // its refusal returns the status without a body.
    if (!st->headSeen && !head()) co_return out;
    if (call.onData) {
        const QByteArray rest = raw->readAll();
        st->received += rest.size();
        if (!rest.isEmpty() && !call.onData(rest)) co_return out;
    } else {
        out.body = raw->readAll();
        st->received = out.body.size();
    }
    // A connection that closes early can pass for the end of the body: the announced length decides.
    const auto length = out.header("content-length");
    // With a content encoding the announced length counts encoded bytes, while Qt may deliver them
    // unpacked. HEAD, 204 and 304 replies carry no body to compare with.
    if (length && !out.header("content-encoding") && call.method != "HEAD" && out.status != 204 && out.status != 304) {
        bool ok = false;
        const qint64 expected = QByteArray::fromStdString(*length).trimmed().toLongLong(&ok);
        // An unreadable length skips the check. With 1000 bytes announced and 600 received, the
        // caller gets a protocol error instead of a short body that looks complete.
        if (ok && expected != st->received) {
            throw TransportError(TransportError::Kind::protocol,
                                 host.toStdString() + ": the body broke off after " + std::to_string(st->received) +
                                     " of " + std::to_string(expected) + " bytes");
        }
    }
    co_return out;
}

}  // namespace tessaro
