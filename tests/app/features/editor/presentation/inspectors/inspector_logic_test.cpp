// The inspectors' decisions without widgets: which editor a selection shows,
// the headings, the clip's volume and effects, the layer slot, the text and
// transform rules.
#include <gtest/gtest.h>

#include "support/page_player.h"
#include "features/editor/application/inspector_choice.h"
#include "features/editor/application/inspector_clip.h"
#include "features/editor/application/inspector_kits.h"
#include "features/editor/application/inspector_text.h"
#include "features/editor/application/inspector_transform.h"
#include "features/editor/application/qa_v2_demo.h"
#include "inspectors_fixture.h"
#include "l10n/l10n.h"

namespace tessaro::test {
namespace {

const L10n& en() { return L10n::of(); }

// The type is one the editors don't know, yet the layer still loads. It can therefore be selected
// and needs an inspector of its own kind.
LayerPtr unknownLayer(const std::string& id) {
    return Layer::fromJson(Json{{"id", id}, {"type", "hologram"}, {"s", 0}, {"e", 1000}});
}

// On the timeline the segments lie at 0..2000, 2000..3500 (the gap) and 3500..5500. The layers
// give one case for each kind of layer editor, two of them images whose headings differ.
Project::Fields twoClipsAndGap() {
    Project::Fields f;
    f.sources = {videoSource("v")};
    f.timeline = Timeline({clip("v", 0, 2000), Segment::gap(fromMs(1500)), clip("v", 3000, 5000)});
    f.layers = {TextLayer::make({.id = "t", .end = 4000}, {.text = "Hello"}),
                ImageLayer::make({.id = "img", .end = 4000}, {.emoji = "🙂"}),
                ImageLayer::make({.id = "shape", .end = 4000}, {.shape = ShapeSpec{}}),
                EffectLayer::make({.id = "fx", .end = 4000}, {.effect = "blur"}), unknownLayer("u")};
    return f;
}

TEST(InspectorChoice, SelectionPicksEditorKeyAndHeading) {
    InspEditor e(twoClipsAndGap());
    struct Case {
        std::optional<std::int64_t> seg;
        std::optional<std::string> layer;
        InspectorKind kind;
        std::string key, title;
    };
    // Kind and title are decided separately. Segment 7 doesn't exist, so the project editor shows,
    // while the heading still reads "Clip" because a segment is selected. Emoji and shape likewise
    // share the image kind but not the heading.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, InspectorKind::project, "", "Project"},
        {0, std::nullopt, InspectorKind::clip, "clip0", "Clip"},
        {1, std::nullopt, InspectorKind::gap, "", "Empty space"},
        {7, std::nullopt, InspectorKind::project, "", "Clip"},  // past the end
        {0, "t", InspectorKind::text, "t", "Text"},             // a layer wins over a segment
        {0, "gone", InspectorKind::clip, "clip0", "Clip"},      // an id naming no layer
        {std::nullopt, "img", InspectorKind::image, "img", "Stickers"},
        {std::nullopt, "shape", InspectorKind::image, "shape", "Shapes"},
        {std::nullopt, "fx", InspectorKind::effect, "fx", "Effects"},
        {std::nullopt, "u", InspectorKind::unknownLayer, "u", "Properties"},
    };
    for (const auto& c : cases) {
        // The state is built by hand rather than through the controller's select calls, so it can
        // hold an index past the end or an id that names no layer.
        const auto s = EditorState::make({.project = e.project(), .selectedSegment = c.seg, .selectedLayer = c.layer});
        const auto choice = chooseInspector(*e.ed, s);
        SCOPED_TRACE(c.title + " " + c.key);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.key, c.key);
        EXPECT_EQ(inspectorTitle(en(), *s).toStdString(), c.title);
    }
    EXPECT_EQ(chooseInspector(*e.ed, nullptr).kind, InspectorKind::nothing);
}

