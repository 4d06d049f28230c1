/*
 * Picks a localized name for text presets and text animations. Each label function owns a table
 * from id to an L10n accessor and asks the shared lookup first; when the id has no row, the
 * record's own label for the language code is used. The translated text therefore depends on the
 * L10n passed in, and the language code matters only for the fallback.
 */
#include "features/catalog/presentation/content_labels.h"

#include "model/text_animations.h"
#include "features/layers/domain/text_presets.h"
#include "l10n/l10n.h"

#include <unordered_map>

namespace tessaro {

namespace {

using ContentMessage = const QString& (L10n::*)() const;
using ContentMessages = std::unordered_map<std::string_view, ContentMessage>;

// Null means the id has no row. Otherwise the pointer refers to the string the accessor returned
// by reference, so callers copy it at once and do not keep it.
const QString* contentMessage(const L10n& l10n, const ContentMessages& table, std::string_view id) {
    auto it = table.find(id);
    return it == table.end() ? nullptr : &(l10n.*(it->second))();
}

}  // namespace

QString textPresetLabel(const L10n& l10n, const TextPreset& preset, std::string_view languageCode) {
    // Built on the first call and then shared. It stores accessors and not texts, so a later call
    // with another L10n still gets that object's wording.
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

QString textAnimLabel(const L10n& l10n, const TextAnimDef& animation, std::string_view languageCode) {
    static const ContentMessages table = {
        {"wipe", &L10n::taWipe},       {"slam", &L10n::taSlam},         {"flicker", &L10n::taFlicker},
        {"popWords", &L10n::taPopWords}, {"swing", &L10n::taSwing},     {"tracking", &L10n::taTracking},
        {"heartbeat", &L10n::taHeartbeat}, {"jelly", &L10n::taJelly}};
    // The id must match exactly, including case: "popWords" is found, "popwords" would fall back
    // to the record's label.
    if (const QString* m = contentMessage(l10n, table, animation.id)) return *m;
    return QString::fromStdString(animation.label(languageCode));
}

}  // namespace tessaro
