#include "core/net/http_exchange.h"

#include "core/net/transport_error.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

namespace tessaro {

namespace {

// What the network thread may hold of a body that this thread has not taken yet.
constexpr qint64 kHttpReadBuffer = 1 << 20;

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
    bool tooLarge = false;
    std::optional<QUrl> redirect;  // a redirect that was not followed
    int status = 0;
    std::int64_t received = 0;
    std::int64_t sent = 0;
    std::int64_t uploadTotal = 0;
    bool uploadDone = false;
    qint64 bodySince = -1;  // ms on the exchange's clock when the head came
};

}  // namespace http_exchange_impl

using http_exchange_impl::ExchangeState;

namespace {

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
    if (!hasStatus) return true;
    return (e > 0 && e < 100) || e == QNetworkReply::ProtocolFailure;
}

}  // namespace


bool isServiceUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    const QString host = url.host();
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::string bareUrl(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toStdString();
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (sameHeaderName(k, name)) return v;
    }
    return std::nullopt;
}

namespace {

// Headers that carry a secret: a request with one never follows a redirect.
bool httpCarriesCredential(const QNetworkRequest& request) {
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray n = name.toLower();
        if (n == "authorization" || n == "cookie" || n == "proxy-authorization" || n.startsWith("x-api-key") ||
            n.contains("key") || n.contains("token") || n.contains("secret")) {
            return true;
        }
    }
    return false;
}

// A redirect target a plain GET may follow: https, or loopback http from loopback http.
bool httpRedirectAllowed(const QUrl& from, const QUrl& to) {
    if (!isServiceUrl(to)) return false;
    return to.scheme().compare("https", Qt::CaseInsensitive) == 0 || from.scheme().compare("http", Qt::CaseInsensitive) == 0;
}

std::string httpSizeText(std::int64_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string httpClockText(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
    return std::to_string(ms.count()) + " ms";
}

}  // namespace

QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager& nam, HttpCall call) {
    const QUrl address = call.request.url();
    const std::string host = address.host().toStdString();
    if (!isServiceUrl(address)) {
        throw TransportError(TransportError::Kind::refused,
                             "not requested: " + (address.scheme().isEmpty() ? std::string("a relative address")
                                                                             : address.scheme().toStdString() + " address") +
                                 " (https only)");
    }
    const bool follow = call.followRedirects && call.method == "GET" && !call.hasBody && !call.upload &&
                        !httpCarriesCredential(call.request);
    if (follow) {
        call.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        call.request.setMaximumRedirectsAllowed(5);
    } else {
        call.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    // Nothing of one exchange rides along with another.
    call.request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    call.request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    call.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    call.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply* raw = nullptr;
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
    // Without a bound the network thread reads on into memory while this thread is busy, before
    // the head or the size limit is even looked at.
    raw->setReadBufferSize(kHttpReadBuffer);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });
    auto st = std::make_shared<ExchangeState>();
    QPointer<QNetworkReply> guard(raw);
    QElapsedTimer clock;
    clock.start();
    if (call.upload) st->uploadTotal = call.upload->size();
    else if (call.hasBody) st->uploadTotal = call.body.size();

    QTimer connectClock, headClock, idleClock, totalClock, rateClock;
    for (QTimer* t : {&connectClock, &headClock, &idleClock, &totalClock}) t->setSingleShot(true);
    // Typed callables rather than lambdas: the frame of this coroutine may hold only named types.
    std::function<void(const char*)> expire = [st, guard](const char* which) {
        if (!guard || guard->isFinished()) return;
        st->timedOut = true;
        st->whichClock = which;
        guard->abort();
    };
    std::function<void()> overSize = [st, guard] {
        if (!guard || guard->isFinished()) return;
        st->tooLarge = true;
        guard->abort();
    };
    QObject::connect(&connectClock, &QTimer::timeout, [expire] { expire("connection"); });
    QObject::connect(&headClock, &QTimer::timeout, [expire] { expire("reply head"); });
    QObject::connect(&idleClock, &QTimer::timeout, [expire] { expire("data"); });
    QObject::connect(&totalClock, &QTimer::timeout, [expire] { expire("complete reply"); });

    const auto timeouts = call.timeouts;
    const std::int64_t maxBody = call.maxBody;
    // A transfer that crawls is stopped once its grace has passed: a body after its head, an
    // upload before it has all gone out.
    std::function<void()> checkRate = [&, st] {
        const qint64 now = clock.elapsed();
        const qint64 grace = timeouts.rateGrace.count();
        auto tooSlow = [&](std::int64_t bytes, qint64 since) {
            const qint64 span = now - since;
            return span >= grace && span > 0 && bytes * 1000 < timeouts.minBytesPerSecond * span;
        };
        if (st->headSeen) {
            if (st->bodySince >= 0 && tooSlow(st->received, st->bodySince)) expire("data at a usable rate");
        } else if (st->uploadTotal > 0 && !st->uploadDone && st->sent < st->uploadTotal) {
            if (tooSlow(st->sent, 0)) expire("upload at a usable rate");
        }
    };
    if (timeouts.minBytesPerSecond > 0) {
        rateClock.setInterval(std::max<qint64>(20, std::min<qint64>(1000, timeouts.rateGrace.count() / 4)));
        QObject::connect(&rateClock, &QTimer::timeout, checkRate);
        rateClock.start();
    }

    std::function<void()> sent = [&] {
        st->uploadDone = true;
        if (!connectClock.isActive()) return;
        connectClock.stop();
        if (!st->headSeen && timeouts.head.count() > 0) headClock.start(timeouts.head);
    };
    std::function<bool()> head = [&]() -> bool {
        if (st->headSeen) return true;
        const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid()) return true;
        const int status = code.toInt();
        const QVariant target = raw->attribute(QNetworkRequest::RedirectionTargetAttribute);
        const bool redirect = status >= 300 && status < 400 && !target.isNull();
        if (redirect) {
            if (follow) return true;  // the head that counts comes with the final address
            st->redirect = address.resolved(target.toUrl());
            raw->abort();
            return false;
        }
        st->headSeen = true;
        st->status = status;
        st->bodySince = clock.elapsed();
        connectClock.stop();
        headClock.stop();
        if (timeouts.idle.count() > 0) idleClock.start(timeouts.idle);
        // An announced length over the limit fails before a byte is taken.
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (maxBody > 0 && length.isValid() && length.toLongLong() > maxBody) {
            overSize();
            return false;
        }
        if (call.onHead && !call.onHead(status)) {
            st->stoppedAtHead = true;
            raw->abort();
            return false;
        }
        return true;
    };
    QByteArray collected;
    // The body is taken as it comes, so the network layer never holds more than a piece.
    std::function<bool()> take = [&]() -> bool {
        const QByteArray piece = raw->readAll();
        if (piece.isEmpty()) return true;
        st->received += piece.size();
        if (maxBody > 0 && st->received > maxBody) {
            overSize();
            return false;
        }
        if (call.onData) {
            if (!call.onData(piece)) {
                st->stoppedAtHead = true;
                raw->abort();
                return false;
            }
        } else {
            collected.append(piece);
        }
        return true;
    };

    QObject::connect(raw, &QNetworkReply::requestSent, raw, sent);
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [&](qint64 done, qint64 total) {
        if (done > 0) connectClock.stop();
        if (done > st->sent) st->sent = done;
        if (total > 0 && done >= total && !st->uploadDone) {
            // All of it went out: the reply head is waited for from here.
            st->uploadDone = true;
            if (!st->headSeen && timeouts.head.count() > 0 && !headClock.isActive()) headClock.start(timeouts.head);
        }
        if (call.onUploadProgress) call.onUploadProgress(done, total);
    });
    QObject::connect(raw, &QNetworkReply::redirected, raw, [&](const QUrl& to) {
        const QUrl next = address.resolved(to);
        if (follow && httpRedirectAllowed(address, next)) {
            emit raw->redirectAllowed();
        } else {
            st->redirect = next;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&] { head(); });
    // What the network layer has taken in counts too, read by us or not yet.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&](qint64 got, qint64) {
        if (!st->headSeen) return;
        if (maxBody > 0 && got > maxBody) {
            overSize();
            return;
        }
        take();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
        if (!head()) return;
        if (!st->headSeen) {
            raw->readAll();  // the body of a redirect on the way
            return;
        }
        if (raw->isFinished() && !raw->isOpen()) return;
        if (timeouts.idle.count() > 0) idleClock.start(timeouts.idle);
        take();
    });

    if (timeouts.connect.count() > 0) {
        connectClock.start(timeouts.connect);
    } else if (timeouts.head.count() > 0) {
        headClock.start(timeouts.head);
    }
    if (timeouts.total.count() > 0) totalClock.start(timeouts.total);

    if (!raw->isFinished()) {
        co_await qCoro(raw, &QNetworkReply::finished);
    }
    // The reply outlives this frame (deleteLater): nothing may call back into it.
    QObject::disconnect(raw, nullptr, nullptr, nullptr);
    for (QTimer* t : {&connectClock, &headClock, &idleClock, &totalClock, &rateClock}) t->stop();

    if (st->redirect) {
        const QUrl& to = *st->redirect;
        const bool sameOrigin = to.scheme() == address.scheme() && to.host() == address.host() && to.port() == address.port();
        throw TransportError(TransportError::Kind::redirect,
                             host + " answered with a redirect to " + (sameOrigin ? "another path" : bareUrl(to)) +
                                 ", which is not followed");
    }
    if (st->tooLarge) {
        throw TransportError(TransportError::Kind::tooLarge,
                             "the reply from " + host + " is larger than " + httpSizeText(maxBody));
    }
    if (st->timedOut) {
        std::string why = "no " + std::string(st->whichClock) + " from " + host + " in time";
        if (std::string_view(st->whichClock) == "complete reply") why += " (" + httpClockText(timeouts.total) + ")";
        throw TransportError(TransportError::Kind::timeout, why);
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
        why.replace(u.toString(), u.toString(bare));
        why.replace(u.toString(QUrl::FullyEncoded), u.toString(bare | QUrl::FullyEncoded));
        throw TransportError(kindOf(error, st->headSeen), host + ": " + why.toStdString());
    }
    out.status = code.toInt();
    // A redirect that was not followed (to another scheme, past the limit) is no reply.
    if (out.status >= 300 && out.status < 400 && out.header("location")) {
        const QUrl to = address.resolved(QUrl(QString::fromStdString(*out.header("location"))));
        throw TransportError(TransportError::Kind::redirect,
                             host + " answered with a redirect to " + bareUrl(to) + ", which is not followed");
    }
    if (!st->headSeen && !head()) {
        if (st->redirect) {
            throw TransportError(TransportError::Kind::redirect,
                                 host + " answered with a redirect to " + bareUrl(*st->redirect) + ", which is not followed");
        }
        if (st->tooLarge) {
            throw TransportError(TransportError::Kind::tooLarge,
                                 "the reply from " + host + " is larger than " + httpSizeText(maxBody));
        }
        co_return out;
    }
    if (!take()) {
        if (st->tooLarge) {
            throw TransportError(TransportError::Kind::tooLarge,
                                 "the reply from " + host + " is larger than " + httpSizeText(maxBody));
        }
        co_return out;
    }
    out.body = std::move(collected);
    // A connection that closes early can pass for the end of the body: the announced length decides.
    const auto length = out.header("content-length");
    if (length && !out.header("content-encoding") && call.method != "HEAD" && out.status != 204 && out.status != 304) {
        bool ok = false;
        const qint64 expected = QByteArray::fromStdString(*length).trimmed().toLongLong(&ok);
        if (ok && expected != st->received) {
            throw TransportError(TransportError::Kind::protocol,
                                 host + ": the body broke off after " + std::to_string(st->received) + " of " +
                                     std::to_string(expected) + " bytes");
        }
    }
    co_return out;
}

void abortHttpExchanges(QNetworkAccessManager& nam) {
    // An awaiting caller may start another request as it unwinds: those are ended too.
    for (int round = 0; round < 8; ++round) {
        bool any = false;
        for (const QPointer<QNetworkReply> reply : nam.findChildren<QNetworkReply*>()) {
            if (!reply || reply->isFinished()) continue;
            any = true;
            reply->abort();
            // The awaiting coroutine is resumed through a queued call on the reply: delivered
            // now, while the reply and its owner are still whole.
            if (reply) QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
        }
        if (!any) return;
    }
}

}  // namespace tessaro
