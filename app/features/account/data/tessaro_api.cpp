/*
 * Talks to the sign-in service and the API service: accounts, tokens, passkeys, projects and
 * media. Ordinary requests go through call, which sends with send, retries once after a refused
 * token and turns statuses from 400 up into ApiError; file transfers go straight to sendHttp. The
 * session lives in tokens_, which restore or accept fills, refresh renews and clear drops, while
 * box_ holds the stored copy. Restore has to run before the first request with a token, or a
 * stored session is not seen and the request fails as signed out.
 */
#include "features/account/data/tessaro_api.h"

#include <functional>

#include "core/app_log.h"
#include "core/secure/secure_box.h"
#include "toolkit/base/digest.h"
#include "toolkit/base/random.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tessaro {

const tk::Provider<std::shared_ptr<TessaroApi>> tessaroApiProvider{
    [](tk::Ref&) { return std::make_shared<TessaroApi>(TessaroApi::Options{}); }};

namespace {

// Without padding, so 32 bytes give 43 characters and 8 bytes give 11. The result can stand in an
// address without further escaping.
std::string base64Url(const std::uint8_t* data, std::size_t n) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string queryString(const TextPairs& pairs) {
    std::string out;
    for (const auto& [k, v] : pairs) {
        if (!out.empty()) out += '&';
        out += TessaroApi::formEncode(k) + "=" + TessaroApi::formEncode(v);
    }
    return out;
}

// Replaces a query the address already has and drops its fragment: "a?x=1#f" with lang=en becomes
// "a?lang=en". The fragment goes first, as it may itself contain a "?". An empty query leaves the
// bare address.
std::string withQuery(std::string url, const TextPairs& query) {
    const auto hash = url.find('#');
    if (hash != std::string::npos) url.erase(hash);
    const auto q = url.find('?');
    if (q != std::string::npos) url.erase(q);
    if (!query.empty()) url += "?" + queryString(query);
    return url;
}

// The text is already percent-encoded, so it is read as such rather than encoded again.
QUrl toUrl(const std::string& url) { return QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::TolerantMode); }

// Does not fail on a body that is no JSON: an empty one becomes null and other text, such as an
// HTML error page, a JSON string. errorOf and the callers that need an object then test the shape.
Json decodeBody(const QByteArray& body) {
    if (body.isEmpty()) return Json();
    const std::string text = QString::fromUtf8(body).toStdString();
    try {
        return json::parseDocument(text);
    } catch (const std::exception&) {
        return Json(text);
    }
}

// A missing key and a value of another type look the same to the caller.
std::optional<std::string> textOf(const Json& obj, std::string_view key) {
    const Json* v = json::find(obj, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

// Media ids may come as numbers from some services; their text form is the id.
std::optional<std::string> idText(const Json* v) {
    // The number 17 becomes "17"; a fraction, a boolean or an object is no id.
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_integer() || v->is_number_unsigned()) return v->dump();
    return std::nullopt;
}

// Makes an unreadable user count as a bad reply of the service instead of a plain format failure.
TessaroUser userFrom(const Json& obj) {
    try {
        return TessaroUser::fromJson(obj);
    } catch (const FormatError& e) {
        throw MalformedReply(std::string("user: ") + e.what());
    }
}

}  // namespace

TessaroApi::TessaroApi(Options options)
    : o_(std::move(options)),
      box_(o_.box ? o_.box : &SecureBox::shared()),
      nam_(std::make_unique<QNetworkAccessManager>()) {}

// Runs while nam_ still exists, since members are destroyed after this body; exchanges in progress
// are ended before their manager goes.
TessaroApi::~TessaroApi() { abortHttpExchanges(*nam_); }

// Works on bytes, not characters: "é" is C3 A9 in UTF-8 and becomes "%C3%A9", the upper and lower
// four bits each picking a hex digit. The loop variable is unsigned so that bytes from 0x80 up do
// not index the table with a negative number.
std::string TessaroApi::formEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// An unset service fails here, before anything is sent, and looks to callers like a 501 reply. The
// parts are joined as they are, so `path` brings its leading slash.
std::string TessaroApi::address(Service service, const std::string& path) const {
    const std::string& base = service == Service::auth ? o_.services.authBase : o_.services.apiBase;
    if (base.empty()) throw ApiError(501, apiCodes::notConfigured);
    return base + path;
}

// ---- sending ------------------------------------------------------------------------------

