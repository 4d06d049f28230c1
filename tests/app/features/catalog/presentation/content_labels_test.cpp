/*
 * Checks the names shown for text presets, text animations and caption styles in English, Spanish,
 * French, Italian and Dutch. Each label function gets a message set from lookupL10n and an item to
 * name. Presets and caption styles without a message show the name stored with them, which for
 * presets exists in French and English and for caption styles only once.
 */
#include "model/caption_style.h"
#include "features/catalog/presentation/content_labels.h"
#include "features/captions/application/caption_style_label.h"
#include "model/text_animations.h"
#include "features/layers/domain/text_presets.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

TEST(ContentLabels, TableEntriesAndFallbacksInEveryLanguage) {
    // Searches for a preset that shows its stored English name instead of naming one here. Its two
    // stored names must also differ, or the French label could not be told from the one expected
    // in the other languages.
    const TextPreset* outside = nullptr;
    for (const auto& p : kTextPresets()) {
        if (p.id == "lowerThirdBar" || p.labelFr == p.labelEn) continue;
        if (QString::fromStdString(p.labelEn) != textPresetLabel(*lookupL10n("en"), p, "en")) continue;
        outside = &p;
        break;
    }
    // Stops here if the search found nothing, since the pointer is dereferenced below.
    ASSERT_TRUE(outside);
    const auto pop = CaptionStyle::byId("pop");
    for (const char* lang : {"en", "es", "fr", "it", "nl"}) {
        const auto l10n = lookupL10n(lang);
        const std::string expected = std::string(lang) == "fr" ? outside->labelFr : outside->labelEn;
        EXPECT_EQ(textPresetLabel(*l10n, *outside, lang), QString::fromStdString(expected)) << lang;
        EXPECT_EQ(textAnimLabel(*l10n, TextAnimations::byId("wipe"), lang), l10n->taWipe()) << lang;
        // This style shows its stored name in all five languages.
        EXPECT_EQ(captionStyleLabel(*l10n, *pop), QString::fromStdString(pop->name)) << lang;
    }
    const auto en = lookupL10n("en");
    EXPECT_EQ(textAnimLabel(*en, TextAnimations::byId("wipe"), "en"), "Draw on");
    EXPECT_EQ(textPresetLabel(*en, *textPresetById("chapterTitle"), "en"), "Chapter");
    EXPECT_EQ(captionStyleLabel(*en, *CaptionStyle::byId("neonPink")), "Pink neon");
}

// The stored names are French; each interface shows its own, and the stored ids
// and names stay as they are.
TEST(ContentLabels, CaptionStylesShowTheInterfaceLanguagesNames) {
    struct Case {
        const char* id;
        const char* en;
        const char* es;
        const char* fr;
        const char* it;
        const char* nl;
    } cases[] = {
        {"type", "Typewriter", "Máquina de escribir", "Machine à écrire", "Macchina da scrivere", "Typemachine"},
        {"serif", "Elegant", "Elegante", "Élégant", "Elegante", "Elegant"},
        {"karaoke", "Karaoke", "Karaoke", "Karaoké", "Karaoke", "Karaoke"},
        {"box", "Box", "Caja", "Boîte", "Riquadro", "Kader"},
        {"shadow", "Drop shadow", "Sombra proyectada", "Ombre portée", "Ombra esterna", "Slagschaduw"},
        {"marker", "Highlighter", "Marcador", "Surligneur", "Evidenziatore", "Markeerstift"},
        {"clean", "Minimal", "Minimalista", "Minimal", "Minimal", "Minimaal"},
    };
    for (const auto& c : cases) {
        const auto style = CaptionStyle::byId(c.id);
        // Makes sure the lookup gave the style asked for before its names are compared.
        ASSERT_EQ(style->id, c.id);
        const std::pair<const char*, const char*> shown[] = {{"en", c.en}, {"es", c.es}, {"fr", c.fr}, {"it", c.it}, {"nl", c.nl}};
        for (const auto& [lang, name] : shown)
            EXPECT_EQ(captionStyleLabel(*lookupL10n(lang), *style), QString::fromUtf8(name)) << c.id << " " << lang;
    }
    // Asking for the label in five languages has not touched the stored French name.
    EXPECT_EQ(CaptionStyle::byId("type")->name, "Machine à écrire");

    // No built-in style shows a French stored name in English: each has a message of its own.
    const auto en = lookupL10n("en");
    for (const auto& style : CaptionStyle::builtIns()) {
        const QString shown = captionStyleLabel(*en, *style);
        // Accented letters lie above this bound, é being 0xE9, so a stored name such as "Machine à
        // écrire" would fail.
        for (const QChar ch : shown) EXPECT_LT(ch.unicode(), 0x80) << style->id << " " << shown.toStdString();
    }
}

}  // namespace
}  // namespace tessaro
