/*
 * Exercises the rule that gives layers a matching sound: SfxSuggester::apply takes a project and
 * returns one in which text, image and effect layers may own an extra audio layer. The builders
 * make small owners and wrap them in a project, and autoOf finds an owner's sound again by its
 * key. Two tests carry the result of a first apply into a second one, which shows what survives,
 * such as a volume set by hand, and what follows the owner. Layer times are in milliseconds.
 */
#include "features/sfx/domain/sfx_catalog.h"
#include "features/sfx/domain/sfx_suggester.h"

#include <gtest/gtest.h>

namespace tessaro {

namespace sfx_suggester_test {
namespace {

LayerPtr text(const std::string& id, std::int64_t s, std::string in = "fade") {
    TextAnim anim;
    anim.inId = std::move(in);
    return TextLayer::make({.id = id, .start = s, .end = s + 2000}, {.text = id, .anim = anim});
}

LayerPtr image(const std::string& id, std::string in) {
    TextAnim anim;
    anim.inId = std::move(in);
    return ImageLayer::make({.id = id, .start = 100, .end = 900}, {.path = "/tmp/a.png", .anim = anim});
}

LayerPtr effect(const std::string& id, std::string fx, std::int64_t s, std::int64_t e) {
    return EffectLayer::make({.id = id, .start = s, .end = e}, {.effect = std::move(fx)});
}

// trackMs is the length of the only segment in milliseconds, turned into Micros by fromMs; 0 gives
// the case without a main track.
ProjectPtr project(LayerList layers, bool autoSfx = true, Micros trackMs = 60000) {
    return Project::make({.id = "p",
                          .timeline = Timeline({Segment::make({.src = "v", .end = fromMs(trackMs)})}),
                          .settings = EditSettings().copyWith({.autoSfx = autoSfx}),
                          .layers = std::move(layers)});
}

// The key is the owner's kind, a colon and its id, so "text:t" finds the layer "lyr_sfx_text_t".
// The result points into the layer, so the project must stay alive while it is used.
const AudioLayer* autoOf(const ProjectPtr& p, const std::string& key) {
    LayerPtr l = p->layer(SfxSuggester::autoLayerId(key));
    return l ? l->asAudio() : nullptr;
}

TEST(SfxSuggester, SoundTables) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> text{
        {"none", std::nullopt}, {"karaoke", std::nullopt}, {"zoom", "pop"},   {"drop", "bubble"},
        {"typewriter", "typing"}, {"slide_up", "swipe"},  {"wave", "click"}, {"fade", "text_appear"}};
    for (const auto& [id, sound] : text) EXPECT_EQ(SfxSuggester::forTextAnim(id), sound) << id;
    const std::vector<std::pair<std::string, std::optional<std::string>>> fx{
        {"dip", "whoosh_reverse"}, {"vhs", "glitch"}, {"shake", "impact"}, {"strobe", "click"}, {"blur", std::nullopt}};
    for (const auto& [id, sound] : fx) EXPECT_EQ(SfxSuggester::forEffect(id), sound) << id;
    EXPECT_EQ(builtinSfx().size(), 24u);
    EXPECT_EQ(sfxById("click")->ms, 30);
}

TEST(SfxSuggester, OwnersGetTheirSound) {
    ProjectPtr p = SfxSuggester::apply(project({text("t", 1500), text("k", 0, "karaoke"), image("i", "none"),
                                                image("j", "pop"), effect("e", "flash", 1000, 1300),
                                                effect("f", "whip", 0, 300)}));
    const AudioLayer* t = autoOf(p, "text:t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id(), "lyr_sfx_text_t");
    EXPECT_EQ(t->path(), "sfx:text_appear");
    EXPECT_EQ(t->start(), 1500);
    EXPECT_EQ(t->end(), 2500);
    EXPECT_DOUBLE_EQ(t->volume(), 0.7);
    EXPECT_FALSE(autoOf(p, "text:k"));
    EXPECT_FALSE(autoOf(p, "image:i"));
    EXPECT_EQ(autoOf(p, "image:j")->path(), "sfx:pop");
    // Effects placed on a cut sound 250 ms before their middle, never before 0.
    EXPECT_EQ(autoOf(p, "fx:e")->start(), 900);
    // The middle of 0 to 300 is 150, and 150 - 250 = -100 is raised to 0; for e it is 1150 - 250 =
    // 900.
    EXPECT_EQ(autoOf(p, "fx:f")->start(), 0);
    // Automatic layers follow every other layer, in their owners' order.
    ASSERT_EQ(p->layers().size(), 10u);
    // The six input layers keep indexes 0 to 5. The owners t, j, e and f add sounds at 6 to 9,
    // while k and i add none.
    EXPECT_EQ(p->layers()[6]->id(), "lyr_sfx_text_t");
    EXPECT_EQ(p->layers()[9]->id(), "lyr_sfx_fx_f");
}

TEST(SfxSuggester, ExistingAutoLayersOnlyFollowTheirOwner) {
    ProjectPtr p = SfxSuggester::apply(project({text("t", 1000, "pop")}));
    // Change the sound's volume by hand, then the owner's animation and start.
    LayerList layers = {text("t", 4000, "typewriter"),
                        autoOf(p, "text:t")->copyWith({.volume = 0.2}),
                        AudioLayer::make({.id = "user", .start = 10, .end = 20}, {.path = "/tmp/u.m4a"})};
    // The new animation would ask for "typing", but a sound that already exists is kept with its
    // volume; its times are worked out anew.
    ProjectPtr q = SfxSuggester::apply(project(layers));
    const AudioLayer* a = autoOf(q, "text:t");
    EXPECT_EQ(a->path(), "sfx:pop");
    EXPECT_DOUBLE_EQ(a->volume(), 0.2);
    EXPECT_EQ(a->start(), 4000);
    // The end moves with the start: 4000 + 320 for the pop sound.
    EXPECT_EQ(a->end(), 4320);
    EXPECT_EQ(q->layer("user"), layers[2]);
}

TEST(SfxSuggester, SwitchingOffDropsOnlyAutomaticLayers) {
    LayerPtr user = AudioLayer::make({.id = "user"}, {.path = "/tmp/u.m4a"});
    ProjectPtr on = SfxSuggester::apply(project({text("t", 0), user}));
    ProjectPtr off = SfxSuggester::apply(on->copyWith({.settings = on->settings().copyWith({.autoSfx = false})}));
    ASSERT_EQ(off->layers().size(), 2u);
    EXPECT_EQ(off->layers()[1], user);
    // Nothing to drop: the very same project.
    EXPECT_EQ(SfxSuggester::apply(off), off);
}

TEST(SfxSuggester, StartIsKeptInsideTheMainTrack) {
    ProjectPtr p = SfxSuggester::apply(project({text("t", 90000)}, true, 60000));
    EXPECT_EQ(autoOf(p, "text:t")->start(), 60000);
    // Without a main track nothing limits the start.
    ProjectPtr q = SfxSuggester::apply(project({text("t", 90000)}, true, 0));
    EXPECT_EQ(autoOf(q, "text:t")->start(), 90000);
}

}  // namespace

}  // namespace sfx_suggester_test
}  // namespace tessaro