QCoro::Task<TessaroApi::Sent> TessaroApi::send(std::string method, std::string url, CallArgs args) {
    // Hands back whatever status the service gave; judging it is left to the caller, because call,
    // refresh, logout and getConditional treat a failed status differently.
    HttpCall c;
    c.method = QByteArray::fromStdString(method);
    c.request = QNetworkRequest(toUrl(url));
    c.request.setRawHeader("X-Tessaro-Client", "app");
    c.request.setRawHeader("Accept", "application/json");
    // Setting a header again replaces its value, so the caller can override the two above, while
    // the authorization and content type set below override the caller.
    for (const auto& [k, v] : args.headers) c.request.setRawHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    if (args.auth) {
        QCoro::Task<std::optional<Tokens>> asking = validTokens();
        const std::optional<Tokens> t = co_await std::move(asking);
        // Thrown without asking the service. It also skips the retry in call, which looks at the
        // status of a reply that was received.
        if (!t) throw ApiError(401, apiCodes::signedOut);
        c.request.setRawHeader("authorization", QByteArray::fromStdString("Bearer " + t->access));
    }
    // JSON wins when a form is given as well.
    if (args.json) {
        c.request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        // Bytes that are not valid UTF-8 are replaced; with the default setting dump would throw
        // on them, for instance for a file name in another encoding.
        c.body = QByteArray::fromStdString(args.json->dump(-1, ' ', false, Json::error_handler_t::replace));
        c.hasBody = true;
    } else if (args.form) {
        c.request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
        c.body = QByteArray::fromStdString(queryString(*args.form));
        c.hasBody = true;
    }
    c.timeouts = o_.timeouts;
    // Zero means the usual limit for JSON replies, not an unlimited one.
    c.maxBody = args.maxReply > 0 ? args.maxReply : o_.jsonReplyLimit;
    QCoro::Task<HttpResponse> sending = sendHttp(*nam_, std::move(c));
    HttpResponse r = co_await std::move(sending);
    Sent out;
    out.status = r.status;
    out.body = decodeBody(r.body);
    out.headers = std::move(r.headers);
    co_return out;
}

// Without an "error" text the code is made from the status: a 502 with an HTML page gives
// "http_502" with no message and no body. A reply whose "error" or "message" has the wrong type
// raises MalformedReply from here instead of returning an error.
ApiError TessaroApi::errorOf(int status, const Json& reply) {
    std::optional<std::string> code, message;
    if (reply.is_object()) {
        if (const Json* e = json::find(reply, "error")) {
            if (!e->is_string()) throw MalformedReply("error reply " + std::to_string(status) + ": \"error\" is not text");
            code = e->get<std::string>();
        }
        if (const Json* m = json::find(reply, "message")) {
            if (!m->is_string()) throw MalformedReply("error reply " + std::to_string(status) + ": \"message\" is not text");
            message = m->get<std::string>();
        }
    }
    return ApiError(status, code.value_or("http_" + std::to_string(status)), message,
                    reply.is_object() ? std::optional<Json>(reply) : std::nullopt);
}

// The first send gets copies of the arguments, because the retry needs them again.
QCoro::Task<Json> TessaroApi::call(std::string method, std::string url, CallArgs args, bool retry) {
    QCoro::Task<Sent> sending = send(method, url, args);
    Sent s = co_await std::move(sending);
    // Applies only to requests that use the held session. A sign-in refused with 401 has no token
    // to renew and goes straight to the error.
    if (s.status == 401 && args.auth && retry) {
        // Whatever the expiry says, the service no longer takes this token.
        if (tokens_) tokens_->expiry = Tokens::longAgo();
        // With the expiry set back, validTokens renews the tokens before this second send. Passing
        // false ends the recursion, so a second 401 reaches the caller.
        QCoro::Task<Json> again = call(std::move(method), std::move(url), std::move(args), false);
        co_return co_await std::move(again);
    }
    if (s.status < 400) co_return std::move(s.body);
    throw errorOf(s.status, s.body);
}

// ---- tokens -------------------------------------------------------------------------------

QCoro::Task<std::optional<Tokens>> TessaroApi::validTokens() {
    // Requests that find the token expired share one refresh: the first starts it and the others
    // wait for the same future, so the refresh token is sent once and not by each of them. Nothing
    // is returned when there is no session.
    if (!tokens_) co_return std::nullopt;
    if (!tokens_->expired()) {
        // A copy: GCC 12 moves from a member named in co_return.
        std::optional<Tokens> held = tokens_;
        co_return held;
    }
    if (!refreshing_) {
        tk::Completer<std::optional<Tokens>> done;
        refreshing_ = done.future();
        unawaited(runRefresh(done));
    }
    tk::Future<std::optional<Tokens>> shared = *refreshing_;
    co_return co_await shared;
}

// Started without being awaited, so it keeps its own copy of the completer and must finish it in
// either case; a failure that escaped would leave the waiting requests hanging.
QCoro::Task<> TessaroApi::runRefresh(tk::Completer<std::optional<Tokens>> done) {
    std::optional<Tokens> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<Tokens>> refreshing = refresh();
        result = co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset before the completer is finished, so a waiter that resumes and needs tokens again
    // starts a new refresh instead of joining this ended one.
    refreshing_.reset();
    if (failure) {
        done.completeError(failure);
    } else {
        done.complete(std::move(result));
    }
}

