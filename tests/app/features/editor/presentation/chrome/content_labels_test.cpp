/*
 * Checks the display names of text presets, text animations and caption styles in five languages.
 * Names come either from the translation table or from text stored with the item, and the stored
 * text exists in French and English, so Spanish, Italian and Dutch fall back to English.
 */
#include "model/caption_style.h"
#include "features/editor/presentation/content_labels.h"
#include "model/text_animations.h"
#include "features/layers/domain/text_presets.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

TEST(ContentLabels, TableEntriesAndFallbacksInEveryLanguage) {
    const TextPreset* outside = nullptr;
    for (const auto& p : kTextPresets()) {
        if (p.id == "lowerThirdBar" || p.labelFr == p.labelEn) continue;
        // Picks a preset whose English label is its stored one and whose French label differs;
        // otherwise the loop below could not tell the two fallbacks apart.
        if (QString::fromStdString(p.labelEn) != textPresetLabel(*lookupL10n("en"), p, "en")) continue;
        outside = &p;
        break;
    }
    ASSERT_TRUE(outside);
    const auto pop = CaptionStyle::byId("pop");
    for (const char* lang : {"en", "es", "fr", "it", "nl"}) {
        const auto l10n = lookupL10n(lang);
        const std::string expected = std::string(lang) == "fr" ? outside->labelFr : outside->labelEn;
        EXPECT_EQ(textPresetLabel(*l10n, *outside, lang), QString::fromStdString(expected)) << lang;
        EXPECT_EQ(textAnimLabel(*l10n, TextAnimations::byId("wipe"), lang), l10n->taWipe()) << lang;
        EXPECT_EQ(captionStyleLabel(*l10n, *pop), QString::fromStdString(pop->name)) << lang;
    }
    const auto en = lookupL10n("en");
    EXPECT_EQ(textAnimLabel(*en, TextAnimations::byId("wipe"), "en"), "Draw on");
    EXPECT_EQ(textPresetLabel(*en, *textPresetById("chapterTitle"), "en"), "Chapter");
    EXPECT_EQ(captionStyleLabel(*en, *CaptionStyle::byId("neonPink")), "Pink neon");
}

}  // namespace
}  // namespace tessaro