TEST(InspectorChoice, MissingSourceShowsTheProject) {
    auto f = twoClipsAndGap();
    // The timeline still refers to source "v", so segment 0 can be selected although nothing
    // describes its media.
    f.sources = {};
    InspEditor e(std::move(f));
    e.ed->select(0);
    EXPECT_EQ(chooseInspector(*e.ed, e.ed->state()).kind, InspectorKind::project);
}

TEST(InspectorChoice, CaptionBlockWinsAndOtherWordsFallThrough) {
    auto f = twoClipsAndGap();
    // The second word starts exactly where the first ends, so both fall in one block that starts
    // at word 0. Selecting word 1 then names a word that starts no block.
    f.captions = CaptionWords({makeCaptionWord({.sourceId = "v", .text = "a", .start = 0, .end = fromMs(300)}),
                               makeCaptionWord({.sourceId = "v", .text = "b", .start = fromMs(300), .end = fromMs(600)})});
    InspEditor e(std::move(f));
    e.ed->selectLayer(std::string("t"));
    e.ed->selectCaption(0);
    auto s = e.ed->state();
    ASSERT_TRUE(s->selectedCaption());
    auto c = chooseInspector(*e.ed, s);
    EXPECT_EQ(c.kind, InspectorKind::caption);
    EXPECT_EQ(c.key, "cap0");
    EXPECT_EQ(inspectorTitle(en(), *s), "Caption block");
    e.ed->selectCaption(1);  // starts no block
    s = e.ed->state();
    EXPECT_NE(chooseInspector(*e.ed, s).kind, InspectorKind::caption);
    // The heading needs only a selected caption word, whereas the caption editor needs that word
    // to start a block, so the two differ here.
    EXPECT_EQ(inspectorTitle(en(), *s), "Caption block");
}

TEST(InspectorChoice, ProjectSummaryTexts) {
    EXPECT_EQ(projectFormatLine(en(), EditSettings{}), "1080p · 30 frame rate");
    // Without a track there is no label. Otherwise the track's name is used, or the last part of
    // its path when it has no name.
    EXPECT_FALSE(musicLabel(MusicSettings{}));
    EXPECT_EQ(musicLabel(MusicSettings{.trackPath = "music/loops/drive.m4a"}), "drive.m4a");
    EXPECT_EQ(musicLabel(MusicSettings{.trackPath = "music/loops/drive.m4a", .name = "Drive"}), "Drive");
}

TEST(LayerSlot, FitsInsideTheMainTrack) {
    using S = LayerPanelCtx::Slot;
    // Arguments are the wanted length, the track's length and the playhead. A start at 9000 would
    // end at 12000, so it is lowered to 10000 - 3000 = 7000. A length beyond the track is cut to
    // the whole track.
    EXPECT_EQ(layerSlot(3000, 10000, 9000), (S{7000, 10000}));
    EXPECT_EQ(layerSlot(5000, 2000, 0), (S{0, 2000}));
    EXPECT_EQ(layerSlot(3000, 1, 500), (S{0, 1}));
    EXPECT_EQ(layerSlot(1000, 10000, 2500), (S{2500, 3500}));
    InspEditor empty({});
    // An empty project counts as 1 long rather than 0, so a slot never has zero length.
    EXPECT_EQ(empty.ctx().total(), 1);
    EXPECT_EQ(empty.ctx().slot(3000), (S{0, 1}));
}

TEST(ClipInspectorRules, VolumeSnapsToOneAndRoundsToCents) {
    // Closeness to 1 is judged before rounding: 0.98 is 0.02 away and snaps, while 0.969 is 0.031
    // away and is only rounded, to 0.97.
    const std::vector<std::pair<double, double>> cases{{0.98, 1.0}, {1.02, 1.0}, {0.969, 0.97}, {1.237, 1.24}, {0, 0},
                                                       {2.0, 2.0}};
    for (auto [in, out] : cases) EXPECT_DOUBLE_EQ(snapClipVolume(in), out) << in;
}

