// The plain decisions behind the second half of the inspector kit: readouts,
// control sets, stroke edits, clip crops, font lists, tile and chip rules.
#include "core/ui/panel_layout.h"
#include "features/editor/application/font_candidates.h"
#include "features/editor/application/look_editor_model.h"
#include "features/editor/application/inspector_sections_model.h"
#include "features/editor/application/size_model.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

namespace tessaro::test {
namespace kit2_models {
namespace {

TEST(Kit2Readouts, Formats) {
    struct Case {
        QString got, want;
    };
    // Signed and plain percentages multiply by 100, while a corner value has its maximum at 0.5,
    // so 0.5 reads 100 %. Hue is already in degrees and other adjustments are fractions. A stroke
    // width shows its decimal only when it has one.
    const Case cases[] = {
        {signedReadout(0), "+0"},
        {signedReadout(0.25), "+25"},
        {signedReadout(-0.5), "-50"},
        {degreesReadout(-45), QString::fromUtf8("-45°")},
        {cornerPercentReadout(0.5), "100 %"},
        {percentReadout(0.45), "45 %"},
        {pixelsReadout(12.4), "12 px"},
        {pixelsReadout(-0.4), "0 px"},  // never "-0"
        {adjustReadout("hue", 10), QString::fromUtf8("10°")},
        {adjustReadout("tint", -1), "-100"},
        {strokeWidthReadout(3), "3 px"},
        {strokeWidthReadout(2.5), "2.5 px"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // An unknown adjustment name falls back to the brightness label instead of failing.
    EXPECT_EQ(adjustLabel("whatever", L10n::of()), L10n::of().edBrightness());
    EXPECT_EQ(adjustLabel("hue", L10n::of()), L10n::of().edHue());
}

TEST(Kit2Look, ControlSetByKind) {
    const auto text = TextLayer::make({.id = "t"}, {.text = "Hi"});
    const auto emoji = ImageLayer::make({.id = "e"}, {.emoji = std::string("x")});
    const auto shape = ImageLayer::make({.id = "s"}, {.shape = ShapeSpec{}});
    const auto sticker = ImageLayer::make({.id = "k"}, {.asset = std::string("sticker:1")});
    const auto picture = ImageLayer::make({.id = "p"}, {.path = std::string("/m/a.png")});
    // Has both a path and a shape. The shape wins, so the layer does not count as a file image
    // although its path is set.
    const auto shapeWithPath = ImageLayer::make({.id = "q"}, {.path = std::string("/m/a.png"), .shape = ShapeSpec{}});
    struct Case {
        LayerPtr layer;
        bool image, file;
    };
    const Case cases[] = {{text, false, false}, {emoji, true, false},   {shape, true, false},
                          {sticker, true, false}, {picture, true, true}, {shapeWithPath, true, false}};
    for (const auto& c : cases) {
        const auto got = lookControlsOf(*c.layer);
        EXPECT_EQ(got.imageLayer, c.image) << c.layer->id();
        EXPECT_EQ(got.fileImage, c.file) << c.layer->id();
    }
    // Other kinds come back unchanged, the very same value.
    const auto audio = AudioLayer::make({.id = "a"}, {});
    // These are shared pointers, so equality means the same object: a layer without a look is
    // handed back, not copied.
    EXPECT_EQ(withLook(audio, [](const LayerLook& l) { return l.copyWith({.blur = 3}); }), audio);
}

TEST(Kit2Stroke, EditsKeepWhatTheyShould) {
    // Steps are half a pixel wide: 24 / 48 = 0.5.
    EXPECT_EQ(strokeDivisions(24), 48);
    EXPECT_EQ(strokeDivisions(40), 80);
    // An unknown position is shown as outside, and known ones pass through.
    EXPECT_EQ(strokePositionShown("sideways"), "outside");
    EXPECT_EQ(strokePositionShown("inside"), "inside");

    TextStroke solid{.color = 0x40112233, .width = 4};
    // The fill colour brings only its red, green and blue; the alpha 0x40 of the stroke stays and
    // the 0xFF passed in is dropped.
    EXPECT_EQ(strokeWithFillColor(solid, 0xFFAABBCC).color, 0x40AABBCCu);
    EXPECT_EQ(strokeWithOpacity(solid, 1.0).color, 0xFF112233u);

    TextStroke grad = solid.copyWith({.gradient = GradientSpec::two(0x10FF0000, 0xFF0000FF)});
    // Opacity is set on every stop, not multiplied in: alphas 0x10 and 0xFF both become 128, which
    // is 0.5 × 255 = 127.5 rounded up.
    const auto g = strokeWithOpacity(grad, 0.5);
    ASSERT_TRUE(g.gradient);
    for (const auto& s : g.gradient->stops) EXPECT_EQ(s.color >> 24, 128u);
    EXPECT_EQ(g.gradient->stops[0].pos, grad.gradient->stops[0].pos);
    // The opacity is read back from the stored alpha, so 0.5 returns as 128 / 255, about 0.502.
    EXPECT_NEAR(g.opacity(), 128 / 255.0, 1e-9);
}

TEST(Kit2ClipSize, CropFromAVisibleSize) {
    auto noShift = [] { return false; };
    // A quarter turn swaps the source sides.
    auto turned = ClipSizeModel::build(Json::object(), 1920, 1080, 90, noShift);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->sw, 1080);
    EXPECT_EQ(turned->sh, 1920);
    EXPECT_TRUE(turned->lock);  // no stored lock: locked
    // A source side of zero gives no model, so callers have to check the result before using it.
    EXPECT_FALSE(ClipSizeModel::build(Json::object(), 0, 1080, 0, noShift));

    // Left and right take 0.5 of 1000, leaving a width of 500; top and bottom take 0.2 of 500,
    // leaving a height of 400. A half turn does not swap the sides.
    Json extra = {{"crop", {{"l", 0.4}, {"t", 0.1}, {"r", 0.1}, {"b", 0.1}}}, {"ratioLock", false}};
    auto m = ClipSizeModel::build(extra, 1000, 500, 180, noShift);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->lock);
    EXPECT_NEAR(m->cw, 500, 1e-9);
    // Wider than the right side allows: the left offset gives way.
    auto wide = m->forWidth(800);
    ASSERT_TRUE(wide);
    EXPECT_NEAR(wide->l, 0.2, 1e-9);
    EXPECT_NEAR(wide->r, 0.0, 1e-9);
    EXPECT_NEAR(wide->t, 0.1, 1e-9);  // unlocked: the height stays
    // The whole source removes the crop.
    EXPECT_FALSE(m->apply(1000, 500));
    // Never below 2 % of a side (or 1 px).
    auto tiny = m->apply(1, 1);
    ASSERT_TRUE(tiny);
    EXPECT_NEAR(1 - tiny->l - tiny->r, 0.02, 1e-9);
    // On a 20 pixel side 2 % would be 0.4 pixels, so the 1 pixel floor applies and the share is 1
    // / 20.
    auto small = ClipSizeModel::build(Json::object(), 20, 20, 0, noShift);
    auto one = small->apply(0, 0);
    ASSERT_TRUE(one);
    EXPECT_NEAR(1 - one->l - one->r, 1.0 / 20, 1e-9);
    // Locked (or shift held while unlocked) keeps the proportions.
    auto held = ClipSizeModel::build(extra, 1000, 500, 0, [] { return true; });
    auto prop = held->forWidth(250);
    ASSERT_TRUE(prop);
    EXPECT_NEAR((1 - prop->t - prop->b) * 500, 200, 1e-6);
}

TEST(Kit2Fonts, CandidatesCategoriesAndSearch) {
    EXPECT_EQ(builtinFontFamilies().size(), 50u);
    // The font in the second argument leads, then the given list in its order, then the built-in
    // fonts, each name once. Lora and Poppins are built in, so only My Hand adds to the 50, giving
    // 51.
    const auto cands = fontCandidates({"Lora", "My Hand", "Poppins"}, std::string("Poppins"));
    ASSERT_GE(cands.size(), 3u);
    EXPECT_EQ(cands[0], "Poppins");
    EXPECT_EQ(cands[1], "Lora");
    EXPECT_EQ(cands[2], "My Hand");
    EXPECT_EQ(std::count(cands.begin(), cands.end(), "Poppins"), 1);
    EXPECT_EQ(std::count(cands.begin(), cands.end(), "Lora"), 1);
    EXPECT_EQ(cands.size(), 51u);

    const auto all = fontCandidates({}, std::nullopt);
    // The search ignores case and matches any part of a name, so Monoton is found too; the mono
    // category then drops it.
    EXPECT_EQ(shownFamilies(all, FontCategory::all, "mono"),
              (std::vector<std::string>{"Monoton", "Roboto Mono", "Space Mono"}));
    EXPECT_EQ(shownFamilies(all, FontCategory::mono, "mono"), (std::vector<std::string>{"Roboto Mono", "Space Mono"}));
    EXPECT_EQ(shownFamilies(all, FontCategory::all, "BEBAS"), (std::vector<std::string>{"Bebas Neue"}));
    EXPECT_EQ(shownFamilies(cands, FontCategory::serif, "lora"), (std::vector<std::string>{"Lora"}));

    // The lower-case name is not recognised and falls back to sans, whereas the search above finds
    // Lora in serif whatever the case.
    EXPECT_EQ(categoryOf("lora"), FontCategory::sans);  // exact, case-sensitive
    EXPECT_EQ(categoryOf("Lobster"), FontCategory::display);
    EXPECT_EQ(categoryOf("Indie Flower"), FontCategory::script);
    EXPECT_EQ(fontCategoryName(FontCategory::mono), "FontCategory.mono");
    // A sample of nothing but white space is replaced by a fixed text, so the tiles have something
    // to draw.
    EXPECT_EQ(fontSampleText("  \n "), "Aa Bb 123");
    EXPECT_EQ(fontSampleText("Two\nlines"), "Two lines");

    // Tiles are at most 190 wide with gaps of 8, and the columns share the width: (300 - 8) / 2 =
    // 146.
    const auto g = fontGridFor(300);
    EXPECT_EQ(g.columns, 2);
    EXPECT_NEAR(g.tileWidth, 146, 1e-9);
    EXPECT_EQ(fontGridFor(190).columns, 1);
    EXPECT_EQ(fontGridFor(389).columns, 3);  // 2 × 190 + 8 = 388 is the most two columns hold
}

TEST(Kit2Sections, TileChipsAndComposition) {
    // The height is 0.72 of the width, held between 44 and 72: 50 would give 36 and is raised, 80
    // gives 57.6, and 120 would give 86.4 and is cut.
    EXPECT_DOUBLE_EQ(tilePreviewHeight(50), 44);
    EXPECT_DOUBLE_EQ(tilePreviewHeight(80), 57.6);
    EXPECT_DOUBLE_EQ(tilePreviewHeight(120), 72);

    const auto layer = TextLayer::make({.id = "t"}, {.text = "Hi"});
    auto kinds = [](const std::vector<MetaChipSpec>& v) {
        std::vector<MetaChip> k;
        for (const auto& c : v) k.push_back(c.chip);
        return k;
    };
    EXPECT_EQ(kinds(metaChipsOf(*layer, false, L10n::of())),
              (std::vector<MetaChip>{MetaChip::lock, MetaChip::visibility, MetaChip::rename, MetaChip::copyStyle,
                                     MetaChip::saveStyle}));
    // Passing true appends the paste chip after the others, so their positions do not shift.
    EXPECT_EQ(kinds(metaChipsOf(*layer, true, L10n::of())).back(), MetaChip::pasteStyle);
    const auto locked = layer->withMeta({.locked = true, .hidden = true});
    const auto chips = metaChipsOf(*locked, false, L10n::of());
    // The label names what a tap will do, not the present state: a locked layer offers unlock and
    // a hidden one offers show.
    EXPECT_EQ(chips[0].label, L10n::of().edUnlock());
    EXPECT_TRUE(chips[0].selected);
    EXPECT_EQ(chips[1].label, L10n::of().edShow());

    const std::vector<UserStyle> styles{{.id = "1", .name = "a", .type = "text"},
                                        {.id = "2", .name = "b", .type = "shape"},
                                        {.id = "3", .name = "c", .type = "image"}};
    // The result keeps the order of the style list, not that of the requested types, so the shape
    // with id 2 comes before the image.
    const auto img = stylesOfTypes(styles, {"image", "shape"});
    ASSERT_EQ(img.size(), 2u);
    EXPECT_EQ(img[0].id, "2");
    EXPECT_EQ(stylesOfTypes(styles, {"text"}).size(), 1u);

    CompositionValues v;
    v.compMs = 4200;
    // Switching to false keeps the present length of 4200 ms as an explicit value; switching to
    // true yields no value.
    EXPECT_EQ(compositionForSwitch(false, v), std::optional<std::int64_t>(4200));
    EXPECT_EQ(compositionForSwitch(true, v), std::nullopt);
}

}  // namespace
}  // namespace kit2_models
}  // namespace tessaro::test