// A sign-in must bring a refresh token, hence refreshRequired. A refresh may leave it out, and the
// current one then stays in use. The lifetime is 3600 seconds unless the reply says otherwise,
// with fractions cut: 59.9 counts as 59.
Tokens TessaroApi::tokensFrom(const Json& reply, bool refreshRequired, const std::string& currentRefresh) {
    const auto access = textOf(reply, "access_token");
    if (!access) throw MalformedReply("token reply without access_token");
    auto refresh = textOf(reply, "refresh_token");
    if (!refresh && refreshRequired) throw MalformedReply("token reply without refresh_token");
    double seconds = 3600;
    if (const Json* e = json::find(reply, "expires_in")) {
        if (!json::isNumber(*e)) throw MalformedReply("token reply: expires_in is not a number");
        seconds = std::trunc(e->get<double>());
        // Checked before the cast below, which is undefined for infinity, NaN and values outside
        // the integer's range. The bound of 1e10 seconds is about 317 years.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e10) throw MalformedReply("token reply: expires_in");
    }
    return Tokens{*access, refresh.value_or(currentRefresh),
                  tk::DateTime::now().add(std::chrono::seconds(static_cast<std::int64_t>(seconds)))};
}

QCoro::Task<> TessaroApi::storeTokens(const Tokens& t) {
    // A reference parameter is not copied into a coroutine, so this copy holds the values across
    // the three writes even if the source changes meanwhile.
    const Tokens copy = t;
    QCoro::Task<> a = box_->write(std::string(secureKeys::access), copy.access);
    co_await std::move(a);
    QCoro::Task<> r = box_->write(std::string(secureKeys::refresh), copy.refresh);
    co_await std::move(r);
    QCoro::Task<> e = box_->write(std::string(secureKeys::exp), copy.expiry.toLocal().toIso8601String());
    co_await std::move(e);
}

// Returns usable tokens, or nothing when this attempt brought none, which send reports as signed
// out. Transport failures and malformed replies are thrown on to the waiting requests.
QCoro::Task<std::optional<Tokens>> TessaroApi::refresh() {
    if (!tokens_) co_return std::nullopt;
    // Remembered to notice, after the wait, whether the session is still the one this refresh was
    // started for.
    const std::string held = tokens_->refresh;
    CallArgs args;
    args.form = TextPairs{{"grant_type", "refresh_token"}, {"client_id", kOAuthClientId}, {"refresh_token", held}};
    // Goes through send without the auth flag. Asking for a token here would lead back to
    // validTokens, which would wait for this very refresh.
    QCoro::Task<Sent> sending = send("POST", address(Service::auth, "/token"), std::move(args));
    Sent s = co_await std::move(sending);
    // A logout or another sign-in while the refresh was out wins over its answer.
    if (!tokens_ || tokens_->refresh != held) {
        std::optional<Tokens> current;
        // Tokens of a newer sign-in are handed on if they are still valid; after a logout there is
        // nothing to hand on.
        if (tokens_ && !tokens_->expired()) current = tokens_;
        co_return current;
    }
    if (s.status == 200 && s.body.is_object()) {
        // A malformed reply throws here, before tokens_ is touched.
        Tokens next = tokensFrom(s.body, false, held);
        // Set before the writes, so requests made while they run already use the new token.
        tokens_ = next;
        QCoro::Task<> storing = storeTokens(next);
        co_await std::move(storing);
        co_return next;
    }
    // These two statuses mean the refresh token was refused, so the session ends. After another
    // status, such as 503, the tokens stay and a later request can try again.
    if (s.status == 400 || s.status == 401) {
        QCoro::Task<> clearing = clear();
        co_await std::move(clearing);
    }
    co_return std::nullopt;
}

QCoro::Task<> TessaroApi::clear() {
    // Memory goes first: from here on, requests count as signed out even while the stored values
    // are still being removed.
    tokens_.reset();
    std::exception_ptr failure;
    for (std::string_view key : {secureKeys::access, secureKeys::refresh, secureKeys::exp, secureKeys::user}) {
        try {
            QCoro::Task<> removing = box_->remove(std::string(key));
            co_await std::move(removing);
        } catch (...) {
            // One key that cannot be removed must not keep the others in place. The first failure
            // is kept and thrown at the end.
            if (!failure) failure = std::current_exception();
        }
    }
    // Listeners are told before the failure is thrown, because the session in memory has ended
    // either way.
    cleared_.notify();
    if (failure) std::rethrow_exception(failure);
}

// The last step of every sign-in. Tokens and user are both read before tokens_ changes, so a
// malformed reply leaves the present session as it was. A reply without "user" is read as an empty
// object, and TessaroUser::fromJson decides whether that will do.
QCoro::Task<TessaroUser> TessaroApi::accept(Json reply) {
    if (!reply.is_object()) throw MalformedReply("token reply is not an object");
    const Tokens next = tokensFrom(reply, true, {});
    const Json* u = json::find(reply, "user");
    const TessaroUser user = userFrom(u ? *u : Json::object());
    tokens_ = next;
    QCoro::Task<> storing = storeTokens(next);
    co_await std::move(storing);
    QCoro::Task<> writing = box_->write(std::string(secureKeys::user), user.toJson().dump());
    co_await std::move(writing);
    co_return user;
}

// ---- session ------------------------------------------------------------------------------

