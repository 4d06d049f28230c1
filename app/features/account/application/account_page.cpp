/*
 * Holds the decisions behind the sign-in and account screens as free functions that turn plain
 * values, JSON or a caught exception into the text, icon or choice to show. They keep no state and
 * make no service calls; supportLogs opens a file, and the current time comes in as a parameter.
 * JSON fields are checked for their type before use, so a missing or odd field leads to a fallback
 * or a left-out part.
 */
#include "features/account/application/account_page.h"

#include "features/account/domain/api_error.h"
#include "l10n/settings_strings.h"

#include <QFile>

namespace tessaro {

namespace account_page_impl {
namespace {

QString two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads a field as text whatever simple form it has: a string as it is, an integer such as 12 as
// "12", other numbers as JSON writes them. Missing, null, boolean and nested values all give none.
std::optional<std::string> textOf(const Json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    if (it->is_number()) return it->dump();
    return std::nullopt;
}

// Strict on purpose of type: only a JSON true counts, while 1 or "true" gives false.
bool trueAt(const Json& obj, const char* key) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace
}  // namespace account_page_impl

using namespace account_page_impl;

// While busy, the label is an ellipsis in both modes and the actions are off; the mode link and
// the forgot link depend only on the mode.
SignInLook signInLook(const L10n& l10n, bool busy, bool registerMode) {
    SignInLook look;
    look.primaryLabel = busy ? QStringLiteral("…") : (registerMode ? l10n.createAccount() : l10n.signIn());
    look.actionsActive = !busy;
    look.modeLink = registerMode ? l10n.haveAccount() : l10n.noAccount();
    look.showsForgot = !registerMode;
    return look;
}

// The account strings are asked first and the general error table second, so a code known to both
// takes the first text.
std::optional<QString> signInErrorLine(const AS& as, const L10n& l10n, const std::optional<std::string>& code) {
    if (!code) return std::nullopt;
    if (auto own = as.error(code)) return own;
    return accountError(l10n, code);
}

// A blank name becomes none, so a name of spaces is not taken for a real one.
std::optional<std::string> registrationName(const QString& nameText) {
    const QString t = nameText.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t.toStdString();
}

bool forgotSends(const QString& emailText) { return emailText.contains(QLatin1Char('@')); }

// Converted to local time first, so the day can differ from the one in UTC near midnight.
QString dayMonthYear(const tk::DateTime& time) {
    const tk::DateTime local = time.toLocal();
    return two(local.day()) + "/" + two(local.month()) + "/" + QString::number(local.year());
}

QString passkeySubtitle(const AS& as, const PasskeyInfo& key) {
    QStringList parts;
    // A provider equal to the key's name is left out, as the row would otherwise say the same
    // thing twice.
    if (key.provider && !key.provider->empty() && *key.provider != key.name) parts << q(*key.provider);
    if (key.synced) parts << as.text("pk.synced");
    if (key.createdAt) parts << as.text("pk.created.on") + " " + dayMonthYear(*key.createdAt);
    if (key.lastUsedAt)
        parts << as.text("pk.used") + " " + dayMonthYear(*key.lastUsedAt);
    else
        parts << as.text("pk.never");
    return parts.join(QStringLiteral(" · "));
}

QString passkeyIcon(const std::optional<std::string>& platform) {
    const std::string p = platform.value_or("");
    if (p == "ios") return "smartphone";
    if (p == "android") return "phone_android";
    if (p == "macos") return "laptop_mac";
    if (p == "web") return "language";
    return "key";
}

// A dismissed dialog, a blank answer and an unchanged name all give none, meaning there is nothing
// to rename.
std::optional<std::string> passkeyRenameTo(const std::optional<QString>& answer, const std::string& current) {
    const std::string next = answer ? answer->trimmed().toStdString() : std::string();
    if (next.empty() || next == current) return std::nullopt;
    return next;
}

// Rethrows the stored exception to sort it by type, so the pointer must not be null. A
// cancellation gives no message; a failure code without its own text falls back to the general
// passkey one.
std::optional<QString> passkeyCreateMessage(const AS& as, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const PasskeyCancelled&) {
        return std::nullopt;
    } catch (const PasskeyFailure& f) {
        if (auto t = as.error(f.code())) return t;
        return as.error(std::string("passkey_failed"));
    } catch (...) {
        return as.error(std::string("passkey_failed"));
    }
}

// Codes are compared before the status, so a known code sent with a 422 keeps its own message. The
// exception pointer must not be null, since it is rethrown.
QString accountMessage(const QString& lang, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        const std::string& c = e.code();
        if (c == "invalid_credentials") return st(lang, "acc.err.password");
        if (c == "email_taken") return st(lang, "acc.err.taken");
        if (c == "same_email") return st(lang, "acc.err.same");
        if (c == "rate_limited") return st(lang, "acc.err.rate");
        if (c == "offline") return st(lang, "err.offline");
        if (e.status() == 422) return st(lang, "acc.err.invalid");
        return st(lang, "err.generic");
    } catch (...) {
        return st(lang, "err.generic");
    }
}

QString ago(const QString& lang, const std::optional<tk::DateTime>& time, const tk::DateTime& now) {
    if (!time) return {};
    const std::int64_t us = (now - *time).count();
    // A time in the future, as clocks that disagree can produce, counts as zero minutes and reads
    // as now.
    const std::int64_t m = us <= 0 ? 0 : us / 60'000'000;
    if (m < 2) return st(lang, "ago.now");
    if (m < 60) return st(lang, "ago.min", {{"n", static_cast<qlonglong>(m)}});
    // Integer division truncates: 119 minutes is still 1 hour, and 1440 minutes is the first value
    // shown as 1 day.
    if (m < 1440) return st(lang, "ago.h", {{"n", static_cast<qlonglong>(m / 60)}});
    return st(lang, "ago.d", {{"n", static_cast<qlonglong>(m / 1440)}});
}

