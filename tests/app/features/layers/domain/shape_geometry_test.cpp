/*
 * Checks the outlines that shapePath, StrokeGeometry and brushPath build, without painting
 * anything. The shape tests ask for one path in a 100 x 100 box and probe it through its elements,
 * its bounds or points just inside and outside an edge. The stroke tests follow a brush line from
 * smoothed pressure through resampled points to a filled ribbon, then check the finished brush
 * path and when it is built again. The parameter cases feed values beyond the accepted range, so
 * the expected numbers also fix the clamping limits.
 */
#include "features/layers/domain/shape_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaro {
namespace {

// The parameters sit behind a shared pointer to a const map. With no argument the spec holds an
// empty map rather than a null pointer, so shapes fall back to their default measures.
ShapeSpec kind(std::string k, PropMap params = {}) {
    ShapeSpec s;
    s.kind = std::move(k);
    s.params = std::make_shared<const PropMap>(std::move(params));
    return s;
}

// Counts move and line elements and skips curve elements, so the result equals a corner count only
// for outlines made of straight edges.
int vertices(const QPainterPath& p) {
    int n = 0;
    for (int i = 0; i < p.elementCount(); ++i) n += p.elementAt(i).isLineTo() || p.elementAt(i).isMoveTo();
    return n;
}

// A side of 100 lets coordinates read as percentages: the centre is (50, 50) and the largest
// circle that fits has radius 50.
const QRectF kBox(0, 0, 100, 100);

TEST(ShapeGeometry, CountsAreRoundedHalfAwayFromZeroAndClamped) {
    struct Case {
        std::string kind;
        PropMap params;
        int vertices;
    } cases[] = {
        {"star", {}, 10},
        {"star", {{"points", 2.4}}, 6},
        {"star", {{"points", 100}}, 80},
        {"badge", {}, 24},
        {"polygon", {{"sides", 4.5}}, 5},
        {"polygon", {{"sides", 30}}, 24},
        {"burst", {}, 28},
        {"triangle", {}, 3},
    };
    // Star points 2.4 round to 2 and are raised to 3, giving 6 vertices; 100 points are cut to 40,
    // giving 80. Polygon sides 4.5 must give 5, where rounding half to even would give 4.
    for (const auto& c : cases) {
        // A closed polygon repeats its first vertex when it closes.
        EXPECT_EQ(vertices(shapePath(kind(c.kind, c.params), kBox)) - 1, c.vertices) << c.kind;
    }
    // inner 1.5 is taken as 0.98: the inner vertices lie almost on the ellipse.
    const QPainterPath star = shapePath(kind("star", {{"inner", 1.5}}), kBox);
    // Element 0 is the move to the first outer tip, so element 1 is the first inner vertex. Its
    // distance from the centre is 0.98 · 50 = 49.
    const QPointF inner = star.elementAt(1);
    EXPECT_NEAR(std::hypot(inner.x() - 50, inner.y() - 50), 49, 1e-6);
}

TEST(ShapeGeometry, FillRulesOfCrossAndRing) {
    // At thick 1 the arms are as wide as the box, so even a point next to the corner is filled.
    const QPainterPath full = shapePath(kind("cross", {{"thick", 1}}), kBox);
    EXPECT_TRUE(full.contains(QPointF(2, 2)));
    const QPainterPath cross = shapePath(kind("cross"), kBox);
    EXPECT_TRUE(cross.contains(QPointF(50, 50)));  // overlap filled once, not a hole
    EXPECT_FALSE(cross.contains(QPointF(5, 5)));
    // A band of 0.98 · 50 = 49 leaves a hole of radius 1: the centre is empty, while a point 2
    // units above it is filled.
    const QPainterPath ring = shapePath(kind("ring", {{"thick", 0.98}}), kBox);
    EXPECT_FALSE(ring.contains(QPointF(50, 50)));
    EXPECT_TRUE(ring.contains(QPointF(50, 48)));
    const QPainterPath thin = shapePath(kind("ring", {{"thick", 0.01}}), kBox);
    EXPECT_TRUE(thin.contains(QPointF(50, 0.6)));  // band of 2 %: 1 unit
    EXPECT_FALSE(thin.contains(QPointF(50, 1.5)));
}

TEST(ShapeGeometry, LineRoundedAndBubbleMeasures) {
    // The box is 1 high but the line is kept at least 2 thick and centred on it, so its top is 0.5
    // - 1 = -0.5, outside the box.
    const QRectF line = shapePath(kind("line"), QRectF(0, 0, 100, 1)).boundingRect();
    EXPECT_NEAR(line.height(), 2, 1e-9);
    EXPECT_NEAR(line.top(), -0.5, 1e-9);
    ShapeSpec rounded = kind("rounded");
    // The radius is a share of the shorter side: 0.18 · 100 = 18. The top edge is therefore
    // straight from x = 18 on, and (18, 1) is filled while (1, 1) is cut away.
    rounded.radius = 0.18;
    const QPainterPath r = shapePath(rounded, QRectF(0, 0, 200, 100));
    EXPECT_FALSE(r.contains(QPointF(1, 1)));
    EXPECT_TRUE(r.contains(QPointF(18, 1)));
    // tail 0 is 0.08: the tip at x = 8, the base pushed right to 18.72..32.72.
    const QPainterPath bubble = shapePath(kind("bubble", {{"tail", 0}}), kBox);
    EXPECT_TRUE(bubble.contains(QPointF(8.5, 99)));
    EXPECT_TRUE(bubble.contains(QPointF(25, 79)));
    EXPECT_FALSE(bubble.contains(QPointF(40, 85)));
}

TEST(ShapeGeometry, HeartIsSymmetricAndCloudIsOneUnion) {
    const QPainterPath heart = shapePath(kind("heart"), kBox);
    // Each point is compared with its mirror image about x = 50, so the test holds whether the
    // pair lies inside or outside the heart.
    for (QPointF p : {QPointF(30, 30), QPointF(20, 50), QPointF(45, 80), QPointF(10, 10)})
        EXPECT_EQ(heart.contains(p), heart.contains(QPointF(100 - p.x(), p.y()))) << p.x() << "," << p.y();
    const QPainterPath cloud = shapePath(kind("cloud"), kBox);
    EXPECT_TRUE(cloud.contains(QPointF(52, 20)));  // top circle
    EXPECT_TRUE(cloud.contains(QPointF(50, 90)));  // base
    EXPECT_FALSE(cloud.contains(QPointF(2, 2)));
}

TEST(ShapeGeometry, PenPathClosesOnlyWithThreePoints) {
    ShapeSpec s = kind("path");
    s.points = std::make_shared<const std::vector<PathPoint>>(std::vector<PathPoint>{{0, 0}, {1, 0}});
    const QPainterPath two = shapePath(s, kBox);
    // QPainterPath stores a cubic as three elements, so this is 1 + 3, and the closed three-point
    // path below is 1 + 3 · 3 = 10.
    EXPECT_EQ(two.elementCount(), 4);  // move + one cubic
    s.points = std::make_shared<const std::vector<PathPoint>>(std::vector<PathPoint>{{0, 0}, {1, 0}, {1, 1}});
    const QPainterPath three = shapePath(s, kBox);
    EXPECT_EQ(three.elementCount(), 10);  // move + three cubics
    EXPECT_EQ(three.currentPosition(), QPointF(0, 0));
    // A kind that is not known still gives a filled shape reaching into the box corner instead of
    // an empty path.
    EXPECT_TRUE(shapePath(kind("unknown-kind"), kBox).contains(QPointF(99, 99)));
}

TEST(StrokeGeometry, PressureSmoothingWeights) {
    // The values fit weights 1 2 3 2 1 around each entry, divided by the weights that fall inside
    // the list: (3 + 0 + 1) / 6 at the ends and (2 + 0 + 2) / 7 in the middle. A list of two comes
    // back unchanged.
    const auto s = StrokeGeometry::smoothPressure({1, 0, 1});
    EXPECT_NEAR(s[0], 2.0 / 3, 1e-12);
    EXPECT_NEAR(s[1], 4.0 / 7, 1e-12);
    EXPECT_NEAR(s[2], 2.0 / 3, 1e-12);
    EXPECT_EQ(StrokeGeometry::smoothPressure({0.2, 0.9}), (std::vector<double>{0.2, 0.9}));
}

TEST(StrokeGeometry, StraightStrokeIsSampledEveryQuarterRadius) {
    // Radius 4 gives a step of at most 1, so a length of 100 needs at least 100 samples.
    const auto samples = StrokeGeometry::resample({{0, 0}, {100, 0}}, {4, 4});
    ASSERT_GE(samples.size(), 100u);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_LE(samples[i].pos.x() - samples[i - 1].pos.x(), 1.0 + 1e-9);
        EXPECT_NEAR(samples[i].pos.y(), 0, 1e-9);
    }
    const QPainterPath bar = StrokeGeometry::ribbon(samples);
    EXPECT_TRUE(bar.contains(QPointF(50, 3.5)));
    EXPECT_FALSE(bar.contains(QPointF(50, 4.5)));
    EXPECT_TRUE(bar.contains(QPointF(-3.5, 0)));  // round end
    // Near duplicates collapse to one sample with the larger radius.
    const auto one = StrokeGeometry::resample({{5, 5}, {5.0005, 5}}, {2, 3});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].radius, 3);
}