QCoro::Task<TessaroUser> TessaroApi::me() {
    CallArgs args;
    args.auth = true;
    QCoro::Task<Json> asking = call("GET", address(Service::api, "/v1/me"), std::move(args));
    const Json reply = co_await std::move(asking);
    const Json* inner = reply.is_object() ? json::find(reply, "user") : nullptr;
    // Takes both {"user": {...}} and a bare user object.
    const TessaroUser user = userFrom(inner && inner->is_object() ? *inner : reply);
    // Refreshes the stored copy that restore reads, so the next start can show the user without a
    // request.
    QCoro::Task<> writing = box_->write(std::string(secureKeys::user), user.toJson().dump());
    co_await std::move(writing);
    co_return user;
}

// Rebuilds the session from the stored values without asking the service. Storage failures and
// unreadable values do not reach the caller; they give no user.
QCoro::Task<std::optional<TessaroUser>> TessaroApi::restore() {
    std::optional<TessaroUser> user;
    try {
        tk::Future<bool> migrated = box_->migrate();
        co_await migrated;
        std::optional<std::string> values[4];
        const std::string_view keys[4] = {secureKeys::access, secureKeys::refresh, secureKeys::exp, secureKeys::user};
        for (int i = 0; i < 4; ++i) {
            QCoro::Task<std::optional<std::string>> reading = box_->read(std::string(keys[i]));
            values[i] = co_await std::move(reading);
        }
        // The refresh token is the one value a session cannot do without; the others can be
        // missing.
        if (values[1]) {
            std::optional<tk::DateTime> expiry;
            if (values[2]) expiry = tk::DateTime::tryParse(*values[2]);
            // A missing or unreadable expiry counts as long past, so the first request renews the
            // token. tokens_ is set before the user is parsed, so a damaged user entry costs the
            // user but not the session.
            tokens_ = Tokens{values[0].value_or(""), *values[1], expiry ? expiry->toLocal() : Tokens::longAgo()};
            if (values[3]) user = TessaroUser::fromJson(json::parseDocument(*values[3]));
        }
    } catch (...) {
        user.reset();
    }
    co_return user;
}

// Telling the service is an attempt only: without a connection, or with no service set, the local
// session still ends. The token is read before clear drops it.
QCoro::Task<> TessaroApi::logout() {
    if (tokens_) {
        try {
            CallArgs args;
            args.form = TextPairs{{"client_id", kOAuthClientId}, {"token", tokens_->refresh}};
            QCoro::Task<Sent> revoking = send("POST", address(Service::auth, "/revoke"), std::move(args));
            co_await std::move(revoking);
        } catch (...) {
        }
    }
    QCoro::Task<> clearing = clear();
    co_await std::move(clearing);
}

// The order matters, as the request needs the token that clear removes. A refused deletion throws
// from call and does not reach clear.
QCoro::Task<> TessaroApi::deleteAccount() {
    CallArgs args;
    args.auth = true;
    QCoro::Task<Json> deleting = call("DELETE", address(Service::api, "/v1/me"), std::move(args));
    co_await std::move(deleting);
    QCoro::Task<> clearing = clear();
    co_await std::move(clearing);
}

// ---- general requests ---------------------------------------------------------------------

QCoro::Task<Json> TessaroApi::request(std::string method, std::string path, RequestOptions options) {
    std::string url = address(Service::api, path);
    // A given query replaces one inside `path`; without one, the path's own query stays.
    if (options.query) url = withQuery(url, *options.query);
    CallArgs args;
    args.json = std::move(options.json);
    if (options.lang) args.headers.emplace_back("Accept-Language", *options.lang);
    // Added after the language, so an Accept-Language among the caller's headers wins.
    for (auto& h : options.headers) args.headers.push_back(std::move(h));
    args.auth = options.auth;
    args.maxReply = options.maxReply;
    QCoro::Task<Json> calling = call(std::move(method), std::move(url), std::move(args));
    co_return co_await std::move(calling);
}

// Uses send because call would return the body alone, and the caller also needs the status and the
// etag: a 304 comes back as a normal result that says the held copy is still good. No token is
// sent.
QCoro::Task<TessaroApi::Conditional> TessaroApi::getConditional(std::optional<std::string> etag, TextPairs query) {
    const std::string url = withQuery(address(Service::api, "/v2/catalog"), query);
    CallArgs args;
    if (etag) args.headers.emplace_back("If-None-Match", *etag);
    // Can raise the usual limit but not lower it.
    args.maxReply = std::max(o_.jsonReplyLimit, kCatalogReplyLimit);
    QCoro::Task<Sent> sending = send("GET", url, std::move(args));
    Sent s = co_await std::move(sending);
    // Built from the status alone; the code and message in the reply are not looked at.
    if (s.status >= 400) throw ApiError(s.status, "http_" + std::to_string(s.status));
    Conditional out;
    out.status = s.status;
    out.body = std::move(s.body);
    for (const auto& [k, v] : s.headers) {
        // The comparison is exact, so it relies on header names arriving in lower case.
        if (k == "etag") {
            out.etag = v;
            break;
        }
    }
    co_return out;
}

