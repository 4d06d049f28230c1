/*
 * Both sign-ins follow one path: make a PKCE pair and a random state, open the start address in
 * the web session, check the state in the callback, then exchange the code together with the
 * verifier. The verifier stays in the coroutine until that exchange; only the challenge goes into
 * the address. Failures leave as ApiError with status 0 and a code. The api and session references
 * must outlive the coroutine.
 */
#include "features/account/application/sign_in_flows.h"

#include "core/app_log.h"

#include <QByteArray>

#include <cstdio>

namespace tessaro {

namespace {

// The first pair of that name wins. A missing name gives nothing, while a name without a value
// gives an empty string.
std::optional<std::string> parameter(const TextPairs& q, const std::string& name) {
    for (const auto& [k, v] : q) {
        if (k == name) return v;
    }
    return std::nullopt;
}

std::string percentDecoded(std::string s) {
    // Has to happen before the percent decoding: "a+b%2Bc" becomes "a b+c", whereas the other
    // order would turn the encoded plus into a blank too.
    for (char& c : s) {
        if (c == '+') c = ' ';
    }
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(s)).toStdString();
}

}  // namespace

TextPairs callbackParameters(const std::string& callback) {
    TextPairs out;
    auto q = callback.find('?');
    if (q == std::string::npos) return out;
    std::string query = callback.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string::npos) query.erase(hash);
    std::size_t start = 0;
    // For the query "a=1&&b=x=y&c" the pieces are "a=1", an empty one that is skipped, "b=x=y" and
    // "c". They give (a, 1), (b, x=y) and (c, empty), since only the first "=" splits. The last
    // piece sets start past the end, which stops the loop.
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string piece = query.substr(start, amp - start);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            out.emplace_back(percentDecoded(piece.substr(0, eq)),
                             eq == std::string::npos ? std::string() : percentDecoded(piece.substr(eq + 1)));
        }
        start = amp + 1;
    }
    return out;
}

std::string logSafe(const std::string& text) {
    std::string out;
    // Read as unsigned, so that bytes of 0x80 and above are not taken for control characters.
    for (unsigned char c : text) {
        if (out.size() >= 500) break;
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    // An escape adds four characters, so the text can reach 503 before the loop stops.
    return out.substr(0, 500);
}

QCoro::Task<TessaroUser> browserSignIn(TessaroApi& api, WebAuthSession& session) {
    const Pkce pair = TessaroApi::pkce();
    const std::string state = TessaroApi::randomState();
    const std::string url = api.authorizeUrl(pair.challenge, state);
    QCoro::Task<std::string> opening = session.authenticate(url, kOAuthScheme);
    const std::string callback = co_await std::move(opening);
    const TextPairs q = callbackParameters(callback);
    // Comes before the code or error is used: a callback with a missing or different state does
    // not belong to this sign-in.
    if (parameter(q, "state") != state) throw ApiError(0, "state_mismatch");
    if (auto code = parameter(q, "code")) {
        QCoro::Task<TessaroUser> exchanging = api.exchangeCode(*code, pair.verifier);
        co_return co_await std::move(exchanging);
    }
    throw ApiError(0, parameter(q, "error").value_or("no_code"));
}

QCoro::Task<TessaroUser> directSignIn(TessaroApi& api, WebAuthSession& session, std::string provider,
                                      std::string lang) {
    const Pkce pair = TessaroApi::pkce();
    const std::string state = TessaroApi::randomState();
    const std::string url = api.directStartUrl(provider, pair.challenge, state, lang);
    QCoro::Task<std::string> opening = session.authenticate(url, kOAuthScheme);
    const std::string callback = co_await std::move(opening);
    const TextPairs q = callbackParameters(callback);
    if (parameter(q, "state") != state) throw ApiError(0, "state_mismatch");
    const auto error = parameter(q, "error");
    if (error == "access_denied") throw ApiError(0, "CANCELED");
    // Here an error outranks a code, while browserSignIn() looks for the code first.
    if (!error) {
        if (auto code = parameter(q, "code")) {
            QCoro::Task<TessaroUser> exchanging = api.exchangeCode(*code, pair.verifier);
            co_return co_await std::move(exchanging);
        }
        throw ApiError(0, provider + "_failed");
    }
    // The detail goes only to the log; apart from account_disabled the caller gets a general code,
    // such as "google_failed" for the provider "google".
    AppLog::write(provider + " direct: " + logSafe(*error) + " " +
                  logSafe(parameter(q, "error_description").value_or("")));
    if (*error == "account_disabled") throw ApiError(0, "account_disabled");
    throw ApiError(0, provider + "_failed");
}

}  // namespace tessaro
