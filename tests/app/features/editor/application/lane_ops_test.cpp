/*
 * Exercises the editor controller's lane operations: adding, moving, renaming, removing and
 * grading lanes, and putting layers on them. Each controller test opens a small project through
 * the shared fixture, calls the controller and then re-reads the project, because an operation
 * replaces the project rather than editing the old one. Lane order, layer z and the undo count are
 * checked side by side, since a single operation can change the first two within one undo step.
 */
#include "editor_fixture.h"

#include "features/editor/application/clock_ids.h"
#include "model/grade_resolver.h"

#include <regex>
#include <set>

namespace tessaro::test {
namespace {

class LaneOps : public EditorFixture {
protected:
    // The ids keep list order, with the topmost lane first, so comparing against a literal vector
    // checks order as well as membership.
    std::vector<std::string> laneIds() const {
        std::vector<std::string> out;
        for (const auto& t : proj()->tracks()) out.push_back(t->id);
        return out;
    }
    // Gives null for an unknown id, and the tests dereference the result at once, so call it only
    // for a lane known to exist.
    TrackSpecPtr lane(const std::string& id) const {
        for (const auto& t : proj()->tracks())
            if (t->id == id) return t;
        return nullptr;
    }
    static TrackSpecPtr spec(std::string id, std::string kind) {
        return std::make_shared<const TrackSpec>(TrackSpec{.id = std::move(id), .kind = std::move(kind)});
    }
    static LayerPtr musicLayer(const std::string& id) {
        return AudioLayer::make({.id = id}, {.path = "/tmp/m.m4a", .role = "music"});
    }
};

TEST_F(LaneOps, AddTrackMakesLanesExplicitAndRenumbersZ) {
    // No tracks are given, so the text and music lanes exist only by default. Adding a lane has to
    // write them out, and the lone text layer drops from z 5 to 1.
    open({.layers = {textLayer("t", 0, 3000, 5), musicLayer("m")}});
    const std::string id = ctl->addTrack("visual");
    EXPECT_TRUE(std::regex_match(id, std::regex("trk_[0-9a-z]+"))) << id;
    EXPECT_EQ(laneIds(), (std::vector<std::string>{id, "text", "music"}));
    EXPECT_EQ(layer("t")->trackId(), "text");
    EXPECT_EQ(layer("t")->z(), 1);
    EXPECT_EQ(layer("m")->trackId(), "music");
    EXPECT_EQ(undos(), 1u);

    // Audio appends; `at` is clamped to the list.
    const std::string a = ctl->addTrack("audio");
    EXPECT_EQ(laneIds().back(), a);
    const std::string far = ctl->addTrack("effect", 99);
    EXPECT_EQ(laneIds().back(), far);
    // An explicit position outranks the kind here: -3 is clamped to 0 and the audio lane lands in
    // front of the visual ones.
    const std::string top = ctl->addTrack("audio", -3);
    EXPECT_EQ(laneIds().front(), top);
    EXPECT_EQ(undos(), 4u);
}

TEST_F(LaneOps, ClockIdsNeverRepeatWithinTheRun) {
    std::set<std::string> seen;
    // The loop can ask for several ids within one microsecond, so a bare clock reading would
    // repeat.
    for (int i = 0; i < 2000; ++i) seen.insert(newTrackId());
    for (int i = 0; i < 2000; ++i) seen.insert(newSourceId());
    EXPECT_EQ(seen.size(), 4000u);
    const std::uint64_t a = uniqueMicros(), b = uniqueMicros();
    EXPECT_GT(b, a);
    EXPECT_TRUE(std::regex_match(newSourceId(), std::regex("m[0-9]{16}")));
}

TEST_F(LaneOps, MoveTrackKeepsVisualAboveAudioAndSwapsStacking) {
    // v1 (top): a (z 1), b (z 3); v2: c (z 2); two audio lanes.
    open({.layers = {textLayer("a", 0, 3000, 1, {{"track", "v1"}}), textLayer("b", 0, 3000, 3, {{"track", "v1"}}),
                     textLayer("c", 0, 3000, 2, {{"track", "v2"}})},
          .tracks = {spec("v1", "visual"), spec("v2", "visual"), spec("au1", "audio"), spec("au2", "audio")}});
    // Index 9 is clamped to the last visual slot, index 1, because the audio lanes begin at 2.
    ctl->moveTrack("v1", 9);
    EXPECT_EQ(laneIds(), (std::vector<std::string>{"v2", "v1", "au1", "au2"}));
    // v2 now draws on top; within v1 the order by z stays.
    EXPECT_EQ(layer("a")->z(), 1);
    // Numbering starts in the bottom visual lane and keeps the order within it: a 1 stays 1, b
    // goes from 3 to 2, and c in the upper lane gets 3.
    EXPECT_EQ(layer("b")->z(), 2);
    EXPECT_EQ(layer("c")->z(), 3);
    // The same border holds from below: asked for 0, the audio lane stops at index 2.
    ctl->moveTrack("au2", 0);
    EXPECT_EQ(laneIds(), (std::vector<std::string>{"v2", "v1", "au2", "au1"}));
    EXPECT_EQ(undos(), 2u);
    // An unknown lane is refused without a step here, unlike the operations in the next test.
    ctl->moveTrack("nope", 0);
    EXPECT_EQ(undos(), 2u);
}

// Operations that commit although the id matches nothing, and their effects.
TEST_F(LaneOps, StateRenameRemoveAndGrades) {
    const ColorGrade warm = ColorGrade().withAdjust("temperature", 40);
    struct Case {
        const char* name;
        // Runs on a freshly opened project; steps is the undo count expected right after it.
        std::function<void(EditorController&)> op;
        std::size_t steps;
    };
    const std::vector<Case> cases{
        {"state unknown", [](auto& c) { c.setTrackState("zz", {.solo = true}); }, 1},
        {"rename unknown", [](auto& c) { c.renameTrack("zz", "x"); }, 1},
        {"remove unknown", [](auto& c) { c.removeTrack("zz"); }, 1},
        {"grade unknown", [&](auto& c) { c.setTrackGrade("zz", warm, true); }, 1},
        {"grade no history", [&](auto& c) { c.setTrackGrade("v1", warm, false); }, 0},
        {"layers to lane", [](auto& c) { c.setLayerTrack({"zz"}, "v1"); }, 1},
        {"grade to lane layers unknown", [&](auto& c) { c.applyGradeToTrackLayers("zz", warm); }, 0},
        {"grade to lane layers", [&](auto& c) { c.applyGradeToTrackLayers("i", warm); }, 1},
        {"layer grade no history", [&](auto& c) { c.setLayerGrade("i", warm, false); }, 0},
    };
    for (const auto& k : cases) {
        open({.layers = {textLayer("t", 0, 3000, 1, {{"track", "v1"}}), imageLayer("i", 0.5, 0.5, {{"track", "v1"}}),
                         EffectLayer::make({.id = "fx", .extra = std::make_shared<const Json>(Json{{"track", "v1"}})},
                                           {.effect = "blur"})},
              .tracks = {spec("v1", "visual")}});
        k.op(*ctl);
        EXPECT_EQ(undos(), k.steps) << k.name;
    }
    // The lane grade goes to the picture and the text, not the effect.
    open({.layers = {textLayer("t", 0, 3000, 1, {{"track", "v1"}}), imageLayer("i", 0.5, 0.5, {{"track", "v1"}}),
                     EffectLayer::make({.id = "fx", .extra = std::make_shared<const Json>(Json{{"track", "v1"}})},
                                       {.effect = "blur"})},
          .tracks = {spec("v1", "visual")}});
    // The argument is a layer id, not a lane id. The lane is found through i, and its neighbour t
    // is graded too.
    ctl->applyGradeToTrackLayers("i", warm);
    EXPECT_TRUE(layer("i")->grade());
    EXPECT_TRUE(layer("t")->grade());
    EXPECT_FALSE(layer("fx")->grade());

    open({.layers = {textLayer("t", 0, 3000, 1, {{"track", "v1"}})},
          .tracks = {std::make_shared<const TrackSpec>(TrackSpec{.id = "v1", .locked = true, .hidden = true})}});
    // Only solo is passed, so the locked and hidden flags already set must survive.
    ctl->setTrackState("v1", {.solo = true});
    EXPECT_TRUE(lane("v1")->hidden && lane("v1")->locked && lane("v1")->solo && !lane("v1")->muted);
    ctl->renameTrack("v1", "  Titles  ");
    EXPECT_EQ(lane("v1")->name, "Titles");
    // A name that is blank after trimming clears the field instead of storing an empty string.
    ctl->renameTrack("v1", "   ");
    EXPECT_FALSE(lane("v1")->name);
    ctl->setTrackGrade("v1", warm, true);
    EXPECT_TRUE(lane("v1")->grade);
    // A neutral grade counts as no grade and removes the stored one.
    ctl->setTrackGrade("v1", ColorGrade{}, true);
    EXPECT_FALSE(lane("v1")->grade);
    // The main track is not in the lane list; its grade sits in the project's extra data under the
    // key "grade".
    ctl->setTrackGrade("video", warm, true);
    EXPECT_TRUE(mainTrackGrade(proj()->extra()));
    ctl->setTrackGrade("video", ColorGrade{}, true);
    EXPECT_FALSE(proj()->extra().contains("grade"));
    // Removing a lane keeps its layers. The track key is dropped, so t falls back to the default
    // text lane.
    ctl->removeTrack("v1");
    EXPECT_FALSE(layer("t")->extra().contains("track"));
    EXPECT_EQ(proj()->trackLayout().trackOf(*layer("t"))->id, "text");
}

TEST_F(LaneOps, SetLayerTrackRenumbersByLaneOrder) {
    open({.layers = {textLayer("a", 0, 3000, 1), textLayer("b", 0, 3000, 2)},
          .tracks = {spec("top", "visual"), spec("text", "visual")}});
    // Layer a leaves the default text lane for the one above, so the z values of a and b swap.
    ctl->setLayerTrack({"a"}, "top");
    EXPECT_EQ(layer("a")->trackId(), "top");
    EXPECT_EQ(layer("a")->z(), 2);  // the first lane draws on top
    EXPECT_EQ(layer("b")->z(), 1);
    // An empty lane id leaves the layer where it is.
    ctl->setLayerTrack({"a"}, "");
    EXPECT_EQ(layer("a")->trackId(), "top");
}

}  // namespace
}  // namespace tessaro::test