std::optional<QString> passwordProblem(const QString& lang, const QString& password, const QString& repeat) {
    // Counted as the user sees characters, so an emoji is one.
    if (password.toUcs4().size() < 8) return st(lang, "acc.pw.short");
    // Reached only when the length is enough, so a password that is both short and mistyped
    // reports the length first.
    if (password != repeat) return st(lang, "acc.pw.mismatch");
    return std::nullopt;
}

QString supportSubject(const QString& subjectText) {
    const QString t = subjectText.trimmed();
    return t.isEmpty() ? QStringLiteral("Tessaro") : t;
}

// Walks back from the end, counting a surrogate pair as one, so the cut never splits a character
// stored as a pair. For "a😀b" and a limit of 2 it steps over "b", then over both halves of the
// emoji, and returns "😀b".
QString tailCodePoints(const QString& text, qsizetype limit) {
    if (limit <= 0) return {};
    qsizetype count = 0;
    qsizetype i = text.size();
    while (i > 0 && count < limit) {
        --i;
        if (i > 0 && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate()) --i;
        ++count;
    }
    return text.mid(i);
}

std::optional<QString> supportLogs(bool allowed, const QString& path, qsizetype limit) {
    if (!allowed) return std::nullopt;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll can return part of the data when reading fails, so the error state decides and not
    // the size; an empty file gives an empty text, not none.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // Decoded before cutting, since a cut in the raw bytes could fall inside a UTF-8 sequence.
    return tailCodePoints(QString::fromUtf8(bytes), limit);
}

QString avatarLetter(const QString& name, const QString& email) {
    const QString source = name.isEmpty() ? email : name;
    if (source.isEmpty()) return {};
    // A first character outside the basic plane takes two units; taking one would leave half a
    // character.
    const qsizetype len = source.at(0).isHighSurrogate() && source.size() > 1 ? 2 : 1;
    return source.left(len).toUpper();
}

std::optional<QString> memberSince(const QString& lang, const Json& createdAt) {
    if (!createdAt.is_string()) return std::nullopt;
    const std::string text = createdAt.get<std::string>();
    if (!tk::DateTime::tryParse(text)) return std::nullopt;
    // The date as written, whatever its zone: the leading "yyyy-mm-dd".
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Rearranges the parts by position: "2024-03-05T10:00:00Z" gives "05/03/2024".
    const QString date = q(text.substr(8, 2)) + "/" + q(text.substr(5, 2)) + "/" + q(text.substr(0, 4));
    return st(lang, "acc.since", {{"date", date}});
}

QString signInMethods(const QString& lang, bool hasPassword, const Json& providers) {
    QStringList parts;
    if (hasPassword) parts << st(lang, "acc.method.password");
    if (providers.is_array()) {
        for (const Json& p : providers) {
            // An entry that is not a string is shown as its JSON text instead of being dropped.
            const std::string t = p.is_string() ? p.get<std::string>() : p.dump();
            parts << (t == "apple" ? QStringLiteral("Apple") : t == "google" ? QStringLiteral("Google") : q(t));
        }
    }
    return parts.join(QStringLiteral(" · "));
}

// An empty word matches nothing, so a missing translation cannot let an empty field confirm the
// deletion. Case and outer spaces in the typed text do not matter.
bool deleteWordMatches(const QString& typed, const QString& word) {
    return !word.isEmpty() && typed.trimmed().toUpper() == word.toUpper();
}

// Builds one row from a session's JSON. An agent is settled first, so its platform affects neither
// icon nor title; other sessions get an icon by lowercased platform, with a laptop for unknown
// ones, and a title from model and platform as written.
SessionRowLook sessionRow(const QString& lang, const Json& session, const tk::DateTime& now) {
    SessionRowLook row;
    const bool agent = textOf(session, "kind") == std::optional<std::string>("agent");
    const std::string platform = lowered(textOf(session, "platform").value_or(""));
    if (agent)
        row.icon = "smart_toy";
    else if (platform == "ios" || platform == "iphone")
        row.icon = "smartphone";
    else if (platform == "ipados" || platform == "ipad")
        row.icon = "tablet_mac";
    else if (platform == "android")
        row.icon = "phone_android";
    else if (platform == "web")
        row.icon = "language";
    else
        row.icon = "laptop";
    if (agent) {
        row.title = st(lang, "acc.devices.agent");
    } else {
        QStringList t;
        for (const char* key : {"model", "platform"}) {
            // Accepts strings only, unlike textOf, so a number in either field does not end up in
            // the title.
            const auto v = session.is_object() && session.contains(key) && session[key].is_string()
                               ? std::optional(session[key].get<std::string>())
                               : std::nullopt;
            if (v && !v->empty()) t << q(*v);
        }
        row.title = t.isEmpty() ? st(lang, "acc.devices.unknown") : t.join(QStringLiteral(" · "));
    }
    QStringList sub;
    if (auto v = textOf(session, "app_version")) sub << "v" + q(*v);
    if (auto ip = textOf(session, "ip")) sub << q(*ip);
    if (auto seen = textOf(session, "last_seen"))
        sub << st(lang, "acc.devices.seen") + " " + ago(lang, tk::DateTime::tryParse(*seen), now);
    if (trueAt(session, "suspicious")) sub << st(lang, "acc.devices.suspicious");
    row.subtitle = sub.join(QStringLiteral(" · "));
    row.current = trueAt(session, "current");
    row.family = textOf(session, "family").value_or("");
    return row;
}

}  // namespace tessaro