QCoro::Task<> TessaroApi::download(std::string url, std::string filePath) {
    const QString target = QString::fromStdString(filePath);
    // Writes go to a temporary file that takes the target's place on commit. Leaving by an
    // exception before that drops it, so an existing file at the target survives a failed
    // download.
    QSaveFile file(target);
    bool opened = false;
    std::string writeFailure;
    // Opens at the first data and does nothing on later calls, so a refused download creates
    // neither the folder nor a file.
    std::function<bool()> openTarget = [&]() -> bool {
        if (opened) return true;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!file.open(QIODevice::WriteOnly)) {
            writeFailure = "cannot write " + filePath + ": " + file.errorString().toStdString();
            return false;
        }
        opened = true;
        return true;
    };
    // What may be taken: the limit, and never the last of the free space.
    QString existing = QFileInfo(target).absolutePath();
    while (!QFileInfo(existing).isDir() && existing.size() > 1) existing = QFileInfo(existing).absolutePath();
    // The target's folder may not exist yet, so the loop above climbs to the nearest one that
    // does; the volume is looked up from there.
    const QStorageInfo volume(existing);
    std::int64_t limit = o_.downloadLimit;
    if (volume.isValid() && volume.bytesAvailable() >= 0) {
        // With a limit of 500, 300 free and a reserve of 100, 200 may be taken. With 50 free the
        // difference is -50 and the result is held at 1, so it does not turn zero or negative.
        limit = std::min<std::int64_t>(limit, std::max<std::int64_t>(1, volume.bytesAvailable() - o_.freeSpaceReserve));
    }
    HttpCall c;
    c.request = QNetworkRequest(toUrl(url));
    c.timeouts = o_.downloadClocks;
    c.maxBody = limit;
    c.followRedirects = true;
    // Refuses the body of an error reply, which must not end up in the file.
    c.onHead = [](int status) { return status < 400; };
    // These callbacks refer to locals of this coroutine, which stay alive because the transfer is
    // awaited below. Returning false ends the taking of data, and writeFailure carries the reason
    // past the wait.
    c.onData = [&](const QByteArray& piece) {
        if (!openTarget()) return false;
        if (file.write(piece) != piece.size()) {
            writeFailure = "cannot write " + filePath + ": " + file.errorString().toStdString();
            return false;
        }
        return true;
    };
    QCoro::Task<HttpResponse> fetching = sendHttp(*nam_, std::move(c));
    const HttpResponse r = co_await std::move(fetching);
    // The status is judged before the write failure, so a refused address is reported as such.
    if (r.status > 399) throw ApiError(r.status, apiCodes::downloadFailed);
    if (!writeFailure.empty()) throw std::runtime_error(writeFailure);
    // An empty reply brings no data and has not opened the file yet; opening it here leaves an
    // empty file as the result.
    if (!openTarget()) throw std::runtime_error(writeFailure);
    if (!file.commit()) throw std::runtime_error("cannot write " + filePath + ": " + file.errorString().toStdString());
}

// ---- account endpoints --------------------------------------------------------------------

QCoro::Task<TessaroUser> TessaroApi::login(std::string email, std::string password) {
    // Sent without a token, so a 401 for a wrong password reaches the caller at once and no
    // refresh is tried. The session changes in accept, after a good reply.
    CallArgs args;
    args.json = Json{{"email", email}, {"password", password}, {"client_id", kOAuthClientId}};
    QCoro::Task<Json> calling = call("POST", address(Service::auth, "/auth/password"), std::move(args));
    Json reply = co_await std::move(calling);
    QCoro::Task<TessaroUser> accepting = accept(std::move(reply));
    co_return co_await std::move(accepting);
}

// The underscore is there because `register` is a reserved word. A missing name is left out of the
// body instead of being sent as null.
QCoro::Task<TessaroUser> TessaroApi::register_(std::string email, std::string password, std::string lang,
                                               std::optional<std::string> name) {
    Json body = Json::object();
    body["email"] = email;
    body["password"] = password;
    if (name) body["name"] = *name;
    body["lang"] = lang;
    body["client_id"] = kOAuthClientId;
    CallArgs args;
    args.json = std::move(body);
    QCoro::Task<Json> calling = call("POST", address(Service::auth, "/auth/register"), std::move(args));
    Json reply = co_await std::move(calling);
    QCoro::Task<TessaroUser> accepting = accept(std::move(reply));
    co_return co_await std::move(accepting);
}

QCoro::Task<> TessaroApi::forgot(std::string email, std::string lang) {
    CallArgs args;
    args.json = Json{{"email", email}, {"lang", lang}};
    QCoro::Task<Json> calling = call("POST", address(Service::auth, "/auth/forgot"), std::move(args));
    // The reply's content is not used; returning without an exception is the success.
    co_await std::move(calling);
}

