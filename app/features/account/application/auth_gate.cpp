/*
 * Decides where the router goes for a location, from the gate value and the open flag. A
 * signed-out location is packed into "from" by encodeUriComponent; after sign-in queryValue
 * unpacks it and authRedirectFor returns it. That decision reads no global state: authRedirect
 * collects the run's gate, hooks and services and passes them in.
 */
#include "features/account/application/auth_gate.h"

#include "core/qa_hooks.h"
#include "features/account/data/web_services.h"

#include <QByteArray>

namespace tessaro {

AuthGate& authGate() {
    // Allocated once and never deleted, so the reference stays valid even during static
    // destruction at exit.
    static AuthGate* gate = new AuthGate(std::nullopt);
    return *gate;
}

std::optional<bool> gateValueOf(const AccountState& state) {
    if (!state.ready) return std::nullopt;
    return state.user.has_value();
}

std::string encodeUriComponent(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte: a UTF-8 "é" becomes "%C3%A9". The unsigned type keeps c >> 4 between 0
    // and 15.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

std::optional<std::string> queryValue(const std::string& location, const std::string& name) {
    const auto q = location.find('?');
    if (q == std::string::npos) return std::nullopt;
    std::string query = location.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string::npos) query.erase(hash);
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string piece = query.substr(start, amp - start);
        const auto eq = piece.find('=');
        std::string key = piece.substr(0, eq);
        if (key == name) {
            std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
            // Plus signs are replaced before percent decoding, so an encoded "%2B" still ends as a
            // plus.
            for (char& c : value) {
                if (c == '+') c = ' ';
            }
            return QByteArray::fromPercentEncoding(QByteArray::fromStdString(value)).toStdString();
        }
        start = amp + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> authRedirectFor(const std::string& location, std::optional<bool> gate, bool open) {
    std::string path = location.substr(0, location.find_first_of("?#"));
    if (path.empty()) path = "/";
    if (path == "/splash") return std::nullopt;
    // An unset gate leaves the user in place until the account state is ready.
    if (open || !gate) return std::nullopt;
    if (!*gate) {
        if (path == "/login") return std::nullopt;
        if (location == "/") return std::string("/login");
        // "/chat?id=7" gives "/login?from=%2Fchat%3Fid%3D7", so the inner query survives as one
        // value.
        return "/login?from=" + encodeUriComponent(location);
    }
    if (path != "/login") return std::nullopt;
    auto target = queryValue(location, "from");
    if (!target) target = queryValue(location, "next");
    // Only a place inside the program: never another host or scheme.
    if (target && !target->empty() && (*target)[0] == '/' && target->rfind("//", 0) != 0 &&
        target->rfind("/login", 0) != 0) {
        return *target;
    }
    // Fallback for a missing or refused target; one starting with "/login" would lead back to the
    // sign-in page.
    return std::string("/");
}

std::optional<std::string> authRedirect(const std::string& location) {
    const bool open = QaHooks::current().noLogin || !WebServices::current().hasAuth();
    return authRedirectFor(location, authGate().state(), open);
}

std::optional<std::string> authRedirect(const tk::RouteState& state) { return authRedirect(state.location); }

}  // namespace tessaro
