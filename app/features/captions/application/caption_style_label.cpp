/*
 * Finds a style's id in a fixed table of L10n getters and calls the match on the L10n it was
 * given; an id without a row gives the style's stored name.
 */
#include "features/captions/application/caption_style_label.h"

#include "l10n/l10n.h"
#include "model/caption_style.h"

#include <string_view>
#include <unordered_map>

namespace tessaro {

// The table is built once and holds getters, not texts, so a change of language needs no rebuild.
// Its keys view string literals, which last as long as the program. A new built-in style needs a
// row here, or its stored name shows.
QString captionStyleLabel(const L10n& l10n, const CaptionStyle& style) {
    // The stored names are French; every built-in style is shown by its own message.
    static const std::unordered_map<std::string_view, const QString& (L10n::*)() const> table = {
        {"clean", &L10n::csClean},           {"pop", &L10n::csPop},               {"karaoke", &L10n::csKaraoke},
        {"box", &L10n::csBox},               {"type", &L10n::csTypewriter},       {"tiktok", &L10n::csTikTok},
        {"vexaro", &L10n::csVexaro},         {"neon", &L10n::csNeon},             {"serif", &L10n::csSerif},
        {"bubble", &L10n::csBubble},         {"gradient", &L10n::csGradient},     {"underline", &L10n::csUnderline},
        {"shadow", &L10n::csShadow},         {"condensed", &L10n::csCondensed},   {"hype", &L10n::csHype},
        {"kalvio", &L10n::csSignature},      {"fresh", &L10n::csFresh},           {"coral", &L10n::csCoral},
        {"mono", &L10n::csMono},             {"marker", &L10n::csMarker},         {"glowPop", &L10n::csGlowPop},
        {"beast", &L10n::csBeast},           {"podcast", &L10n::csPodcast},       {"retroPixel", &L10n::csRetroPixel},
        {"sunset", &L10n::csSunset},         {"bold3d", &L10n::csBold3d},         {"neonPink", &L10n::csNeonPink},
        {"cinemaClassic", &L10n::csCinemaClassic}, {"storyBox", &L10n::csStoryBox}};
    // Ids must match exactly, case included: "glowPop" is found, "glowpop" falls through to the
    // stored name.
    if (auto it = table.find(style.id); it != table.end()) return (l10n.*(it->second))();
    return QString::fromStdString(style.name);
}

}  // namespace tessaro
