// What the sign-in panel, the passkeys group and the account page decide, apart from their
// widgets: button states, the lines they show, row texts and the checks made before a request.
#pragma once

#include "features/account/application/auth_strings.h"
#include "features/account/domain/passkey.h"
#include "model/json.h"
#include "toolkit/base/date_time.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <string>

namespace tessaro {

// ---- Sign-in panel ----
struct SignInLook {
    QString primaryLabel;   // "…" while busy
    bool actionsActive;     // the provider buttons and the primary button
    QString modeLink;
    bool showsForgot;
};
SignInLook signInLook(const L10n& l10n, bool busy, bool registerMode);
// The red line under the fields: the sign-in table's text of the code, else the account text.
std::optional<QString> signInErrorLine(const AS& as, const L10n& l10n, const std::optional<std::string>& code);
// The name a registration sends: trimmed, none when blank.
std::optional<std::string> registrationName(const QString& nameText);
// Forgotten password is only asked for an address with "@".
bool forgotSends(const QString& emailText);

// ---- Passkeys ----
// Day/month/year, two-digit day and month, in local time.
QString dayMonthYear(const tk::DateTime& time);
QString passkeySubtitle(const AS& as, const PasskeyInfo& key);
// Material icon name of a passkey row.
QString passkeyIcon(const std::optional<std::string>& platform);
// The new name a rename sends, or none when nothing should be sent.
std::optional<std::string> passkeyRenameTo(const std::optional<QString>& answer, const std::string& current);
// The message a failed creation leaves (none for a cancellation).
std::optional<QString> passkeyCreateMessage(const AS& as, std::exception_ptr failure);

// ---- Account page (texts of the settings table in `lang`) ----
QString accountMessage(const QString& lang, std::exception_ptr failure);
QString ago(const QString& lang, const std::optional<tk::DateTime>& time, const tk::DateTime& now);
// The notice that stops a password change before any request, or none to go on.
std::optional<QString> passwordProblem(const QString& lang, const QString& password, const QString& repeat);
QString supportSubject(const QString& subjectText);
// The last `limit` code points of a text; never cuts a surrogate pair.
QString tailCodePoints(const QString& text, qsizetype limit);
// The log a support message carries: none when not allowed or unreadable.
std::optional<QString> supportLogs(bool allowed, const QString& path, qsizetype limit = 200000);
QString avatarLetter(const QString& name, const QString& email);
// "Member since dd/mm/yyyy" from the profile's "created_at", as written; none when it does not parse.
std::optional<QString> memberSince(const QString& lang, const Json& createdAt);
QString signInMethods(const QString& lang, bool hasPassword, const Json& providers);
// The delete button acts only when the typed word is the interface language's word.
bool deleteWordMatches(const QString& typed, const QString& word);

struct SessionRowLook {
    QString icon;   // Material name
    QString title;
    QString subtitle;
    bool current = false;
    std::string family;
};
SessionRowLook sessionRow(const QString& lang, const Json& session, const tk::DateTime& now);

}  // namespace tessaro
