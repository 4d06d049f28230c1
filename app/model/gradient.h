// The gradient fill of the layer model, shared by shape and text fills and
// strokes: stops, the {"k","a","s"} JSON form, the colour at a position and the
// canvas brush over a rectangle. Angles are degrees with y pointing down: 0 runs
// left to right, 90 top to bottom.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QBrush>
#include <QRectF>

#include "model/json.h"
#include "model/color_hex.h"

namespace tessaro {

struct GradientStop {
    double pos = 0;
    Argb color = 0;

    // [position, colour text]; none for anything else. The position is clamped to 0..1.
    static std::optional<GradientStop> fromJson(const Json& json);
    Json toJson() const;

    struct Patch {
        std::optional<double> pos{};
        std::optional<Argb> color{};
    };
    GradientStop copyWith(const Patch& p) const { return {p.pos.value_or(pos), p.color.value_or(color)}; }
    bool operator==(const GradientStop&) const = default;
};

struct GradientSpec {
    // In stored (user) order, which need not be sorted.
    std::vector<GradientStop> stops;
    std::string kind = "linear";  // "linear", "radial" or "angular"
    double angle = 90;

    // None for a value that is not an object or yields fewer than 2 stops;
    // throws FormatError when "s" is not a list or "a" is not a number.
    static std::optional<GradientSpec> fromJson(const Json& json);
    // The gradient under `key` of a JSON object, when there is one.
    static std::optional<GradientSpec> read(const Json& obj, std::string_view key);
    Json toJson() const;

    static GradientSpec two(Argb a, Argb b, double angle = 90);

    // Stable sort by position.
    std::vector<GradientStop> sorted() const;
    Argb at(double t) const;
    // Mirrored positions, in the same stored order.
    GradientSpec reversed() const;
    // A brush that paints the gradient over `rect`; outside the end positions the end colours continue.
    QBrush shader(const QRectF& rect) const;

    struct Patch {
        std::optional<std::string> kind{};
        std::optional<double> angle{};
        std::optional<std::vector<GradientStop>> stops{};
    };
    GradientSpec copyWith(const Patch& p) const;

    bool operator==(const GradientSpec& o) const {
        return kind == o.kind && angle == o.angle && stops == o.stops;
    }
    std::size_t hash() const;
};

// The two-colour linear brush of the older text fill, same geometry as a linear gradient.
QBrush linearGradientFor(const QRectF& rect, Argb a, Argb b, double angle);

}  // namespace tessaro

template <>
struct std::hash<tessaro::GradientSpec> {
    std::size_t operator()(const tessaro::GradientSpec& g) const noexcept { return g.hash(); }
};
