/*
 * Runs JSON lists of edit operations through applyAiOps and checks the project and the last
 * touched layer id that come back. The input project stays as it was, so tests compare pointers to
 * tell "nothing happened" from "a new copy". Unknown or incomplete operations are skipped, while a
 * value of the wrong type throws and discards the whole list. The last test covers deepMerge on
 * its own, with the same merging of nested objects that a layer patch shows.
 */
#include "features/editor/domain/ai_ops.h"

#include <gtest/gtest.h>

namespace ai_ops_test {

using namespace tessaro;

namespace {

// The length is measured in the source, not in the output: 8'000'000 at speed 2 plays for 4 s.
SegmentPtr clip(Micros lengthUs, double speed = 1) {
    return Segment::make({.src = "m1", .start = 0, .end = lengthUs, .speed = speed});
}

ProjectPtr projectWith(std::vector<SegmentPtr> segments, std::vector<Json> layers = {}) {
    LayerList list;
    for (const Json& l : layers) list.push_back(Layer::fromJson(l));
    return Project::make({.id = "p1", .name = "Trip", .timeline = Timeline(std::move(segments)), .layers = list});
}

// The style holds several keys so that a patch to the colour alone shows whether the others are
// merged or lost.
const Json kTitle = {{"id", "t1"},
                     {"type", "text"},
                     {"text", "Hello"},
                     {"style", {{"font", "Inter"}, {"color", "#00FF00"}, {"size", 80}, {"keywords", {"Hello"}}}}};

// Trimmed parts stay in the timeline as disabled segments, so the flags in order show what is
// still played.
std::vector<bool> enabledFlags(const Timeline& tl) {
    std::vector<bool> out;
    for (const SegmentPtr& s : tl.segments()) out.push_back(s->enabled());
    return out;
}

TEST(AiOps, NothingThatTakesEffectGivesTheSameProject) {
    const ProjectPtr p = projectWith({clip(10'000'000)}, {kTitle});
    // Covers an empty list, an unknown operation beside entries that are not objects, a missing
    // layer, a path of dots with no key between them, and a split without a time.
    for (const Json& ops : {Json::array(), Json{{{"op", "dance"}}, 5, "x"},
                            Json{{{"op", "update_layer"}, {"id", "nobody"}, {"patch", {{"x", 0.1}}}}},
                            Json{{{"op", "set_setting"}, {"path", ".."}, {"value", 1}}},
                            Json{{{"op", "split"}}}}) {
        const AiOpsResult r = applyAiOps(p, ops);
        // Pointer equality is the point here: an equal copy would still look like a change to the
        // caller.
        EXPECT_EQ(r.project, p) << ops.dump();
        EXPECT_EQ(r.lastTouched, std::nullopt);
    }
    // These take effect even when nothing visible changes: a new copy, so one undo step.
    for (const Json& ops : {Json{{{"op", "remove_layer"}, {"id", "nobody"}}}, Json{{{"op", "split"}, {"at_ms", 50}}}}) {
        const AiOpsResult r = applyAiOps(p, ops);
        EXPECT_NE(r.project, p) << ops.dump();
        EXPECT_EQ(r.project->layers().size(), 1u);
        // The split at 50 ms leaves the one clip in one piece, although the project returned is a
        // new one.
        EXPECT_EQ(r.project->timeline().size(), 1u);
    }
}

TEST(AiOps, TrimKeepsOnlyTheRangeBetweenTheCuts) {
    const ProjectPtr p = projectWith({clip(10'000'000)});
    // Operations give times in milliseconds and the timeline counts microseconds, so s 2000
    // becomes a cut at 2'000'000. Two cuts make three pieces, and the outer two are disabled.
    const AiOpsResult r = applyAiOps(p, Json{{{"op", "trim"}, {"s", 2000}, {"e", 5000}}});
    const Timeline& tl = r.project->timeline();
    ASSERT_EQ(tl.size(), 3u);
    EXPECT_EQ(enabledFlags(tl), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(tl[1]->start(), 2'000'000);
    EXPECT_EQ(tl[1]->end(), 5'000'000);

    // A first clip at speed 2 plays 4 s of output for 8 s of source: the cut at 5 s of
    // output falls 1 s into the second clip.
    const ProjectPtr fast = projectWith({clip(8'000'000, 2), clip(10'000'000)});
    // Without "e" the range runs to the end, so there is one cut: the untouched first clip plus
    // two halves of the second make three segments.
    const Timeline t2 = applyAiOps(fast, Json{{{"op", "trim"}, {"s", 5000}}}).project->timeline();
    ASSERT_EQ(t2.size(), 3u);
    EXPECT_EQ(enabledFlags(t2), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(t2[2]->start(), 1'000'000);
}

TEST(AiOps, LayersAreAddedMergedAndRemovedById) {
    const ProjectPtr p = projectWith({clip(10'000'000)}, {kTitle});
    // The patch tries to change the id, the third operation is named by "type" instead of "op",
    // and both added layers ask for the id n1.
    const Json ops = {
        {{"op", "update_layer"}, {"id", "t1"}, {"patch", {{"id", "renamed"}, {"style", {{"color", "#FF0000"}}}}}},
        {{"op", "add_layer"}, {"layer", {{"id", "n1"}, {"type", "text"}, {"text", "A"}}}},
        {{"type", "add_effect"}, {"layer", {{"id", "n1"}, {"type", "text"}, {"text", "B"}}}},
    };
    const AiOpsResult r = applyAiOps(p, ops);
    ASSERT_EQ(r.project->layers().size(), 3u);
    // Finding the layer under t1 shows that the id inside the patch was ignored.
    const TextLayer* title = r.project->layer("t1")->asText();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->style().color, 0xFFFF0000u);
    EXPECT_EQ(title->style().font, "Inter");  // untouched keys of the style survive the patch
    EXPECT_EQ(title->style().size, 80);
    ASSERT_EQ(title->style().keywords.size(), 1u);
    EXPECT_EQ(r.project->layers()[1]->id(), "n1");
    // Ids must stay unique, so the second n1 gets a new id, and lastTouched reports that one and
    // not the id asked for.
    const std::string second = r.project->layers()[2]->id();
    EXPECT_NE(second, "n1");
    EXPECT_EQ(r.project->layers()[2]->asText()->text(), "B");
    EXPECT_EQ(r.lastTouched, second);
    EXPECT_EQ(p->layers().size(), 1u);  // the input is never changed

    // Added then removed: gone, but it stays the last touched layer.
    const AiOpsResult gone = applyAiOps(
        p, Json{{{"op", "add_layer"}, {"layer", {{"id", "z"}, {"type", "text"}}}}, {{"op", "remove_layer"}, {"id", "z"}}});
    EXPECT_EQ(gone.project->layers().size(), 1u);
    // The id reported here is no longer in the project, so a caller cannot count on finding the
    // layer.
    EXPECT_EQ(gone.lastTouched, "z");
}

TEST(AiOps, SettingsAreSetAlongADottedPath) {
    const ProjectPtr p = projectWith({clip(10'000'000)});
    // The path uses the keys of the settings' JSON form, not the C++ names: "captions.w" ends up
    // in wordsPerLine and "captions.st" in styleId. The second operation builds on the result of
    // the first.
    const AiOpsResult r = applyAiOps(p, Json{{{"op", "set_setting"}, {"path", "captions.w"}, {"value", 3}},
                                             {{"op", "set_setting"}, {"path", "captions.st"}, {"value", "kalvio"}}});
    EXPECT_EQ(r.project->settings().captions().wordsPerLine, 3);
    EXPECT_EQ(r.project->settings().captions().styleId, "kalvio");
    EXPECT_EQ(r.lastTouched, std::nullopt);
}

TEST(AiOps, AWrongTypeFailsTheWholeCall) {
    const ProjectPtr p = projectWith({clip(10'000'000)}, {kTitle});
    const Json before = p->toJson();
    // Each operation has a known name but one value of the wrong type. That is treated more
    // strictly than a missing value, which the first test shows being skipped.
    for (const Json& bad : {Json{{"op", "update_layer"}, {"id", "t1"}, {"patch", 5}},
                            Json{{"op", "update_layer"}, {"id", 7}},
                            Json{{"op", "add_layer"}, {"layer", "text"}},
                            Json{{"op", "split"}, {"at_ms", "1000"}},
                            Json{{"op", "trim"}, {"s", true}},
                            Json{{"op", "set_setting"}, {"path", 3}},
                            Json{{"op", "set_setting"}, {"path", "captions.w"}, {"value", "three"}}}) {
        // A good operation first: it must not leak out of the failed call.
        const Json ops = {{{"op", "remove_layer"}, {"id", "t1"}}, bad};
        EXPECT_ANY_THROW(applyAiOps(p, ops)) << bad.dump();
    }
    EXPECT_EQ(p->toJson(), before);
}

TEST(AiOps, DeepMergeMergesObjectsAndReplacesTheRest) {
    const Json base = {{"a", {{"b", 1}, {"c", {{"d", 2}}}}}, {"l", {1, 2}}, {"k", 1}};
    const Json patch = {{"a", {{"c", {{"e", 3}}}}}, {"l", Json::array()}, {"k", nullptr}, {"n", "x"}};
    // Nested objects merge key by key, so b and d survive beside the new e. The list [1, 2] is
    // replaced by the empty one, not joined, and null is stored as a value; it does not delete the
    // key as in a JSON Merge Patch.
    EXPECT_EQ(deepMerge(base, patch),
              (Json{{"a", {{"b", 1}, {"c", {{"d", 2}, {"e", 3}}}}}, {"l", Json::array()}, {"k", nullptr}, {"n", "x"}}));
}

}  // namespace

}  // namespace ai_ops_test
