/*
 * Maps a content-language tag to a display name or a flag code by fixed comparisons. The full name
 * settles the two French tags itself and hands other tags to the short name, which looks only at
 * the part before the first dash.
 */
#include "l10n/lang_labels.h"

namespace tessaro {

QString langShort(const QString& tag) {
    const QString lang = tag.section('-', 0, 0);
    if (lang == "fr") return QString::fromUtf8("Français");
    if (lang == "en") return QStringLiteral("English");
    if (lang == "nl") return QStringLiteral("Nederlands");
    if (lang == "es") return QString::fromUtf8("Español");
    if (lang == "it") return QStringLiteral("Italiano");
    return tag.toUpper();
}

QString langFull(const QString& tag) {
    if (tag == "fr") return QString::fromUtf8("Français (France)");
    if (tag == "fr-CA") return QString::fromUtf8("Français (Canada)");
    return langShort(tag);
}

QString langFlagCode(const QString& tag) {
    if (tag == "fr") return QStringLiteral("fr");
    if (tag == "fr-CA") return QStringLiteral("ca");
    if (tag == "en") return QStringLiteral("gb");
    const int dash = tag.lastIndexOf('-');
    // A tag without a dash serves as the code itself ("nl"); otherwise the last part does, so
    // "pt-BR" gives "br".
    return (dash >= 0 ? tag.mid(dash + 1) : tag).toLower();
}

}  // namespace tessaro