QCoro::Task<> TessaroApi::support(std::string subject, std::string message, std::string device,
                                  std::optional<std::string> logs) {
    Json body = Json::object();
    body["subject"] = subject;
    body["message"] = message;
    if (logs) body["logs"] = *logs;
    body["app"] = "tessaro";
    body["device"] = device;
    CallArgs args;
    args.json = std::move(body);
    // Needs a session: without one the message is not sent and the caller gets the signed-out
    // error.
    args.auth = true;
    QCoro::Task<Json> calling = call("POST", address(Service::api, "/v1/support"), std::move(args));
    co_await std::move(calling);
}

QCoro::Task<> TessaroApi::resendVerification() {
    CallArgs args;
    args.auth = true;
    QCoro::Task<Json> calling = call("POST", address(Service::api, "/v1/me/resend-verification"), std::move(args));
    co_await std::move(calling);
}

// ---- browser sign-in ----------------------------------------------------------------------

Pkce TessaroApi::pkceFromVerifier(std::string verifier) {
    // The digest is taken over the verifier's text, not the random bytes behind it, because that
    // text is what exchangeCode sends for comparison. The verifier is moved after the hashing,
    // which still needs it.
    const std::vector<std::uint8_t> digest = tk::sha256(verifier);
    Pkce p;
    p.challenge = base64Url(digest.data(), digest.size());
    p.verifier = std::move(verifier);
    return p;
}

// The 43 characters that 32 bytes give are the shortest verifier PKCE allows.
Pkce TessaroApi::pkce() {
    const std::vector<std::uint8_t> bytes = tk::secureRandomBytes(32);
    return pkceFromVerifier(base64Url(bytes.data(), bytes.size()));
}

// Eight random bytes, 11 characters: the value the browser brings back, which ties the answer to
// this attempt.
std::string TessaroApi::randomState() {
    const std::vector<std::uint8_t> bytes = tk::secureRandomBytes(8);
    return base64Url(bytes.data(), bytes.size());
}

// Only the challenge goes through the browser; the verifier stays with the caller for
// exchangeCode. The redirect address must be the same in both requests.
std::string TessaroApi::authorizeUrl(const std::string& challenge, const std::string& state) const {
    return address(Service::auth, "/authorize") + "?" +
           queryString({{"client_id", kOAuthClientId},
                        {"redirect_uri", kOAuthRedirect},
                        {"response_type", "code"},
                        {"code_challenge", challenge},
                        {"code_challenge_method", "S256"},
                        {"state", state}});
}

// Starts the sign-in at one provider directly, on the API service and not the sign-in service.
// `provider` goes into the path as it is, so it must be a plain path segment.
std::string TessaroApi::directStartUrl(const std::string& provider, const std::string& challenge,
                                       const std::string& state, const std::string& lang) const {
    return address(Service::api, "/auth/" + provider + "/start") + "?" +
           queryString({{"ret", "app"},
                        {"client_id", kOAuthClientId},
                        {"redirect_uri", kOAuthRedirect},
                        {"code_challenge", challenge},
                        {"code_challenge_method", "S256"},
                        {"state", state},
                        {"lang", lang}});
}

// `verifier` must be the one whose challenge opened the browser page, or the service refuses the
// code.
QCoro::Task<TessaroUser> TessaroApi::exchangeCode(std::string code, std::string verifier) {
    CallArgs args;
    args.form = TextPairs{{"grant_type", "authorization_code"},
                          {"client_id", kOAuthClientId},
                          {"code", code},
                          {"code_verifier", verifier},
                          {"redirect_uri", kOAuthRedirect}};
    QCoro::Task<Json> exchanging = call("POST", address(Service::auth, "/token"), std::move(args));
    Json reply = co_await std::move(exchanging);
    if (!reply.is_object()) throw MalformedReply("token reply is not an object");
    if (!json::find(reply, "user")) {
        // The new token asks for its own user; the session in use stays untouched until
        // everything succeeded.
        const Tokens interim = tokensFrom(reply, true, {});
        // The auth flag stays off on purpose: with it, send would put the held session's token in
        // place of the new one. It also keeps a 401 from starting a refresh of that other session.
        CallArgs me;
        me.headers = TextPairs{{"authorization", "Bearer " + interim.access}};
        QCoro::Task<Json> asking = call("GET", address(Service::api, "/v1/me"), std::move(me));
        Json who = co_await std::move(asking);
        if (who.is_object() && who.contains("user")) {
            // Copied out first, as it is a part of the value that is replaced on the next line.
            Json inner = who["user"];
            who = std::move(inner);
        }
        // Gives the reply the shape of the other sign-in replies, so accept can treat them alike.
        reply["user"] = std::move(who);
    }
    QCoro::Task<TessaroUser> accepting = accept(std::move(reply));
    co_return co_await std::move(accepting);
}

// ---- passkeys -------------------------------------------------------------------------------

QCoro::Task<Json> TessaroApi::passkeyLoginOptions() {
    CallArgs args;
    // The request has no parameters but still sends an empty object, so it carries a JSON content
    // type.
    args.json = Json::object();
    QCoro::Task<Json> calling = call("POST", address(Service::auth, "/auth/passkey/options"), std::move(args));
    co_return co_await std::move(calling);
}

