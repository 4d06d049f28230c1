/*
 * Checks the text preset catalogue and the font weight table as plain data. A preset is found by
 * its id, and lookFor turns it and the current text into a look: a style, an animation and
 * optional layer fields. The tests pin chosen values of single presets, then walk the whole
 * catalogue for rules that each preset must meet, so a new preset is covered by those loops
 * without a test of its own.
 */
#include <gtest/gtest.h>

#include <set>

#include "features/layers/domain/text_presets.h"

using namespace tessaro;

namespace {

// Throws on an unknown id, so a misspelt or removed preset fails the test with its name instead of
// dereferencing null. The reference points into the catalogue, which is built once and so stays
// valid.
const TextPreset& preset(const char* id) {
    const TextPreset* p = textPresetById(id);
    if (!p) throw std::runtime_error(std::string("no preset ") + id);
    return *p;
}

}  // namespace

TEST(TextPresets, CatalogueOrderAndLabels) {
    const auto& list = kTextPresets();
    // An assertion that stops the test, because front(), back() and list[21] below need a filled
    // list.
    ASSERT_EQ(list.size(), 36u);
    EXPECT_EQ(list.front().id, "title");
    EXPECT_EQ(list[21].id, "lowerThirdBar");
    EXPECT_EQ(list.back().id, "chapterTitle");
    std::set<std::string> ids;
    // A set drops duplicates, so a repeated id would make it smaller than the list.
    for (const auto& p : list) ids.insert(p.id);
    EXPECT_EQ(ids.size(), 36u);
    EXPECT_EQ(&kTextPresets(), &list);  // built once

    EXPECT_EQ(preset("cta").label("fr"), "Appel à l’action");
    EXPECT_EQ(preset("cta").label("en"), "Call to action");
    // There is no German label, so the English one is the fallback.
    EXPECT_EQ(preset("cta").label("de"), "Call to action");
    // Two presets may share a label, so only the id tells them apart.
    EXPECT_EQ(preset("neon").labelEn, preset("neon_kw").labelEn);
    EXPECT_EQ(preset("quoteSerif").sample, "« Ose. »");
    EXPECT_EQ(textPresetById("missing"), nullptr);
}

