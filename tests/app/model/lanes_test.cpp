/*
 * Checks how lanes are read from JSON and how a layout sorts layers into them. TrackLayout::of
 * takes the explicit lanes and the layers, adds implicit lanes for layers that have no explicit
 * one, and fixes the order of the result. The queries for rank, activity, lock and grade then work
 * on that layout. The helpers build lanes and layers from short JSON texts, so these tests also
 * run through the real readers.
 */
#include "model/lanes.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

LayerPtr layer(const std::string& json) { return Layer::fromJson(Json::parse(json)); }
// The arguments are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes.
LayerPtr onLane(const std::string& type, const std::string& id, const std::string& track) {
    return layer(R"({"type":")" + type + R"(","id":")" + id + R"(","track":")" + track + R"("})");
}
// Dereferences the result without a check: the JSON must have a string id, or there is nothing to
// dereference.
TrackSpecPtr lane(const std::string& json) {
    return std::make_shared<const TrackSpec>(*TrackSpec::fromJson(Json::parse(json)));
}

// Lists the ids in layout order, so comparing them checks position as well as presence.
std::vector<std::string> laneIds(const TrackLayout& l) {
    std::vector<std::string> ids;
    for (const auto& t : l.tracks()) ids.push_back(t->id);
    return ids;
}

TEST(TrackSpecJson, ReadsTolerantlyAndWritesOnlyWhatIsSet) {
    // In the second case "Audio" is not "audio", so the kind falls back to "visual", and flags
    // that are not real booleans are ignored. The third shows that the output has its own key
    // order and drops unknown keys. A grade whose exposure is 0 changes nothing and is left out.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":"a"})", R"({"id":"a","kind":"visual"})"},
        {R"({"id":"a","kind":"Audio","solo":"yes","locked":1,"grade":"warm"})", R"({"id":"a","kind":"visual"})"},
        {R"({"muted":true,"id":"b","kind":"audio","name":"VO","hidden":true,"solo":true,"locked":true,"x":1})",
         R"({"id":"b","kind":"audio","name":"VO","locked":true,"hidden":true,"solo":true,"muted":true})"},
        {R"({"id":"c","kind":"effect","grade":{"a":{"exposure":0}}})", R"({"id":"c","kind":"effect"})"},
        {R"({"id":"d","grade":{"a":{"exposure":12}}})", R"({"id":"d","kind":"visual","grade":{"a":{"exposure":12}}})"},
    };
    for (const auto& [in, want] : cases) {
        const auto t = TrackSpec::fromJson(Json::parse(in));
        ASSERT_TRUE(t) << in;
        // Comparing the dumped text makes key order part of the check.
        EXPECT_EQ(t->toJson().dump(), want) << in;
    }
    // The id is the one thing a lane cannot do without; a missing or non-string id gives no lane
    // rather than an exception.
    for (const char* none : {R"({"id":5})", R"({"kind":"audio"})", R"("trk_1")", "null"}) {
        EXPECT_FALSE(TrackSpec::fromJson(Json::parse(none))) << none;
    }
    // The name is stricter than the flags: a wrong type throws.
    EXPECT_THROW(TrackSpec::fromJson(Json::parse(R"({"id":"a","name":3})")), FormatError);
}

TEST(TrackLayoutOrder, ImplicitLanesFillTheGaps) {
    const LayerList layers{layer(R"({"type":"text","id":"t"})"), layer(R"({"type":"audio","role":"music","id":"m"})"),
                           layer(R"({"type":"image","id":"i"})"), layer(R"({"type":"future","id":"u"})")};
    // The implicit lanes come in a fixed order, not that of the layers, where the music stands
    // before the image. The layer of unknown type goes to the effect lane.
    const auto implicitOnly = TrackLayout::of({}, layers);
    EXPECT_EQ(laneIds(implicitOnly), (std::vector<std::string>{"text", "image", "effect", "music"}));
    EXPECT_EQ(implicitOnly.byId("effect")->kind, "effect");
    EXPECT_EQ(implicitOnly.layersOf("effect").front()->id(), "u");

    const TrackSpecList lanes{lane(R"({"id":"V"})"), lane(R"({"id":"A","kind":"audio"})"), lane(R"({"id":"W"})")};
    const LayerPtr img = layer(R"({"type":"image","id":"i"})");
    // The implicit image lane lands directly behind V, ahead of the audio lane, and not behind W,
    // the last visual one.
    EXPECT_EQ(laneIds(TrackLayout::of(lanes, {img})), (std::vector<std::string>{"V", "image", "A", "W"}));
    const auto withVoice = TrackLayout::of(lanes, {img, layer(R"({"type":"audio","role":"voice"})")});
    // An implicit voice lane goes to the very end, even past the visual lane W.
    EXPECT_EQ(laneIds(withVoice), (std::vector<std::string>{"V", "image", "A", "W", "voice"}));
    EXPECT_TRUE(withVoice.layersOf("W").empty());
    // The rank is the index in the finished order, so implicit lanes count: V is 0, image 1, A 2.
    // An unknown id gives -1.
    EXPECT_EQ(withVoice.rankOf("A"), 2);
    EXPECT_EQ(withVoice.rankOf("nope"), -1);
    EXPECT_FALSE(withVoice.byId("nope"));
}

