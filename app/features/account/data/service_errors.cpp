/*
 * Turns a caught failure into the text a user reads and into a line of technical detail. The
 * failure's type is found by rethrowing it; an ApiError then supplies the status, code, message
 * and body that the decisions rest on. For the user text, the two project failures come first,
 * then the table of codes, then the kind from v2ErrorKind, and the server's own words are used
 * only for the busy and server kinds. The detail line skips this choice and joins the raw parts.
 * No state is kept beyond constants built on first use.
 */
#include "features/account/data/service_errors.h"

#include "features/account/data/server_project_import.h"
#include "l10n/l10n.h"

#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace tessaro {

namespace {

// The result points into `holder`, so the caller must keep that alive while it uses the pointer.
// The copy is needed because rethrowing may produce a temporary that ends with the handler. Null
// means no error or a failure of another type.
const ApiError* v2AsApiError(const std::exception_ptr& error, std::optional<ApiError>& holder) {
    if (!error) return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        holder.emplace(e);
        return &*holder;
    } catch (...) {
    }
    return nullptr;
}

QString v2TrimmedMessage(const ApiError& e) {
    return e.message() ? QString::fromStdString(*e.message()).trimmed() : QString();
}

// Must not get a null pointer, as rethrowing one is undefined; v2ErrorDetails returns before that.
std::string v2TextForm(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown failure";
}

// The message can be dereferenced here because isServerText refuses an absent or blank one.
std::optional<QString> v2ServerText(const ApiError& e) {
    if (!isServerText(e)) return std::nullopt;
    return QString::fromStdString(*e.message());
}

}  // namespace

const ProjectSyncError& ProjectSyncError::instance() {
    static const ProjectSyncError error;
    return error;
}

std::exception_ptr ProjectSyncError::pointer() {
    static const std::exception_ptr p = std::make_exception_ptr(instance());
    return p;
}

// The order decides when several tests fit. A "timeout" code with status 0 is a timeout, not
// offline, and "no_talking_person" sent with 422 keeps its own kind because it is tested before
// the general 422. The 501 that TessaroApi::address raises for an unset service lands in
// notAvailable. A failure that is no ApiError counts as server.
V2Error v2ErrorKind(const std::exception_ptr& error) {
    std::optional<ApiError> holder;
    const ApiError* e = v2AsApiError(error, holder);
    if (!e) return V2Error::server;
    const std::string& code = e->code();
    const int status = e->status();
    if (code == "timeout") return V2Error::timeout;
    if (code == "offline" || status == 0) return V2Error::offline;
    if (status == 401 || code == "signed_out") return V2Error::signedOut;
    if (status == 404 || status == 405 || status == 501) return V2Error::notAvailable;
    if (code == "no_talking_person") return V2Error::noTalkingPerson;
    if (status == 429 || status == 503 || code == "ai_unavailable" || code == "busy") return V2Error::busy;
    if (status == 422 || status == 400) return V2Error::invalid;
    return V2Error::server;
}

// The code is looked up before the status, so a 429 with an unknown code still reads as
// throttling. Since v2ErrorText asks here first, a 429 does not get as far as its busy case.
std::optional<QString> v2CodeText(const L10n& l10n, const ApiError& e) {
    const std::string& c = e.code();
    if (c == "invalid_token" || c == "signed_out" || c == "unauthenticated") return l10n.errSignedOut();
    if (c == "not_found" || c == "project_not_found") return l10n.errProjectNotFound();
    if (c == "throttle" || c == "throttled" || c == "too_many_requests" || c == "rate_limited") {
        return l10n.errThrottle();
    }
    if (c == "engine_down" || c == "ai_unavailable") return l10n.errEngineDown();
    if (c == "offline") return l10n.errOffline();
    if (c == "timeout") return l10n.genErrTimeout();
    if (e.status() == 429) return l10n.errThrottle();
    return std::nullopt;
}

