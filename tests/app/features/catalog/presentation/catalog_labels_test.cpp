/*
 * Pins down the text shown for catalog entries and categories. Entries are parsed from short JSON
 * literals and categories are built in place, so a row shows its input in full. A label is asked
 * for with two separate things, the message set from lookupL10n and a language code. The rows go
 * from a name carried by the item, through the program's own messages, to the bare family or id.
 */
#include "features/catalog/presentation/catalog_labels.h"

#include "features/catalog/domain/catalog_content.h"
#include "features/catalog/presentation/content_labels.h"
#include "model/text_animations.h"
#include "features/layers/domain/text_presets.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

namespace tessaro {

namespace catalog_labels_test {
namespace {

// The parse result is dereferenced unchecked, so a literal has to be an entry that fromJson
// accepts.
CatalogEntry entryOf(const char* text) { return *CatalogEntry::fromJson(Json::parse(text)); }

TEST(CatalogLabels, EntriesPreferTheirOwnNames) {
    const auto en = lookupL10n("en");
    const auto fr = lookupL10n("fr");
    // The Italian row has only an English name and shows that one. Without a name the id can still
    // find a message; failing that, the family is shown, "nope" rather than the id "x".
    const std::vector<std::tuple<const char*, const char*, QString>> cases{
        {R"({"id": "x", "type": "effect", "family": "vhs", "name": {"en": "Tape", "fr": "Cassette"}})", "fr", "Cassette"},
        {R"({"id": "x", "type": "effect", "family": "vhs", "name": {"en": "Tape"}})", "it", "Tape"},
        {R"({"id": "dissolve", "type": "transition"})", "en", "Dissolve"},
        {R"({"id": "diamond", "type": "transition"})", "fr", "Losange"},
        {R"({"id": "heart", "type": "shape"})", "en", "Heart"},
        {R"({"id": "bubble", "type": "shape"})", "en", "Speech bubble"},
        {R"({"id": "x", "type": "text", "family": "nope"})", "en", "nope"},
        {R"({"id": "glowPop", "type": "caption"})", "en", "Glow pop"},
        {R"({"id": "x", "type": "sticker", "family": "fam"})", "en", "fam"},
    };
    for (const auto& [text, lang, expected] : cases) {
        // Languages other than French run on the English messages here, while the code is passed
        // on unchanged.
        const auto& l10n = std::string_view(lang) == "fr" ? *fr : *en;
        EXPECT_EQ(catalogEntryLabel(l10n, lang, entryOf(text)), expected) << text;
    }
    // A text preset outside the table shows its own French or English name.
    const TextPreset& title = *textPresetById("title");
    EXPECT_EQ(catalogEntryLabel(*fr, "fr", entryOf(R"({"id": "title", "type": "text"})")), QString::fromStdString(title.labelFr));
    EXPECT_EQ(catalogEntryLabel(*en, "nl", entryOf(R"({"id": "title", "type": "text"})")), QString::fromStdString(title.labelEn));
    EXPECT_EQ(textAnimLabel(*en, TextAnimations::byId("wipe"), "en"), "Draw on");
}

TEST(CatalogLabels, Categories) {
    const auto en = lookupL10n("en");
    const auto nl = lookupL10n("nl");
    // The effect id gives "retro" or "Retro!" depending on whether the category carries a label.
    // With neither a label nor a message, as for "fades" under shape, the id is shown as it
    // stands.
    const std::vector<std::tuple<CatalogCategory, QString>> cases{
        {{"effect", "retro", 0, Json::object()}, "retro"},
        {{"effect", "retro", 0, Json::parse(R"({"en": "Retro!"})")}, "Retro!"},
        {{"transition", "pages", 0, Json::object()}, "3D & pages"},
        {{"transition", "shapes", 0, Json::object()}, "Shapes"},
        {{"text", "social", 0, Json::object()}, "Social"},
        {{"caption", "karaoke", 0, Json::object()}, "Karaoke"},
        {{"shape", "basic", 0, Json::object()}, "Geometric"},
        {{"shape", "fades", 0, Json::object()}, "fades"},
    };
    for (const auto& [category, expected] : cases) EXPECT_EQ(catalogCategoryLabel(*en, "en", category), expected) << category.id;
    // Every built-in category has a real label in every language.
    const AppCatalog builtin = builtinCatalog();
    for (const char* lang : {"en", "es", "fr", "it", "nl"}) {
        const auto l10n = lookupL10n(lang);
        // The comparison is case-sensitive: "Karaoke" counts as a label for "karaoke", while an id
        // shown unchanged fails.
        for (const auto& c : builtin.categories()) {
            EXPECT_NE(catalogCategoryLabel(*l10n, lang, c), QString::fromStdString(c.id)) << lang << " " << c.type << ":" << c.id;
        }
    }
    EXPECT_EQ(catalogCategoryLabel(*nl, "nl", {"caption", "karaoke", 0, Json::object()}), "Karaoke");
}

}  // namespace

}  // namespace catalog_labels_test
}  // namespace tessaro
