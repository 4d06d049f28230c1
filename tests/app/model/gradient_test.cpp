/*
 * Exercises gradients from stored JSON through colour lookup to painted pixels. The JSON tests fix
 * what is repaired, what yields no gradient and what throws. The value tests work on stops
 * directly, where stored order and sorted order are kept apart. The shader tests build a brush for
 * a rectangle and then either read its geometry or paint it into an image and compare red with
 * blue at chosen pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "model/json.h"
#include "model/gradient.h"

using namespace tessaro;

namespace {

// Colours are packed with alpha in the top byte, then red, green and blue, so 0xFF in front means
// opaque.
constexpr Argb kRed = 0xFFFF0000;
constexpr Argb kBlue = 0xFF0000FF;
constexpr Argb kGreen = 0xFF00FF00;

// A new QImage has undefined pixels, so it is cleared first; otherwise spots the brush leaves
// transparent would show leftovers.
QImage paint(const QBrush& brush, int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(QRectF(0, 0, w, h), brush);
    return img;
}

// Mostly red (true) or mostly blue (false) at a pixel.
bool reddish(const QImage& img, int x, int y) {
    const QColor c = img.pixelColor(x, y);
    return c.red() > c.blue();
}

}  // namespace

TEST(GradientJson, ReadsAndRoundTrips) {
    // An unknown kind falls back to linear, and the angle wraps into one turn: -90 + 360 = 270,
    // and 450 - 360 = 90 below. A missing angle means 90.
    const auto g = GradientSpec::fromJson(Json::parse(R"({"k":"diagonal","a":-90,"s":[[0,"#FF0000"],[1,"#0000FF"]]})"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, "linear");
    EXPECT_EQ(g->angle, 270);
    EXPECT_EQ(GradientSpec::fromJson(Json::parse(R"({"a":450,"s":[[0,"#FFF"],[1,"#000"]]})"))->angle, 90);
    EXPECT_EQ(GradientSpec::fromJson(Json::parse(R"({"s":[[0,"#FFF"],[1,"#000"]]})"))->angle, 90);

    const char* fixture = R"({"k":"angular","a":45.5,"s":[[0.75,"#80FF0000"],[0.0,"#00FF00"],[0.3333,"#0000FF"]]})";
    // Reading neither sorts the stops nor fills in alpha digits, so unsorted stops and both the
    // six and eight digit colours come back unchanged.
    EXPECT_EQ(GradientSpec::fromJson(Json::parse(fixture))->toJson().dump(), fixture);
    EXPECT_EQ((GradientStop{0.33333, kRed}).toJson().dump(), R"([0.3333,"#FF0000"])");
}

TEST(GradientJson, StopsAndFailures) {
    // Fewer than 2 readable stops: no gradient.
    EXPECT_FALSE(GradientSpec::fromJson(Json::parse(R"({"s":[[0,"#FF0000"]]})")));
    // Stops with a bad colour, a position given as text or a missing colour are skipped, which
    // leaves one readable stop, too few for a gradient.
    EXPECT_FALSE(GradientSpec::fromJson(Json::parse(R"({"s":[[0,"#FF0000"],[1,"nope"],["0.5","#000"],[1]]})")));
    EXPECT_FALSE(GradientSpec::fromJson(Json::parse(R"({})")));
    EXPECT_FALSE(GradientSpec::fromJson(Json("linear")));
    // Seven stops: the first five in stored order.
    const auto seven = GradientSpec::fromJson(Json::parse(
        R"({"s":[[0.9,"#000001"],[0.1,"#000002"],[0.5,"#000003"],[0.2,"#000004"],[0.3,"#000005"],[0,"#000006"],[1,"#000007"]]})"));
    ASSERT_TRUE(seven);
    ASSERT_EQ(seven->stops.size(), 5u);
    // The fifth stop in the document is kept even though the dropped sixth has the lowest
    // position, so the cut happens before sorting.
    EXPECT_EQ(seven->stops[4].color, 0xFF000005u);
    // Positions clamp.
    const auto clamped = GradientSpec::fromJson(Json::parse(R"({"s":[[1.7,"#FF0000"],[-0.2,"#0000FF"]]})"));
    EXPECT_EQ(clamped->stops[0].pos, 1);
    EXPECT_EQ(clamped->stops[1].pos, 0);

    // A wrong type for the stop list or the angle is a format error, unlike a bad single stop,
    // which is just skipped.
    EXPECT_THROW(GradientSpec::fromJson(Json::parse(R"({"s":"x"})")), FormatError);
    EXPECT_THROW(GradientSpec::fromJson(Json::parse(R"({"a":"90","s":[[0,"#FFF"],[1,"#000"]]})")), FormatError);
}

TEST(GradientColour, AtInterpolatesOverSortedStops) {
    GradientSpec g;
    g.stops = {{0.8, kBlue}, {0.2, kRed}};
    // Before the first sorted stop and after the last one the colour is held, not extrapolated.
    EXPECT_EQ(g.at(0.1), kRed);
    EXPECT_EQ(g.at(0.9), kBlue);
    const Argb mid = g.at(0.5);  // (0.5 - 0.2) / 0.6 is a hair under 0.5
    EXPECT_EQ(mid >> 24, 0xFFu);
    EXPECT_NEAR((mid >> 16) & 0xFF, 0x80, 1);
    EXPECT_EQ((mid >> 8) & 0xFF, 0u);
    EXPECT_NEAR(mid & 0xFF, 0x80, 1);
    GradientSpec hard;
    hard.stops = {{0.5, kRed}, {0.5, kBlue}};
    EXPECT_EQ(hard.at(0.4), kRed);
    EXPECT_EQ(hard.at(0.6), kBlue);
    // With two stops at one position the change is abrupt, and exactly on it the earlier stop
    // wins.
    EXPECT_EQ(hard.at(0.5), kRed);
    EXPECT_EQ(GradientSpec{}.at(0.5), 0x00000000u);

    // sorted() is stable; reversed keeps stored order.
    GradientSpec three;
    three.stops = {{0.5, kRed}, {0.0, kGreen}, {0.5, kBlue}};
    const auto s = three.sorted();
    EXPECT_EQ(s[0].color, kGreen);
    EXPECT_EQ(s[1].color, kRed);
    EXPECT_EQ(s[2].color, kBlue);
    GradientSpec rg;
    rg.stops = {{0, kRed}, {0.3, kGreen}};
    // A position p becomes 1 - p, so 0.3 turns into 0.7, and the list is not reordered: the red
    // stop stays first although it now lies at 1.
    const auto r = rg.reversed();
    EXPECT_EQ(r.stops[0], (GradientStop{1, kRed}));
    EXPECT_NEAR(r.stops[1].pos, 0.7, 1e-12);
    EXPECT_EQ(r.stops[1].color, kGreen);
}

TEST(GradientValue, EqualityCopyAndTwo) {
    const GradientSpec a = GradientSpec::two(kRed, kBlue);
    EXPECT_EQ(a.angle, 90);
    EXPECT_EQ(a.kind, "linear");
    EXPECT_EQ(a.stops, (std::vector<GradientStop>{{0, kRed}, {1, kBlue}}));
    const GradientSpec b = a.copyWith({.stops = std::vector<GradientStop>{{0, kRed}, {1, kGreen}}});
    EXPECT_FALSE(a == b);
    // The two differ in the colour of their last stop yet hash alike, so equal hashes do not prove
    // equal gradients.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_TRUE(a == GradientSpec::two(kRed, kBlue, 90));
    EXPECT_FALSE(a == a.copyWith({.angle = 91}));
    EXPECT_EQ(a.copyWith({.kind = "radial"}).kind, "radial");
    // copyWith takes the position as given; clamping to 0..1 belongs to reading JSON.
    EXPECT_EQ((GradientStop{0.2, kRed}.copyWith({.pos = 1.5})).pos, 1.5);
}

TEST(GradientShader, LinearGeometryFollowsTheAngle) {
    // 200 x 100 at 0 degrees runs from the left edge to the right edge along the centre line.
    const QBrush brush = GradientSpec::two(kRed, kBlue, 0).shader(QRectF(0, 0, 200, 100));
    // gradient() points into the brush, so the brush must stay alive in a named variable. The cast
    // itself is unchecked, hence the type assertion before any coordinate is read.
    const auto* lg = static_cast<const QLinearGradient*>(brush.gradient());
    ASSERT_EQ(lg->type(), QGradient::LinearGradient);
    EXPECT_NEAR(lg->start().x(), 0, 1e-9);
    EXPECT_NEAR(lg->start().y(), 50, 1e-9);
    EXPECT_NEAR(lg->finalStop().x(), 200, 1e-9);
    const QBrush diag = GradientSpec::two(kRed, kBlue, 45).shader(QRectF(0, 0, 200, 100));
    const auto* dg = static_cast<const QLinearGradient*>(diag.gradient());
    const QPointF half = (dg->finalStop() - dg->start()) / 2;
    // Half the line is (w * cos + h * sin) / 2 = (141.42 + 70.71) / 2 = 106.07, long enough for
    // the end colours to land on the corners.
    EXPECT_NEAR(std::hypot(half.x(), half.y()), (0.70710678 * 200 + 0.70710678 * 100) / 2, 1e-3);

    // 270 degrees: blue (the last stop) at the top, red at the bottom.
    const auto up = GradientSpec::fromJson(Json::parse(R"({"a":-90,"s":[[0,"#FF0000"],[1,"#0000FF"]]})"));
    const QImage img = paint(up->shader(QRectF(0, 0, 40, 40)), 40, 40);
    EXPECT_FALSE(reddish(img, 20, 1));
    EXPECT_TRUE(reddish(img, 20, 38));
    // Screen y grows downward, so 90 degrees runs from top to bottom and puts the first colour on
    // top, the mirror image of 270.
    const QImage legacy = paint(linearGradientFor(QRectF(0, 0, 40, 40), kRed, kBlue, 90), 40, 40);
    EXPECT_TRUE(reddish(legacy, 20, 1));
    EXPECT_FALSE(reddish(legacy, 20, 38));
}

TEST(GradientShader, AngularSweepsClockwiseFromTheAngle) {
    GradientSpec g;
    g.kind = "angular";
    g.angle = 0;
    g.stops = {{0, kRed}, {1, kBlue}};
    const QImage img = paint(g.shader(QRectF(0, 0, 100, 100)), 100, 100);
    // Just clockwise of +x (below it on screen) the sweep has barely begun: red.
    EXPECT_TRUE(reddish(img, 95, 53));
    // Just counter-clockwise of +x (above it) the sweep is nearly done: blue.
    EXPECT_FALSE(reddish(img, 95, 47));
    // A quarter turn clockwise (straight down) is a quarter of the way.
    const QColor down = img.pixelColor(50, 95);
    EXPECT_GT(down.red(), down.blue());
    // A quarter of the way, blue is about 255 / 4 = 64; a bound of 30 leaves room for rounding and
    // pixel offsets.
    EXPECT_GT(down.blue(), 30);

    g.kind = "radial";
    const QImage radial = paint(g.shader(QRectF(0, 0, 100, 100)), 100, 100);
    EXPECT_TRUE(reddish(radial, 50, 50));
    EXPECT_FALSE(reddish(radial, 1, 1));  // beyond the radius the end colour continues
}