TEST(ClipInspectorRules, CropCountsAboveHalfAThousandth) {
    EXPECT_FALSE(cropIsSet(std::nullopt));
    // Each side is judged by itself, so four tiny insets don't add up to a crop, while a single
    // one of 0.0006 is enough. In the text, 1 - 0.1 - 0.1 gives 80 % across and 1 - 0.125 - 0.125
    // gives 75 % down.
    EXPECT_FALSE(cropIsSet(ClipCrop{0.0004, 0.0004, 0.0004, 0.0004}));
    EXPECT_TRUE(cropIsSet(ClipCrop{0, 0, 0.0006, 0}));
    EXPECT_EQ(cropSizeText(ClipCrop{0.1, 0.125, 0.1, 0.125}), "80 % × 75 %");
}

TEST(ClipInspectorRules, EffectsOverlapStrictlyAndSortByStart) {
    auto fx = [](const std::string& id, std::int64_t s, std::int64_t e) {
        return EffectLayer::make({.id = id, .start = s, .end = e}, {.effect = "blur"});
    };
    // Clip 2 of the fixture covers [3500, 5500).
    const Timeline tl({clip("v", 0, 2000), Segment::gap(fromMs(1500)), clip("v", 3000, 5000)});
    const auto range = clipOutputRange(tl, 2);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, 3500);
    EXPECT_EQ(range->end, 5500);
    // "before" ends where the clip starts and "after" starts where it ends, so neither overlaps,
    // while "late" shares a single millisecond and counts. It stands first in the list to prove
    // the sorting. The text layer lies inside the range but is no effect.
    const LayerList layers{fx("late", 5499, 6000), fx("before", 3000, 3500), fx("after", 5500, 7000),
                           fx("early", 3400, 3600), TextLayer::make({.id = "t", .start = 3600, .end = 4000}, {})};
    std::vector<std::string> ids;
    for (const auto& l : clipEffects(layers, *range)) ids.push_back(l->id());
    EXPECT_EQ(ids, (std::vector<std::string>{"early", "late"}));
    EXPECT_FALSE(clipOutputRange(tl, 3));
}

TEST(ClipInspectorRules, ApplyAllCountsOtherClipsAndSourceTimeFollowsThePlayhead) {
    Timeline tl({clip("v", 0, 2000), Segment::gap(fromMs(1500)), clip("v", 3000, 5000)});
    // Neither the clip itself nor a gap counts, so the first timeline gives 1 and the second 0.
    EXPECT_EQ(applyAllCount(tl, 0), 1);
    EXPECT_EQ(applyAllCount(Timeline({clip("v", 0, 1000), Segment::gap(fromMs(500))}), 0), 0);
    // The playhead at 4000 is 500 ms into the clip, which starts at 3500, and so shows source 3000
    // + 500. A playhead outside the clip gives the clip's first source time.
    EXPECT_EQ(clipSourceTimeMs(tl, 2, fromMs(4000)), 3500);
    EXPECT_EQ(clipSourceTimeMs(tl, 2, fromMs(100)), 3000);
    EXPECT_EQ(initialClipTab(std::string("sound")), ClipTab::sound);
    EXPECT_EQ(initialClipTab(std::string("bogus")), ClipTab::clip);
}

