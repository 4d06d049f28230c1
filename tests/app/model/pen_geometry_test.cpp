#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/json.h"
#include "model/pen_geometry.h"

using namespace tessaro;

namespace {

PathPoint corner(double x, double y) { return {x, y, std::nullopt, std::nullopt}; }
PathPoint smooth(double x, double y, QPointF in, QPointF out) { return {x, y, in, out}; }

void expectPoint(QPointF a, QPointF b, double tol = 1e-9) {
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
}

QPointF polar(double len, double degrees) {
    const double r = degrees * std::numbers::pi / 180;
    return {len * std::cos(r), len * std::sin(r)};
}

}  // namespace

TEST(PathPointJson, ReadsNumbersInOrderAndWritesTwoOrSix) {
    const auto p = PathPoint::fromJson(Json::parse(R"([0.2, 0.3, "x", 0.4])"));
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, corner(0.2, 0.3));
    EXPECT_FALSE(PathPoint::fromJson(Json::parse("[0.2]")));
    EXPECT_FALSE(PathPoint::fromJson(Json::parse(R"([0.2, "x"])")));
    EXPECT_FALSE(PathPoint::fromJson(Json::parse(R"({"x": 1})")));
    const auto h = PathPoint::fromJson(Json::parse("[1, 2, 3, 4, 5, 6, 7]"));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->hIn(), QPointF(3, 4));
    EXPECT_EQ(h->hOut(), QPointF(5, 6));

    EXPECT_EQ(corner(0.5, 0.25).toJson().dump(), "[0.5,0.25]");
    // Only an in handle: written with six numbers, the out handle on the anchor.
    const PathPoint half{1, 2, QPointF(0, 1), std::nullopt};
    EXPECT_EQ(half.toJson().dump(), "[1.0,2.0,0.0,1.0,1.0,2.0]");
    const auto back = PathPoint::fromJson(half.toJson());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->in && back->out);
    EXPECT_EQ(back->hOut(), QPointF(1, 2));
}

TEST(PathPointOps, MovedAndMap) {
    const PathPoint m = PathPoint{1, 1, QPointF(0, 1), std::nullopt}.moved(2, 3);
    EXPECT_EQ(m.p(), QPointF(3, 4));
    EXPECT_EQ(*m.in, QPointF(2, 4));
    EXPECT_FALSE(m.out);
    const auto twice = [](QPointF p) { return p * 2; };
    EXPECT_FALSE(PenGeometry::map(corner(1, 2), twice).hasHandles());
    const PathPoint mapped = PenGeometry::map(PathPoint{1, 1, QPointF(0, 1), std::nullopt}, twice);
    EXPECT_EQ(*mapped.in, QPointF(0, 2));
    EXPECT_EQ(*mapped.out, QPointF(2, 2));  // the absent handle maps from the anchor
}

TEST(PenEdit, InsertPoint) {
    // A straight segment gets a corner a quarter of the way along.
    const std::vector<PathPoint> line{corner(0, 0), corner(100, 0), corner(100, 100)};
    const auto out = PenGeometry::insertPoint(line, 0, 0.25);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1], corner(25, 0));
    EXPECT_EQ(out[0], line[0]);
    // The closing segment of a closed path appends at the end.
    const auto closing = PenGeometry::insertPoint(line, 2, 0.5);
    ASSERT_EQ(closing.size(), 4u);
    EXPECT_EQ(closing[3], corner(50, 50));

    // A curved segment is split without changing the drawn curve.
    const std::vector<PathPoint> curve{smooth(0, 0, QPointF(0, 0), QPointF(30, 60)),
                                       smooth(100, 0, QPointF(70, 60), QPointF(100, 0))};
    const auto split = PenGeometry::insertPoint(curve, 0, 0.3);
    ASSERT_EQ(split.size(), 3u);
    expectPoint(split[1].p(), PenGeometry::pointOn(curve, 0, 0.3));
    for (double t : {0.1, 0.5, 0.9}) {
        expectPoint(PenGeometry::pointOn(split, 0, t), PenGeometry::pointOn(curve, 0, 0.3 * t));
        expectPoint(PenGeometry::pointOn(split, 1, t), PenGeometry::pointOn(curve, 0, 0.3 + 0.7 * t));
    }
}

TEST(PenEdit, ToggleSmooth) {
    const std::vector<PathPoint> pts{corner(0, 0), corner(30, 0), corner(30, 60)};
    // First point of an open path: only a right neighbour.
    const PathPoint first = PenGeometry::toggleSmooth(pts, 0, false);
    expectPoint(first.hIn(), QPointF(-10, 0));
    expectPoint(first.hOut(), QPointF(10, 0));
    // In a closed path the previous neighbour is the last point.
    const PathPoint wrapped = PenGeometry::toggleSmooth(pts, 0, true);
    // Tangent along next - prev = (0, -60); in length |A - prev| / 3, out length |next - A| / 3.
    expectPoint(wrapped.hIn(), QPointF(0, std::hypot(30, 60) / 3));
    expectPoint(wrapped.hOut(), QPointF(0, -10));
    // Back to a corner.
    EXPECT_EQ(PenGeometry::toggleSmooth({wrapped}, 0, false), corner(0, 0));
    // A lone point gets handles on its anchor.
    const PathPoint lone = PenGeometry::toggleSmooth({corner(5, 5)}, 0, true);
    EXPECT_TRUE(lone.hasHandles());
    EXPECT_EQ(lone.hIn(), QPointF(5, 5));
    EXPECT_EQ(lone.hOut(), QPointF(5, 5));
}

