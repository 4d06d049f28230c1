/*
 * Runs library drops and cut replanning through a controller, then reads the result back from the
 * project and the undo history. The LibraryDrops tests build a drag payload and a target by hand,
 * pass both to applyLibraryDrop and follow the returned id to the new layer. An empty id means
 * that no layer was made, which is the answer to a refused drop and also to a transition. The
 * Replan test feeds replanCuts from a loudness cache. Tests open a new controller first, so their
 * step counts start at zero.
 */
#include "editor_fixture.h"

#include "features/catalog/domain/app_catalog.h"
#include "features/editor/application/library_drop.h"
#include "features/effects/domain/effect_catalog.h"
#include "features/sfx/domain/sound_catalog.h"

namespace tessaro::test {
namespace {

class LibraryDrops : public EditorFixture {
protected:
    // A 10 s main track of two clips.
    void openTrack(TrackSpecList lanes = {}) {
        open({.segments = {clip("v", 0, 5000), clip("v", 5000, 10000)}, .sources = {source("v", 10000)},
              .tracks = std::move(lanes)});
    }
    static TextDrag textDrag(const std::string& sample) {
        auto e = std::make_shared<CatalogEntry>();
        e->id = "t1";
        e->type = "text";
        e->family = "none";
        e->params = Json{{"sample", sample}};
        return TextDrag{.entry = e};
    }
    // The two numbers end up in different units: the position goes through fromMs, while the
    // length stays in plain milliseconds.
    static LibraryDropTarget at(std::int64_t ms, std::int64_t len) {
        return {.valid = true, .at = fromMs(ms), .len = len, .kind = "visual"};
    }
    // An empty id makes value() throw, so a drop that made no layer fails the test here instead of
    // reading a missing layer.
    std::pair<std::int64_t, std::int64_t> span(const std::optional<std::string>& id) const {
        LayerPtr l = layer(id.value());
        return {l->start(), l->end()};
    }
};

TEST_F(LibraryDrops, SpansAndText) {
    struct Case {
        std::int64_t at, len;
        std::pair<std::int64_t, std::int64_t> span;
    };
    // The track ends at 10000 ms. At 9500 only 500 ms are left, so the 3000 ms layer slides back
    // to 7000; at 8500 the remaining 1500 ms are enough, so it keeps its start and is cut at the
    // end. A start of -400 becomes 0, and a length of 50 is raised to 100.
    for (const auto& k : std::vector<Case>{{9500, 3000, {7000, 10000}}, {8500, 3000, {8500, 10000}},
                                           {-400, 50, {0, 100}}, {2000, 1000, {2000, 3000}}}) {
        openTrack();
        auto id = applyLibraryDrop(*ctl, textDrag("Hello"), at(k.at, k.len), "Title", std::nullopt);
        EXPECT_EQ(span(id), k.span) << k.at;
        EXPECT_EQ(undos(), 1u);
        EXPECT_EQ(layer(*id)->asText()->text(), "Title");
        EXPECT_EQ(st().selectedLayer(), id);
    }
    openTrack();
    // A sample written all in capitals makes the new text capitals too; "Hello" above left "Title"
    // as it was.
    auto loud = applyLibraryDrop(*ctl, textDrag("BIG NEWS"), at(0, 3000), "Title", std::nullopt);
    EXPECT_EQ(layer(*loud)->asText()->text(), "TITLE");

    open();  // no clip: the track counts as 1 ms
    auto tiny = applyLibraryDrop(*ctl, textDrag("x"), at(500, 3000), "T", std::nullopt);
    EXPECT_EQ(span(tiny), (std::pair<std::int64_t, std::int64_t>{0, 1}));
    EXPECT_FALSE(applyLibraryDrop(*ctl, textDrag("x"), LibraryDropTarget::invalid(), "T", std::nullopt));
}

TEST_F(LibraryDrops, EffectsSoundsAndTransitions) {
    openTrack();
    const EffectDef* blur = EffectCatalog::byId("blur");
    ASSERT_TRUE(blur);
    auto fx = applyLibraryDrop(*ctl, EffectDrag{.def = std::make_shared<const EffectDef>(*blur)}, at(1000, 2000), "", {});
    EXPECT_EQ(layer(*fx)->asEffect()->effect(), "blur");
    EXPECT_DOUBLE_EQ(layer(*fx)->asEffect()->intensity(), blur->defaultIntensity);

    auto ding = std::make_shared<LibSound>();
    ding->id = "ding";
    ding->title = "Ding";
    ding->durationMs = 3000;
    // Without a local file path the sound cannot be placed, so no layer comes back; the same drop
    // with a path succeeds.
    EXPECT_FALSE(applyLibraryDrop(*ctl, SoundDrag{.sound = ding}, at(9000, 3000), "", std::nullopt));
    auto snd = applyLibraryDrop(*ctl, SoundDrag{.sound = ding}, at(9000, 3000), "", std::string("/lib/ding.m4a"));
    EXPECT_GT(layer(*snd)->end(), 10000);  // sounds may run past the track

    const auto steps = undos();
    // The span 4700 to 5300 ms is centred on the cut at 5000 ms, and its length becomes the
    // transition's 600 ms.
    LibraryDropTarget cut = at(4700, 600);
    cut.cut = 0;
    // No id comes back although the transition is applied, because it is stored on the clip before
    // the cut and not as a layer.
    EXPECT_FALSE(applyLibraryDrop(*ctl, TransitionDrag{.id = "fade"}, cut, "", {}));
    EXPECT_EQ(proj()->timeline()[0]->transition(), (ClipTransition{"fade", 600}));
    cut.cut = 1;  // after the last clip
    applyLibraryDrop(*ctl, TransitionDrag{.id = "fade"}, cut, "", {});
    // One step in total: the drop after the last clip had no following clip to join and recorded
    // nothing.
    EXPECT_EQ(undos(), steps + 1);
}

TEST_F(LibraryDrops, NewLaneAndLayerUndoInOneStep) {
    auto lane = [](std::string id, std::string kind) {
        return std::make_shared<const TrackSpec>(TrackSpec{.id = std::move(id), .kind = std::move(kind)});
    };
    openTrack({lane("a", "visual"), lane("b", "visual")});
    LibraryDropTarget t = at(1000, 2000);
    // Index 1 puts the new lane between "a" and "b", so it is read back from tracks()[1].
    t.newTrackAt = 1;
    auto id = applyLibraryDrop(*ctl, textDrag("x"), t, "T", std::nullopt);
    ASSERT_EQ(proj()->tracks().size(), 3u);
    const std::string made = proj()->tracks()[1]->id;
    EXPECT_EQ(layer(*id)->trackId(), made);
    EXPECT_EQ(undos(), 1u);
    ctl->undo();
    EXPECT_EQ(proj()->tracks().size(), 2u);
    EXPECT_TRUE(proj()->layers().empty());

    LibraryDropTarget onB = at(0, 1000);
    onB.track = "b";
    auto placed = applyLibraryDrop(*ctl, textDrag("x"), onB, "T", std::nullopt);
    EXPECT_EQ(layer(*placed)->trackId(), "b");
}

class Replan : public EditorFixture {};

TEST_F(Replan, FromTheLoudnessCacheWithoutGaps) {
    // Source a has an envelope: loud 0-1 s, silent 1-3 s, loud 3-4 s.
    std::vector<double> values;
    // 200 windows of 20 ms cover the 4000 ms of source a; index 50 is 1 s and index 150 is 3 s.
    for (int i = 0; i < 200; ++i) values.push_back(i < 50 || i >= 150 ? -10.0 : -80.0);
    auto cache = std::make_shared<std::map<std::string, LoudnessEnvelope>>();
    (*cache)["a"] = LoudnessEnvelope{.id = "a", .windowMs = 20, .values = values};
    // Source "gone" is missing from the source list, and b has no envelope in the cache. The gap
    // and the clip of "gone" must both disappear.
    open({.segments = {clip("b", 0, 1000), Segment::gap(fromMs(500)), clip("a", 0, 4000), clip("gone", 0, 500),
                       clip("b", 2000, 3000)},
          .sources = {source("a", 4000), source("b", 3000)}});
    ctl->setServices({.loudness = cache});
    ctl->select(2);
    CutSettings cut;
    cut.cutFillers = false;
    cut.autoThreshold = false;
    ctl->replanCuts(cut);
    // By default a replan records no undo step, yet it still drops the segment selection; passing
    // true at the end records one.
    EXPECT_EQ(undos(), 0u);
    EXPECT_FALSE(st().selectedSegment());
    const Timeline& tl = proj()->timeline();
    // Stops the test before size() - 2 is used as an index on a timeline that is too short.
    ASSERT_GE(tl.size(), 4u);
    // Clips of a now come first although b opened the old timeline; this matches the order of the
    // source list.
    EXPECT_EQ(tl[0]->src(), "a");
    bool silenceCut = false;
    for (const auto& s : tl.segments()) {
        EXPECT_FALSE(s->isGap());
        EXPECT_NE(s->src(), "gone");
        // The silent stretch stays in the timeline as a disabled segment that carries its reason.
        if (!s->enabled() && s->reason() == "silence") silenceCut = true;
    }
    EXPECT_TRUE(silenceCut);
    EXPECT_EQ(tl[tl.size() - 2]->src(), "b");
    EXPECT_EQ(tl[tl.size() - 1]->start(), fromMs(2000));
    EXPECT_EQ(proj()->settings().cut(), cut);

    ctl->replanCuts(cut, true);
    EXPECT_EQ(undos(), 1u);
}

}  // namespace
}  // namespace tessaro::test