// `challengeId` has to belong to the options that `credential` answers. The credential is passed
// on unchanged.
QCoro::Task<TessaroUser> TessaroApi::passkeyLogin(std::string challengeId, Json credential) {
    Json body = Json::object();
    body["challenge_id"] = challengeId;
    body["credential"] = std::move(credential);
    body["client_id"] = kOAuthClientId;
    CallArgs args;
    args.json = std::move(body);
    QCoro::Task<Json> calling = call("POST", address(Service::auth, "/auth/passkey/login"), std::move(args));
    Json reply = co_await std::move(calling);
    QCoro::Task<TessaroUser> accepting = accept(std::move(reply));
    co_return co_await std::move(accepting);
}

QCoro::Task<Json> TessaroApi::passkeyRegisterOptions() {
    CallArgs args;
    args.json = Json::object();
    // Adding a passkey needs a session, unlike the options for signing in with one.
    args.auth = true;
    QCoro::Task<Json> calling = call("POST", address(Service::auth, "/auth/passkeys/options"), std::move(args));
    co_return co_await std::move(calling);
}

QCoro::Task<Json> TessaroApi::passkeyRegister(std::string challengeId, Json credential, std::string platform) {
    Json body = Json::object();
    body["challenge_id"] = challengeId;
    body["credential"] = std::move(credential);
    body["platform"] = platform;
    CallArgs args;
    args.json = std::move(body);
    args.auth = true;
    QCoro::Task<Json> calling = call("POST", address(Service::auth, "/auth/passkeys"), std::move(args));
    const Json reply = co_await std::move(calling);
    const Json* data = reply.is_object() ? json::find(reply, "data") : nullptr;
    // The new entry is expected under "data"; a success status without it is still raised as a
    // malformed reply.
    if (!data || !data->is_object()) throw MalformedReply("passkey reply without \"data\"");
    co_return *data;
}

QCoro::Task<Json> TessaroApi::passkeys() {
    CallArgs args;
    args.auth = true;
    QCoro::Task<Json> calling = call("GET", address(Service::auth, "/auth/passkeys"), std::move(args));
    const Json reply = co_await std::move(calling);
    // No object or no "data" counts as having no passkeys, while "data" of the wrong type is an
    // error. Callers can rely on each entry of the result being an object.
    if (!reply.is_object()) co_return Json::array();
    const Json* data = json::find(reply, "data");
    if (!data) co_return Json::array();
    if (!data->is_array()) throw MalformedReply("passkeys: \"data\" is not a list");
    for (const Json& e : *data) {
        if (!e.is_object()) throw MalformedReply("passkeys: an entry is not an object");
    }
    co_return *data;
}

QCoro::Task<> TessaroApi::passkeyRename(std::string id, std::string name) {
    CallArgs args;
    args.json = Json{{"name", name}};
    args.auth = true;
    QCoro::Task<Json> calling =
        call("PATCH", address(Service::auth, "/auth/passkeys/" + formEncode(id)), std::move(args));
    co_await std::move(calling);
}

QCoro::Task<> TessaroApi::passkeyDelete(std::string id) {
    CallArgs args;
    args.auth = true;
    QCoro::Task<Json> calling =
        call("DELETE", address(Service::auth, "/auth/passkeys/" + formEncode(id)), std::move(args));
    co_await std::move(calling);
}

// ---- projects -------------------------------------------------------------------------------

QCoro::Task<Json> TessaroApi::getProject(std::string id) {
    CallArgs args;
    args.auth = true;
    QCoro::Task<Json> calling = call("GET", address(Service::api, "/v1/projects/" + formEncode(id)), std::move(args));
    Json reply = co_await std::move(calling);
    // Only the outer shape is checked; whether the document can be opened is for the reader of the
    // project to find out.
    if (!reply.is_object()) throw MalformedReply("project reply is not an object");
    co_return reply;
}

// Returns the revision after the write. Nothing means the document was accepted but the reply
// named no usable revision, which is not a failure.
QCoro::Task<std::optional<std::int64_t>> TessaroApi::putProject(std::string id, Json document,
                                                                std::optional<std::int64_t> revision) {
    CallArgs args;
    args.json = std::move(document);
    args.auth = true;
    // Makes the write conditional: revision 7 is sent as "7" with the quotes that an entity tag
    // needs. Without a revision the header is left out and the write is unconditional.
    if (revision) args.headers.emplace_back("If-Match", "\"" + std::to_string(*revision) + "\"");
    QCoro::Task<Json> calling = call("PUT", address(Service::api, "/v1/projects/" + formEncode(id)), std::move(args));
    const Json reply = co_await std::move(calling);
    const Json* rev = reply.is_object() ? json::find(reply, "rev") : nullptr;
    if (!rev || !json::isNumber(*rev)) co_return std::nullopt;
    const double v = std::trunc(rev->get<double>());
    // 9e15 lies just below 2^53, up to which a double holds every whole number exactly; it also
    // keeps the cast defined.
    if (!std::isfinite(v) || std::fabs(v) > 9e15) co_return std::nullopt;
    co_return static_cast<std::int64_t>(v);
}