TEST(PenEdit, HandlesMirrorUnlessBroken) {
    const PathPoint s = smooth(0, 0, QPointF(-10, 0), QPointF(10, 0));
    const PathPoint moved = PenGeometry::moveHandle(s, true, QPointF(0, 30), false);
    expectPoint(*moved.out, QPointF(0, 30));
    expectPoint(*moved.in, QPointF(0, -10));  // mirrored direction, own length kept
    const PathPoint independent = PenGeometry::moveHandle(s, true, QPointF(0, 30), true);
    expectPoint(*independent.in, QPointF(-10, 0));
    // A corner gets a full mirror.
    const PathPoint fromCorner = PenGeometry::moveHandle(corner(0, 0), false, QPointF(4, 3), true);
    expectPoint(*fromCorner.in, QPointF(4, 3));
    expectPoint(*fromCorner.out, QPointF(-4, -3));
    // Dragging onto the anchor collapses the opposite handle.
    expectPoint(*PenGeometry::moveHandle(s, true, QPointF(0, 0), false).in, QPointF(0, 0));

    const PathPoint pulled = PenGeometry::pullHandles(corner(1, 1), QPointF(3, 1), true);
    expectPoint(*pulled.in, QPointF(-1, 1));
    const PathPoint kept = PenGeometry::pullHandles(s, QPointF(5, 5), true);
    expectPoint(*kept.in, QPointF(-10, 0));
    expectPoint(*PenGeometry::pullHandles(s, QPointF(5, 5), false).in, QPointF(-5, -5));

    const auto at = [](double degrees) { return smooth(0, 0, polar(10, 0), polar(10, degrees)); };
    EXPECT_FALSE(PenGeometry::isBroken(at(180)));
    EXPECT_FALSE(PenGeometry::isBroken(at(179)));
    EXPECT_TRUE(PenGeometry::isBroken(at(178)));
    EXPECT_FALSE(PenGeometry::isBroken(corner(0, 0)));
    EXPECT_FALSE(PenGeometry::isBroken(smooth(0, 0, QPointF(0, 0), QPointF(3, 3))));
}

TEST(PenEdit, Constrain45) {
    expectPoint(PenGeometry::constrain45({0, 0}, {10, 3}), QPointF(10, 0));
    expectPoint(PenGeometry::constrain45({0, 0}, {10, 9}), QPointF(9.5, 9.5));
    expectPoint(PenGeometry::constrain45({5, 5}, {5, -20}), QPointF(5, -20));
    EXPECT_EQ(PenGeometry::constrain45({1, 1}, {1, 1}), QPointF(1, 1));
    EXPECT_EQ(PenGeometry::deletePoint({corner(0, 0), corner(1, 1)}, 0), std::vector<PathPoint>{corner(1, 1)});
}

TEST(PenHitTest, AnchorsAndHandlesBeatSegments) {
    // Anchor 5 away, out handle 3 away: the handle wins.
    const std::vector<PathPoint> pts{smooth(0, 0, QPointF(-20, 0), QPointF(20, 0)), corner(100, 0)};
    auto hit = PenGeometry::hitTest(pts, false, QPointF(17, 0), 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->part, PenPart::handleOut);
    EXPECT_DOUBLE_EQ(hit->distance, 3);

    // Segment 2 away, anchor 8 away: the anchor wins.
    const std::vector<PathPoint> line{corner(0, 0), corner(100, 0)};
    hit = PenGeometry::hitTest(line, false, {std::sqrt(60.0), 2}, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->part, PenPart::anchor);
    // Far from the anchors only the segment qualifies, with its parameter.
    hit = PenGeometry::hitTest(line, false, {40, 2}, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->part, PenPart::segment);
    // A straight segment is still a cubic with its controls on the anchors, so t is not x / 100.
    expectPoint(PenGeometry::pointOn(line, 0, hit->t), QPointF(40, 0), 1e-3);
    EXPECT_NEAR(hit->distance, 2, 1e-6);
    EXPECT_EQ(hit->toString(), "PenHit(PenPart.segment, 0, t: 0.43)");
    // Exactly at the tolerance still qualifies.
    EXPECT_TRUE(PenGeometry::hitTest(line, false, {50, 10}, 10));
    EXPECT_FALSE(PenGeometry::hitTest(line, false, {50, 10.01}, 10));

    // A handle within 1 unit of its anchor is never hit; the anchor is.
    const std::vector<PathPoint> tiny{smooth(0, 0, QPointF(-0.5, 0), QPointF(0.5, 0))};
    hit = PenGeometry::hitTest(tiny, false, {0.5, 0}, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->part, PenPart::anchor);

    // The closing segment counts only for closed paths of 3 or more points.
    const std::vector<PathPoint> tri{corner(0, 0), corner(100, 0), corner(0, 100)};
    EXPECT_FALSE(PenGeometry::hitTest(tri, false, {0, 50}, 5));
    hit = PenGeometry::hitTest(tri, true, {0, 50}, 5);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, 2);
}
