// The effect inspector's, effects library's, brand panel's and audio tool's
// rules without widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/catalog/domain/catalog_content.h"
#include "features/editor/application/audio_tool.h"
#include "features/editor/application/brand_kit_edits.h"
#include "features/editor/application/effect_library.h"
#include "l10n/l10n.h"

namespace tessaro::test {
namespace {

// Table-driven checks of free functions that turn plain values into other plain values: texts,
// ranges, sizes, listings and layer or settings objects. Rows hold literal inputs beside the
// expected result, and times are in milliseconds. Each test builds its inputs locally, so none
// relies on another having run. The two helpers serve the tests of where a new effect lands: this
// one lays segments end to end in list order, so lengths alone decide where the cuts fall, and the
// other makes the effect definition.
Timeline clips(std::initializer_list<std::pair<std::int64_t, bool>> lengthsMs) {
    std::vector<SegmentPtr> segs;
    for (auto [ms, on] : lengthsMs) segs.push_back(Segment::make({.src = "a", .start = 0, .end = fromMs(ms), .enabled = on}));
    return Timeline(std::move(segs));
}

// Category and icon are the same for every definition made here, so when fade_in, fade_out and
// vignette get different kinds of range in AddRange, the id must be what decides.
EffectDef def(std::string id, int ms, bool onCut = false) {
    return {.id = std::move(id), .category = EffectCategory::look, .icon = "x", .defaultMs = ms, .onCut = onCut};
}

// Hue is shown in degrees, the other channels here as hundredths with a sign. The tint row guards
// rounding: -0.004 becomes -0.4, which must read "0" and not "-0". An exact zero keeps its plus
// for exposure but has none for hue.
TEST(EffectInspectorRules, ValueTexts) {
    struct Case {
        const char* channel;
        double v;
        const char* text;
    } cases[] = {{"contrast", 0.25, "+25"}, {"contrast", -0.4, "-40"}, {"exposure", 0, "+0"},
                 {"hue", -35, "-35°"},      {"hue", 0, "0°"},          {"tint", -0.004, "0"}};
    // The expected texts are UTF-8 because of the degree sign, so they are decoded explicitly
    // before comparing.
    for (const auto& c : cases) EXPECT_EQ(effectAdjustText(c.channel, c.v), QString::fromUtf8(c.text)) << c.channel << c.v;
    EXPECT_EQ(effectSecondsText(2000), "2.0 s");
    EXPECT_EQ(effectAdjustRange("hue"), (std::pair{-180.0, 180.0}));
    EXPECT_EQ(effectAdjustRange("saturation"), (std::pair{-1.0, 1.0}));
}

// The slider's maximum follows the total within 200 to 20000: a total of 150 gives 200, 10000
// gives 10000 and 180000 gives 20000. The value is end minus start held between 100 and that
// maximum, so a length of 50 shows as 100 and 30000 as 20000.
TEST(EffectInspectorRules, DurationSliderAndEnd) {
    struct Case {
        std::int64_t start, end, total;
        double value, max;
    } cases[] = {{0, 2000, 180000, 2000, 20000}, {0, 150, 150, 150, 200}, {1000, 1050, 10000, 100, 10000},
                 {0, 30000, 60000, 20000, 20000}};
    for (const auto& c : cases) {
        const auto s = effectDurationSlider(c.start, c.end, c.total);
        EXPECT_EQ(s.min, 100);
        EXPECT_EQ(s.max, c.max) << c.total;
        EXPECT_EQ(s.value, c.value) << c.end - c.start;
    }
    EXPECT_EQ(effectEndFor(9000, 5000, 10000), 10000);  // stops at the track's end
    // A fractional slider value is rounded to a whole millisecond: 1000 + 1234.6 = 2234.6 becomes
    // 2235.
    EXPECT_EQ(effectEndFor(1000, 1234.6, 10000), 2235);
    // A layer at or past the track's end keeps a usable length.
    EXPECT_EQ(effectEndFor(10000, 500, 10000), 10100);
    // The requested 500 is not granted here; past the end only the minimum length of 100 is left,
    // giving 12000 + 100.
    EXPECT_EQ(effectEndFor(12000, 500, 10000), 12100);
}

TEST(EffectInspectorRules, AdjustMapLutAndSampleScene) {
    const Json params = {{"path", "/x.cube"}};
    const Json out = effectParamsWithAdjust(params, "contrast", 0.25);
    EXPECT_EQ(out["path"], "/x.cube");
    EXPECT_DOUBLE_EQ(ColorAdjust::fromJson(out["adjust"]).contrast, 0.25);
    EXPECT_DOUBLE_EQ(ColorAdjust::fromJson(out["adjust"]).hue, 0);
    // The second edit starts from the first one's result, so it fails if an edit rebuilds the
    // adjustment from defaults instead of changing one channel.
    const Json twice = effectParamsWithAdjust(out, "hue", -35);
    EXPECT_DOUBLE_EQ(ColorAdjust::fromJson(twice["adjust"]).contrast, 0.25);
    EXPECT_DOUBLE_EQ(ColorAdjust::fromJson(twice["adjust"]).hue, -35);

    EXPECT_TRUE(isCubeFile("/a/LOOK.CUBE"));
    EXPECT_TRUE(isCubeFile("/a/look.cube"));
    EXPECT_FALSE(isCubeFile("/a/look.png"));
    // The extension needs its dot; a bare name that merely spells it does not count.
    EXPECT_FALSE(isCubeFile("cube"));
    // The numeric prefix stays here, whereas importedName strips it.
    EXPECT_EQ(lutFileName("/p/media/123_look.cube"), "123_look.cube");

    const auto g = sampleFrameGeometry(100, 50);
    EXPECT_DOUBLE_EQ(g.discX, 30);
    EXPECT_DOUBLE_EQ(g.discY, 18);
    EXPECT_DOUBLE_EQ(g.discRadius, 10);
    EXPECT_DOUBLE_EQ(g.bandTop, 37);
}

TEST(EffectsLibraryRules, ListingClipModeSearchAndStaleCategory) {
    const AppCatalog cat = builtinCatalog();
    auto label = [](const CatalogEntry& e) { return QString::fromStdString(e.family); };
    const auto all = listEffects(cat, std::nullopt, "", false, label);
    ASSERT_FALSE(all.items.empty());
    EXPECT_FALSE(all.category);
    bool hasOnCut = false, hasTransitionTab = false;
    for (const auto& i : all.items) hasOnCut |= i.def.onCut;
    for (const auto& c : all.categories) hasTransitionTab |= c.id == "transition";
    // Both must hold in the full listing, or the clip mode checks below would pass without
    // anything having been filtered out.
    EXPECT_TRUE(hasOnCut);
    EXPECT_TRUE(hasTransitionTab);

    const auto clip = listEffects(cat, std::string("transition"), "", true, label);
    EXPECT_FALSE(clip.category);  // the tab went away: all
    for (const auto& i : clip.items) {
        EXPECT_FALSE(i.def.onCut) << i.entry->id;
        EXPECT_NE(i.entry->category, "transition");
    }
    for (const auto& c : clip.categories) EXPECT_NE(c.id, "transition");

    const auto stale = listEffects(cat, std::string("gone"), "", false, label);
    EXPECT_FALSE(stale.category);
    EXPECT_EQ(stale.items.size(), all.items.size());

    // A query spans every category, by label or else by family, and keeps the remembered one.
    const auto searched = listEffects(cat, all.categories.front().id, "  VIGN ", false,
                                      [](const CatalogEntry&) { return QStringLiteral("label"); });
    // The label callback returns a constant without the query in it, so these hits can only come
    // from the family. The query's outer spaces and its case must be ignored for "  VIGN " to
    // match.
    ASSERT_FALSE(searched.items.empty());
    for (const auto& i : searched.items) EXPECT_NE(QString::fromStdString(i.entry->family).indexOf("vign"), -1);
    EXPECT_EQ(searched.category, all.categories.front().id);

    // Clip mode outranks the category. Outside it, a query turns the transition caption into the
    // playhead one, since results are then no longer limited to that category.
    EXPECT_EQ(effectsCaption(true, std::string("transition"), ""), EffectsCaption::onClip);
    EXPECT_EQ(effectsCaption(false, std::string("transition"), ""), EffectsCaption::onCut);
    EXPECT_EQ(effectsCaption(false, std::string("transition"), "x"), EffectsCaption::atPlayhead);
    EXPECT_EQ(effectsCaption(false, std::nullopt, ""), EffectsCaption::atPlayhead);
}

TEST(EffectsLibraryRules, AddRange) {
    // Centred on the cut at 100, 300 ms would run from -50 to 250; the range is shifted to 0..300
    // and keeps its full length.
    const Timeline cutAt100 = clips({{100, true}, {5000, true}});
    // A playhead at 1500 is 500 away from both cuts. The one at 1000 wins, and 400 ms centred on
    // it gives 800..1200.
    const Timeline cuts = clips({{1000, true}, {1000, true}, {1000, true}});  // cuts at 1000 and 2000
    // The cut is at 9900, so 600 ms would span 9600..10200. Unlike at the timeline's start, the
    // range is not shifted but loses its tail at 10000.
    const Timeline nearEnd = clips({{9900, true}, {100, true}});
    // With the middle segment off, the enabled lengths add up to the total of 3000. Selecting it
    // falls back to the playhead: 2900 + 500 overshoots, so the slot slides back to 2500..3000.
    const Timeline withOff = clips({{1000, true}, {1000, false}, {2000, true}});
    struct Case {
        const char* name;
        EffectDef d;
        // In order: main timeline or null, selected segment index, the clip's range in clip mode,
        // total length, playhead.
        EffectPlacement at;
        EffectRange want;
    } cases[] = {
        {"on cut at 100", def("flash", 300, true), {&cutAt100, {}, {}, 5100, 0}, {0, 300}},
        {"equidistant takes the earlier", def("flash", 400, true), {&cuts, {}, {}, 3000, 1500}, {800, 1200}},
        {"on cut near the end is cut short", def("flash", 600, true), {&nearEnd, {}, {}, 10000, 9950}, {9600, 10000}},
        {"on cut without a main track", def("flash", 400, true), {nullptr, {}, {}, 0, 50}, {0, 1}},
        {"clip mode", def("vignette", 2000), {&cuts, 1, EffectRange{1000, 2000}, 3000, 0}, {1000, 2000}},
        {"selected segment", def("vignette", 500), {&cuts, 2, {}, 3000, 0}, {2000, 3000}},
        {"disabled segment: as if none", def("vignette", 500), {&withOff, 1, {}, 3000, 2900}, {2500, 3000}},
        {"fade out", def("fade_out", 1000), {&cuts, {}, {}, 3000, 0}, {2000, 3000}},
        {"fade out longer than the timeline", def("fade_out", 5000), {&cuts, {}, {}, 3000, 0}, {0, 3000}},
        {"fade in", def("fade_in", 1000), {&cuts, {}, {}, 3000, 2500}, {0, 1000}},
        {"playhead slot", def("vignette", 3000), {&cuts, {}, {}, 10000, 7000}, {7000, 10000}},
        {"playhead slot at the end", def("vignette", 3000), {&cuts, {}, {}, 10000, 9000}, {7000, 10000}},
        {"empty timeline", def("vignette", 3000), {nullptr, {}, {}, 1, 0}, {0, 1}},
    };
    // A clip or selected segment is covered whole, whatever the default length: 500 ms on segment
    // 2 still gives 2000..3000. An oversized fade out starts at 0 instead of 3000 - 5000. Without
    // a timeline the result is 0..1, so a range is never empty.
    for (const auto& c : cases) EXPECT_EQ(effectAddRange(c.d, c.at), c.want) << c.name;

    const auto l = newEffectLayer("lyr_1", def("vignette", 3000), {10, 20});
    EXPECT_EQ(l->effect(), "vignette");
    EXPECT_EQ(l->start(), 10);
    EXPECT_EQ(l->end(), 20);
    EXPECT_TRUE(l->params().empty());
    EXPECT_TRUE(effectOverlaps(*l, {19, 30}));
    // Ranges are half-open: a range starting at 20 only touches the layer ending there.
    EXPECT_FALSE(effectOverlaps(*l, {20, 30}));
}

TEST(LibraryThumbRules, ClocksSizesAndFit) {
    // The loop length is the effect's default length held between 600 and 3000.
    EXPECT_EQ(effectThumbLength(200), 600);
    EXPECT_EQ(effectThumbLength(5000), 3000);
    // With no hover time the thumbnail rests at the middle of its loop.
    EXPECT_EQ(effectThumbTime(std::nullopt, 1000), 500);
    EXPECT_EQ(effectThumbTime(999, 1000), 999);
    EXPECT_EQ(effectThumbTime(1000, 1000), 999);  // the last frame is held
    EXPECT_EQ(effectThumbTime(1399, 1000), 999);
    // The hold lasts 400 ms after the loop, so a 1000 ms loop starts over at 1400.
    EXPECT_EQ(effectThumbTime(1400, 1000), 0);

    // Height is not one fixed share of width: 88 gives 63.36, yet 160 gives 72 and not 115.2.
    // Width 40 would give 28.8 and is raised to 44.
    EXPECT_EQ(layerStyleThumbHeight(416), 260);
    EXPECT_DOUBLE_EQ(layerStyleThumbHeight(88), 0.72 * 88);
    EXPECT_EQ(layerStyleThumbHeight(40), 44);
    EXPECT_EQ(layerStyleThumbHeight(160), 72);
    EXPECT_EQ(layerStyleThumbTime(std::nullopt, 4000), 2000);
    // The whole layer is squeezed into 2600 ms: 1300 / 2600 * 4000 = 2000, and 2599 gives 3998.
    // From 2600 the middle frame shows until the cycle restarts at 3000.
    EXPECT_EQ(layerStyleThumbTime(1300, 4000), 2000);
    EXPECT_EQ(layerStyleThumbTime(2599, 4000), 3998);
    EXPECT_EQ(layerStyleThumbTime(2600, 4000), 2000);
    EXPECT_EQ(layerStyleThumbTime(3000, 4000), 0);

    EXPECT_DOUBLE_EQ(layerStyleThumbFit(std::nullopt), 1);
    EXPECT_DOUBLE_EQ(layerStyleThumbFit(std::pair{200.0, 100.0}), 1);
    // Content is shrunk to fit 972 by 672, hence 972 / 1944 and 672 / 1344, and smaller content is
    // never enlarged.
    EXPECT_DOUBLE_EQ(layerStyleThumbFit(std::pair{1944.0, 100.0}), 0.5);
    EXPECT_DOUBLE_EQ(layerStyleThumbFit(std::pair{100.0, 1344.0}), 0.5);
}

TEST(BrandRules, ContrastBadge) {
    const auto bw = contrastBadge(0xFF000000, 0xFFFFFFFF);
    EXPECT_EQ(bw.ratioText, "21.0");
    EXPECT_EQ(bw.level, "AAA");
    EXPECT_TRUE(bw.ok);
    // #777777 on white is just under 4.5; #767676 just over.
    const auto under = contrastBadge(0xFF777777, 0xFFFFFFFF);
    // The ratio is about 4.48, which one decimal would show as 4.5, so the verdict has to come
    // from the unrounded ratio.
    EXPECT_LT(under.ratio, 4.5);
    EXPECT_FALSE(under.ok);
    EXPECT_EQ(under.level, QString::fromUtf8("—"));
    const auto over = contrastBadge(0xFF767676, 0xFFFFFFFF);
    EXPECT_TRUE(over.ok);
    EXPECT_EQ(over.level, "AA");
}

TEST(BrandRules, RoleChangeFontsWatermarkAndSizes) {
    BrandSpec kit;
    kit.text = 0xFFFFFFFF;
    kit.textBg = 0xFFFFFFFF;
    kit.contrast = 1;
    kit.font = "A";
    kit.fontAlternatives = {"B", "C"};
    const BrandSpec dark = brandWithRole(kit, BrandRole::textBg, 0xFF000000);
    EXPECT_EQ(dark.textBg, 0xFF000000u);
    // Changing the text background must recompute the stored contrast, from 1 for white on white
    // to 21. The accent change below takes no part in that pair and leaves it at 1.
    EXPECT_DOUBLE_EQ(dark.contrast, 21);
    const BrandSpec acc = brandWithRole(kit, BrandRole::accent, 0xFF112233);
    EXPECT_EQ(brandRoleColor(acc, BrandRole::accent), 0xFF112233u);
    EXPECT_DOUBLE_EQ(acc.contrast, 1);
    for (BrandRole r : kBrandRoles) EXPECT_EQ(brandRoleColor(brandWithRole(kit, r, 0xFF010203), r), 0xFF010203u);

    EXPECT_EQ(brandFontChoices(kit), (std::vector<std::string>{"A", "B", "C"}));
    const BrandSpec b = brandWithFont(kit, "B");
    EXPECT_EQ(b.font, "B");
    // The picked font leaves the alternatives and the previous one joins at their end, so no
    // choice is lost by switching.
    EXPECT_EQ(b.fontAlternatives, (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(brandFontChoices(b), (std::vector<std::string>{"B", "C", "A"}));

    const auto wm = brandWatermarkLayer("lyr_w", "/p/media/1_logo.png");
    EXPECT_EQ(wm->path(), "/p/media/1_logo.png");
    EXPECT_DOUBLE_EQ(wm->x(), 0.84);
    EXPECT_DOUBLE_EQ(wm->y(), 0.07);
    EXPECT_DOUBLE_EQ(wm->scale(), 0.18);
    EXPECT_DOUBLE_EQ(wm->opacity(), 0.92);
    EXPECT_EQ(wm->start(), 0);
    // This is 24 hours in milliseconds, set without asking for the video's length.
    EXPECT_EQ(wm->end(), 86400000);
    EXPECT_EQ(wm->anim().inId, "fade");
    EXPECT_EQ(wm->anim().outId, "none");
    EXPECT_EQ(wm->anim().dur, 500);

    // The longer side becomes 1024 and the other follows: 500 * 1024 / 2000 = 256.
    EXPECT_EQ(brandSvgRasterSize(QSizeF(2000, 500)), QSize(1024, 256));
    EXPECT_EQ(brandSvgRasterSize(QSizeF(0, 500)), std::nullopt);
    // NaN fails every ordered comparison, so a plain "not above zero" test written as <= 0 would
    // let it through.
    EXPECT_EQ(brandSvgRasterSize(QSizeF(std::numeric_limits<double>::quiet_NaN(), 500)), std::nullopt);
    EXPECT_EQ(brandAnalysisSize(QSize(1024, 256)), QSize(256, 64));
    EXPECT_EQ(brandAnalysisSize(QSize(256, 1024)), QSize(64, 256));
    // The analysis size only limits the longer side to 256; smaller pictures are not scaled up.
    EXPECT_EQ(brandAnalysisSize(QSize(200, 100)), QSize(200, 100));
}

TEST(AudioToolRules, NamesMusicAndVoice) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"/p/media/1734000000000000_voice take.m4a", "voice take.m4a"},
                 {"/p/media/voice.m4a", "voice.m4a"},
                 {"/p/media/2024 mix.m4a", "2024 mix.m4a"},
                 {"/p/media/12_", ""},
                 {"/p/media/_a.m4a", "_a.m4a"}};
    // Only leading digits directly followed by an underscore are removed. "2024 mix.m4a" has a
    // space there and "_a.m4a" has no digits, so both stay, while "12_" leaves an empty name.
    for (const auto& c : cases) EXPECT_EQ(importedName(c.path), c.name) << c.path;