TEST(TextPresets, StylesAnimationsAndLayerFields) {
    const TextPresetLook outline = preset("outline").lookFor("anything at all");
    EXPECT_EQ(outline.style.font, "Anton");
    EXPECT_EQ(outline.style.stroke.width, 3);
    EXPECT_EQ(outline.style.lineHeight, 1.0);
    EXPECT_TRUE(outline.style.uppercase);
    EXPECT_FALSE(outline.style.shadow.enabled);
    EXPECT_TRUE(outline.style.keywords.empty());
    EXPECT_EQ(outline.style.maxWidth, 0.88);
    // Compares the exact text, so key order and number format count as well. Settings such as
    // loopSpeed and amount are absent here and appear in the terminalType animation below.
    EXPECT_EQ(outline.anim.toJson().dump(), R"({"in":"slide_up","out":"slide_down","loop":"none","dur":380})");
    // Tests whether the optional fields hold a value, not what the value is: an x of 0 or a brand
    // of false would still count as set.
    EXPECT_FALSE(outline.role || outline.x || outline.y || outline.rot || outline.brand || outline.text);

    const TextPresetLook title = preset("title").lookFor("x");
    EXPECT_EQ(title.role, "title");
    EXPECT_EQ(title.style.shadow.toJson().dump(), R"({"color":"#80000000","blur":18.0,"dx":0.0,"dy":6.0})");

    const TextPresetLook cta = preset("cta").lookFor("x");
    EXPECT_EQ(cta.role, "cta");
    EXPECT_EQ(cta.y, 0.72);
    EXPECT_EQ(cta.brand, true);
    EXPECT_EQ(cta.style.bg.kind, TextBgKind::rounded);
    EXPECT_EQ(cta.style.bg.color, 0xFFFF2D55u);

    const TextPresetLook lower = preset("lowerThirdBar").lookFor("x");
    EXPECT_EQ(lower.x, 0.34);
    EXPECT_EQ(lower.style.align, TextAlign::left);
    EXPECT_EQ(lower.style.bg.color2, 0xFFB0255Au);
    EXPECT_EQ(lower.anim.inEase, "out");

    const TextPresetLook terminal = preset("terminalType").lookFor("x");
    EXPECT_EQ(terminal.anim.toJson().dump(),
              R"({"in":"typewriter","out":"fade","loop":"blink","dur":1100,"loopSpeed":0.5,"amount":0.4})");
    EXPECT_EQ(preset("countdownGo").lookFor("x").anim.outDur, 400);
    EXPECT_EQ(preset("stickerTag").lookFor("x").rot, -6.0);
    EXPECT_EQ(preset("glitchTitle").lookFor("x").style.shadow.dx, -5);

    const TextPresetLook gold = preset("luxuryGold").lookFor("x");
    // Stops the test if there is no gradient, since the next line dereferences it.
    ASSERT_TRUE(gold.style.gradient);
    EXPECT_EQ(gold.style.gradient->stops.size(), 3u);
    EXPECT_EQ(gold.style.toJson()["fill2"], "#FFF2C2");
    EXPECT_EQ(gold.style.letterSpacing, 6);

    // Every preset's style and animation survive their own JSON.
    for (const auto& p : kTextPresets()) {
        const TextPresetLook look = p.lookFor(p.sample);
        // Styles are compared by their JSON and animations by value. A field that is written but
        // not read back, or read under another key, shows up here as a difference.
        EXPECT_EQ(TextStyleSpec::fromJson(look.style.toJson()).toJson(), look.style.toJson()) << p.id;
        EXPECT_EQ(TextAnim::fromJson(look.anim.toJson()), look.anim) << p.id;
    }
}

TEST(TextPresets, AutomaticKeywordsComeFromTheCurrentText) {
    // The longest word, "vraiment", is picked. In the English sentence further down no word has
    // more than three letters, and nothing is picked.
    const TextPresetLook hype = preset("hype").lookFor("Un rendu vraiment pro");
    ASSERT_EQ(hype.style.keywords.size(), 1u);
    const auto& k = *hype.style.keywords[0];
    EXPECT_EQ(k.text(), "vraiment");
    EXPECT_EQ(k.scale(), 1.25);
    EXPECT_EQ(k.anim(), "pop");
    EXPECT_FALSE(k.color());
    EXPECT_TRUE(preset("hype").lookFor("the cat and a dog").style.keywords.empty());

    // "Effet" has five letters and "néon" four, although both take five bytes in UTF-8.
    const auto neon = preset("neon_kw").lookFor("Effet néon").style.keywords;
    ASSERT_EQ(neon.size(), 1u);
    EXPECT_EQ(neon[0]->text(), "Effet");
    EXPECT_EQ(neon[0]->anim(), "glow");
    EXPECT_EQ(preset("karaokePop").lookFor("chante avec moi").style.keywords[0]->anim(), "pop");
    // The amount wins over the longer "maintenant", so a word with digits goes before length.
    const auto plain = preset("kalvio_title").lookFor("Gagnez 500€ maintenant").style.keywords;
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0]->text(), "500€");
    EXPECT_TRUE(plain[0]->simple());
    // Presets without automatic keywords leave the list empty whatever the text.
    EXPECT_TRUE(preset("title").lookFor("Un rendu vraiment pro").style.keywords.empty());
    // Only the countdown replaces the text.
    EXPECT_EQ(preset("countdownGo").lookFor("anything").text, "3 2 1 GO!");
}

TEST(FontWeights, ExactFamilyNames) {
    EXPECT_EQ(weightsFor("Poppins"), (std::vector<int>{400, 500, 600, 700, 800, 900}));
    // Family names are matched with their case; a name that is not found gets the single weight
    // 400.
    EXPECT_EQ(weightsFor("poppins"), (std::vector<int>{400}));
    EXPECT_EQ(weightsFor("Anton"), (std::vector<int>{400}));
    EXPECT_EQ(weightsFor("Space Mono"), (std::vector<int>{400, 700}));
    EXPECT_EQ(weightsFor("Barlow Condensed"), (std::vector<int>{400, 700, 800}));
    EXPECT_EQ(weightsFor("Work Sans"), (std::vector<int>{300, 400, 500, 600, 700, 800, 900}));
    // Every preset's weight is offered for its family.
    for (const auto& p : kTextPresets()) {
        // The empty text also checks that lookFor copes with no words at all.
        const TextPresetLook look = p.lookFor("");
        const auto w = weightsFor(look.style.font);
        EXPECT_NE(std::find(w.begin(), w.end(), look.style.weight), w.end()) << p.id;
    }
}
