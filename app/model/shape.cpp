/*
 * Turns a shape's JSON into a value, writes it back, and builds the Qt brush and pen that paint
 * it. Reading starts from the member defaults and overwrites what the input supplies, while older
 * flat layers are translated into the same fields. The parameter, point and brush lists are shared
 * immutable objects, so a copy costs pointers and an edit swaps in a new list. Fill colour, second
 * colour and full gradient meet in fillGradient, which both the writer and the painter use.
 */
#include "model/shape.h"

#include <algorithm>

#include "model/text_style.h"

namespace tessaro {

namespace {


}  // namespace

const std::vector<std::string>& ShapeSpec::kinds() {
    static const std::vector<std::string> list{
        "rect",  "rounded", "ellipse", "triangle", "star",  "heart",  "arrow",   "line",
        "polygon", "bubble", "badge",  "diamond",  "cross", "ring",   "path",    "brush",
        "ribbon", "burst",  "cloud",   "chevron",  "arrowCurve", "swoosh"};
    return list;
}

bool ShapeSpec::isKind(std::string_view kind) {
    const auto& k = kinds();
    return std::find(k.begin(), k.end(), kind) != k.end();
}

ShapeSpec ShapeSpec::fromJson(const Json& v) {
    ShapeSpec s;
    if (!v.is_object()) return s;
    const auto kind = json::tolerantOptString(v, "kind");
    // An unknown kind is ignored and the shape stays a "rect", so a bad name does not reject the
    // whole shape.
    if (kind && isKind(*kind)) s.kind = *kind;
    s.fill = readColor(v, "fill", s.fill);
    s.stroke = readColor(v, "stroke", s.stroke);
    s.strokeWidth = json::readNumber(v, "strokeWidth", 0);
    if (const Json* pos = json::find(v, "strokePos"); pos && TextStrokePos::valid(*pos)) {
        s.strokePosition = pos->get<std::string>();
    }
    s.strokeGradient = GradientSpec::read(v, "strokeGrad");
    s.aspect = json::readClamped(v, "aspect", 1, 0.02, 20);
    s.radius = json::readNumber(v, "radius", 0.18);
    if (const Json* f2 = json::find(v, "fill2")) s.fill2 = parseHexColor(*f2);
    s.gradAngle = json::readNumber(v, "gradAngle", 90);
    s.gradient = GradientSpec::read(v, "grad");
    // Without a "p" object the default empty map stays in place. The pointer is therefore not null
    // after reading, which matters because toJson and param dereference it unchecked.
    if (const Json* p = json::tolerantObject(v, "p")) {
        PropMap params;
        for (const auto& [key, value] : p->items()) {
            if (json::isNumber(value)) params.set(key, value.get<double>());
        }
        s.params = std::make_shared<const PropMap>(std::move(params));
    }
    if (const Json* pts = json::readList(v, "pts")) {
        std::vector<PathPoint> points;
        for (const auto& e : *pts) {
            // A point that cannot be read is dropped and the rest of the path is kept.
            if (auto p = PathPoint::fromJson(e)) points.push_back(*p);
        }
        s.points = std::make_shared<const std::vector<PathPoint>>(std::move(points));
    }
    // Stored inverted: the file carries "open" for the rarer case, so a missing key means a closed
    // path.
    s.closed = !json::isTrue(v, "open");
    if (const Json* brush = json::readList(v, "brush")) {
        std::vector<BrushPoint> samples;
        for (const auto& e : *brush) {
            if (!e.is_array() || e.size() < 2) continue;
            BrushPoint point;
            for (const auto& n : e) {
                if (json::isNumber(n)) point.push_back(n.get<double>());
            }
            // A sample needs a position; one left with fewer than two numbers cannot be drawn.
            if (point.size() >= 2) samples.push_back(std::move(point));
        }
        s.brush = std::make_shared<const std::vector<BrushPoint>>(std::move(samples));
    }
    s.brushWidth = json::readClamped(v, "bw", 0.02, 0.001, 0.5);
    return s;
}

// An object under "shape" is the current form and goes straight to fromJson. Otherwise "shape" may
// be a plain name, and colour, stroke and size lie flat on the layer itself.
ShapeSpec ShapeSpec::fromLayerJson(const Json& layer) {
    if (const Json* shape = json::find(layer, "shape"); shape && shape->is_object()) return fromJson(*shape);
    ShapeSpec s;
    PropMap params;
    const auto name = json::tolerantOptString(layer, "shape");
    if (name) {
        const std::string& n = *name;
        if (n == "circle" || n == "ellipse" || n == "oval") s.kind = "ellipse";
        else if (n == "rounded" || n == "rounded_rect" || n == "pill") s.kind = "rounded";
        else if (n == "square" || n == "rect" || n == "rectangle" || n == "box") s.kind = "rect";
        else if (n == "hexagon" || n == "pentagon" || n == "octagon") {
            // The named polygons become one kind with a side count, so "pentagon" gives kind
            // "polygon" with sides 5. An unrecognised name falls through and leaves "rect".
            s.kind = "polygon";
            params.set("sides", n == "hexagon" ? 6 : n == "pentagon" ? 5 : 8);
        } else if (isKind(n)) s.kind = n;
    }
    s.params = std::make_shared<const PropMap>(std::move(params));
    // When both keys are present, "color" wins over "fill".
    if (json::find(layer, "color")) s.fill = readColor(layer, "color", s.fill);
    else s.fill = readColor(layer, "fill", s.fill);
    const Json* strokeObj = json::tolerantObject(layer, "stroke");
    // The empty object must outlive the reference below. With no stroke object the width reads as
    // 0, which means no outline.
    const Json empty = Json::object();
    const Json& stroke = strokeObj ? *strokeObj : empty;
    s.stroke = readColor(stroke, "color", 0xFFFFFFFF);
    s.strokeWidth = json::readNumber(stroke, "width", 0);
    const auto w = json::readOptNumber(layer, "w");
    const auto h = json::readOptNumber(layer, "h");
    // Aspect is height over width, so w 200 and h 50 give 0.25. The test on w prevents a division
    // by zero, and the clamp keeps the same range as fromJson. Without a usable size, a line
    // becomes a thin 0.04 strip and other kinds a square.
    if (w && h && *w > 0) s.aspect = std::clamp(*h / *w, 0.02, 20.0);
    else s.aspect = s.kind == "line" ? 0.04 : 1;
    s.radius = json::readNumber(layer, "radius", 0.18);
    return s;
}

Json ShapeSpec::toJson() const {
    Json out = Json::object();
    out["kind"] = kind;
    out["fill"] = hexColor(fill);
    // With no outline width, none of the outline keys are written, so a stroke colour set on such
    // a shape is lost on saving.
    if (strokeWidth > 0) {
        out["stroke"] = hexColor(stroke);
        out["strokeWidth"] = strokeWidth;
        if (strokePosition != TextStrokePos::center) out["strokePos"] = strokePosition;
        if (strokeGradient) out["strokeGrad"] = strokeGradient->toJson();
    }
    out["aspect"] = aspect;
    if (kind == "rounded") out["radius"] = radius;
    // A gradient built without stops (reading never yields one) has no last colour to write.
    if (const auto fg = fillGradient(); fg && !fg->stops.empty()) {
        // Written for a full gradient too, as a two-colour form beside "grad". On reading both
        // come back, and the full gradient takes precedence in fillGradient.
        out["fill2"] = hexColor(fg->sorted().back().color);
        out["gradAngle"] = fg->angle;
    }
    if (gradient) out["grad"] = gradient->toJson();
    if (!params->empty()) {
        Json p = Json::object();
        for (const auto& [key, value] : params->entries()) p[key] = value;
        out["p"] = std::move(p);
    }
    if (!points->empty()) {
        Json list = Json::array();
        for (const auto& pt : *points) list.push_back(pt.toJson());
        out["pts"] = std::move(list);
        // Written only along with points, so an open flag on a shape without a path does not
        // survive a save.
        if (!closed) out["open"] = true;
    }
    if (!brush->empty()) out["brush"] = *brush;
    if (kind == "brush") out["bw"] = brushWidth;
    return out;
}

ShapeSpec ShapeSpec::copyWith(const Patch& p) const {
    ShapeSpec s = *this;
    if (p.kind) s.kind = *p.kind;
    if (p.fill) s.fill = *p.fill;
    if (p.stroke) s.stroke = *p.stroke;
    if (p.strokeWidth) s.strokeWidth = *p.strokeWidth;
    if (p.aspect) s.aspect = *p.aspect;
    if (p.radius) s.radius = *p.radius;
    if (p.gradAngle) s.gradAngle = *p.gradAngle;
    if (p.gradient) s.gradient = p.gradient;
    if (p.strokeGradient) s.strokeGradient = p.strokeGradient;
    if (p.strokePosition) s.strokePosition = *p.strokePosition;
    // The inner test ignores a patch that holds a null pointer, which keeps the lists non-null for
    // the code that dereferences them. The same holds for points.
    if (p.params && *p.params) s.params = *p.params;
    if (p.points && *p.points) s.points = *p.points;
    if (p.closed) s.closed = *p.closed;
    if (p.brushWidth) s.brushWidth = *p.brushWidth;
    // Clears run after the assignments, so they win over a gradient set in the same patch. fill2
    // has to go as well, or fillGradient would build a two-colour gradient from it and the fill
    // would not turn plain.
    if (p.clearGradient) {
        s.gradient.reset();
        s.fill2.reset();
    }
    if (p.clearStrokeGradient) s.strokeGradient.reset();
    return s;
}

// The full gradient comes first, then the pair fill and fill2 at gradAngle. An empty result means
// a plain colour.
std::optional<GradientSpec> ShapeSpec::fillGradient() const {
    if (gradient) return gradient;
    if (fill2) return GradientSpec::two(fill, *fill2, gradAngle);
    return std::nullopt;
}

QBrush ShapeSpec::fillPaint(const QRectF& box) const {
    if (const auto g = fillGradient()) return g->shader(box);
    // fromRgba keeps the alpha channel, which the QColor constructor taking a QRgb would ignore.
    return QBrush(QColor::fromRgba(fill));
}

QPen ShapeSpec::strokePaint(const QRectF& box, double width) const {
    // An outline reaches outside the box, so the gradient's area is widened to cover it: a 100 by
    // 50 box with width 4 gives 108 by 58.
    QBrush brush = strokeGradient ? strokeGradient->shader(box.adjusted(-width, -width, width, width))
                                  : QBrush(QColor::fromRgba(stroke));
    QPen pen(brush, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

}  // namespace tessaro