TEST(TextInspectorRules, WeightShadowOutlineAndHighlight) {
    // A tie goes to the lighter weight: 600 is as near to 500 as to 700. With no weights to choose
    // from, the wanted one comes back unchanged.
    EXPECT_EQ(nearestWeight({500, 700}, 600), 500);
    EXPECT_EQ(nearestWeight({400, 700, 900}, 800), 700);
    EXPECT_EQ(nearestWeight({}, 600), 600);

    // With no blur and no offset a shadow would lie hidden behind its text, so switching it on
    // fills in 16 and 6. A vertical offset of 3 is enough to keep the values as they are.
    const auto on = toggledShadow(TextShadow{.blur = 0, .dy = 0}, true);
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.blur, 16);
    EXPECT_EQ(on.dy, 6);
    const auto kept = toggledShadow(TextShadow{.blur = 0, .dy = 3}, true);
    EXPECT_EQ(kept.blur, 0);
    EXPECT_EQ(kept.dy, 3);
    EXPECT_FALSE(toggledShadow(on, false).enabled);

    // Only a width that one of the chips stands for gives a result, so with 5 no chip is selected.
    EXPECT_FALSE(outlineChip(5));
    EXPECT_EQ(outlineChip(6), 6.0);
    EXPECT_EQ(outlineChipLabel(en(), 0), "None");
    EXPECT_EQ(outlineChipLabel(en(), 12), "12 px");

    EXPECT_FALSE(highlightOffered(TextAnim{}));
    EXPECT_TRUE(highlightOffered(TextAnim{.outId = "karaoke"}));
    EXPECT_TRUE(highlightOffered(TextAnim{.loopId = "glow"}));

    // Text that still equals the placeholder, in any case, asks for focus so that typing can
    // replace it.
    EXPECT_TRUE(textWantsFocus(en(), "Your text"));
    EXPECT_TRUE(textWantsFocus(en(), "YOUR TEXT"));
    EXPECT_FALSE(textWantsFocus(en(), "Hello"));
    // A true first argument outranks the requested tab; without either, the text tab opens.
    EXPECT_EQ(initialTextTab(true, std::string("style")), TextTab::keywords);
    EXPECT_EQ(initialTextTab(false, std::string("style")), TextTab::style);
    EXPECT_EQ(initialTextTab(false, std::nullopt), TextTab::text);
}

TEST(TransformRules, LabelsRangesAndShownValues) {
    // An id with no translation is shown as it is, so a blend mode the app doesn't know still has
    // a label.
    EXPECT_EQ(blendLabel("vivid", en()), "vivid");
    EXPECT_EQ(blendLabel("color_dodge", en()), "Colour dodge");
    const auto& names = blendNames();
    ASSERT_EQ(names.size(), 16u);
    EXPECT_LT(std::find(names.begin(), names.end(), "exclusion"), std::find(names.begin(), names.end(), "color_dodge"));
    // The shown rotation is clamped, not wrapped: 270 becomes 180 rather than -90.
    EXPECT_EQ(shownRotation(270), 180);
    EXPECT_EQ(shownRotation(-200), -180);
    EXPECT_EQ(positionText(0.5), "50.0 %");
    const auto img = ImageLayer::make({.id = "i"}, {});
    const auto txt = TextLayer::make({.id = "t"}, {});
    EXPECT_EQ(transformScaleRange(*img).max, 1.5);
    EXPECT_EQ(transformScaleRange(*txt).min, 0.2);
    Keyframe bz;
    bz.ease = Ease::bezier;
    // The id of a Bézier curve carries its four control values with three decimals, so curves of
    // different shape get different ids. The linear ease needs only its name.
    EXPECT_EQ(curveIdOf(bz), "bz:0.420,0.000,0.580,1.000");
    Keyframe lin;
    lin.ease = Ease::linear;
    EXPECT_EQ(curveIdOf(lin), "linear");
}

// The diamond's first tap keys the old value at the start only past 80 ms.
TEST(TransformActions, FirstKeyPastEightyMsAlsoKeysTheStart) {
    for (auto [ms, keys] : std::vector<std::pair<std::int64_t, std::size_t>>{{80, 1}, {81, 2}}) {
        InspEditor e({.layers = {TextLayer::make({.id = "t", .start = 1000, .end = 4000}, {.text = "Hi"})}});
        const auto layer = e.layer("t");
        const auto before = e.steps();
        // The table takes timeline time, so the layer's start of 1000 is added. At 81 ms the old
        // value is keyed at 0 and the new one at 81, each as its own undo step, hence steps equal
        // keys.
        transformKey(*e.ed, *layer, transformTable(*layer, 1000 + ms));
        EXPECT_EQ(e.layer("t")->keyframes().size(), keys) << ms;
        EXPECT_EQ(e.steps() - before, keys);
    }
}