TEST(TrackLayoutOrder, NamedLanesAndDefaultLanes) {
    // an explicit "text" lane takes the unassigned text layers after the ones that name it
    const LayerPtr free = layer(R"({"type":"text","id":"free"})");
    const LayerPtr named = onLane("text", "named", "text");
    const LayerPtr stray = onLane("text", "stray", "trk_gone");
    // The layers go in as free, named, stray. The lane id of "stray" matches no lane, so it is
    // treated like an unassigned layer.
    const auto l = TrackLayout::of({lane(R"({"id":"text"})")}, {free, named, stray});
    EXPECT_EQ(laneIds(l), (std::vector<std::string>{"text"}));
    const auto& onText = l.layersOf("text");
    ASSERT_EQ(onText.size(), 3u);
    EXPECT_EQ(onText[0]->id(), "named");
    EXPECT_EQ(onText[1]->id(), "free");
    EXPECT_EQ(onText[2]->id(), "stray");
    EXPECT_EQ(l.trackOf(*stray)->id, "text");

    // grouping only honours explicit lanes, while trackOf looks among all lanes
    const LayerPtr img = onLane("image", "i", "text");
    // The extra text layer is there to bring an implicit "text" lane into being. The image layer
    // names that lane, yet is grouped under "image" because no explicit lane has the id.
    const auto implicit = TrackLayout::of({}, {img, layer(R"({"type":"text"})")});
    EXPECT_EQ(implicit.layersOf("image").front()->id(), "i");
    EXPECT_EQ(implicit.trackOf(*img)->id, "text");
}

TEST(TrackLayoutRules, SoloMuteHideAndLock) {
    // Solo on V1 switches off the other visual lane and the effect lane, while audio plays on:
    // solo works separately for picture and sound.
    const TrackSpecList lanes{lane(R"({"id":"V1","solo":true})"), lane(R"({"id":"V2"})"),
                              lane(R"({"id":"E","kind":"effect"})"), lane(R"({"id":"A","kind":"audio"})")};
    const LayerPtr v1 = onLane("text", "v1", "V1"), v2 = onLane("image", "v2", "V2"), e = onLane("effect", "e", "E"),
                   a = onLane("audio", "a", "A");
    const LayerList layers{v1, v2, e, a};
    const auto l = TrackLayout::of(lanes, layers);
    EXPECT_TRUE(l.isActive(*v1));
    EXPECT_FALSE(l.isActive(*v2));
    EXPECT_FALSE(l.isActive(*e));
    EXPECT_TRUE(l.isActive(*a));

    // With a solo on each side, neither silences the other.
    TrackSpecList soloAudio = lanes;
    soloAudio[3] = lane(R"({"id":"A","kind":"audio","solo":true})");
    const auto l2 = TrackLayout::of(soloAudio, layers);
    EXPECT_TRUE(l2.isActive(*v1));
    EXPECT_TRUE(l2.isActive(*a));

    // Muting a visual lane does not hide its layers, and on an audio lane muted wins over solo. HA
    // is inactive on two counts: it is hidden, and MA beside it is soloed.
    const TrackSpecList flags{lane(R"({"id":"MV","muted":true})"), lane(R"({"id":"HA","kind":"audio","hidden":true})"),
                              lane(R"({"id":"MA","kind":"audio","muted":true,"solo":true})"),
                              lane(R"({"id":"L","locked":true})")};
    const LayerPtr mv = onLane("text", "mv", "MV"), ha = onLane("audio", "ha", "HA"), ma = onLane("audio", "ma", "MA"),
                   locked = onLane("image", "l", "L");
    const auto l3 = TrackLayout::of(flags, {mv, ha, ma, locked});
    EXPECT_TRUE(l3.isActive(*mv));
    EXPECT_FALSE(l3.isActive(*ha));
    EXPECT_FALSE(l3.isActive(*ma));
    EXPECT_TRUE(l3.isLocked(*locked));
    EXPECT_FALSE(l3.isLocked(*mv));
    // The lane is visible here; the hidden flag on the layer itself is enough to switch it off.
    EXPECT_FALSE(l3.isActive(*mv->withMeta({.hidden = true})));

    // a layer the layout was not built from falls back to its own flags
    const auto empty = TrackLayout::of({}, {});
    const LayerPtr loose = layer(R"({"type":"text","locked":true})");
    // Without a lane, trackOf returns nothing, so callers must check before they use the result.
    EXPECT_FALSE(empty.trackOf(*loose));
    EXPECT_TRUE(empty.isActive(*loose));
    EXPECT_TRUE(empty.isLocked(*loose));
}

TEST(TrackLayoutRules, LaneGradesReachTheirLayers) {
    // t1 sits on the graded lane, i1 on one without a grade, and t2 names no lane and gets an
    // implicit one.
    const TrackSpecList lanes{lane(R"({"id":"G","grade":{"a":{"exposure":30}}})"), lane(R"({"id":"N"})")};
    const auto l = TrackLayout::of(lanes, {onLane("text", "t1", "G"), onLane("image", "i1", "N"),
                                          layer(R"({"type":"text","id":"t2"})")});
    const auto grades = layerTrackGrades(l.laneLayers());
    // Layers on ungraded lanes have no entry at all, and the map is keyed by layer id, not by lane
    // id.
    ASSERT_EQ(grades.size(), 1u);
    EXPECT_EQ(grades.at("t1"), *lanes[0]->grade);
}

}  // namespace