// Builds the spec through JSON, so each call gets a point list object of its own. The cache test
// depends on that. A width of 0.1 in the 100 unit box is 10 units.
ShapeSpec brush(std::vector<BrushPoint> pts, double width = 0.1) {
    Json j{{"kind", "brush"}, {"bw", width}};
    j["brush"] = Json::array();
    for (const auto& p : pts) j["brush"].push_back(p);
    return ShapeSpec::fromJson(j);
}

TEST(StrokeGeometry, BrushPointRadiusFollowsPressureAndClampedPressure) {
    // One point: a disc of radius bw·w·(0.35 + 0.65·p)/2.
    struct Case {
        BrushPoint point;
        double radius;
    } cases[] = {{{0.5, 0.5}, 5}, {{0.5, 0.5, 0}, 1.75}, {{0.5, 0.5, 1.4}, 5}, {{0.5, 0.5, -0.3}, 1.75}};
    for (const auto& c : cases) {
        const QRectF b = brushPath(brush({c.point}), kBox).boundingRect();
        EXPECT_NEAR(b.width() / 2, c.radius, 1e-9);
    }
    // A grow that takes every radius to 0 leaves nothing visible.
    EXPECT_FALSE(brushPath(brush({{0.1, 0.5}, {0.9, 0.5}}), kBox, -100).contains(QPointF(50, 50)));
}

TEST(StrokeGeometry, BrushOutlineIsCachedByListIdentity) {
    const ShapeSpec s = brush({{0.1, 0.2}, {0.5, 0.6}, {0.9, 0.3}});
    // The counter is shared by the whole program and other tests raise it too, so only differences
    // from this starting value mean anything.
    const auto built = brushOutlinesBuilt();
    const QPainterPath a = brushPath(s, kBox);
    const QPainterPath b = brushPath(s, kBox);
    EXPECT_EQ(brushOutlinesBuilt(), built + 1);
    EXPECT_EQ(a, b);
    brushPath(s.copyWith({.brushWidth = 0.2}), kBox);  // same list, new width
    EXPECT_EQ(brushOutlinesBuilt(), built + 2);
    brushPath(s.copyWith({.brushWidth = 0.2}), kBox, 3);  // new grow
    EXPECT_EQ(brushOutlinesBuilt(), built + 3);
    // An equal list that is another object is outlined on its own.
    brushPath(brush({{0.1, 0.2}, {0.5, 0.6}, {0.9, 0.3}}), kBox);
    EXPECT_EQ(brushOutlinesBuilt(), built + 4);
}

}  // namespace
}  // namespace tessaro
