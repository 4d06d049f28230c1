/*
 * Checks the boxes and hit tests of layers, and the strings that identify a layer's drawn state.
 * The text box and text hit tests measure the layer with TextPainter first and derive their
 * expected points from that layout, so they hold for whatever glyph widths the font has. The
 * signature tests compare strings across times and copies of a layer. Layers are built without in
 * and out animations unless a test asks for one, which keeps position, scale and rotation at their
 * set values at the sampled time.
 */
#include "features/layers/render/frame_signature.h"
#include "features/layers/render/layer_boxes.h"
#include "features/layers/render/text_painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace tessaro {

namespace layer_boxes_test {
namespace {

constexpr double kPi = 3.141592653589793;

LayerRenderer rendererOf(double w = 1920, double h = 1080) { return LayerRenderer({.size = QSizeF(w, h)}); }

// The layer runs from 1000 to 4000, and the tests pass canvas times, so 1500 is 500 into the
// layer. rot is in degrees, while a LayerBox reports radians: 90 here is expected back as kPi / 2.
std::shared_ptr<const TextLayer> textLayer(std::string text, TextStyleSpec style = {}, std::string inAnim = "none",
                                           double scale = 1, double rot = 0) {
    TextLayer::Fields f;
    f.text = std::move(text);
    f.style = std::move(style);
    f.anim.inId = std::move(inAnim);
    f.anim.outId = "none";
    f.scale = scale;
    f.rot = rot;
    return TextLayer::make(Layer::Common{.id = "t", .start = 1000, .end = 4000}, f);
}

// Square corners and a default stroke width of 0 put the edge exactly 240 px from the centre on a
// 1920 canvas, which the hit tests count on.
std::shared_ptr<const ImageLayer> shapeLayer(Argb fill, double strokeWidth = 0) {
    ImageLayer::Fields f;
    ShapeSpec s;
    s.kind = "rect";
    s.radius = 0;
    s.fill = fill;
    s.strokeWidth = strokeWidth;
    f.shape = s;
    f.scale = 0.25;  // 480 px wide on 1920
    f.anim.inId = "none";
    f.anim.outId = "none";
    return ImageLayer::make(Layer::Common{.id = "s"}, f);
}

TEST(LayerBoxes, TextBoxCarriesPaddingScaleAndStretch) {
    const LayerRenderer r = rendererOf();
    TextStyleSpec s;
    s.size = 80;
    s.bg = {.kind = TextBgKind::rounded, .pad = 20};
    const auto layer = textLayer("Box me", s);
    const auto layout = TextPainter(TextPainter::canvasOf(r)).layoutOf(*layer);
    const auto box = boxOf(r, *layer, 1000);
    ASSERT_TRUE(box);
    // The padding is 20 on the left and right but half that above and below: 2 x 20 = 40 is added
    // to the width and 2 x 10 = 20 to the height.
    EXPECT_NEAR(box->size.width(), layout->size.width() + 40, 1e-9);
    EXPECT_NEAR(box->size.height(), layout->size.height() + 20, 1e-9);
    EXPECT_EQ(box->center, QPointF(960, 540));

    // Stretch acts on the height alone: with scale 2 and stretch 1.5 the width grows by 2 and the
    // height by 2 x 1.5 = 3.
    const auto big = std::static_pointer_cast<const TextLayer>(
        textLayer("Box me", s, "none", 2, 90)->withStretch(1.5));
    const auto b2 = boxOf(r, *big, 1000);
    EXPECT_NEAR(b2->size.width(), (layout->size.width() + 40) * 2, 1e-9);
    EXPECT_NEAR(b2->size.height(), (layout->size.height() + 20) * 3, 1e-9);
    EXPECT_NEAR(b2->rotation, kPi / 2, 1e-12);
    // unitSize takes scale and stretch out again, so it must equal the size of the plain layer's
    // box, padding included.
    const QSizeF unit = unitSize(r, *big, 1000);
    EXPECT_NEAR(unit.width(), layout->size.width() + 40, 1e-9);
    EXPECT_NEAR(unit.height(), layout->size.height() + 20, 1e-9);

    // A 4K canvas doubles the padding with everything else.
    const LayerRenderer r4k = rendererOf(3840, 2160);
    const auto layout4k = TextPainter(TextPainter::canvasOf(r4k)).layoutOf(*layer);
    EXPECT_NEAR(boxOf(r4k, *layer, 1000)->size.width(), layout4k->size.width() + 80, 1e-9);

    // An audio layer has nothing to show on the canvas, so boxOf returns an empty optional and
    // callers must test it before use.
    EXPECT_FALSE(boxOf(r, *AudioLayer::make({.id = "a"}, {}), 0));
    // At scale 0, dividing the box by the scale would give 0 / 0. The unit size must stay finite
    // even then.
    const auto zero = textLayer("Box me", s, "none", 0);
    const QSizeF z = unitSize(r, *zero, 1000);
    EXPECT_TRUE(std::isfinite(z.width()) && std::isfinite(z.height()));
}

TEST(LayerBoxes, ContainsWithTwelvePixelSlop) {
    const LayerBox box{QPointF(500, 300), QSizeF(300, 100), 0};
    const LayerBox turned{QPointF(500, 300), QSizeF(300, 100), kPi / 2};
    // The half sizes are 150 and 50, so with 12 px of slop an offset of 161 along the width is in
    // and 163 is out. The corner case (661, 361) lies about 15.6 px from the corner and still
    // hits, because the slop widens each axis separately instead of rounding the corner. A quarter
    // turn swaps the two half sizes.
    const struct {
        const LayerBox* box;
        QPointF p;
        bool in;
    } cases[] = {
        {&box, {500 + 150 + 11, 300}, true},   {&box, {500 + 150 + 13, 300}, false},
        {&box, {500, 300 - 50 - 11}, true},    {&box, {500, 300 - 50 - 13}, false},
        {&box, {650 + 11, 350 + 11}, true},    {&turned, {500, 300 + 150 + 11}, true},
        {&turned, {500 + 150 + 11, 300}, false}, {&turned, {500 + 50 + 11, 300}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.box->contains(c.p), c.in) << c.p.x() << "," << c.p.y();
}

TEST(LayerBoxes, TransparentShapeHitsOnlyNearItsOutline) {
    const LayerRenderer r = rendererOf();
    // A 480 x 480 square around (960, 540).
    const auto hollow = shapeLayer(0x00FF0000);
    EXPECT_FALSE(contentContains(r, *hollow, 0, {960, 540}));
    EXPECT_TRUE(contentContains(r, *hollow, 0, {960 + 240 - 3, 540}));
    EXPECT_TRUE(contentContains(r, *hollow, 0, {960 + 240 + 3, 540}));
    EXPECT_FALSE(contentContains(r, *hollow, 0, {960 + 240 + 6, 540}));
    // A stroke widens the band that can be hit: with a width of 20, a point 15 px inside the edge
    // counts.
    const auto thick = shapeLayer(0x00FF0000, 20);
    EXPECT_TRUE(contentContains(r, *thick, 0, {960 + 240 - 15, 540}));
    // An alpha of 5 out of 255 already counts as a fill, so the centre hits, while a point 20 px
    // beyond the edge misses.
    const auto faint = shapeLayer(0x05FF0000);
    EXPECT_TRUE(contentContains(r, *faint, 0, {960, 540}));
    EXPECT_FALSE(contentContains(r, *faint, 0, {960 + 260, 540}));
}

TEST(LayerBoxes, TextHitsGlyphsAndBackgroundNotGaps) {
    const LayerRenderer r = rendererOf();
    TextStyleSpec s;
    s.size = 100;
    const auto layer = textLayer("wide     gap", s);
    const auto layout = TextPainter(TextPainter::canvasOf(r)).layoutOf(*layer);
    // Layout coordinates start at the top left of the text, whereas textContains takes offsets
    // from the layer's centre. Subtracting half the size converts one to the other.
    const QPointF half(layout->size.width() / 2, layout->size.height() / 2);
    // Character ranges: "wide" is 0 to 4, the five spaces are 4 to 9 and "gap" is 9 to 12.
    const QRectF first = layout->painter->boxUnion(0, 4), second = layout->painter->boxUnion(9, 12);
    const QPointF gap((first.right() + second.left()) / 2, first.center().y());
    EXPECT_TRUE(textContains(r, *layer, first.center() - half));
    EXPECT_FALSE(textContains(r, *layer, gap - half));
    // Hit on the canvas through the layer's position, rotation and scale.
    EXPECT_TRUE(contentContains(r, *layer, 1000, QPointF(960, 540) + first.center() - half));
    EXPECT_FALSE(contentContains(r, *layer, 1000, QPointF(960, 540) + gap - half));
    // With scale 0 the hit test behaves as if the layer were unscaled, so the same canvas point
    // still hits.
    const auto zeroScale = textLayer("wide     gap", s, "none", 0);
    EXPECT_TRUE(contentContains(r, *zeroScale, 1000, QPointF(960, 540) + first.center() - half));
    // A half turn at scale 2 moves a layout offset v to -2v on the canvas, hence the subtraction
    // and the factor.
    const auto turned = textLayer("wide     gap", s, "none", 2, 180);
    EXPECT_TRUE(contentContains(r, *turned, 1000, QPointF(960, 540) - 2 * (first.center() - half)));

    // A background fills the gap between words and reaches past the line by the padding: 20 px
    // sideways, so 19 is in and 21 is out, and less upwards, so 8 is in and 10 is out.
    s.bg = {.kind = TextBgKind::solid, .pad = 20};
    const auto boxed = textLayer("wide     gap", s);
    EXPECT_TRUE(textContains(r, *boxed, gap - half));
    const QRectF line = layout->lines[0];
    EXPECT_TRUE(textContains(r, *boxed, QPointF(line.left() - 19, line.top() - 8) - half));
    EXPECT_FALSE(textContains(r, *boxed, QPointF(line.left() - 21, line.center().y()) - half));
    EXPECT_FALSE(textContains(r, *boxed, QPointF(line.center().x(), line.top() - 10) - half));
}

TEST(LayerBoxes, WordAtFollowsTheNearestCaret) {
    const LayerRenderer r = rendererOf();
    TextStyleSpec s;
    s.size = 100;
    s.uppercase = true;
    const auto layer = textLayer("aa bb cc  dd", s);
    const auto layout = TextPainter(TextPainter::canvasOf(r)).layoutOf(*layer);
    const QPointF half(layout->size.width() / 2, layout->size.height() / 2);
    const double y = layout->lines[0].center().y();
    // Gives the right edge of the character before the offset, so the offset must be at least 1.
    // In "aa bb cc  dd" the words end at offsets 2, 5, 8 and 12.
    auto caretPoint = [&](int offset) {
        const QRectF before = layout->painter->boxUnion(offset - 1, offset);
        return QPointF(before.right(), y) - half;
    };
    EXPECT_EQ(wordAt(r, *layer, caretPoint(8)), 2);   // right after "CC"
    EXPECT_EQ(wordAt(r, *layer, caretPoint(9)), std::nullopt);  // between the two spaces
    EXPECT_EQ(wordAt(r, *layer, caretPoint(1)), 0);
    EXPECT_EQ(wordAt(r, *layer, caretPoint(12)), 3);
    EXPECT_EQ(wordAt(r, *layer, QPointF(1e5, y) - half), 3);  // past the end
}

TEST(FrameSignature, FormAndIdentity) {
    const LayerRenderer r = rendererOf();
    const auto layer = textLayer("Hi there");
    const std::string sig = signature(r, *layer, 1500);
    const std::string head = "t@" + std::to_string(layer->serial()) + ":0.5000,0.5000,1.0000,0.000,1.000,1.0000|";
    EXPECT_EQ(sig.rfind(head, 0), 0u) << sig;
    const std::string unitKey = UnitState{}.key();
    EXPECT_EQ(sig, head + unitKey + ";");
    EXPECT_EQ(signature(r, *layer, 1500), sig);

    // A copy without changes looks the same but is a new layer value with its own serial, so its
    // signature differs.
    const auto copy = layer->copyWith({});
    EXPECT_NE(signature(r, *copy, 1500), sig);

    // Unit modes give one key per unit.
    const auto words = textLayer("one two three", {}, "word_by_word");
    const std::string ws = signature(r, *words, 3900);
    EXPECT_EQ(std::count(ws.begin(), ws.end(), ';'), 3);

    // Four decimals of opacity at most.
    const auto a = textLayer("x")->copyWith({.opacity = 0.9996});
    const auto b = a->copyWith({.opacity = 0.9999});
    // The part before the colon holds the id and serial, which differ between copies. Cutting it
    // off leaves just the look to compare.
    auto tail = [](const std::string& s) { return s.substr(s.find(':')); };
    EXPECT_EQ(tail(signature(r, *a, 1500)), tail(signature(r, *b, 1500)));

    // An image layer's single key ends the string.
    const auto shape = shapeLayer(0xFFFF0000);
    const std::string ss = signature(r, *shape, 100);
    EXPECT_NE(ss.back(), ';');
    EXPECT_EQ(ss.substr(ss.size() - unitKey.size()), unitKey);
}

TEST(FrameSignature, KeyedLookAndColourAreIncluded) {
    const LayerRenderer r = rendererOf();
    Keyframe k0;
    k0.t = 0;
    k0.color = 0xFF000000;
    k0.props.set("exposure", 0.5);
    k0.props.set("blur", 2);
    Keyframe k1 = k0;
    k1.t = 1000;
    k1.color = 0xFFFFFFFF;
    k1.props.set("exposure", 1.5);
    k1.ease = Ease::linear;
    // k1 was copied from k0 before any easing was set, so both need it set. Linear easing makes
    // the values at 1500 exact halves.
    k0.ease = Ease::linear;
    const auto layer = std::static_pointer_cast<const TextLayer>(textLayer("x")->withKeyframes({k0, k1}));
    const std::string a = signature(r, *layer, 1500), b = signature(r, *layer, 1600);
    EXPECT_NE(a, b);
    // Keyframe times count from the layer's start at 1000, so 1500 is halfway between the keys:
    // exposure goes from 0.5 to 1.5 and reads 1.0, blur is 2 in both keys and stays 2.00, and the
    // colour is the even mix of black and white.
    EXPECT_NE(a.find("|2.00,{exposure: 1.0},"), std::string::npos) << a;
    EXPECT_NE(a.find("," + std::to_string(lerpArgb(0xFF000000, 0xFFFFFFFF, 0.5)) + "|"), std::string::npos) << a;

    EXPECT_EQ(adjustText({}), "null");
    ColorAdjust adj;
    adj.hue = -10;
    adj.exposure = 0.123456;
    // Entries come in a fixed order, not in the order they were set, and untouched ones are left
    // out. Values are rounded to four decimals but keep at least one: 0.123456 becomes 0.1235 and
    // -10 becomes -10.0.
    EXPECT_EQ(adjustText(adj), "{exposure: 0.1235, hue: -10.0}");
}

}  // namespace

}  // namespace layer_boxes_test
}  // namespace tessaro
