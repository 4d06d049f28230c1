/*
 * Reads, writes and samples colour gradients and turns them into Qt brushes. fromJson accepts
 * loosely formed data and brings it to two to five stops, a known kind and an angle from 0 up to
 * 360. The stops keep their stored order; at() and shader() work on a sorted copy. Linear brushes,
 * from shader() or linearGradientFor(), share one rule for where the gradient line starts and
 * ends.
 */
#include "model/gradient.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "model/keyframes.h"

namespace tessaro {

namespace {

QColor qcolor(Argb c) { return QColor::fromRgba(c); }

QGradientStops qstops(const std::vector<GradientStop>& sorted) {
    QGradientStops out;
    for (const auto& s : sorted) out.append({s.pos, qcolor(s.color)});
    return out;
}

// Centres the gradient line on the rectangle and makes it just long enough for the outermost
// corners to fall on its ends. For 200 by 100, an angle of 0 gives a half length of 100, 90 gives
// 50 and runs top to bottom, and 45 gives about 106.
void linearEnds(const QRectF& rect, double angleDeg, QPointF& start, QPointF& end) {
    const double th = angleDeg * std::numbers::pi / 180;
    const QPointF u(std::cos(th), std::sin(th));
    const double half = (std::abs(u.x()) * rect.width() + std::abs(u.y()) * rect.height()) / 2;
    start = rect.center() - u * half;
    end = rect.center() + u * half;
}

}  // namespace

std::optional<GradientStop> GradientStop::fromJson(const Json& v) {
    if (!v.is_array() || v.size() < 2 || !json::isNumber(v[0])) return std::nullopt;
    const auto color = parseHexColor(v[1]);
    if (!color) return std::nullopt;
    return GradientStop{std::clamp(v[0].get<double>(), 0.0, 1.0), *color};
}

Json GradientStop::toJson() const { return Json::array({json::round4(pos), hexColor(color)}); }

std::optional<GradientSpec> GradientSpec::fromJson(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    std::vector<GradientStop> stops;
    if (const Json* list = json::readList(v, "s")) {
        for (const auto& e : *list) {
            if (auto s = GradientStop::fromJson(e)) stops.push_back(*s);
        }
    }
    // Unreadable stops have been skipped by now, so the count covers usable ones. Of a longer list
    // the first five as stored are kept, not the first five by position.
    if (stops.size() < 2) return std::nullopt;
    double angle = json::readNumber(v, "a", 90);
    if (stops.size() > 5) stops.resize(5);
    GradientSpec g;
    g.stops = std::move(stops);
    const std::string kind = json::tolerantString(v, "k", "linear");
    g.kind = (kind == "radial" || kind == "angular") ? kind : "linear";
    // fmod keeps the sign, so -90 becomes 270 after the shift, while 450 becomes 90. The last test
    // catches a tiny negative angle that rounds to exactly 360 when 360 is added.
    angle = std::fmod(angle, 360.0);
    if (angle < 0) angle += 360;
    if (angle >= 360) angle = 0;
    g.angle = angle;
    return g;
}

Json GradientSpec::toJson() const {
    Json out = Json::object();
    out["k"] = kind;
    out["a"] = angle;
    Json list = Json::array();
    for (const auto& s : stops) list.push_back(s.toJson());
    out["s"] = std::move(list);
    return out;
}

GradientSpec GradientSpec::two(Argb a, Argb b, double angle) {
    GradientSpec g;
    g.stops = {{0, a}, {1, b}};
    g.kind = "linear";
    g.angle = angle;
    return g;
}

std::vector<GradientStop> GradientSpec::sorted() const {
    std::vector<GradientStop> out = stops;
    // Stable, so stops sharing a position keep their stored order, which decides the colour on
    // either side of a hard edge.
    std::stable_sort(out.begin(), out.end(), [](const GradientStop& a, const GradientStop& b) { return a.pos < b.pos; });
    return out;
}

Argb GradientSpec::at(double t) const {
    const auto s = sorted();
    if (s.empty()) return 0x00000000;
    if (t <= s.front().pos) return s.front().color;
    if (t >= s.back().pos) return s.back().color;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const auto& c = s[i];
        const auto& d = s[i + 1];
        if (c.pos <= t && t <= d.pos) {
            const double span = d.pos - c.pos;
            // With stops at 0.2 and 0.6, t = 0.3 gives 0.1 / 0.4, a quarter of the way to the
            // second colour.
            return lerpArgb(c.color, d.color, span > 0 ? (t - c.pos) / span : 0);
        }
    }
    return s.back().color;
}

GradientSpec GradientSpec::reversed() const {
    GradientSpec g = *this;
    // Flips positions only, which leaves a rising list falling; at() and shader() sort before use.
    for (auto& s : g.stops) s.pos = 1 - s.pos;
    return g;
}

QBrush GradientSpec::shader(const QRectF& rect) const {
    const auto s = sorted();
    if (kind == "radial") {
        QRadialGradient g(rect.center(), std::max(rect.width(), rect.height()) / 2);
        g.setStops(qstops(s));
        return QBrush(g);
    }
    if (kind == "angular") {
        // Qt sweeps counter-clockwise on screen; our sweep runs clockwise from the angle.
        QConicalGradient g(rect.center(), -angle);
        QGradientStops mirrored;
        // A stop at 0.25 moves to 0.75. Walking the sorted list backwards keeps the mirrored
        // positions rising.
        for (auto it = s.rbegin(); it != s.rend(); ++it) mirrored.append({1 - it->pos, qcolor(it->color)});
        g.setStops(mirrored);
        return QBrush(g);
    }
    QPointF start, end;
    linearEnds(rect, angle, start, end);
    QLinearGradient g(start, end);
    g.setStops(qstops(s));
    return QBrush(g);
}

GradientSpec GradientSpec::copyWith(const Patch& p) const {
    GradientSpec g = *this;
    if (p.kind) g.kind = *p.kind;
    if (p.angle) g.angle = *p.angle;
    if (p.stops) g.stops = *p.stops;
    return g;
}

// Covers the number of stops but not their contents, so gradients differing only in stop colours
// or positions share a hash and must be told apart by comparison.
std::size_t GradientSpec::hash() const {
    std::size_t h = std::hash<std::string>{}(kind);
    h = h * 31 + std::hash<double>{}(angle);
    return h * 31 + stops.size();
}

QBrush linearGradientFor(const QRectF& rect, Argb a, Argb b, double angle) {
    QPointF start, end;
    linearEnds(rect, angle, start, end);
    QLinearGradient g(start, end);
    g.setColorAt(0, qcolor(a));
    g.setColorAt(1, qcolor(b));
    return QBrush(g);
}

std::optional<GradientSpec> GradientSpec::read(const Json& obj, std::string_view key) {
    const Json* v = json::find(obj, key);
    return v ? GradientSpec::fromJson(*v) : std::nullopt;
}

}  // namespace tessaro