TEST(TransformActions, CurrentKeyReachIsFortyMsInclusive) {
    // Keyframe times count from the layer's start, so this key sits at 1500 on the timeline. 1540
    // is 40 ms away and still on the key; 1541 and 1459 are 41 ms away and see it only as a
    // neighbour.
    Keyframe k = Keyframe::of(500, LayerTransform{0.2, 0.5, 1, 0, 1}, Ease::linear);
    const auto layer = TextLayer::make({.id = "t", .start = 1000, .end = 4000}, {})->withKeyframes({k});
    auto at40 = transformTable(*layer, 1540);
    ASSERT_TRUE(at40.current);
    EXPECT_EQ(at40.state, KfState::onKey);
    auto at41 = transformTable(*layer, 1541);
    EXPECT_FALSE(at41.current);
    EXPECT_TRUE(at41.previous);
    EXPECT_FALSE(at41.next);
    EXPECT_EQ(at41.state, KfState::animated);
    auto before = transformTable(*layer, 1459);
    EXPECT_TRUE(before.next);
    EXPECT_FALSE(before.previous);
}

TEST(TransformActions, MainButtonSkipsTheStartKeyWhenColourKeysExist) {
    // The key sets a colour and no transform, so the layer has keyframes while its transform isn't
    // animated.
    Keyframe colourKey;
    colourKey.t = 0;
    colourKey.color = 0xFFFF0000;
    InspEditor e({.layers = {TextLayer::make({.id = "t", .end = 4000}, {.text = "Hi"})->withKeyframes({colourKey})}});
    auto layer = e.layer("t");
    transformMainButton(*e.ed, *layer, transformTable(*layer, 1000));
    EXPECT_EQ(e.layer("t")->keyframes().size(), 2u);  // the colour key and the new one

    InspEditor d({.layers = {TextLayer::make({.id = "t", .end = 4000}, {.text = "Hi"})->withKeyframes({colourKey})}});
    layer = d.layer("t");
    // Here the start is keyed as well, since 1000 ms is past the 80 ms limit. The count is still 2
    // because a key already stands at 0 and takes in the transform instead of gaining a twin.
    transformKey(*d.ed, *layer, transformTable(*layer, 1000));
    const auto& keys = d.layer("t")->keyframes();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].keysTransform());  // the base merged into the colour key at 0
}

TEST(TransformActions, SlidersMoveTheLayerOutsideAndKeyInside) {
    Keyframe k = Keyframe::of(0, LayerTransform{0.2, 0.5, 1, 0, 1}, Ease::linear);
    InspEditor e({.layers = {TextLayer::make({.id = "t", .start = 0, .end = 2000}, {.text = "Hi"})->withKeyframes({k})}});
    auto layer = e.layer("t");
    // The layer ends at 2000, so this write goes to the base and adds no key. The later write at
    // 1000 lies inside: it adds a key and leaves the base at 0.9.
    auto tt = transformTable(*layer, 3000);  // outside
    transformSet(*e.ed, *layer, tt, tt.shown.copyWith({.x = 0.9}), true);
    EXPECT_DOUBLE_EQ(e.layer("t")->asText()->x(), 0.9);
    EXPECT_EQ(e.layer("t")->keyframes().size(), 1u);
    // Layers are fetched again after each write, since the one held before keeps the old values
    // and a table built from it would describe a state that is gone.
    layer = e.layer("t");
    tt = transformTable(*layer, 1000);
    transformSet(*e.ed, *layer, tt, tt.shown.copyWith({.x = 0.7}), true);
    EXPECT_EQ(e.layer("t")->keyframes().size(), 2u);
    EXPECT_DOUBLE_EQ(e.layer("t")->asText()->x(), 0.9);
    // The long press keeps the look at the playhead and drops every transform key.
    layer = e.layer("t");
    tt = transformTable(*layer, 1000);
    // The key at the playhead has x = 0.7, so that becomes the base value before the keys go.
    // Dropping the keys alone would make the layer jump to 0.9.
    transformClear(*e.ed, *layer, tt);
    EXPECT_TRUE(e.layer("t")->keyframes().empty());
    EXPECT_DOUBLE_EQ(e.layer("t")->asText()->x(), 0.7);
}

