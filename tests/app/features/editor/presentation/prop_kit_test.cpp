// The keyframe kit over a real controller: states, the tap rule and where writes go.
#include "app/features/editor/application/editor_fixture.h"
#include "features/editor/application/prop_kit.h"

#include <gtest/gtest.h>

namespace tessaro::test {
namespace {

// Drives the keyframe kit against a real controller and checks what ends up in the layer. A test
// opens a project with one text layer, places the playhead, takes a control model from a fresh kit
// and calls its callbacks as the panel would. It then reads keyframes, base values and undo steps
// back from the controller. Playhead times are absolute, while keyframe times count from the
// layer's start. The small helpers here return a changed copy of a layer, and the kit uses them to
// write a base value.
LayerPtr withBlur(const LayerPtr& l, double v) {
    auto t = std::static_pointer_cast<const TextLayer>(l);
    return t->copyWith({.look = t->look().copyWith({.blur = v})});
}

LayerPtr withColor(const LayerPtr& l, Argb c) {
    auto t = std::static_pointer_cast<const TextLayer>(l);
    auto style = t->style();
    style.color = c;
    return t->copyWith({.style = style});
}

double blurOf(const LayerPtr& l) { return std::static_pointer_cast<const TextLayer>(l)->look().blur; }

class PropKitTest : public EditorFixture {
protected:
    // In microseconds. The kit's context reads it through a lambda, so moving it also affects
    // models built earlier.
    std::int64_t playheadUs = 0;

