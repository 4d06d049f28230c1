// The decisions of the animation editor, the image and audio inspectors and
// the shape library, without widgets.
#include <gtest/gtest.h>

#include "features/editor/application/anim_editor_rules.h"
#include "features/editor/application/audio_inspector_rules.h"
#include "features/editor/application/image_inspector_rules.h"
#include "features/catalog/domain/shape_vocabulary.h"
#include "layer_inspectors_fixture.h"

#include <algorithm>

namespace tessaro::test2 {
namespace {

// Keeps the order of the definitions, so the tests can check positions as well as membership.
std::vector<std::string> idsOf(const std::vector<const TextAnimDef*>& defs) {
    std::vector<std::string> out;
    for (const auto* d : defs) out.push_back(d->id);
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Checks the six combinations of list and layer type. Text has one exit fewer than entrances, 25
// against 26, and "karaoke" is an entrance that the exits lack. Each list begins with "none", the
// choice that removes the animation.
TEST(AnimChips, TextAndImageGridsKeepTheirEntriesInCatalogOrder) {
    struct Case {
        AnimList list;
        bool image;
        std::size_t count;
    };
    for (const Case& c : {Case{AnimList::in, false, 26}, Case{AnimList::out, false, 25}, Case{AnimList::loop, false, 10},
                          Case{AnimList::in, true, 18}, Case{AnimList::out, true, 18}, Case{AnimList::loop, true, 9}}) {
        const auto ids = idsOf(animChipDefs(c.list, c.image));
        EXPECT_EQ(ids.size(), c.count) << int(c.list) << " image " << c.image;
        EXPECT_EQ(ids.front(), "none");
    }
    EXPECT_TRUE(has(idsOf(animChipDefs(AnimList::in, false)), "karaoke"));
    EXPECT_FALSE(has(idsOf(animChipDefs(AnimList::out, false)), "karaoke"));
    const auto imageIn = idsOf(animChipDefs(AnimList::in, true));
    // These ids are offered for text but must not reach the grid of a picture.
    for (const char* perUnit : {"typewriter", "word_by_word", "karaoke", "rise", "drop", "wave", "popWords", "tracking"})
        EXPECT_FALSE(has(imageIn, perUnit)) << perUnit;
    EXPECT_FALSE(has(idsOf(animChipDefs(AnimList::loop, true)), "wave"));
    // Catalog order is kept: "pop" comes right after "fade".
    EXPECT_EQ(imageIn[1], "fade");
    EXPECT_EQ(imageIn[2], "pop");
}

// An exit replays from its end minus the out duration minus 300 ms of lead: 12000 − 600 − 300 =
// 11100. On the 500 ms layer this gives 9600, before the layer begins, so the start at 10000 is
// used.
TEST(AnimReplay, ExitReplaysItsLastPartNeverBeforeTheStart) {
    TextAnim a;
    a.outDur = 600;
    EXPECT_EQ(animReplayAt(10000, 12000, a, true), 11100);
    EXPECT_EQ(animReplayAt(10000, 10500, a, true), 10000);
    // With the last argument false the replay begins at the layer's start, whatever the durations
    // are.
    EXPECT_EQ(animReplayAt(10000, 12000, a, false), 10000);
    TextAnim noOut;  // the in duration serves
    // outDur stays unset, so dur takes its place: 5000 − 900 − 300 = 3800.
    noOut.dur = 900;
    EXPECT_EQ(animReplayAt(0, 5000, noOut, true), 3800);
}

// Durations are held within 100 to 4000 ms when shown. Factors snap to steps of 0.05: 1.234 is
// 24.68 twentieths, which rounds to 25 and gives 1.25, and 0.97 is 19.4 twentieths, which gives
// 0.95.
TEST(AnimValues, DurationsClampAndFactorsRoundToTwentieths) {
    EXPECT_EQ(animDurShown(50), 100);
    EXPECT_EQ(animDurShown(9000), 4000);
    EXPECT_EQ(animDurShown(650), 650);
    EXPECT_DOUBLE_EQ(roundToTwentieth(1.234), 1.25);
    EXPECT_DOUBLE_EQ(roundToTwentieth(0.97), 0.95);
    EXPECT_EQ(animSecondsText(400), "0.40 s");
    EXPECT_EQ(animSpeedText(1.25), QString::fromUtf8("1.25×"));
    EXPECT_EQ(animAmountText(0.95), "95 %");

    TextAnim a;
    // The flag chooses the side, false for the entrance and true for the exit, and the other
    // side's curve must come through unchanged.
    a = withAnimCurve(a, false, std::string("easeOut"));
    a = withAnimCurve(a, true, std::string("linear"));
    EXPECT_EQ(a.inEase, "easeOut");
    EXPECT_EQ(a.outEase, "linear");
    // The default choice removes the stored curve instead of storing an empty one.
    a = withAnimCurve(a, false, std::nullopt);
    EXPECT_FALSE(a.inEase.has_value());
    // The key itself has to be gone from the JSON, not merely hold an empty value.
    EXPECT_FALSE(a.toJson().contains("inEase"));
    EXPECT_EQ(a.outEase, "linear");
}

// The first usable name wins: the hand-over, then edtab, then the default, which is the shape tab
// for a shape and the layer tab for a picture. A name that is unknown, or whose tab this layer
// lacks, is passed over as if it were absent.
TEST(ImageTabs, ShownTabsAndTheOneOpenedFirst) {
    // A shape has the five tabs of a picture plus its own, which comes first.
    EXPECT_EQ(imgTabs(false).size(), 5u);
    EXPECT_EQ(imgTabs(true).size(), 6u);
    EXPECT_EQ(imgTabs(true).front(), ImgTab::shape);
    struct Case {
        std::optional<std::string> handOver, edtab;
        bool shape;
        ImgTab want;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, false, ImgTab::layer},
        {std::nullopt, std::nullopt, true, ImgTab::shape},
        {"mask", "anim", true, ImgTab::mask},          // the hand-over wins
        {std::nullopt, "anim", false, ImgTab::anim},   // then the automation file
        {"bogus", "color", true, ImgTab::color},       // unknown names count as none
        {"bogus", "nope", false, ImgTab::layer},
        {"shape", std::nullopt, false, ImgTab::layer}, // no shape tab on a picture
    };
    for (const auto& c : cases)
        EXPECT_EQ(initialImgTab(c.handOver, c.edtab, c.shape), c.want)
            << c.handOver.value_or("-") << " " << c.edtab.value_or("-");
}

// Replaces the kind's parameters as a whole. An empty map therefore means that nothing is stored,
// and a value read from it has to come from the row's fallback.
ShapeSpec specOf(const std::string& kind, PropMap params) {
    ShapeSpec s = shapeBaseSpec(kind);
    return s.copyWith({.params = std::make_shared<const PropMap>(std::move(params))});
}

// Follows one parameter row through reading, writing and labelling. Reading clamps only what is
// shown, so a stored 40 appears as 16, and the stored number changes only on a write.
TEST(ShapeRows, ShownValuesWritesAndTexts) {
    const auto poly = shapeParamRows("polygon");
    ASSERT_EQ(poly.size(), 1u);
    const ShapeParamRow& sides = poly[0];
    EXPECT_EQ(shapeRowSteps(sides), 13);
    EXPECT_EQ(shapeRowShown(sides, specOf("polygon", {})), 6) << "the kind's default";
    EXPECT_EQ(shapeRowShown(sides, specOf("polygon", {{"sides", 40}})), 16) << "clamped for display";
    // Whole rows round on the way in; continuous rows store the exact fraction.
    EXPECT_EQ(shapeRowWrite(sides, specOf("polygon", {{"sides", 40}}), 7.4).params->get("sides"), 7);
    const auto star = shapeParamRows("star");
    ASSERT_EQ(star.size(), 2u);
    // The star's second row is continuous, and 0.437 must survive without rounding.
    EXPECT_DOUBLE_EQ(*shapeRowWrite(star[1], specOf("star", {}), 0.437).params->get("inner"), 0.437);
    EXPECT_EQ(shapeRowShown(star[1], specOf("star", {})), 0.42);
    // A kind without the parameter or a default for it shows the row's min.
    ShapeParamRow thick = shapeParamRows("ring")[0];
    EXPECT_EQ(shapeRowShown(thick, specOf("rect", {})), 0.05);

    EXPECT_EQ(shapeRowText(sides, 7), "7");
    const auto brush = shapeParamRows("brush");
    ASSERT_EQ(brush.size(), 1u);
    // Brush width and inner radius are both stored as fractions, but the first is labelled in
    // pixels and the second in percent.
    EXPECT_EQ(shapeRowText(brush[0], 0.02), "22 px");
    EXPECT_EQ(shapeRowText(star[1], 0.4), "40 %");
    // Brush width and corner radius are written to their own fields of the spec and not to the
    // parameter map, so a reader that looks in params will not find them.
    EXPECT_EQ(shapeRowWrite(brush[0], specOf("brush", {}), 0.05).brushWidth, 0.05);
    EXPECT_EQ(shapeRowWrite(shapeParamRows("rounded")[0], specOf("rounded", {}), 0.3).radius, 0.3);
    EXPECT_TRUE(shapeParamRows("heart").empty());
    // A mask radius of 0.5 is the full rounding, so the label shows twice the stored fraction.
    EXPECT_EQ(maskRadiusText(0.5), "100 %");
    EXPECT_EQ(maskFeatherText(12.4), "12 px");
}

// Changing the kind drops nothing. The star's points and inner stay beside the polygon's new sides
// = 6, so a change back to a star finds its 7 points again.
TEST(ShapeKindChange, MergesDefaultsUnderStoredParamsAndKeepsTheAspect) {
    ShapeSpec star = specOf("star", {{"points", 7}, {"inner", 0.4}}).copyWith({.aspect = 0.7});
    const ShapeSpec poly = withShapeKind(star, "polygon");
    EXPECT_EQ(poly.kind, "polygon");
    EXPECT_EQ(*poly.params, (PropMap{{"points", 7}, {"inner", 0.4}, {"sides", 6}}));
    EXPECT_EQ(poly.aspect, 0.7);
    // Stored values win over the new kind's defaults.
    EXPECT_EQ(*withShapeKind(specOf("star", {{"points", 9}}), "badge").params, (PropMap{{"points", 9}, {"inner", 0.8}}));
    EXPECT_EQ(*withShapeKind(specOf("rect", {}), "cross").params, (PropMap{{"thick", 0.34}}));
}

// Builds the layer through JSON, as a loaded project would. Keys in more are set last and replace
// a base key of the same name.
LayerPtr audio(const std::string& id, const std::string& role, const std::string& path, std::int64_t s, std::int64_t e,
               Json more = Json::object()) {
    Json j = {{"id", id}, {"type", "audio"}, {"s", s}, {"e", e}, {"role", role}, {"path", path}};
    for (auto& [k, v] : more.items()) j[k] = v;
    return layerFrom(j);
}

// Swapping moves the end and never the start: the riser fills 1000 to 3600, and the zip, 450 ms
// long, ends at 1000 + 450 = 1450.
TEST(AudioSfx, SwapWithinTheFamilyKeepsTheStartAndTakesTheLength) {
    const auto riser = audio("a", "sfx", "sfx:riser", 1000, 3600);
    const SfxDef* def = layerSfx(*riser->asAudio());
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->id, "riser");
    const auto zip = withSfx(*riser->asAudio(), *sfxById("zip"));
    EXPECT_EQ(zip->asAudio()->path(), "sfx:zip");
    // The name follows the new effect too, so no name from the replaced sound stays behind.
    EXPECT_EQ(zip->asAudio()->name(), "zip");
    EXPECT_EQ(zip->start(), 1000);
    EXPECT_EQ(zip->end(), 1450);

