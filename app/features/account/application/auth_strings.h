// The texts of the sign-in and passkey controls that are not in the main message tables (AS,
// one table per language, English as the fallback) and the text of an account error code.
#pragma once

#include "l10n/l10n.h"

#include <QString>

#include <optional>
#include <string>

namespace tessaro {

class AS {
public:
    // The table of a locale's language; a language without a table gives English, no locale
    // at all gives French.
    static AS of(const std::optional<QString>& locale);
    // The table of the running interface (L10n::current()).
    static AS current();

    const QString& language() const { return lang_; }
    // The text of a key: this language, else English, else the key itself. "{web}" stands for
    // the web application's address (TESSARO_WEB_URL).
    QString text(const std::string& key) const;

    QString passkeySignIn() const { return text("pk.signin"); }
    QString passkeys() const { return text("pk.title"); }
    QString passkeysFoot() const { return text("pk.foot"); }
    QString passkeyCreate() const { return text("pk.create"); }
    QString passkeyCreated() const { return text("pk.created"); }
    QString passkeyNone() const { return text("pk.none"); }
    QString passkeyRename() const { return text("pk.rename"); }
    QString passkeyRemove() const { return text("pk.remove"); }
    QString passkeyRemoveConfirm() const { return text("pk.remove.confirm"); }
    QString passkeyUnsupported() const { return text("pk.unsupported"); }
    QString save() const { return text("save"); }
    QString cancel() const { return text("cancel"); }
    QString name() const { return text("name"); }

    // The text of a sign-in or passkey error code, or none when the code is not one of those.
    std::optional<QString> error(const std::optional<std::string>& code) const;

private:
    explicit AS(QString lang) : lang_(std::move(lang)) {}
    QString lang_;
};

// The text of an account error code from the main tables; empty for no code, the generic text
// for any code without its own.
QString accountError(const L10n& l10n, const std::optional<std::string>& code);

}  // namespace tessaro
