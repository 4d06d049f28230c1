// The figure of a shape layer: a parametric kind, a pen path or a brush stroke,
// with its fill (colour or gradient), optional outline and box aspect ratio;
// its JSON form, the reader of older flat shape layers and the paints.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QBrush>
#include <QPen>
#include <QRectF>

#include "model/json.h"
#include "model/color_hex.h"
#include "model/gradient.h"
#include "model/keyframes.h"
#include "model/pen_geometry.h"

namespace tessaro {

// [x, y] or [x, y, pressure]; x and y are fractions of the shape's box.
using BrushPoint = std::vector<double>;
using BrushList = std::shared_ptr<const std::vector<BrushPoint>>;
using PathPointList = std::shared_ptr<const std::vector<PathPoint>>;
// Per-kind parameters ("points", "inner", "sides", "thick", "tail"), in document order.
using ShapeParams = std::shared_ptr<const PropMap>;

struct ShapeSpec {
    // The 22 valid kinds, in the reader's order.
    static const std::vector<std::string>& kinds();
    static bool isKind(std::string_view kind);

    std::string kind = "rect";
    Argb fill = 0xFFFFD60A;
    Argb stroke = 0xFFFFFFFF;
    double strokeWidth = 0;
    double aspect = 1;
    double radius = 0.18;
    std::optional<Argb> fill2;
    double gradAngle = 90;
    std::optional<GradientSpec> gradient;
    std::optional<GradientSpec> strokeGradient;
    std::string strokePosition = "center";
    ShapeParams params = std::make_shared<const PropMap>();
    PathPointList points = std::make_shared<const std::vector<PathPoint>>();
    bool closed = true;
    BrushList brush = std::make_shared<const std::vector<BrushPoint>>();
    double brushWidth = 0.02;

    // Throws FormatError (nothing partial) for wrong types under the cast keys.
    static ShapeSpec fromJson(const Json& json);
    // The whole object of a layer of type "shape", in its current or older flat form.
    static ShapeSpec fromLayerJson(const Json& layer);
    Json toJson() const;

    struct Patch {
        std::optional<std::string> kind{};
        std::optional<Argb> fill{}, stroke{};
        std::optional<double> strokeWidth{}, aspect{}, radius{}, gradAngle{};
        std::optional<GradientSpec> gradient{}, strokeGradient{};
        std::optional<std::string> strokePosition{};
        std::optional<ShapeParams> params{};
        std::optional<PathPointList> points{};
        std::optional<bool> closed{};
        std::optional<double> brushWidth{};
        bool clearGradient = false;
        bool clearStrokeGradient = false;
    };
    // fill2 is kept unless cleared; the brush list is always kept.
    ShapeSpec copyWith(const Patch& p) const;

    std::optional<GradientSpec> fillGradient() const;
    bool isHandDrawn() const { return kind == "path" || kind == "brush"; }
    double param(std::string_view name, double fallback) const { return params->get(name).value_or(fallback); }

    // Anti-aliased fill: the fill gradient over `box`, else the fill colour.
    QBrush fillPaint(const QRectF& box) const;
    // Round caps and joins; a stroke gradient spans `box` grown by `width` on every side.
    QPen strokePaint(const QRectF& box, double width) const;
};

}  // namespace tessaro
