// Effect thumbnails: what the effect rows add up to, what the rendered tile
// shows, the drawn overlays' determinism and the two-sigma clamped blur.
#include "features/editor/presentation/canvas/fx_painters.h"
#include "features/editor/presentation/canvas/thumb_fx.h"
#include "features/effects/domain/look_matrices.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/canvas/image_filters.h"

#include <gtest/gtest.h>


#include <cmath>
#include <limits>

namespace tessaro {
namespace {

LayerPtr fx(std::string effect, double intensity = 1, std::int64_t start = 0, std::int64_t end = 1000,
            Json params = Json::object(), Json extra = Json::object()) {
    Layer::Common c;
    c.id = "fx-" + effect;
    c.start = start;
    c.end = end;
    c.extra = std::make_shared<const Json>(std::move(extra));
    return EffectLayer::make(std::move(c), {.effect = std::move(effect), .intensity = intensity, .params = std::move(params)});
}

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

TEST(ThumbFxModel, RowsAddUp) {
    const ThumbFxPlan blur = ThumbFxModel::plan({fx("blur"), fx("speed_blur")}, 500);
    EXPECT_DOUBLE_EQ(blur.sigmaX(), 17);
    EXPECT_DOUBLE_EQ(blur.sigmaY(), 12);
    EXPECT_DOUBLE_EQ(blur.s, 1.04);

    // Two zooms multiply; at the middle of the layer easeInOut is 0.5.
    const ThumbFxPlan zooms = ThumbFxModel::plan({fx("zoom_in"), fx("zoom_in")}, 500);
    EXPECT_NEAR(zooms.s, std::pow(1 + 0.35 * 0.5, 2), 1e-12);

    // "roll" ignores intensity: a full turn over the layer, 45 % larger at its middle.
    const ThumbFxPlan roll = ThumbFxModel::plan({fx("roll", 0.1)}, 500);
    EXPECT_NEAR(roll.rot, 180, 1e-9);
    EXPECT_NEAR(roll.s, 1.45, 1e-12);

    // Grey first, then the tint: the later layer's matrix applies after.
    const ThumbFxPlan order = ThumbFxModel::plan({fx("bw"), fx("sepia")}, 500);
    const ThumbFxPlan bw = ThumbFxModel::plan({fx("bw")}, 500), sepia = ThumbFxModel::plan({fx("sepia")}, 500);
    ASSERT_TRUE(order.matrix && bw.matrix && sepia.matrix);
    EXPECT_EQ(*order.matrix, _mul(*sepia.matrix, *bw.matrix));

    // Ids without a row go through the looks; catalog ids with neither change nothing.
    const ThumbFxPlan look = ThumbFxModel::plan({fx("teal_orange", 0.5)}, 500);
    ASSERT_TRUE(look.matrix);
    EXPECT_EQ(*look.matrix, lerpMatrix(*lookMatrix("teal_orange"), 0.5));
    const ThumbFxPlan grain = ThumbFxModel::plan({fx("grain")}, 500);
    EXPECT_TRUE(grain.active);
    EXPECT_FALSE(grain.matrix || grain.blurred() || grain.transformed() || !grain.overlays.empty());

    // "adjust" without its parameter is neutral.
    const ThumbFxPlan adjust = ThumbFxModel::plan({fx("adjust")}, 500);
    ASSERT_TRUE(adjust.matrix);
    EXPECT_EQ(*adjust.matrix, identityMatrix());

    // Strobe: white on even twelfths of a second, nothing on odd ones.
    EXPECT_EQ(ThumbFxModel::plan({fx("strobe")}, 50).overlays.size(), 1u);
    EXPECT_TRUE(ThumbFxModel::plan({fx("strobe")}, 100).overlays.empty());

    // Tilt-shift bands go below every other overlay.
    const ThumbFxPlan tilt = ThumbFxModel::plan({fx("vignette"), fx("tiltShift")}, 500);
    ASSERT_EQ(tilt.overlays.size(), 2u);
    EXPECT_EQ(tilt.overlays[0].kind, FxOverlay::Kind::tiltShift);

    // A non-finite intensity counts as 0 rather than poisoning every sum.
    const ThumbFxPlan nan = ThumbFxModel::plan({fx("zoom_in", std::numeric_limits<double>::quiet_NaN())}, 500);
    EXPECT_DOUBLE_EQ(nan.s, 1);
}

TEST(ThumbFxModel, ActiveLayersAndBeatKick) {
    EXPECT_EQ(ThumbFxModel::activeLayers({fx("blur", 1, 100, 200)}, 100).size(), 1u);
    for (std::int64_t t : {99, 200})
        EXPECT_TRUE(ThumbFxModel::activeLayers({fx("blur", 1, 100, 200)}, t).empty()) << t;
    EXPECT_TRUE(ThumbFxModel::activeLayers({fx("blur", 1, 0, 1000, Json::object(), Json{{"hidden", true}})}, 5).empty());

    struct Kick {
        Json params;
        double localMs;
        double expected;
    };
    const Kick kicks[] = {
        {Json::object(), 0, 1},
        {Json::object(), 250, std::exp(-3)},               // half a beat at 120
        {Json{{"bpm", nullptr}}, 250, std::exp(-3)},
        {Json{{"bpm", "fast"}}, 250, std::exp(-3)},
        {Json{{"bpm", 300}}, 250, 1},                      // 240: a beat every 250 ms
        {Json{{"bpm", 10}}, 750, std::exp(-6 * 0.5)},      // 40: half a beat at 750 ms
    };
    for (const Kick& k : kicks) EXPECT_NEAR(beatKick(k.localMs, k.params), k.expected, 1e-12) << k.params.dump();
    const ThumbFxPlan pulse = ThumbFxModel::plan({fx("beatPulse", 1, 400, 2000)}, 400);
    EXPECT_NEAR(pulse.s, 1.07, 1e-12);
}

TEST(ThumbFxRender, ChildUntouchedMoveAndClip) {
    const QImage child = solid(200, 100, Qt::blue);
    for (const LayerList& layers : {LayerList{}, LayerList{fx("blur", 1, 0, 100)},
                                    LayerList{fx("blur", 1, 0, 1000, Json::object(), Json{{"hidden", true}})}}) {
        EXPECT_EQ(ThumbFx::render(child, layers, 500).cacheKey(), child.cacheKey());
    }
    // dy is a fraction of the width: 0.1 on a 200-wide box is 20 pixels.
    QImage marked = solid(200, 100, Qt::black);
    for (int x = 0; x < 200; ++x) marked.setPixelColor(x, 40, Qt::red);
    ThumbFxPlan down;
    down.active = true;
    down.dy = 0.1;
    const QImage moved = ThumbFx::render(marked, down);
    EXPECT_EQ(moved.pixelColor(100, 60), QColor(Qt::red));
    EXPECT_NE(moved.pixelColor(100, 40), QColor(Qt::red));
    // Clipped to the box: the top rows are left empty, nothing spills.
    EXPECT_EQ(moved.pixelColor(100, 5).alpha(), 0);

    // An absurd intensity gives the flat average instead of building a giant kernel (which
    // would take minutes and gigabytes): the red line is spread evenly over the picture.
    const QImage flat = ThumbFx::render(marked, {fx("blur", 1e9)}, 500);
    EXPECT_EQ(flat.size(), marked.size());
    const QColor centre = flat.pixelColor(100, 50);
    EXPECT_GT(centre.red(), 0);
    EXPECT_LT(centre.red(), 128);
    for (const QPoint p : {QPoint(0, 0), QPoint(199, 99), QPoint(100, 40), QPoint(3, 70)}) {
        const QColor c = flat.pixelColor(p);
        EXPECT_LE(std::abs(c.red() - centre.red()), 2) << p.x() << "," << p.y();
        EXPECT_LE(std::abs(c.green() - centre.green()), 2) << p.x() << "," << p.y();
    }
}

TEST(FxPainters, DrawnOverlaysAreDeterministicAndClamped) {
    auto paint = [](FxDrawn kind, double amount, double t) {
        QImage img = solid(108, 108, Qt::transparent);
        QPainter p(&img);
        FxDrawnPainter(kind, amount, t).paint(p, img.size());
        return img;
    };
    for (FxDrawn k : {FxDrawn::rain, FxDrawn::snow, FxDrawn::confetti, FxDrawn::spotlight, FxDrawn::bokeh,
                      FxDrawn::sunset, FxDrawn::film, FxDrawn::crtFrame}) {
        EXPECT_EQ(paint(k, 0.001, 1.3), solid(108, 108, Qt::transparent)) << int(k);
        EXPECT_EQ(paint(k, 5, 1.3), paint(k, 1, 1.3)) << int(k);
        EXPECT_EQ(paint(k, 0.7, 2.25), paint(k, 0.7, 2.25)) << int(k);
    }
    // Film holds still between its twelve steps a second.
    EXPECT_EQ(paint(FxDrawn::film, 1, 1.0), paint(FxDrawn::film, 1, 1.08));

    // Only the rays move with time.
    EXPECT_FALSE(PatternPainter(FxPattern::lines, 0.5, 2).shouldRepaint(PatternPainter(FxPattern::lines, 0.5, 1)));
    EXPECT_TRUE(PatternPainter(FxPattern::rays, 0.5, 2).shouldRepaint(PatternPainter(FxPattern::rays, 0.5, 1)));
    EXPECT_TRUE(PatternPainter(FxPattern::dots, 0.6, 1).shouldRepaint(PatternPainter(FxPattern::dots, 0.5, 1)));

    // fxHash in 0..1 and repeatable.
    for (int n = -50; n < 50; ++n) {
        const double v = fxHash(n, 41);
        EXPECT_TRUE(v >= 0 && v < 1);
        EXPECT_NEAR(v, fxHash(n, 41), 1e-6);
    }
}

TEST(FxPainters, TwoSigmaBlurWithClampedEdges) {
    // A flat picture stays flat with clamped edges; transparent surroundings darken its rim.
    QImage clamped = solid(40, 30, QColor(200, 100, 50));
    tk::gaussianBlur(clamped, 6, 4, tk::BlurEdge::clamp);
    EXPECT_EQ(clamped.pixelColor(0, 0), QColor(200, 100, 50));
    EXPECT_EQ(clamped.pixelColor(39, 29), QColor(200, 100, 50));
    QImage open = solid(40, 30, QColor(200, 100, 50));
    tk::gaussianBlur(open, 6, 4, tk::BlurEdge::transparent);
    EXPECT_LT(open.pixelColor(0, 0).alpha(), 200);

    // Horizontal only: a horizontal stripe keeps its rows, a vertical one spreads.
    QImage img = solid(41, 41, Qt::black);
    for (int i = 0; i < 41; ++i) {
        img.setPixelColor(i, 20, Qt::white);
        img.setPixelColor(20, i, Qt::white);
    }
    tk::gaussianBlur(img, 4, 0, tk::BlurEdge::clamp);
    EXPECT_EQ(img.pixelColor(5, 19), QColor(Qt::black));
    EXPECT_GT(img.pixelColor(23, 5).red(), 0);

    // Tilt-shift of strength 0 leaves the picture alone; on a wide box it follows the height.
    QImage bands = img.copy();
    TiltShiftBands(0).apply(bands);
    EXPECT_EQ(bands, img);
}

TEST(ThumbFxTile, TicksOnlyWhileShown) {
    tk::FakeScheduler clock;
    ThumbFxTile tile(clock, fx("zoom_in", 1, 0, 1000), solid(120, 68, Qt::darkCyan));
    tile.resize(120, 68);
    EXPECT_FALSE(tile.ticking());
    tile.show();
    clock.advance(tk::Millis{ThumbFxTile::kTick.count() * 3});
    EXPECT_EQ(tile.timeMs(), ThumbFxTile::kTick.count() * 3);
    tile.hide();
    EXPECT_FALSE(tile.ticking());
    clock.advance(tk::Millis{1000});
    EXPECT_EQ(tile.timeMs(), ThumbFxTile::kTick.count() * 3);
}

}  // namespace
}  // namespace tessaro
