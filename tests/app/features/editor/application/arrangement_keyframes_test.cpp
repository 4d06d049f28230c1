/*
 * Drives the editor controller through aligning, distributing and nudging layers, then through
 * adding, merging and removing keyframes. A test opens a small project, calls the controller and
 * reads the layer back by id, often with the number of undo steps. Positions are fractions of the
 * frame, measured at a layer's centre. Key times count from the start of their layer, while the
 * calls that set or remove keys take project time; a text layer starting at 1000 ms tells the two
 * apart.
 */
#include "editor_fixture.h"

namespace tessaro::test {
namespace {

double xOf(const LayerPtr& l) { return l->asText() ? l->asText()->x() : l->asImage()->x(); }
double yOf(const LayerPtr& l) { return l->asText() ? l->asText()->y() : l->asImage()->y(); }

class Arrangement : public EditorFixture {};

TEST_F(Arrangement, AlignOneLayerToTheFrame) {
    struct Case {
        const char* mode;
        double x, y;
    };
    // With half sizes 0.1 and 0.2 the centre stops that far from the edge: left gives 0.1, right 1
    // - 0.1 = 0.9, bottom 1 - 0.2 = 0.8. The other axis keeps its value.
    for (const Case& k : {Case{"left", 0.1, 0.3}, Case{"hcenter", 0.5, 0.3}, Case{"right", 0.9, 0.3},
                          Case{"top", 0.4, 0.2}, Case{"vcenter", 0.4, 0.5}, Case{"bottom", 0.4, 0.8}}) {
        open({.layers = {imageLayer("a", 0.4, 0.3)}});
        ctl->align({"a"}, k.mode, {{"a", {0.1, 0.2}}});
        EXPECT_DOUBLE_EQ(xOf(layer("a")), k.x) << k.mode;
        EXPECT_DOUBLE_EQ(yOf(layer("a")), k.y) << k.mode;
        EXPECT_EQ(undos(), 1u);
    }
}

TEST_F(Arrangement, AlignSeveralToTheirBox) {
    open({.layers = {imageLayer("a", 0.2), imageLayer("b", 0.5), imageLayer("c", 0.7), imageLayer("p", 0.3)}});
    LayerPtr c = layer("c");
    // The right edges are 0.3, 0.55 and 0.8, so the box ends at 0.8 and the centres go to 0.8 -
    // 0.1 = 0.7 and 0.8 - 0.05 = 0.75.
    ctl->align({"a", "b", "c"}, "right", {{"a", {0.1, 0}}, {"b", {0.05, 0}}, {"c", {0.1, 0}}});
    EXPECT_DOUBLE_EQ(xOf(layer("a")), 0.7);
    EXPECT_DOUBLE_EQ(xOf(layer("b")), 0.75);
    EXPECT_EQ(layer("c"), c);  // it defined the edge: not moved at all
    // Without a half size a layer is a point.
    ctl->align({"a", "p"}, "left", {{"a", {0.1, 0}}});
    // The box starts at p's own centre, 0.3, as a now begins at 0.7 - 0.1 = 0.6; a therefore lands
    // at 0.3 + 0.1.
    EXPECT_DOUBLE_EQ(xOf(layer("p")), 0.3);
    EXPECT_DOUBLE_EQ(xOf(layer("a")), 0.4);
}

TEST_F(Arrangement, LockedLayersNeitherMoveNorCount) {
    open({.layers = {imageLayer("a", 0.4), imageLayer("lk", 0.9, 0.5, {{"locked", true}}), audioLayer("m")}});
    ctl->align({"a", "lk", "m"}, "right", {});
    EXPECT_DOUBLE_EQ(xOf(layer("a")), 1.0);  // alone: aligned to the frame
    EXPECT_DOUBLE_EQ(xOf(layer("lk")), 0.9);
    // Nothing is left to move once locked and audio layers are dropped, so no second step is
    // recorded.
    ctl->align({"lk", "m"}, "left", {});
    EXPECT_EQ(undos(), 1u);
}

TEST_F(Arrangement, DistributeByCentres) {
    open({.layers = {imageLayer("a", 0.9), imageLayer("b", 0.1), imageLayer("c", 0.2, 0.7)}});
    ctl->distribute({"a", "b"}, true);
    EXPECT_EQ(undos(), 0u);
    // The order comes from x, not from the list: b at 0.1 and a at 0.9 stay as the ends, and c
    // goes halfway, to 0.5. Two layers have nothing between them to place.
    ctl->distribute({"a", "b", "c"}, true);
    EXPECT_DOUBLE_EQ(xOf(layer("c")), 0.5);
    EXPECT_DOUBLE_EQ(yOf(layer("c")), 0.7);
    EXPECT_DOUBLE_EQ(xOf(layer("a")), 0.9);
    EXPECT_DOUBLE_EQ(xOf(layer("b")), 0.1);
    EXPECT_EQ(undos(), 1u);
}

TEST_F(Arrangement, MovesCarryTheKeyedPath) {
    Keyframe k1, k2, k3;
    k1.t = 0;
    k1.x = 0.1;
    k1.y = 0.2;
    k2.t = 500;
    k2.x = 0.4;
    k3.t = 900;
    k3.props.set("blur", 2);
    open({.layers = {imageLayer("a", 0.5, 0.5)->withKeyframes({k1, k2, k3})}});
    // The shift is added to the layer's position and to the coordinates a key sets: 0.1 + 0.8 =
    // 0.9, 0.4 + 0.8 = 1.2. A coordinate a key leaves out stays out.
    ctl->nudge({"a"}, 0.8, -0.1);
    LayerPtr a = layer("a");
    EXPECT_DOUBLE_EQ(xOf(a), 1.3);  // nothing clamps
    EXPECT_DOUBLE_EQ(*a->keyframes()[0].x, 0.9);
    EXPECT_DOUBLE_EQ(*a->keyframes()[0].y, 0.1);
    EXPECT_DOUBLE_EQ(*a->keyframes()[1].x, 1.2);
    EXPECT_FALSE(a->keyframes()[1].y);
    EXPECT_EQ(a->keyframes()[2], k3);

    // A drag: one checkpoint, steps without history, one undo back.
    ProjectPtr before = proj();
    ctl->checkpoint();
    for (int i = 0; i < 4; ++i) ctl->nudge({"a"}, 0.01, 0, false);
    ctl->undo();
    EXPECT_EQ(proj(), before);

    LayerPtr m = audioLayer("m");
    // Where there is no position to move, or no distance, the layer comes back as it was passed
    // in.
    EXPECT_EQ(moveLayerBy(m, 0.2, 0.2), m);
    EXPECT_EQ(moveLayerBy(a, 0, 0), a);
}

class Keyframes : public EditorFixture {
protected:
    static Keyframe key(std::int64_t t, Ease ease = Ease::linear) {
        Keyframe k;
        k.t = t;
        k.ease = ease;
        k.x = 0.1;
        return k;
    }
    void openWith(KeyframeList keys) {
        open({.layers = {textLayer("a", 1000, 3000)->withKeyframes(std::move(keys))}});
    }
    const KeyframeList& keys() const { return layer("a")->keyframes(); }
    std::vector<std::int64_t> times() const {
        std::vector<std::int64_t> out;
        for (const auto& k : keys()) out.push_back(k.t);
        return out;
    }
};

TEST_F(Keyframes, SetKeyframeClampsAndPicksTheEase) {
    openWith({});
    const LayerTransform tr{0.3, 0.4, 1.5, 10, 0.9};
    // 500 lies before the layer and 9000 after it, so the keys land on its ends: 0 and 3000 - 1000
    // = 2000.
    ctl->setKeyframe("a", 500, tr);
    ctl->setKeyframe("a", 9000, tr);
    EXPECT_EQ(times(), (std::vector<std::int64_t>{0, 2000}));
    EXPECT_EQ(keys()[0].ease, Ease::easeInOut);
    EXPECT_EQ(undos(), 2u);
    ctl->setKeyframe("a", 1500, tr, false);
    EXPECT_EQ(undos(), 2u);
}

TEST_F(Keyframes, MergeWindowIsFortyMillisecondsInclusive) {
    struct Case {
        std::int64_t existing;
        std::int64_t at;  // key time
        std::vector<std::int64_t> times;
    };
    for (const Case& k : {Case{100, 140, {140}}, Case{100, 141, {100, 141}}, Case{100, 60, {60}},
                          Case{100, 59, {59, 100}}}) {
        openWith({key(k.existing)});
        ctl->setKeyframe("a", 1000 + k.at, LayerTransform{});
        EXPECT_EQ(times(), k.times) << k.existing << " " << k.at;
    }
    // Keys at 0 and 50: a key at 25 replaces both, merged from the first.
    openWith({key(0, Ease::bounce), key(50, Ease::hold)});
    ctl->setKeyframe("a", 1025, LayerTransform{});
    EXPECT_EQ(times(), (std::vector<std::int64_t>{25}));
    EXPECT_EQ(keys()[0].ease, Ease::bounce);
}

TEST_F(Keyframes, SetKeyframeKeepsPropsAndEaseOfTheReplacedKey) {
    Keyframe old = key(100, Ease::bounce);
    old.props.set("blur", 3);
    openWith({old});
    // 1130 is 130 in the layer, 30 ms from the old key: the transform is the new one, blur and
    // bounce are carried over.
    ctl->setKeyframe("a", 1130, LayerTransform{0.7, 0.2, 1, 0, 1});
    ASSERT_EQ(keys().size(), 1u);
    EXPECT_EQ(keys()[0].t, 130);
    EXPECT_EQ(keys()[0].ease, Ease::bounce);
    EXPECT_EQ(keys()[0].x, 0.7);
    EXPECT_EQ(keys()[0].props.get("blur"), 3);
}

TEST_F(Keyframes, PropKeyMergesIntoTheTransformKey) {
    Keyframe near = key(200, Ease::bezier);
    near.bz = BezierValues{0.1, 0.2, 0.3, 0.4};
    openWith({near});
    Keyframe colour;
    colour.color = 0xFFFF0000;
    colour.ease = Ease::linear;
    // The existing key keeps its x and its bezier curve; the incoming one adds the colour and the
    // time 220, and its linear ease is dropped.
    ctl->setPropKeyframe("a", 1220, colour);
    ASSERT_EQ(keys().size(), 1u);
    EXPECT_EQ(keys()[0].t, 220);
    EXPECT_EQ(keys()[0].x, 0.1);
    EXPECT_EQ(keys()[0].color, 0xFFFF0000u);
    EXPECT_EQ(keys()[0].ease, Ease::bezier);
    EXPECT_EQ(keys()[0].bz, near.bz);
}

TEST_F(Keyframes, Removals) {
    Keyframe c = key(500);
    c.color = 0xFF00FF00;
    Keyframe onlyColour;
    onlyColour.t = 1000;
    onlyColour.color = 0xFF0000FF;
    openWith({key(60), key(100), key(140), key(141), c, onlyColour});
    // Removes the keys within 40 ms of 100, thus 60, 100 and 140, while 141 is just outside.
    ctl->removeKeyframeAt("a", 1100);
    EXPECT_EQ(times(), (std::vector<std::int64_t>{141, 500, 1000}));
    // The key at 500 still has its x and survives without colour; the one at 1000 held nothing
    // else and goes.
    ctl->removePropKeyframe("a", 1500, "color");
    ctl->removePropKeyframe("a", 2000, "color");
    EXPECT_EQ(times(), (std::vector<std::int64_t>{141, 500}));
    EXPECT_FALSE(keys()[1].color);
    EXPECT_EQ(undos(), 3u);
}

TEST_F(Keyframes, ClearPropWithKeepBase) {
    Keyframe k = key(100);
    k.props.set("blur", 1);
    openWith({k, key(400)});
    // The callback sets the layer's base position in the same undo step. The key at 100 remains
    // because of its blur; the one at 400 had only x.
    ctl->clearProp("a", "transform", [](const LayerPtr& l) {
        return LayerPtr(l->asText()->copyWith({.x = 0.25}));
    });
    EXPECT_DOUBLE_EQ(layer("a")->asText()->x(), 0.25);
    EXPECT_EQ(times(), (std::vector<std::int64_t>{100}));
    EXPECT_FALSE(keys()[0].x);
    ctl->clearKeyframes("a");
    EXPECT_TRUE(keys().empty());
    EXPECT_EQ(undos(), 2u);
}

TEST_F(Keyframes, EaseChangeRecordsNoStep) {
    openWith({key(100), key(300)});
    // This call takes the key's time in the layer, not project time, and 130 still finds the key
    // at 100.
    ctl->setKeyframeEase("a", 130, Ease::bezier);
    EXPECT_EQ(keys()[0].ease, Ease::bezier);
    EXPECT_EQ(keys()[0].bz, kDefaultBezier);
    EXPECT_EQ(keys()[1].ease, Ease::linear);
    ctl->setKeyframeEase("a", 300, Ease::bezier, BezierValues{0, 0, 1, 1});
    EXPECT_EQ(keys()[1].bz, (BezierValues{0, 0, 1, 1}));
    ctl->setKeyframeEase("a", 100, Ease::back);
    EXPECT_EQ(keys()[0].bz, kDefaultBezier);  // kept, though not written while not bezier
    EXPECT_EQ(undos(), 0u);
}

}  // namespace
}  // namespace tessaro::test
