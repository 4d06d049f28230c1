/*
 * Chooses the text shown for caption styles, text presets and text animations. Each function looks
 * the item's id up in its own fixed table of message getters and calls the match on the L10n it
 * was given; an id with no entry falls back to the text the item carries. The tables hold getters
 * rather than strings, so they are built once and still give the right language when a different
 * L10n is passed.
 */
#include "features/editor/presentation/content_labels.h"

#include "model/caption_style.h"
#include "model/text_animations.h"
#include "features/layers/domain/text_presets.h"
#include "l10n/l10n.h"

#include <unordered_map>

namespace tessaro {

namespace {

using ContentMessage = const QString& (L10n::*)() const;
using ContentMessages = std::unordered_map<std::string_view, ContentMessage>;

// Returns null for an unknown id, which is how callers know to fall back. Otherwise the pointer
// refers to the string behind the getter's reference, so callers copy it into their result instead
// of keeping it.
const QString* contentMessage(const L10n& l10n, const ContentMessages& table, std::string_view id) {
    auto it = table.find(id);
    return it == table.end() ? nullptr : &(l10n.*(it->second))();
}

}  // namespace

// Ids match exactly, including case, and need not resemble the message: "type" gives csTypewriter
// and "kalvio" gives csSignature. A built-in style added without an entry here would show its
// stored name in every language.
QString captionStyleLabel(const L10n& l10n, const CaptionStyle& style) {
    // The stored names are French; every built-in style is shown by its own message.
    static const ContentMessages table = {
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
    if (const QString* m = contentMessage(l10n, table, style.id)) return *m;
    // This fallback takes no language code, unlike the ones for presets and animations.
    return QString::fromStdString(style.name);
}

// The language code matters only for a preset missing from the table; a listed one takes its
// language from l10n alone.
QString textPresetLabel(const L10n& l10n, const TextPreset& preset, std::string_view languageCode) {
    static const ContentMessages table = {
        {"lowerThirdBar", &L10n::tpLowerThirdBar}, {"terminalType", &L10n::tpTerminalType},
        {"karaokePop", &L10n::tpKaraokePop},       {"neonSign", &L10n::tpNeonSign},
        {"kineticSlam", &L10n::tpKineticSlam},     {"stickerTag", &L10n::tpStickerTag},
        {"quoteSerif", &L10n::tpQuoteSerif},       {"countdownGo", &L10n::tpCountdownGo},
        {"breakingNews", &L10n::tpBreakingNews},   {"retroArcade", &L10n::tpRetroArcade},
        {"markerNote", &L10n::tpMarkerNote},       {"luxuryGold", &L10n::tpLuxuryGold},
        {"followMe", &L10n::tpFollowMe},           {"glitchTitle", &L10n::tpGlitchTitle},
        {"chapterTitle", &L10n::tpChapterTitle}};
    if (const QString* m = contentMessage(l10n, table, preset.id)) return *m;
    return QString::fromStdString(preset.label(languageCode));
}

// Works like textPresetLabel: the table wins, and languageCode is used only when the id is not in
// it.
QString textAnimLabel(const L10n& l10n, const TextAnimDef& animation, std::string_view languageCode) {
    static const ContentMessages table = {
        {"wipe", &L10n::taWipe},       {"slam", &L10n::taSlam},         {"flicker", &L10n::taFlicker},
        {"popWords", &L10n::taPopWords}, {"swing", &L10n::taSwing},     {"tracking", &L10n::taTracking},
        {"heartbeat", &L10n::taHeartbeat}, {"jelly", &L10n::taJelly}};
    if (const QString* m = contentMessage(l10n, table, animation.id)) return *m;
    return QString::fromStdString(animation.label(languageCode));
}

}  // namespace tessaro