    // Takes the layer as it is at this moment, so call it again after an edit to see the new
    // keyframes.
    PropKit kit(const std::string& id = "t") {
        return PropKit(LayerPanelCtx(ctl.get(), [this] { return playheadUs; }), layer(id));
    }
    void at(std::int64_t ms) { playheadUs = ms * 1000; }
    EditorController& openWith(LayerPtr l) { return open(ProjectSpec{.layers = {std::move(l)}}); }
    // t is in milliseconds from the layer's start: 500 on a layer starting at 1000 is 1500 on the
    // timeline.
    void keyBlurAt(std::int64_t t, double v) {
        ctl->updateLayer("t", [&](const LayerPtr& l) { return l->withKeyframes({PropKit::propKey("blur", v).copyWith({.t = t})}); });
    }
};

TEST_F(PropKitTest, StateReachIsFortyMillisecondsEitherWay) {
    openWith(textLayer("t", 1000, 4000));
    EXPECT_EQ(kit().stateOf("blur"), KfState::off);
    keyBlurAt(500, 3);
    struct Case { std::int64_t playMs; KfState want; };
    // The key lies at 1500, so 1460 and 1540 are exactly 40 away and still count, while 1459 and
    // 1541 are 41 away and do not.
    for (auto c : {Case{1540, KfState::onKey}, Case{1460, KfState::onKey}, Case{1541, KfState::animated},
                   Case{1459, KfState::animated}}) {
        at(c.playMs);
        EXPECT_EQ(kit().stateOf("blur"), c.want) << c.playMs;
    }
    // State belongs to one property: a blur key does not make the colour animated.
    EXPECT_EQ(kit().stateOf("color"), KfState::off);
    EXPECT_EQ(kfStateName(KfState::onKey), "KfState.onKey");
    // The playhead is truncated to whole milliseconds.
    playheadUs = 1540999;
    EXPECT_EQ(kit().ms(), 1540);
    // 1540 less the layer's start of 1000. Rounding up would have given 1541, outside the key's
    // reach.
    EXPECT_EQ(kit().local(), 540);
}

TEST_F(PropKitTest, FirstTapKeysStartOnlyPastEightyMilliseconds) {
    struct Case { std::int64_t into; std::vector<std::int64_t> keys; std::size_t steps; };
    // At 80 ms the tap makes one key there. At 81 ms it also makes one at 0, and that costs a
    // second undo step.
    for (auto c : {Case{80, {80}, 1}, Case{81, {0, 81}, 2}}) {
        openWith(textLayer("t", 1000, 4000));
        at(1000 + c.into);
        auto m = kit().extra("blur", withBlur, 2.0);
        m.diamond.onToggle();
        std::vector<std::int64_t> times;
        for (const auto& k : layer("t")->keyframes()) {
            times.push_back(k.t);
            // Both keys hold the value the control had, so the first tap does not change the
            // picture.
            EXPECT_EQ(k.props.get("blur"), 2.0);
        }
        EXPECT_EQ(times, c.keys) << c.into;
        EXPECT_EQ(undos(), c.steps) << c.into;
    }
}

TEST_F(PropKitTest, OnKeyTapRemovesOnlyThatPropertyAndOutsideTheLayerNothingHappens) {
    openWith(textLayer("t", 1000, 4000));
    ctl->updateLayer("t", [](const LayerPtr& l) {
        auto k = PropKit::propKey("blur", 4);
        k.t = 500;
        k.props.set("volume", 1);
        return l->withKeyframes({k});
    });
    at(1520);
    auto k = kit();
    ASSERT_EQ(k.stateOf("blur"), KfState::onKey);
    auto m = k.extra("blur", withBlur, 0);
    at(4000);  // the playhead moved to e before the tap
    // The model was built on the key, but the range is checked at the tap, and the end at 4000 is
    // already outside the layer.
    m.diamond.onToggle();
    EXPECT_EQ(layer("t")->keyframes().size(), 1u);
    EXPECT_TRUE(layer("t")->keyframes()[0].defines("blur"));
    at(1520);
    m.diamond.onToggle();
    ASSERT_EQ(layer("t")->keyframes().size(), 1u);
    EXPECT_FALSE(layer("t")->keyframes()[0].defines("blur"));
    // The keyframe stays because it still holds volume.
    EXPECT_TRUE(layer("t")->keyframes()[0].defines("volume"));
}

TEST_F(PropKitTest, SliderWritesKeyAtPlayheadOrBaseAtEnd) {
    openWith(textLayer("t", 1000, 4000));
    keyBlurAt(0, 1);
    const auto before = undos();
    at(2000);
    auto m = kit().extra("blur", withBlur, 0);
    EXPECT_EQ(m.diamond.state, KfState::animated);
    m.onStart();
    m.onChanged(5);
    m.onChanged(6);
    // onStart opens one undo step for the whole drag, so both changes are undone together.
    EXPECT_EQ(undos(), before + 1);
    ASSERT_EQ(layer("t")->keyframes().size(), 2u);
    // 2000 on the timeline is 1000 into the layer. The second change overwrote the key made by the
    // first.
    EXPECT_EQ(layer("t")->keyframes()[1].t, 1000);
    EXPECT_EQ(layer("t")->keyframes()[1].props.get("blur"), 6.0);

    at(4000);
    auto atEnd = kit();
    EXPECT_FALSE(atEnd.active());
    auto m2 = atEnd.extra("blur", withBlur, 0);
    m2.diamond.onToggle();  // inactive: nothing
    EXPECT_EQ(layer("t")->keyframes().size(), 2u);
    m2.onStart();
    m2.onChanged(9);
    // At the layer's end there is no place for a key, so the slider writes the base value and the
    // two keys stay.
    EXPECT_EQ(blurOf(layer("t")), 9.0);
    EXPECT_EQ(layer("t")->keyframes().size(), 2u);
}

TEST_F(PropKitTest, LongPressKeepsShownNumberButStoredColour) {
    openWith(textLayer("t", 0, 4000));
    ctl->updateLayer("t", [](const LayerPtr& l) {
        auto a = PropKit::propKey("blur", 0);
        auto b = PropKit::propKey("blur", 10);
        b.t = 1000;
        a.color = 0xFF000000;
        b.color = 0xFFFFFFFF;
        return withColor(l, 0xFF123456)->withKeyframes({a, b});
    });
    at(500);
    auto k = kit();
    auto m = k.extra("blur", withBlur, 0);
    EXPECT_GT(m.shown, 0.0);
    EXPECT_LT(m.shown, 10.0);
    m.diamond.onClear();
    // Clearing the keys stores the number seen at the playhead as the base, so the blur does not
    // jump.
    EXPECT_DOUBLE_EQ(blurOf(layer("t")), m.shown);

    auto c = k.color(0xFF123456, withColor);
    EXPECT_NE(c.shown, 0xFF123456u);
    // The colour shown at 500 is a mix of black and white. Clearing goes back to the second
    // argument, the stored colour.
    k.colorDiamond(c.shown, 0xFF123456).onClear();
    for (const auto& kf : layer("t")->keyframes()) EXPECT_FALSE(kf.color.has_value());
    EXPECT_EQ(std::static_pointer_cast<const TextLayer>(layer("t"))->style().color, 0xFF123456u);
}

TEST_F(PropKitTest, ColourSetterFollowsTheAnimatedRule) {
    openWith(textLayer("t", 0, 4000));
    at(1000);
    auto c = kit().color(0xFFFFFFFF, withColor);
    c.set(0xFF00FF00);
    EXPECT_EQ(std::static_pointer_cast<const TextLayer>(layer("t"))->style().color, 0xFF00FF00u);
    // Without colour keys the setter changes the style and makes no key.
    EXPECT_TRUE(layer("t")->keyframes().empty());
    kit().colorDiamond(0xFF00FF00, 0xFF00FF00).onToggle();
    at(2000);
    kit().color(0xFF00FF00, withColor).set(0xFFFF0000);
    // The tap at 1000 is past 80 ms, so it made keys at 0 and 1000; setting a colour at 2000 adds
    // the third.
    ASSERT_EQ(layer("t")->keyframes().size(), 3u);
    EXPECT_EQ(layer("t")->keyframes()[2].color, 0xFFFF0000u);
    EXPECT_EQ(pct(0.5), "50.0 %");
}

}  // namespace
}  // namespace tessaro::test