    const L10n& l10n = L10n::of();
    EditSettings s;
    EXPECT_EQ(musicRowName(l10n, s.music()), l10n.musicNone());
    s = s.copyWith({.music = s.music().copyWith({.ducking = false, .volume = 0.8})});
    const EditSettings picked = withMusicTrack(s, "/p/media/99_song.mp3");
    EXPECT_EQ(picked.music().trackPath, "/p/media/99_song.mp3");
    EXPECT_EQ(musicRowName(l10n, picked.music()), "song.mp3");
    const EditSettings removed = withoutMusic(picked);
    EXPECT_FALSE(removed.music().trackPath);
    EXPECT_FALSE(removed.music().name);
    // Removing the track clears path and name only; volume and ducking set beforehand survive for
    // the next track.
    EXPECT_DOUBLE_EQ(removed.music().volume, 0.8);
    EXPECT_FALSE(removed.music().ducking);

    const auto v = voiceLayer("lyr_v", "/p/media/17_voice take.m4a", 0, 1);
    EXPECT_EQ(v->fields().role, "voice");
    EXPECT_EQ(v->fields().name, "voice take.m4a");
    EXPECT_DOUBLE_EQ(v->fields().volume, 1);
    EXPECT_FALSE(v->fields().duck);
    EXPECT_EQ(v->end(), 1);
}

}  // namespace
}  // namespace tessaro::test
