#pragma once
// The settings screen's own string table (separate from the L10n catalog):
// section texts, editor-action labels ("ka." + action name) and the shortcut
// editor's texts, in French, English, Dutch, Spanish and Italian.
//
//   st("ks.taken", {{"name", st("ka.copy")}})   // "Removed from “Copy”"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace tessaro {

// The text of `key` in `language` (any locale name; languages other than the
// five use English). The main table is searched first, then the action
// labels; an unknown key gives `fallback`, else the key itself. Each "{name}"
// in the text is replaced by args["name"], converted to text.
QString st(const QString& language, const QString& key, const QVariantMap& args = {},
           const std::optional<QString>& fallback = std::nullopt);

// Same, in the language of the current catalog (L10n::of()).
QString st(const QString& key, const QVariantMap& args = {},
           const std::optional<QString>& fallback = std::nullopt);

}  // namespace tessaro
