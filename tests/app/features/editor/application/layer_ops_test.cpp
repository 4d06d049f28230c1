/*
 * Exercises the controller's layer operations, from adding, copying and splitting to grouping,
 * stacking and removal, together with the free functions that make layer ids and trim layers.
 * Tests open a project through the fixture, run operations and compare the resulting layers,
 * selection and undo count. Layer times are absolute milliseconds while key times count from the
 * layer's start, which is why splitting and trimming have to shift keys. New layers go to the end
 * of the layer list, except the second half of a split, so several checks rely on list positions.
 */
#include "editor_fixture.h"

#include <regex>
#include <set>

namespace tessaro::test {
namespace {

class LayerOps : public EditorFixture {};

TEST(NewLayerId, FormAndUniqueness) {
    std::set<std::string> seen;
    const std::regex form("lyr_[0-9a-z]+");
    for (int i = 0; i < 1000; ++i) {
        std::string id = newLayerId();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(toBase36(0), "0");
    EXPECT_EQ(toBase36(35), "z");
    // 36 * 36 + 1 is 1297, that is 1 * 1296 + 0 * 36 + 1, which shows that the inner zero digit is
    // kept.
    EXPECT_EQ(toBase36(36 * 36 + 1), "101");
}

// Which operations record an undo step, including those that change nothing.
TEST_F(LayerOps, CommitAndRefusalTable) {
    struct Case {
        const char* name;
        // Runs on a freshly opened project; steps is the undo count expected afterwards.
        std::function<void(EditorController&)> op;
        std::size_t steps;
    };
    const std::vector<Case> cases{
        {"updateLayer unknown id", [](auto& c) { c.updateLayer("zz", [](const LayerPtr& l) { return l; }); }, 1},
        {"updateLayer without history", [](auto& c) { c.updateLayer("a", [](const LayerPtr& l) { return l; }, false); }, 0},
        // A layer left as it was, even as a fresh copy, is no undo step; a real change is one.
        {"updateLayer same layer", [](auto& c) { c.updateLayer("a", [](const LayerPtr& l) { return l; }); }, 0},
        {"updateLayer equal copy", [](auto& c) { c.updateLayer("a", [](const LayerPtr& l) { return Layer::fromJson(l->toJson()); }); }, 0},
        {"updateLayer changed", [](auto& c) { c.updateLayer("a", [](const LayerPtr& l) { return l->withMeta({.name = "n"}); }); }, 1},
        {"updateLayers no ids", [](auto& c) { c.updateLayers({}, [](const LayerPtr& l) { return l; }); }, 0},
        {"updateLayers unknown ids", [](auto& c) { c.updateLayers({"zz"}, [](const LayerPtr& l) { return l; }); }, 1},
        {"removeLayer unknown", [](auto& c) { c.removeLayer("zz"); }, 1},
        {"removeLayers unknown", [](auto& c) { c.removeLayers({"zz"}); }, 1},
        {"setHidden unknown", [](auto& c) { c.setHidden({"zz"}, true); }, 1},
        {"setLocked", [](auto& c) { c.setLocked({"a"}, true); }, 1},
        {"renameLayer unknown", [](auto& c) { c.renameLayer("zz", "x"); }, 1},
        {"duplicateLayer unknown", [](auto& c) { c.duplicateLayer("zz"); }, 0},
        {"splitLayerAt unknown", [](auto& c) { c.splitLayerAt("zz", 500); }, 0},
        {"splitLayerAt start+50", [](auto& c) { c.splitLayerAt("a", 1050); }, 0},
        {"splitLayerAt end-50", [](auto& c) { c.splitLayerAt("a", 2950); }, 0},
        {"splitLayerAt start+51", [](auto& c) { c.splitLayerAt("a", 1051); }, 1},
        {"moveLayerZ past the top", [](auto& c) { c.moveLayerZ("b", 1); }, 0},
        {"moveLayerZ audio layer", [](auto& c) { c.moveLayerZ("m", -1); }, 0},
        {"moveLayerZ down", [](auto& c) { c.moveLayerZ("b", -1); }, 1},
        {"copyLayers", [](auto& c) { c.copyLayers({"a"}); }, 0},
        {"paste with empty clipboard", [](auto& c) { c.pasteLayers(0); }, 0},
        {"group one id", [](auto& c) { EXPECT_FALSE(c.group({"a"})); }, 0},
        {"group two ids", [](auto& c) { EXPECT_TRUE(c.group({"a", "b"})); }, 1},
        {"ungroup ungrouped", [](auto& c) { c.ungroup({"a"}); }, 0},
        {"trimLayer", [](auto& c) { c.trimLayer("a", 1200, 2500); }, 0},
        {"nudge zero", [](auto& c) { c.nudge({"a"}, 0, 0); }, 1},
        {"nudge locked only", [](auto& c) { c.nudge({"lk"}, 0.1, 0); }, 0},
    };
    for (const auto& k : cases) {
        // Layer a runs from 1000 to 3000, so a split at 1050 or 2950 leaves a part of just 50 ms
        // and is refused, while 1051 is the first accepted point. Layer b has the highest z, so it
        // cannot move up.
        open({.layers = {textLayer("a", 1000, 3000, 1), textLayer("b", 0, 3000, 2),
                         textLayer("lk", 0, 1000, 0, {{"locked", true}}), audioLayer("m")}});
        // Keeping the pointer allows an identity check later: an equal but rebuilt project would
        // still count as a change.
        ProjectPtr before = proj();
        k.op(*ctl);
        EXPECT_EQ(undos(), k.steps) << k.name;
        // A refusal leaves the very same project (the gesture steps commit without history).
        const bool gesture = std::string(k.name) == "trimLayer" || std::string(k.name) == "updateLayer without history";
        if (k.steps == 0 && !gesture) {
            EXPECT_EQ(proj(), before) << k.name;
        }
    }
}

TEST_F(LayerOps, AddGivesNextZAndLanes) {
    open({.layers = {textLayer("a", 0, 3000, 7)}});
    // The new text layer goes above the highest z, 7 + 1 = 8. Audio layers take no part in
    // stacking and get 0.
    ctl->addLayer(textLayer("t"));
    ctl->addLayer(audioLayer("m"), {.select = false});
    EXPECT_EQ(layer("t")->z(), 8);
    EXPECT_EQ(layer("m")->z(), 0);
    // The audio layer was added with select off, so the selection stays on the text layer added
    // before it.
    EXPECT_EQ(st().selectedLayer(), "t");
    EXPECT_EQ(undos(), 2u);

    // With explicit lanes an audio layer whose default lane is missing takes the first audio lane.
    auto lane = [](std::string id, std::string kind) {
        return std::make_shared<const TrackSpec>(TrackSpec{.id = std::move(id), .kind = std::move(kind)});
    };
    open({.tracks = {lane("v1", "visual"), lane("a1", "audio"), lane("a2", "audio")}});
    ctl->addLayer(audioLayer("m"));
    // A requested lane that exists is taken as given, even when a text layer is sent to an audio
    // lane.
    ctl->addLayer(textLayer("t"), {.track = "a2"});
    ctl->addLayer(textLayer("u"));
    EXPECT_EQ(layer("m")->trackId(), "a1");
    EXPECT_EQ(layer("t")->trackId(), "a2");
    EXPECT_EQ(layer("u")->trackId(), "v1");
    open(ProjectSpec{});
    // Without explicit lanes there is no a2 to join, so the request is dropped and the layer gets
    // no lane id.
    ctl->addLayer(textLayer("t"), {.track = "a2"});
    EXPECT_FALSE(layer("t")->trackId());
}

TEST_F(LayerOps, DuplicateFollowsTheLayerOnTop) {
    open({.layers = {textLayer("a", 1000, 3000, 1, {{"group", "g"}}), textLayer("b", 0, 500, 4)}});
    ctl->duplicateLayer("a");
    ASSERT_EQ(proj()->layers().size(), 3u);
    // The copy is appended to the list, behind the two opened layers.
    LayerPtr copy = proj()->layers()[2];
    EXPECT_NE(copy->id(), "a");
    // The copy begins where the original ends and keeps its length of 2000, giving 3000 to 5000.
    // Its z is one above the highest in the project, 4 + 1, not one above the original.
    EXPECT_EQ(copy->start(), 3000);
    EXPECT_EQ(copy->end(), 5000);
    EXPECT_EQ(copy->z(), 5);
    EXPECT_EQ(copy->extra().value("group", ""), "g");
    EXPECT_EQ(st().selectedLayer(), copy->id());
    EXPECT_EQ(undos(), 1u);
}

TEST_F(LayerOps, PasteRebasesTimesAndRegroups) {
    Json g = {{"group", "g1"}};
    open({.layers = {textLayer("a", 2000, 3000, 1, g), textLayer("b", 2500, 4500, 2, g), textLayer("c", 0, 100, 3)}});
    // The unknown id is skipped, so two layers reach the clipboard.
    ctl->copyLayers({"a", "zz", "b"});
    ctl->copyLayers({});  // an empty copy keeps the clipboard
    EXPECT_EQ(ctl->layerClipboard().size(), 2u);
    // The earliest copied start, 2000, is moved to 10000 and the others shift by the same 8000, so
    // b goes from 2500 to 10500 and the gap between them stays.
    ctl->pasteLayers(10000);
    ASSERT_EQ(proj()->layers().size(), 5u);
    LayerPtr p1 = proj()->layers()[3], p2 = proj()->layers()[4];
    EXPECT_EQ(p1->start(), 10000);
    EXPECT_EQ(p1->end(), 11000);
    EXPECT_EQ(p2->start(), 10500);
    EXPECT_EQ(p2->end(), 12500);
    // Pasted layers stack above the highest z, 3, in their copied order.
    EXPECT_EQ(p1->z(), 4);
    EXPECT_EQ(p2->z(), 5);
    const std::string g1 = p1->extra().value("group", ""), g2 = p2->extra().value("group", "");
    // Both pasted layers share one new group id. Keeping g1 would have tied them to the originals.
    EXPECT_EQ(g1, g2);
    EXPECT_NE(g1, "g1");
    // Finding the prefix with rfind at position 0 is a starts-with test.
    EXPECT_EQ(g1.rfind("grp_lyr_", 0), 0u);
    EXPECT_EQ(st().selection(), (std::vector<std::string>{p1->id(), p2->id()}));
    // The clipboard stays: a second paste makes another set with another group.
    ctl->pasteLayers(0);
    EXPECT_EQ(proj()->layers().size(), 7u);
    EXPECT_NE(proj()->layers()[5]->extra().value("group", ""), g1);
    // Copying is not an undo step; only the two pastes count.
    EXPECT_EQ(undos(), 2u);
}

TEST_F(LayerOps, MoveZWithEqualNeighbours) {
    open({.layers = {textLayer("a", 0, 3000, 3), textLayer("b", 0, 3000, 3), audioLayer("m")}});
    // Equal z values are stacked in list order, so b lies above a. Swapping 3 with 3 would change
    // nothing, so the moved layer keeps its z and the neighbour steps past it, b from 3 to 2.
    ctl->moveLayerZ("a", 1);
    EXPECT_EQ(layer("a")->z(), 3);
    EXPECT_EQ(layer("b")->z(), 2);
    open({.layers = {textLayer("a", 0, 3000, 3), textLayer("b", 0, 3000, 3)}});
    // Moving down mirrors this: b stays at 3 and a rises to 4.
    ctl->moveLayerZ("b", -1);
    EXPECT_EQ(layer("b")->z(), 3);
    EXPECT_EQ(layer("a")->z(), 4);
}

TEST_F(LayerOps, RemovalTakesTextSoundAlongButNotImageSound) {
    // The fourth argument of audioLayer names the owner of a sound: st belongs to text t, si to
    // image i, and user has none.
    open({.layers = {textLayer("t"), imageLayer("i"), audioLayer("st", 0, 300, "text:t"),
                     audioLayer("si", 0, 300, "image:i"), audioLayer("user")}});
    ctl->selectLayer("t");
    // The sound owned by the text goes in the same undo step, and the selection is cleared because
    // it pointed at the removed layer.
    ctl->removeLayer("t");
    EXPECT_EQ(layerIds(), (std::vector<std::string>{"i", "si", "user"}));
    EXPECT_FALSE(st().selectedLayer());
    ctl->selectLayer("user");
    ctl->removeLayer("i");
    EXPECT_EQ(layerIds(), (std::vector<std::string>{"si", "user"}));
    EXPECT_EQ(st().selectedLayer(), "user");  // not the removed one
    // Removing several layers clears the selection even when no id matches, and it still records a
    // step.
    ctl->removeLayers({"nothing"});
    EXPECT_FALSE(st().selectedLayer());
    EXPECT_EQ(undos(), 3u);
}

TEST_F(LayerOps, GroupUngroupHideLockRename) {
    open({.layers = {textLayer("a"), textLayer("b"), textLayer("c", 0, 3000, 0, {{"group", "old"}}),
                     textLayer("d", 0, 3000, 0, {{"group", "old"}})}});
    // Grouping takes c out of its former group, while d keeps the old id although it is now alone
    // there.
    auto gid = ctl->group({"a", "b", "c"});
    ASSERT_TRUE(gid);
    EXPECT_EQ(gid->rfind("grp_", 0), 0u);
    EXPECT_EQ(layer("c")->extra().value("group", ""), *gid);
    EXPECT_EQ(layer("d")->extra().value("group", ""), "old");
    // One member is enough to dissolve the whole group; other groups are untouched.
    ctl->ungroup({"a"});
    for (const char* id : {"a", "b", "c"}) EXPECT_FALSE(layer(id)->extra().contains("group")) << id;
    EXPECT_TRUE(layer("d")->extra().contains("group"));

    ctl->setHidden({"a"}, true);
    EXPECT_TRUE(layer("a")->hidden());
    // Showing a layer removes the key rather than storing false, so a layer that was hidden and
    // shown again carries no leftover. The name follows the same rule when it is blank.
    ctl->setHidden({"a"}, false);
    EXPECT_FALSE(layer("a")->extra().contains("hidden"));
    ctl->renameLayer("a", "  Title \n");
    EXPECT_EQ(layer("a")->extra().value("name", ""), "Title");
    ctl->renameLayer("a", "   ");
    EXPECT_FALSE(layer("a")->extra().contains("name"));
}

TEST_F(LayerOps, SplitMovesLaterKeysAndAudioOffset) {
    Keyframe k0, k1, k2;
    // Key times count from the layer's start at 1000, so 500 means 1500 on the timeline, exactly
    // where the split falls.
    k0.t = 0;
    k1.t = 500;
    k1.x = 0.2;
    k2.t = 800;
    k2.x = 0.9;
    LayerPtr a = textLayer("a", 1000, 3000, 1, {{"group", "g"}})->withKeyframes({k0, k1, k2});
    open({.layers = {a, textLayer("mate", 0, 3000, 2, {{"group", "g"}}), audioLayer("m", 0, 2000, std::nullopt, 100)}});
    ctl->splitLayerAt("a", 1500);
    ASSERT_EQ(proj()->layers().size(), 4u);
    // The second part is inserted right behind the first, not appended, so the later layers move
    // up one index.
    LayerPtr first = proj()->layers()[0], second = proj()->layers()[1];
    EXPECT_EQ(first->id(), "a");
    EXPECT_EQ(first->end(), 1500);
    // The first part keeps its full key list, even the key at 800, which is past its new length of
    // 500.
    EXPECT_EQ(first->keyframes().size(), 3u);
    EXPECT_EQ(second->start(), 1500);
    EXPECT_EQ(second->end(), 3000);
    // Keys from 500 onwards move to the second part with 500 taken off: 500 becomes 0 and 800
    // becomes 300.
    ASSERT_EQ(second->keyframes().size(), 2u);
    EXPECT_EQ(second->keyframes()[0].t, 0);  // the key exactly at the split
    EXPECT_EQ(second->keyframes()[1].t, 300);
    EXPECT_EQ(st().selectedLayer(), second->id());
    // The second part inherits the group, so selecting it brings in the first part and mate as
    // well.
    EXPECT_EQ(st().selection().size(), 3u);  // group mates, first part among them

    ctl->splitLayerAt("m", 600);
    // The audio already skipped 100 ms of its file. The second half starts 600 ms later, so it
    // must skip 700 to play on without a jump.
    EXPECT_EQ(proj()->layers()[4]->asAudio()->trimStart(), 700);
}

TEST(TrimmedLayer, KeysKeepTheirPlaceInTime) {
    Keyframe a, b, c;
    a.t = 0;
    a.ease = Ease::bounce;
    b.t = 300;
    b.x = 0.3;
    c.t = 900;
    c.x = 0.9;
    LayerPtr l = textLayer("a", 1000, 3000)->withKeyframes({a, b, c});
    // The start moves by 500, so the key at 300 would land on -200. As the last one before the new
    // start it is carried to 0, while the key at 900 lands on 400, within the new length of 700.
    LayerPtr t = trimmedLayer(l, 1500, 2200);
    ASSERT_EQ(t->keyframes().size(), 2u);
    EXPECT_EQ(t->keyframes()[0].t, 0);
    EXPECT_EQ(t->keyframes()[0].x, 0.3);  // the last key before the new start
    EXPECT_EQ(t->keyframes()[1].t, 400);
    EXPECT_EQ(t->start(), 1500);
    EXPECT_EQ(t->end(), 2200);
    // A key landing exactly on 0 wins over the carried one; keys past the new length go.
    LayerPtr u = trimmedLayer(l, 1300, 1500);
    // With a shift of 300 the key at 300 lands on 0 and the one at 900 on 600, past the new length
    // of 200.
    ASSERT_EQ(u->keyframes().size(), 1u);
    EXPECT_EQ(u->keyframes()[0].x, 0.3);
    // End-only trims leave keys alone.
    EXPECT_EQ(trimmedLayer(l, 1000, 1100)->keyframeList(), l->keyframeList());

    LayerPtr m = audioLayer("m", 1000, 3000, std::nullopt, 200);
    // Pulling the start back by 300 would need a file offset of 200 - 300 = -100, so it stops at
    // 0. Moving it forward by 300 gives 500.
    EXPECT_EQ(trimmedLayer(m, 700, 3000)->asAudio()->trimStart(), 0);
    EXPECT_EQ(trimmedLayer(m, 1300, 3000)->asAudio()->trimStart(), 500);
}

TEST_F(LayerOps, AutomaticSoundsFollowTheirOwners) {
    open({.autoSfx = true});
    ctl->addLayer(textLayer("t", 1000, 3000));
    // The id of an automatic sound is built from its owner's kind and id, which is how later edits
    // find it again.
    LayerPtr sfx = layer("lyr_sfx_text_t");
    ASSERT_TRUE(sfx);
    EXPECT_EQ(sfx->start(), 1000);
    // The sound is moved under its existing id, so the owner's trim adds no second one.
    ctl->trimLayer("t", 1400, 3000);
    EXPECT_EQ(layer("lyr_sfx_text_t")->start(), 1400);
    ctl->renameLayer("t", "x");  // no re-timing: same node carried over
    EXPECT_EQ(proj()->layers().size(), 2u);
    // The sound goes with its owner, which leaves the project empty.
    ctl->removeLayer("t");
    EXPECT_TRUE(proj()->layers().empty());
}

}  // namespace
}  // namespace tessaro::test