    std::vector<std::string> family;
    // The family includes the effect that was asked about, so the current sound can be shown among
    // its alternatives.
    for (const SfxDef* d : sfxFamily(*sfxById("pop"))) family.push_back(d->id);
    EXPECT_EQ(family, (std::vector<std::string>{"pop", "bubble", "text_appear", "typing"}));

    // Titles: the effect's label, else the name, else "Audio".
    EXPECT_EQ(audioTitle(*riser->asAudio(), "en"), "Riser");
    EXPECT_EQ(audioTitle(*audio("b", "sfx", "sfx:bubble", 0, 1)->asAudio(), "fr"), "Bulle");
    const auto unknown = audio("c", "sfx", "sfx:nope", 0, 1000, {{"name", "Door"}});
    // An sfx path with an id outside the list gives null, and the title then falls back to the
    // layer's name.
    EXPECT_EQ(layerSfx(*unknown->asAudio()), nullptr);
    EXPECT_EQ(audioTitle(*unknown->asAudio(), "en"), "Door");
    EXPECT_EQ(audioTitle(*audio("d", "music", "/m/song.mp3", 0, 1000)->asAudio(), "en"), "Audio");
    // The text "sfx:riser" inside an ordinary file path of a music layer must not count as an
    // effect.
    EXPECT_EQ(layerSfx(*audio("e", "music", "/m/sfx:riser.mp3", 0, 1000)->asAudio()), nullptr);
}

// Gives the source and the target different values for nearly everything, so it is visible which
// side each field of the copy came from.
TEST(AudioLanes, MatesShareTheLaneAndTheCopyLeavesTheirOwnValues) {
    Ed2 e({.timeline = Timeline({clip2("v", 0, 10000)}),
           .layers = {audio("s1", "sfx", "sfx:pop", 0, 300,
                            {{"fadeIn", 40}, {"fadeOut", 80}, {"afx", Json::array({{{"id", "echo"}, {"i", 0.5}}})},
                             {"afxBypass", true}}),
                      audio("s2", "sfx", "sfx:zip", 1000, 1450, {{"volume", 0.4}, {"afxBypass", true}, {"keep", 1}}),
                      audio("s3", "sfx", "sfx:ding", 2000, 4300),
                      audio("m", "music", "/m/song.mp3", 0, 9000)}});
    // The asked layer is not in its own list, and the music layer is not a mate although it
    // overlaps the effects in time.
    EXPECT_EQ(laneMates(*e.project(), "s1"), (std::vector<std::string>{"s2", "s3"}));
    EXPECT_TRUE(laneMates(*e.project(), "m").empty());

    const auto* src = e.layer("s1")->asAudio();
    // Effects and fades come from s1, while volume, path and times stay those of s2. Copying the
    // whole layer would turn the zip into a second pop.
    const auto copied = withAfxOf(e.layer("s2"), *src);
    const auto* c = copied->asAudio();
    EXPECT_EQ(c->afx().size(), 1u);
    EXPECT_EQ(c->fadeIn(), 40);
    EXPECT_EQ(c->fadeOut(), 80);
    EXPECT_EQ(c->volume(), 0.4);
    EXPECT_EQ(c->path(), "sfx:zip");
    EXPECT_EQ(c->end(), 1450);
    // Both layers had the bypass flag, yet the result has none: it is removed and not copied. The
    // unrelated "keep" shows that the other extra keys survive.
    EXPECT_FALSE(c->extra().contains("afxBypass"));
    EXPECT_TRUE(c->extra().contains("keep"));
}

// Source time is the playhead minus the layer's start plus the trim: 3000 − 1000 + 500 = 2500. At
// playhead 0 the sum is −500 and is held at 0.
TEST(AudioValues, SourceTimeBypassAndVolumeText) {
    const auto l = audio("a", "music", "/m/x.mp3", 1000, 9000, {{"trim", 500}});
    EXPECT_EQ(afxSourceTimeMs(3000, *l->asAudio()), 2500);
    EXPECT_EQ(afxSourceTimeMs(0, *l->asAudio()), 0);
    EXPECT_EQ(withBypass(Json::object(), true), (Json{{"afxBypass", true}}));
    // Switching the bypass off removes its key instead of storing false, and leaves the other keys
    // alone.
    EXPECT_EQ(withBypass(Json{{"afxBypass", true}, {"x", 1}}, false), (Json{{"x", 1}}));
    EXPECT_EQ(volumeText(1.5), "150 %");
    EXPECT_EQ(initialAudioTab(std::string("effects")), AudioTab::effects);
    // "mask" is a tab of the image inspector and not of this one, so the sound tab opens.
    EXPECT_EQ(initialAudioTab(std::string("mask")), AudioTab::sound);
}

// Covers what the library decides when a shape is added: look, animation, place in time and the
// size of its icon.
TEST(ShapeLibraryRules, AddedLayerIconBoxAndLabels) {
    EXPECT_EQ(shapeGridKinds().size(), 20u);
    const ShapeSpec base = shapeBaseSpec("star");
    EXPECT_EQ(base.fill, 0xFFFFD60Au);
    // Unlike specOf with an empty map, the base spec comes with the kind's default parameters
    // filled in.
    EXPECT_EQ(*base.params, (PropMap{{"points", 5}, {"inner", 0.42}}));
    EXPECT_EQ(shapeBaseSpec("swoosh").aspect, 0.16);

    struct Case {
        const char* kind;
        double scale;
        const char* in;
        const char* loop;
        std::int64_t dur;
    };
    // Long kinds such as swoosh and line get a larger scale than burst or heart. Only the
    // entrance, loop and duration vary by kind; the exit is a fade for each of these five.
    for (const Case& c : {Case{"swoosh", 0.5, "wipe", "none", 650}, Case{"burst", 0.28, "pop", "pulse", 450},
                          Case{"line", 0.5, "fade", "none", 400}, Case{"ribbon", 0.4, "fade", "none", 400},
                          Case{"heart", 0.28, "fade", "none", 400}}) {
        const auto l = libraryShapeLayer("s", shapeBaseSpec(c.kind), 7000, 10000);
        EXPECT_EQ(l->scale(), c.scale) << c.kind;
        EXPECT_EQ(l->anim().inId, c.in) << c.kind;
        EXPECT_EQ(l->anim().outId, "fade") << c.kind;
        EXPECT_EQ(l->anim().loopId, c.loop) << c.kind;
        EXPECT_EQ(l->anim().dur, c.dur) << c.kind;
        EXPECT_EQ(l->x(), 0.5);
        EXPECT_EQ(l->y(), 0.4);
        EXPECT_EQ(l->start(), 7000);
    }
    // 1 s before the end of 10 s: 7000..10000; on 2 s: the whole timeline.
    EXPECT_EQ(layerSlot(3000, 10000, 9000), (LayerPanelCtx::Slot{7000, 10000}));
    EXPECT_EQ(layerSlot(3000, 2000, 1500), (LayerPanelCtx::Slot{0, 2000}));

    // A line is 0.56 w wide and 2 high on small tiles; tall shapes stop at 0.56 h.
    const QRectF line = shapeIconBox(0.03, 100, 100);
    EXPECT_DOUBLE_EQ(line.width(), 56);
    EXPECT_DOUBLE_EQ(line.height(), 2);
    EXPECT_DOUBLE_EQ(line.center().y(), 50);
    // A width of 56 would need a height of 168, so the cap of 0.56 × 50 = 28 applies.
    EXPECT_DOUBLE_EQ(shapeIconBox(3, 100, 50).height(), 28);
    // On a canvas too flat for the floor, the floor still holds.
    EXPECT_DOUBLE_EQ(shapeIconBox(1, 100, 2).height(), 2);
}

}  // namespace
}  // namespace tessaro::test2
