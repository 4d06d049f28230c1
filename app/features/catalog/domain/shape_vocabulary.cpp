/*
 * Supplies the defaults for shape kinds and assembles them into a new spec and the image layer
 * that carries it. shapeBaseSpec draws on the parameter and aspect functions; libraryShapeLayer
 * takes a finished spec and adds the scale and animation for its kind. Kinds are matched as exact
 * strings, and an unknown one gets general defaults instead of an error.
 */
#include "features/catalog/domain/shape_vocabulary.h"

#include "l10n/l10n.h"

#include <algorithm>
#include <unordered_map>

namespace tessaro {

QString shapeLabel(std::string_view kind, const L10n& l10n) {
    using Message = const QString& (L10n::*)() const;
    // The map is built once but holds member functions, not texts, so each call reads the label
    // from the l10n it is given and follows a change of language. "path" and "brush" have labels
    // although shapeGridKinds does not offer them.
    static const std::unordered_map<std::string_view, Message> messages = {
        {"rect", &L10n::shapeRect},         {"rounded", &L10n::shapeRounded},   {"ellipse", &L10n::shapeEllipse},
        {"triangle", &L10n::shapeTriangle}, {"polygon", &L10n::shapePolygon},   {"star", &L10n::trStar},
        {"badge", &L10n::shapeBadge},       {"heart", &L10n::trHeart},          {"arrow", &L10n::shapeArrow},
        {"line", &L10n::shapeLine},         {"bubble", &L10n::shapeBubble},     {"diamond", &L10n::shapeDiamond},
        {"cross", &L10n::shapeCross},       {"ring", &L10n::shapeRing},         {"ribbon", &L10n::shapeRibbon},
        {"burst", &L10n::shapeBurst},       {"cloud", &L10n::shapeCloud},       {"chevron", &L10n::shapeChevron},
        {"arrowCurve", &L10n::shapeArrowCurve}, {"swoosh", &L10n::shapeSwoosh}, {"path", &L10n::shapePath},
        {"brush", &L10n::shapeBrush}};
    auto it = messages.find(kind);
    // The length is passed along because a string view need not end in a zero byte.
    return it == messages.end() ? QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size()))
                                : (l10n.*(it->second))();
}

PropMap shapeDefaultParams(std::string_view kind) {
    if (kind == "polygon") return PropMap{{"sides", 6}};
    if (kind == "star") return PropMap{{"points", 5}, {"inner", 0.42}};
    if (kind == "badge") return PropMap{{"points", 12}, {"inner", 0.8}};
    if (kind == "bubble") return PropMap{{"tail", 0.3}};
    if (kind == "cross") return PropMap{{"thick", 0.34}};
    if (kind == "ring") return PropMap{{"thick", 0.25}};
    // Kinds without parameters get an empty map, so shapeBaseSpec still stores a valid pointer.
    return PropMap{};
}

double shapeDefaultAspect(std::string_view kind) {
    if (kind == "line") return 0.03;
    if (kind == "arrow") return 0.5;
    if (kind == "bubble") return 0.75;
    if (kind == "ribbon") return 0.3;
    if (kind == "cloud") return 0.65;
    if (kind == "arrowCurve") return 0.8;
    if (kind == "swoosh") return 0.16;
    return 1;
}

const std::vector<std::string>& shapeGridKinds() {
    static const std::vector<std::string> kinds{"rect",   "rounded", "ellipse", "triangle", "polygon",
                                                "star",   "badge",   "heart",   "arrow",    "line",
                                                "bubble", "diamond", "cross",   "ring",     "ribbon",
                                                "burst",  "cloud",   "chevron", "arrowCurve", "swoosh"};
    return kinds;
}

ShapeSpec shapeBaseSpec(const std::string& kind) {
    ShapeSpec s;
    s.kind = kind;
    s.fill = 0xFFFFD60A;
    // The outline colour is set although the width of 0 hides it, so raising the width is enough
    // to show a white outline.
    s.stroke = 0xFFFFFFFF;
    s.strokeWidth = 0;
    s.strokePosition = "center";
    s.aspect = shapeDefaultAspect(kind);
    s.radius = 0.18;
    s.gradAngle = 90;
    s.params = std::make_shared<const PropMap>(shapeDefaultParams(kind));
    s.closed = true;
    s.brushWidth = 0.02;
    return s;
}

// The three flattest kinds by shapeDefaultAspect get more than the general scale.
double shapeAddScale(std::string_view kind) {
    if (kind == "line" || kind == "swoosh") return 0.5;
    if (kind == "ribbon") return 0.4;
    return 0.28;
}

TextAnim shapeAddAnim(std::string_view kind) {
    TextAnim a;
    a.outId = "fade";
    a.loopId = "none";
    if (kind == "swoosh") {
        a.inId = "wipe";
        a.dur = 650;
    } else if (kind == "burst") {
        a.inId = "pop";
        // Replaces the "none" set above, so the shared defaults have to be assigned before this
        // branch.
        a.loopId = "pulse";
        a.dur = 450;
    } else {
        a.inId = "fade";
        a.dur = 400;
    }
    return a;
}

std::shared_ptr<const ImageLayer> libraryShapeLayer(const std::string& id, const ShapeSpec& shape, std::int64_t start,
                                                    std::int64_t end) {
    ImageLayer::Fields f;
    f.x = 0.5;
    f.y = 0.4;
    // Scale and animation depend on the kind alone; a changed aspect or fill in the spec has no
    // influence on them.
    f.scale = shapeAddScale(shape.kind);
    f.rot = 0;
    f.opacity = 1;
    f.blend = "normal";
    f.anim = shapeAddAnim(shape.kind);
    f.shape = shape;
    Layer::Common c;
    c.id = id;
    c.start = start;
    c.end = end;
    c.z = 0;
    return ImageLayer::make(std::move(c), std::move(f));
}

// On a 100 × 50 canvas an aspect of 1 gives a box 56 wide and 28 high at (22, 11): the cap lowers
// the height without narrowing the width. On 40 × 40 a line's 0.03 gives 0.67, which the floor
// raises to 2.
QRectF shapeIconBox(double aspect, double w, double h) {
    const double bw = 0.56 * w;
    // The 2-point floor wins over the 0.56 h cap on a very flat canvas.
    const double bh = std::max(2.0, std::min(aspect * bw, 0.56 * h));
    return QRectF((w - bw) / 2, (h - bh) / 2, bw, bh);
}

}  // namespace tessaro