std::string TessaroApi::mediaTypeOf(const std::string& fileName) {
    // The last dot counts: "clip.final.MOV" gives "mov" and so video/quicktime. Names without a
    // dot and unknown endings fall back to the general binary type.
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    std::string ext = fileName.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, const char*> table[] = {
        {"png", "image/png"},  {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"}, {"webp", "image/webp"},
        {"heic", "image/heic"}, {"gif", "image/gif"},      {"mov", "video/quicktime"}, {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},  {"m4a", "audio/mp4"},       {"mp3", "audio/mpeg"},  {"wav", "audio/wav"},
    };
    for (const auto& [e, type] : table) {
        if (ext == e) return type;
    }
    return "application/octet-stream";
}

// Works in two steps: the file is announced to the API service, which answers with an upload
// address and usually an id, and then its bytes are put to that address. The returned id is the
// one to use in the project.
QCoro::Task<std::string> TessaroApi::uploadMedia(std::string projectId, std::string filePath, std::string role,
                                                 std::function<void(double)> onProgress) {
    const QFileInfo info(QString::fromStdString(filePath));
    if (!info.isFile()) throw std::runtime_error("upload: no file at " + filePath);
    // Read once and used for the announcement, the length header and the progress, so the file
    // must not change until the upload has ended.
    const std::int64_t size = info.size();
    // Only the last part of the path is sent, not the folders of this machine.
    const auto slash = filePath.rfind('/');
    const std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    const std::string type = mediaTypeOf(name);

    Json body = Json::object();
    body["name"] = name;
    body["mime"] = type;
    body["size"] = size;
    body["role"] = role;
    CallArgs args;
    args.json = std::move(body);
    args.auth = true;
    QCoro::Task<Json> announcing =
        call("POST", address(Service::api, "/v1/projects/" + formEncode(projectId) + "/media"), std::move(args));
    const Json reply = co_await std::move(announcing);
    if (!reply.is_object()) throw MalformedReply("upload reply is not an object");
    std::optional<std::string> uploadUrl = textOf(reply, "uploadUrl");
    // The second spelling counts when the first is absent. A first one that is present but not
    // text leaves no address and ends in the error below.
    if (!json::find(reply, "uploadUrl")) uploadUrl = textOf(reply, "upload_url");
    // The id is looked for in "mediaId", then "id", then "id" inside "media". Finding none is not
    // an error yet, as the answer to the upload may still bring it.
    std::optional<std::string> mediaId = idText(json::find(reply, "mediaId"));
    if (!mediaId) mediaId = idText(json::find(reply, "id"));
    if (!mediaId) {
        const Json* media = json::find(reply, "media");
        if (media && media->is_object()) mediaId = idText(json::find(*media, "id"));
    }
    if (!uploadUrl) throw ApiError(500, apiCodes::uploadUrlMissing);

    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("upload: cannot read " + filePath);
    HttpCall put;
    put.method = "PUT";
    // A fresh request without the bearer token, since the address comes from the reply and need
    // not belong to the API service.
    put.request = QNetworkRequest(toUrl(*uploadUrl));
    put.request.setRawHeader("content-type", QByteArray::fromStdString(type));
    put.request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant::fromValue<qint64>(size));
    // The request reads from this local file, which stays open because the upload is awaited in
    // this coroutine.
    put.upload = &file;
    put.timeouts = o_.downloadClocks;  // the file must keep moving as a download must
    put.timeouts.idle = {};
    // The answer normally follows the whole file, so the wait for it has a limit of its own.
    put.timeouts.head = o_.uploadHeadTimeout;
    put.maxBody = o_.jsonReplyLimit;
    // Below zero so that a first report of 0.0 gets through.
    double reported = -1;
    std::function<void(double)> report = [&](double fraction) {
        // Qt closes with a (0, 0) report: progress never goes back.
        if (!onProgress || fraction <= reported) return;
        reported = fraction;
        onProgress(fraction);
    };
    put.onUploadProgress = [&](std::int64_t sent, std::int64_t) {
        // An empty file counts as complete, which avoids dividing by zero; the cap holds the
        // fraction at 1.0 if more bytes than the size are reported.
        report(size == 0 ? 1.0 : std::min(1.0, static_cast<double>(sent) / static_cast<double>(size)));
    };
    QCoro::Task<HttpResponse> uploading = sendHttp(*nam_, std::move(put));
    const HttpResponse r = co_await std::move(uploading);
    // An empty file may bring no progress report at all; if one did come, report drops this
    // repeat.
    if (size == 0) report(1.0);
    if (r.status > 399) throw ApiError(r.status, apiCodes::uploadFailed);
    const Json answer = decodeBody(r.body);
    // An id in the upload's own answer takes precedence over the announced one.
    if (auto id = textOf(answer, "mediaId"); answer.is_object() && id) co_return *id;
    if (!mediaId) throw ApiError(500, apiCodes::uploadIdMissing);
    co_return *mediaId;
}

}  // namespace tessaro