// The first pattern is tied to the start of the text: "The name field is required" matches, while
// the same words later in a sentence do not. Both patterns are compiled once and reused.
bool looksTechnical(const QString& text) {
    static const QRegularExpression validation(
        QStringLiteral("^The .+ (field|must|may|is required|is invalid|has already|does not|format)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression technical(
        QStringLiteral("SQLSTATE|Exception|Data too long|Traceback|stack trace|Call to|Undefined (index|variable|method)|"
                       "\\bnull\\b.*\\bgiven\\b|Integrity constraint"),
        QRegularExpression::CaseInsensitiveOption);
    return validation.match(text).hasMatch() || technical.match(text).hasMatch();
}

bool isServerText(const ApiError& e) {
    const QString message = v2TrimmedMessage(e);
    if (message.isEmpty()) return false;
    // "http_" plus the status is the code TessaroApi::errorOf fills in when the reply named none.
    if (e.code().rfind("http_", 0) == 0) return false;
    if (e.status() == 422 || e.status() == 400) return false;
    if (e.body() && e.body()->is_object()) {
        const Json* errors = json::find(*e.body(), "errors");
        if (errors && errors->is_object()) return false;
    }
    return !looksTechnical(message);
}

QString v2ErrorText(const L10n& l10n, const std::exception_ptr& error) {
    // These two are not ApiErrors and would otherwise end as the unexpected error below.
    if (aiErrorIs<ProjectOpenError>(error)) return l10n.genErrOpen();
    if (aiErrorIs<ProjectSyncError>(error)) return l10n.errSyncFailed();
    std::optional<ApiError> holder;
    const ApiError* e = v2AsApiError(error, holder);
    if (!e) return l10n.genErrUnexpected();
    if (auto t = v2CodeText(l10n, *e)) return *t;
    const std::optional<QString> own = v2ServerText(*e);
    switch (v2ErrorKind(error)) {
        case V2Error::offline: return l10n.errOffline();
        case V2Error::timeout: return l10n.genErrTimeout();
        case V2Error::signedOut: return l10n.errSignedOut();
        case V2Error::notAvailable: return l10n.errNotAvailable();
        case V2Error::noTalkingPerson: return l10n.errNoTalkingPerson();
        case V2Error::invalid: return l10n.errInvalid();
        case V2Error::busy: return own.value_or(l10n.errBusy());
        // Leaves the switch for the last line: a 409 with an unlisted code and a readable message
        // shows that message, and one with the code "http_409" shows the general server text.
        case V2Error::server: break;
    }
    return own.value_or(l10n.errServer());
}

QString v2ErrorMessage(const std::exception_ptr& error) { return v2ErrorText(L10n::of(), error); }

std::optional<std::string> v2ErrorDetails(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    if (aiErrorIs<ProjectSyncError>(error) || aiErrorIs<ProjectOpenError>(error)) return std::nullopt;
    std::optional<ApiError> holder;
    const ApiError* e = v2AsApiError(error, holder);
    if (!e) return v2TextForm(error);

    std::vector<std::string> parts;
    // Status 0 stands for no HTTP answer and is left out.
    if (e->status() > 0) parts.push_back(std::to_string(e->status()));
    parts.push_back(e->code());
    const QString message = v2TrimmedMessage(*e);
    if (!message.isEmpty()) parts.push_back(message.toStdString());
    if (e->body() && e->body()->is_object()) {
        if (const Json* errors = json::find(*e->body(), "errors"); errors && errors->is_object()) {
            for (auto it = errors->begin(); it != errors->end(); ++it) {
                // One entry per field is enough for the line: the first. An entry that is not text
                // is written as JSON.
                if (!it->is_array() || it->empty()) continue;
                const Json& first = it->front();
                parts.push_back(it.key() + ": " + (first.is_string() ? first.get<std::string>() : first.dump()));
            }
        }
        if (const Json* detail = json::find(*e->body(), "detail"); detail && detail->is_string()) {
            const QString d = QString::fromStdString(detail->get<std::string>()).trimmed();
            if (!d.isEmpty()) parts.push_back(d.toStdString());
        }
    }
    // Drops repeats but keeps the first place of each part: status 503 with code "busy" and
    // message "busy" gives "503 · busy".
    std::vector<std::string> kept;
    for (std::string& p : parts) {
        if (std::find(kept.begin(), kept.end(), p) == kept.end()) kept.push_back(std::move(p));
    }
    std::string out;
    for (const std::string& p : kept) {
        if (!out.empty()) out += " \u00B7 ";
        out += p;
    }
    return out;
}

// The limit counts the escaped output. Text is added in whole chunks and stops at the first that
// does not fit, so no escape is cut: with limit 3, "ab" and a newline give "ab", since the two
// units of the escape would make 4.
std::string logSafe(std::string_view text, int limit) {
    const QString in = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QString out;
    int units = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in[i];
        QString chunk;
        if (c == u'\n') {
            chunk = QStringLiteral("\\n");
        } else if (c == u'\r') {
            chunk = QStringLiteral("\\r");
        } else if (c == u'\t') {
            chunk = QStringLiteral("\\t");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0) ||
                   c.unicode() == 0x2028 || c.unicode() == 0x2029) {
            chunk = QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else if (c.isHighSurrogate() && i + 1 < in.size() && in[i + 1].isLowSurrogate()) {
            // Both halves form one chunk, so the limit takes or leaves the whole character.
            chunk = QString(c) + in[i + 1];
            ++i;
        } else {
            chunk = c;
        }
        if (units + chunk.size() > limit) break;
        out += chunk;
        units += int(chunk.size());
    }
    return out.toStdString();
}

}  // namespace tessaro