TEST(PropKitBinding, ToggleKeysAndClearKeepsSharedKeys) {
    InspEditor e({.layers = {TextLayer::make({.id = "t", .start = 0, .end = 4000}, {.text = "Hi"})}});
    // Just past the 80 ms limit, so the first toggle makes two keys, one at the start and one at
    // the playhead.
    e.playheadUs = fromMs(81);
    auto kit = PropKit(e.ctx(), e.layer("t"));
    auto b = strokeWidthKit(kit, 3);
    EXPECT_EQ(b.state, KfState::off);
    EXPECT_TRUE(b.active);
    b.toggle();
    ASSERT_EQ(e.layer("t")->keyframes().size(), 2u);
    // A transform key sharing the first keyframe survives the clear.
    e.ed->setKeyframe("t", 0, LayerTransform{}, true);
    e.playheadUs = fromMs(500);
    gradAngleKit(PropKit(e.ctx(), e.layer("t")), 90).clear();  // nothing keyed: no change
    // Clearing takes the stroke width out of both keys. The one at 81 ms is then empty and goes,
    // while the one at 0 stays for its transform.
    strokeWidthKit(PropKit(e.ctx(), e.layer("t")), 3).clear();
    const auto& keys = e.layer("t")->keyframes();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(keys[0].keysTransform());
    EXPECT_FALSE(keys[0].defines("strokeWidth"));
    // Outside the layer a tap does nothing.
    e.playheadUs = fromMs(5000);
    const auto steps = e.steps();
    strokeWidthKit(PropKit(e.ctx(), e.layer("t")), 3).toggle();
    EXPECT_EQ(e.steps(), steps);
}

}  // namespace
}  // namespace tessaro::test

namespace tessaro::test {
namespace {

TEST(QaDemo, KeywordAndEditorDemosPlaceSelectAndAddOnce) {
    // A single gap gives the project a length of 10000 ms without needing a source, and the player
    // is given the same length.
    InspEditor e({.timeline = Timeline({Segment::gap(fromMs(10000))})});
    tessaro_test::LocalPlayer player(10000);
    QaV2Demo demo(*e.ed, player);
    const std::string id = demo.populateKeywords(9000);
    const auto kw = e.layer(id);
    ASSERT_TRUE(kw && kw->asText());
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(kw->asText()->text().rfind("Un rendu", 0), 0u);
    EXPECT_EQ(kw->start(), 6500);  // lowered to D - 3500
    EXPECT_EQ(kw->end(), 10000);
    ASSERT_EQ(kw->asText()->style().keywords.size(), 1u);
    EXPECT_EQ(kw->asText()->style().keywords[0]->text(), "vraiment pro");
    EXPECT_EQ(e.ed->state()->selectedLayer(), id);

    // Run twice on purpose: the second call must find the title already there and add no other.
    // The loop then counts one title, which is also the selected layer.
    demo.populateEditor(1000, "text");
    demo.populateEditor(1000, "text");
    int titles = 0;
    for (const auto& l : e.project()->layers()) {
        if (const auto* t = l->asText(); t && t->text() == "Tout est réglable") {
            ++titles;
            EXPECT_EQ(l->start(), 0);
            EXPECT_EQ(e.ed->state()->selectedLayer(), l->id());
        }
    }
    EXPECT_EQ(titles, 1);
}

}  // namespace
}  // namespace tessaro::test
