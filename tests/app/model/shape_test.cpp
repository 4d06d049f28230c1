/*
 * Checks the ShapeSpec record in four respects: its JSON form, the older flat layer form, copying,
 * and the Qt brush and pen it produces. Reading is forgiving about unknown names and bad list
 * entries but throws on wrongly typed numbers and containers. Writing leaves out values that have
 * no effect on the drawing, so some tests write a spec and read it again to see which defaults
 * come back. A fill gradient can come from an explicit gradient or from the older pair of colours,
 * and several tests fix which of them counts.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "model/json.h"
#include "model/shape.h"

namespace shape_test {

using namespace tessaro;

namespace {

ShapeSpec read(const char* json) { return ShapeSpec::fromJson(Json::parse(json)); }
// Takes a whole layer object, in which "shape" may be a plain name with its settings beside it, or
// a nested object in the form that read() accepts.
ShapeSpec readLayer(const char* json) { return ShapeSpec::fromLayerJson(Json::parse(json)); }

}  // namespace

TEST(ShapeJson, RoundTripsByteExactly) {
    // These texts are already in the form the writer produces: its key order, and whole numbers
    // with a decimal such as 1.0. A fixture written with 1 would still be read but fail the
    // comparison. The gradient stops are listed as 0, 1, 0.5 on purpose, since the output must
    // keep that order and not sort them.
    const char* fixtures[] = {
        R"({"kind":"rect","fill":"#FFD60A","aspect":1.0})",
        R"({"kind":"rounded","fill":"#80102030","stroke":"#000000","strokeWidth":4.5,"strokePos":"inside","aspect":0.5,"radius":0.3})",
        R"({"kind":"star","fill":"#FFFFFF","aspect":1.0,"fill2":"#FF0000","gradAngle":45.0,"p":{"points":7.0,"inner":0.4}})",
        R"({"kind":"path","fill":"#FFFFFF","stroke":"#FFFFFF","strokeWidth":2.0,"strokeGrad":{"k":"radial","a":90.0,"s":[[0.0,"#FFFFFF"],[1.0,"#000000"]]},"aspect":1.0,"fill2":"#0000FF","gradAngle":10.0,"grad":{"k":"linear","a":10.0,"s":[[0.0,"#000000"],[1.0,"#0000FF"],[0.5,"#FF0000"]]},"pts":[[0.1,0.2],[0.5,0.5,0.4,0.4,0.6,0.6]],"open":true})",
        R"({"kind":"brush","fill":"#FFFFFF","aspect":2.0,"brush":[[0.1,0.2],[0.3,0.4,0.9]],"bw":0.05})",
    };
    for (const char* f : fixtures) EXPECT_EQ(read(f).toJson().dump(), f);
}

TEST(ShapeJson, ReadingRules) {
    // An unknown kind becomes a rectangle. "hexagon" is known only as a name in the flat layer
    // form, where it maps to a polygon.
    EXPECT_EQ(read(R"({"kind":"hexagon"})").kind, "rect");
    EXPECT_EQ(read(R"({"kind":"arrowCurve"})").kind, "arrowCurve");
    EXPECT_EQ(read(R"({"aspect":null})").aspect, 1);
    // Out-of-range numbers are pulled to the nearest limit instead of being refused: aspect stays
    // within 0.02 to 20 and brush width within 0.001 to 0.5.
    EXPECT_EQ(read(R"({"aspect":50})").aspect, 20);
    EXPECT_EQ(read(R"({"aspect":0})").aspect, 0.02);
    EXPECT_EQ(read(R"({"bw":0})").brushWidth, 0.001);
    EXPECT_EQ(read(R"({"bw":2})").brushWidth, 0.5);
    EXPECT_EQ(read(R"({"strokePos":"middle"})").strokePosition, "center");
    // Only a real boolean opens the path; the text "true" and the number 1 leave it closed.
    EXPECT_TRUE(read(R"({"open":"true"})").closed);
    EXPECT_TRUE(read(R"({"open":1})").closed);
    EXPECT_EQ(read(R"({"fill":"nope","stroke":"#12"})").fill, 0xFFFFD60Au);

    const ShapeSpec p = read(R"({"p":{"points":7,"name":"x"}})");
    // The text entry is dropped, leaving one parameter. The second argument of param() is what a
    // missing name returns, so "inner" gives 0.5.
    EXPECT_EQ(p.params->size(), 1u);
    EXPECT_EQ(p.param("points", 5), 7.0);
    EXPECT_EQ(p.param("inner", 0.5), 0.5);
    // A list in place of the object gives an empty map, not an absent one, so it can be
    // dereferenced here.
    EXPECT_TRUE(read(R"({"p":[1,2]})").params->empty());

    // Non-numbers are removed from each entry first, and an entry with fewer than two numbers left
    // is dropped. So [0.3,"y",0.4,0.9] becomes 0.3, 0.4, 0.9 and is kept, while [0.5] and
    // [0.7,"z"] go.
    const ShapeSpec b = read(R"({"brush":[[0.1,0.2],[0.5],"x",[0.3,"y",0.4,0.9],[0.7,"z"]]})");
    ASSERT_EQ(b.brush->size(), 2u);
    EXPECT_EQ((*b.brush)[0], (BrushPoint{0.1, 0.2}));
    EXPECT_EQ((*b.brush)[1], (BrushPoint{0.3, 0.4, 0.9}));

    const ShapeSpec pts = read(R"({"kind":"path","pts":[[0.1,0.2],[0.3],"q",[1,2,3,4,5,6]]})");
    ASSERT_EQ(pts.points->size(), 2u);
    EXPECT_TRUE((*pts.points)[1].hasHandles());

    // The line is drawn at the container: a bad entry in "pts" or "brush" is skipped, but a "pts"
    // or "brush" that is not a list at all throws, as does a number given as text.
    for (const char* bad : {R"({"aspect":"2"})", R"({"strokeWidth":"1"})", R"({"radius":true})", R"({"gradAngle":[]})",
                            R"({"bw":"0.1"})", R"({"pts":{}})", R"({"brush":"x"})", R"({"grad":{"s":1}})",
                            R"({"strokeGrad":{"a":"x","s":[[0,"#FFF"],[1,"#000"]]}})"}) {
        EXPECT_THROW(read(bad), FormatError) << bad;
    }
}

TEST(ShapeJson, WritingDropsWhatDoesNotDraw) {
    // No stroke: neither the stroke colour nor its gradient is stored.
    GradientSpec g = GradientSpec::two(0xFFFF0000, 0xFF0000FF);
    // The colour and gradient are set without a stroke width, so reading the result back must show
    // the defaults again: white and no gradient.
    const ShapeSpec unstroked = ShapeSpec{}.copyWith({.stroke = 0xFF00FF00u, .strokeGradient = g});
    const ShapeSpec back = ShapeSpec::fromJson(unstroked.toJson());
    EXPECT_EQ(back.stroke, 0xFFFFFFFFu);
    EXPECT_FALSE(back.strokeGradient);
    // The radius is kept only for rounded shapes.
    EXPECT_EQ(ShapeSpec::fromJson(ShapeSpec{}.copyWith({.kind = "star", .radius = 0.5}).toJson()).radius, 0.18);
    EXPECT_EQ(ShapeSpec::fromJson(ShapeSpec{}.copyWith({.kind = "rounded", .radius = 0.5}).toJson()).radius, 0.5);
    // An open path without points reads back closed.
    EXPECT_TRUE(ShapeSpec::fromJson(ShapeSpec{}.copyWith({.kind = "path", .closed = false}).toJson()).closed);
    // A legacy two-colour fill writes no "grad".
    ShapeSpec legacy = read(R"({"fill":"#FFFFFF","fill2":"#000000","gradAngle":30})");
    const Json j = legacy.toJson();
    EXPECT_FALSE(j.contains("grad"));
    EXPECT_EQ(j["fill2"], "#000000");
    EXPECT_EQ(j["gradAngle"], 30.0);
    // A gradient made in code without stops writes no fill2 (and reads back as no gradient).
    GradientSpec empty = GradientSpec::two(0xFFFF0000, 0xFF0000FF);
    // The stops are cleared afterwards because two() creates the gradient with its two colours in
    // place.
    empty.stops.clear();
    const Json noStops = ShapeSpec{}.copyWith({.gradient = empty}).toJson();
    EXPECT_FALSE(noStops.contains("fill2"));
    EXPECT_FALSE(ShapeSpec::fromJson(noStops).fillGradient());
}

TEST(ShapeRecord, CopyWithAndFillGradient) {
    const ShapeSpec legacy = read(R"({"fill":"#FFFFFF","fill2":"#000000","gradAngle":30})");
    ASSERT_TRUE(legacy.fillGradient());
    // The older form is turned into a gradient on request: fill is the first colour, fill2 the
    // second, and gradAngle the angle.
    EXPECT_EQ(*legacy.fillGradient(), GradientSpec::two(0xFFFFFFFF, 0xFF000000, 30));
    const GradientSpec g = GradientSpec::two(0xFFFF0000, 0xFF0000FF, 0);
    const ShapeSpec explicitGrad = legacy.copyWith({.gradient = g});
    EXPECT_EQ(*explicitGrad.fillGradient(), g);
    EXPECT_EQ(explicitGrad.fill2, 0xFF000000u);  // kept, but the explicit gradient wins

    // The clear flag beats a gradient passed in the same call. It has to remove fill2 as well, or
    // fillGradient() would build a gradient from the older colour pair again.
    const ShapeSpec cleared = explicitGrad.copyWith({.gradient = g, .clearGradient = true});
    EXPECT_FALSE(cleared.gradient);
    EXPECT_FALSE(cleared.fill2);
    EXPECT_FALSE(cleared.fillGradient());
    EXPECT_FALSE(ShapeSpec{}.copyWith({.strokeGradient = g, .clearStrokeGradient = true}).strokeGradient);

    // Lists are shared between copies; the brush stroke is always kept.
    const ShapeSpec brush = read(R"({"kind":"brush","brush":[[0.1,0.2],[0.3,0.4]]})");
    const ShapeSpec copy = brush.copyWith({.fill = 0xFF000000u});
    // Equal pointers show that the copy shares the stroke's points instead of duplicating them.
    EXPECT_EQ(copy.brush.get(), brush.brush.get());
    EXPECT_TRUE(copy.isHandDrawn());
    EXPECT_FALSE(ShapeSpec{}.isHandDrawn());
}

TEST(ShapeLegacy, FlatLayersMapToKinds) {
    const ShapeSpec pill = readLayer(R"({"type":"shape","shape":"pill","w":0.4,"h":0.1,"fill":"#FF0000"})");
    EXPECT_EQ(pill.kind, "rounded");
    // Aspect is height over width: 0.1 / 0.4 = 0.25.
    EXPECT_DOUBLE_EQ(pill.aspect, 0.25);
    EXPECT_EQ(pill.fill, 0xFFFF0000u);
    EXPECT_EQ(pill.radius, 0.18);
    // A line without a size gets its own thin default aspect, not the usual 1.
    EXPECT_EQ(readLayer(R"({"type":"shape","shape":"line"})").aspect, 0.04);
    const ShapeSpec oct = readLayer(R"({"type":"shape","shape":"octagon"})");
    EXPECT_EQ(oct.kind, "polygon");
    EXPECT_EQ(oct.param("sides", 0), 8);

    // Several old names share one kind, and a name that is not known, such as "blob", falls back
    // to a rectangle.
    const std::pair<const char*, const char*> kinds[] = {
        {"circle", "ellipse"}, {"oval", "ellipse"}, {"rounded_rect", "rounded"}, {"square", "rect"},
        {"box", "rect"},       {"heart", "heart"},  {"blob", "rect"},            {"hexagon", "polygon"},
    };
    for (const auto& [name, kind] : kinds) {
        const std::string json = std::string(R"({"type":"shape","shape":")") + name + "\"}";
        EXPECT_EQ(ShapeSpec::fromLayerJson(Json::parse(json)).kind, kind) << name;
    }
    EXPECT_EQ(readLayer(R"({"type":"shape","shape":5})").kind, "rect");

    // "color" wins over "fill"; a present but unreadable "color" gives the default.
    EXPECT_EQ(readLayer(R"({"color":"#00FF00","fill":"#FF0000"})").fill, 0xFF00FF00u);
    // A null "color" counts as absent, so "fill" is used; only a value that is present and
    // unreadable blocks it.
    EXPECT_EQ(readLayer(R"({"color":null,"fill":"#FF0000"})").fill, 0xFFFF0000u);
    EXPECT_EQ(readLayer(R"({"color":"??","fill":"#FF0000"})").fill, 0xFFFFD60Au);

    // In the flat form the stroke is an object holding colour and width, which are read into two
    // separate fields.
    const ShapeSpec stroked = readLayer(R"({"shape":"rect","stroke":{"color":"#000000","width":3},"radius":0.3})");
    EXPECT_EQ(stroked.stroke, 0xFF000000u);
    EXPECT_EQ(stroked.strokeWidth, 3);
    EXPECT_EQ(stroked.radius, 0.3);
    // A zero width cannot be divided by and gives an aspect of 1. In the next case 100 / 1 is far
    // above the limit and is cut to 20.
    EXPECT_EQ(readLayer(R"({"shape":"rect","w":0,"h":1})").aspect, 1);
    EXPECT_EQ(readLayer(R"({"shape":"rect","w":1,"h":100})").aspect, 20);

    // A "shape" object is the current form and nothing else is read.
    EXPECT_EQ(readLayer(R"({"shape":{"kind":"star"},"color":"#000000"})").fill, 0xFFFFD60Au);

    // The last case nests the error in a "shape" object, so the strict number rules have to hold
    // on that path too.
    for (const char* bad : {R"({"shape":"rect","w":"1"})", R"({"shape":"rect","h":[]})", R"({"radius":"0.2"})",
                            R"({"stroke":{"width":"3"}})", R"({"shape":{"aspect":"1"}})"}) {
        EXPECT_THROW(readLayer(bad), FormatError) << bad;
    }
}

TEST(ShapePaints, FillAndStroke) {
    const QRectF box(0, 0, 100, 100);
    EXPECT_EQ(ShapeSpec{}.fillPaint(box).color(), QColor::fromRgba(0xFFFFD60A));
    const ShapeSpec grad = read(R"({"fill":"#FF0000","fill2":"#0000FF","gradAngle":0})");
    EXPECT_EQ(grad.fillPaint(box).style(), Qt::LinearGradientPattern);

    // The pen takes its width from the argument, so 6 is expected although the spec itself sets no
    // stroke width.
    const QPen pen = ShapeSpec{}.strokePaint(box, 6);
    EXPECT_EQ(pen.widthF(), 6);
    EXPECT_EQ(pen.capStyle(), Qt::RoundCap);
    EXPECT_EQ(pen.joinStyle(), Qt::RoundJoin);
    EXPECT_EQ(pen.color(), QColor::fromRgba(0xFFFFFFFF));

    // A stroke gradient spans the box grown by the width: its ends lie outside the box.
    const ShapeSpec graded = ShapeSpec{}.copyWith({.strokeGradient = GradientSpec::two(0xFFFF0000, 0xFF0000FF, 0)});
    const QPen gpen = graded.strokePaint(box, 10);
    // gradient() returns null for a brush without one, so the pointer is checked before use. The
    // cast relies on two() having made a linear gradient.
    const auto* lg = static_cast<const QLinearGradient*>(gpen.brush().gradient());
    ASSERT_NE(lg, nullptr);
    // At angle 0 the gradient runs from left to right. The box spans 0 to 100 and grows by the
    // width of 10 on both sides, giving -10 and 110.
    EXPECT_NEAR(lg->start().x(), -10, 1e-9);
    EXPECT_NEAR(lg->finalStop().x(), 110, 1e-9);
}

}  // namespace shape_test
