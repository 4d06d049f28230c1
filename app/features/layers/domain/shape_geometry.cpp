/*
 * Turns a shape description and a box into a painter path. shapePath picks the figure by its kind
 * string, and a kind it does not know becomes a plain rectangle. Brush strokes take a longer way:
 * brushPath smooths the pressures, maps the points into the box with a radius each, lets resample
 * place dense samples along a spline, and has ribbon cover them with discs and quadrilaterals.
 * Finished brush outlines stay in a cache that belongs to the calling thread, so no locking is
 * needed around it.
 */
#include "features/layers/domain/shape_geometry.h"

#include <numbers>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tessaro {
namespace {


double dist(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// NaN is the one value that differs from itself and yields lo, because casting it to int would be
// undefined. With bounds 3 and 40, 4.5 gives 5 and 100 gives 40.
int roundCount(double v, int lo, int hi) {
    const double r = std::round(v);  // halves away from zero
    if (!(r == r)) return lo;
    return static_cast<int>(std::clamp(r, static_cast<double>(lo), static_cast<double>(hi)));
}

// Vertices lie on the ellipse inscribed in b, so a box that is not square stretches the figure.
// angleOf gives radians and factorOf the share of the radius; y grows downward, so an angle of
// -pi/2 points to the top.
QPainterPath polygon(const QRectF& b, int count, auto angleOf, auto factorOf) {
    QPainterPath p;
    const double cx = b.center().x(), cy = b.center().y(), rx = b.width() / 2, ry = b.height() / 2;
    for (int i = 0; i < count; ++i) {
        const double th = angleOf(i), f = factorOf(i);
        const QPointF v(cx + std::cos(th) * rx * f, cy + std::sin(th) * ry * f);
        if (i == 0) p.moveTo(v); else p.lineTo(v);
    }
    p.closeSubpath();
    return p;
}

QPainterPath poly(std::initializer_list<QPointF> pts) {
    QPainterPath p;
    bool first = true;
    for (const QPointF& v : pts) {
        if (first) p.moveTo(v); else p.lineTo(v);
        first = false;
    }
    p.closeSubpath();
    return p;
}

// The inputs an outline was built from, compared again at each lookup. The weak pointer does not
// prolong the life of the list. Of the points only their count is compared, so a point edit must
// arrive as a new list.
struct BrushEntry {
    std::weak_ptr<const std::vector<BrushPoint>> list;
    QRectF box;
    double grow = 0;
    std::size_t count = 0;
    double width = 0;
    QPainterPath outline;
};

// "brush-ribbon": by list identity; an entry whose list is gone is dead
// (its address may be reused by a new list, which the weak pointer tells).
// Per thread: export overlays are drawn on workers beside the interface.
std::unordered_map<const void*, BrushEntry>& brushCache() {
    thread_local std::unordered_map<const void*, BrushEntry> cache;
    return cache;
}
thread_local std::size_t gBuilt = 0;

}  // namespace

// Fewer than three values come back unchanged. Dividing by the weights really used keeps the ends
// from sagging: for 0, 1, 0 the first result is 2/6 = 0.33 and the middle one 3/7 = 0.43.
std::vector<double> StrokeGeometry::smoothPressure(const std::vector<double>& p) {
    if (p.size() < 3) return p;
    const int n = static_cast<int>(p.size());
    std::vector<double> out(p.size());
    for (int i = 0; i < n; ++i) {
        double sum = 0, wsum = 0;
        for (int j = std::max(0, i - 2); j <= std::min(n - 1, i + 2); ++j) {
            const double w = 3 - std::abs(j - i);
            sum += w * p[j];
            wsum += w;
        }
        out[i] = sum / wsum;
    }
    return out;
}

std::pair<QPointF, QPointF> StrokeGeometry::_centripetalControls(QPointF p0, QPointF p1, QPointF p2, QPointF p3) {
    const double d1 = std::sqrt(dist(p1, p0)), d2 = std::sqrt(dist(p2, p1)), d3 = std::sqrt(dist(p3, p2));
    // Points at one third and two thirds of the chord serve when a neighbouring point coincides,
    // since the formulas below would then divide by zero. With equal spacing the first formula
    // reduces to p1 + (p2 - p0) / 6.
    QPointF c1 = p1 + (p2 - p1) / 3, c2 = p2 - (p2 - p1) / 3;
    if (d1 >= 1e-6 && d2 >= 1e-6)
        c1 = (d1 * d1 * p2 - d2 * d2 * p0 + (2 * d1 * d1 + 3 * d1 * d2 + d2 * d2) * p1) / (3 * d1 * (d1 + d2));
    if (d3 >= 1e-6 && d2 >= 1e-6)
        c2 = (d3 * d3 * p1 - d2 * d2 * p3 + (2 * d3 * d3 + 3 * d3 * d2 + d2 * d2) * p2) / (3 * d3 * (d3 + d2));
    return {c1, c2};
}

// radii must hold a value for each position. The first sample is stored up front and each segment
// then adds samples from k = 1, so the joints between segments are not doubled.
std::vector<StrokeSample> StrokeGeometry::resample(const std::vector<QPointF>& positions, const std::vector<double>& radii) {
    if (positions.empty()) return {};
    if (positions.size() == 1) return {{positions[0], radii[0]}};
    std::vector<QPointF> p{positions[0]};
    std::vector<double> r{radii[0]};
    for (std::size_t i = 1; i < positions.size(); ++i) {
        if (dist(positions[i], p.back()) >= 0.001) {
            p.push_back(positions[i]);
            r.push_back(radii[i]);
        } else {
            // A point that has hardly moved is merged into the one before it, and the larger
            // radius wins, so pressing harder on the spot still widens the stroke.
            r.back() = std::max(r.back(), radii[i]);
        }
    }
    if (p.size() == 1) return {{p[0], r[0]}};
    double length = 0;
    for (std::size_t i = 1; i < p.size(); ++i) length += dist(p[i - 1], p[i]);
    // Keeps the sample count of long strokes in check: at a length of 24000 the step is at least
    // 2, where 0.35 alone would ask for some 68600 samples.
    const double floor = length / 12000;
    std::vector<StrokeSample> out{{p[0], r[0]}};
    const std::size_t m = p.size();
    for (std::size_t j = 0; j + 1 < m; ++j) {
        // The end segments lack an outer neighbour, so one is mirrored through the end point: with
        // p[0] at 0 and p[1] at 10 it lies at -10.
        const QPointF P0 = j == 0 ? 2 * p[0] - p[1] : p[j - 1];
        const QPointF P3 = j + 2 < m ? p[j + 2] : 2 * p[j + 1] - p[j];
        const auto [c1, c2] = _centripetalControls(P0, p[j], p[j + 1], P3);
        const double step = std::max({std::min(r[j], r[j + 1]) * 0.25, 0.35, floor});
        // The three legs of the control polygon are never shorter than the curve, so their sum is
        // a cautious estimate of its length.
        const int count = std::max(1, static_cast<int>(std::ceil((dist(c1, p[j]) + dist(c2, c1) + dist(p[j + 1], c2)) / step)));
        for (int k = 1; k <= count; ++k) {
            const double t = static_cast<double>(k) / count;
            const QPointF q = PenGeometry::_cubic(p[j], c1, c2, p[j + 1], t);
            const double rr = r[j] + t * (r[j + 1] - r[j]);
            // Taken as a copy, because the push_back calls below may reallocate the vector.
            const StrokeSample last = out.back();
            const double s = std::max({std::min(last.radius, rr) * 0.25, 0.35, floor});
            const double d = dist(q, last.pos);
            if (d > s) {
                // Equal steps in t are not equal distances, so a chord that came out too long is
                // split in a straight line. For d = 1 and s = 0.35, n is 3 and two samples are put
                // in between.
                const int n = static_cast<int>(std::ceil(d / s));
                for (int l = 1; l < n; ++l) {
                    const double f = static_cast<double>(l) / n;
                    out.push_back({last.pos + (q - last.pos) * f, last.radius + (rr - last.radius) * f});
                }
            }
            out.push_back({q, rr});
        }
    }
    return out;
}

void StrokeGeometry::_disc(QPainterPath& path, QPointF c, double r) {
    // The usual factor for drawing a quarter circle as one cubic. The arcs run right, bottom,
    // left, top, which gives a positive area sum in the sense used by ribbon.
    const double k = 0.5522847498 * r;
    const double x = c.x(), y = c.y();
    path.moveTo(x + r, y);
    path.cubicTo(x + r, y + k, x + k, y + r, x, y + r);
    path.cubicTo(x - k, y + r, x - r, y + k, x - r, y);
    path.cubicTo(x - r, y - k, x - k, y - r, x, y - r);
    path.cubicTo(x + k, y - r, x + r, y - k, x + r, y);
    path.closeSubpath();
}

QPainterPath StrokeGeometry::ribbon(const std::vector<StrokeSample>& samples) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const StrokeSample& b = samples[i];
        // A sample with almost no radius gets no disc, but the quadrilateral to it is still added,
        // so the stroke can taper to a point.
        if (b.radius > 0.01) _disc(path, b.pos, b.radius);
        if (i == 0) continue;
        const StrokeSample& a = samples[i - 1];
        const double len = dist(a.pos, b.pos);
        if (len < 1e-6) continue;
        const QPointF n(-(b.pos.y() - a.pos.y()) / len, (b.pos.x() - a.pos.x()) / len);
        QPointF q[4] = {a.pos + n * a.radius, b.pos + n * b.radius, b.pos - n * b.radius, a.pos - n * a.radius};
        double area = 0;
        for (int v = 0; v < 4; ++v) area += q[v].x() * q[(v + 1) % 4].y() - q[(v + 1) % 4].x() * q[v].y();
        // The quadrilateral must turn the same way as the discs, or their windings would cancel
        // where they overlap and leave holes. From (0,0) to (10,0) with both radii 1 the sum is
        // -40, so the corners are reversed.
        if (area < 0) std::reverse(q, q + 4);
        path.moveTo(q[0]);
        path.lineTo(q[1]);
        path.lineTo(q[2]);
        path.lineTo(q[3]);
        path.closeSubpath();
    }
    return path;
}

// A null or empty list gives an empty path. Each list has one cache slot, so asking in turn for
// two boxes or two values of grow rebuilds the outline each time.
QPainterPath brushPath(const ShapeSpec& spec, const QRectF& box, double grow) {
    const auto& list = spec.brush;
    if (!list || list->empty()) return {};
    auto& cache = brushCache();
    if (auto it = cache.find(list.get()); it != cache.end()) {
        const BrushEntry& e = it->second;
        if (e.list.lock() == list && e.box == box && e.grow == grow && e.count == list->size() &&
            e.width == spec.brushWidth)
            return e.outline;
    }
    std::vector<double> pressures;
    pressures.reserve(list->size());
    // A point without a third value counts as full pressure.
    for (const BrushPoint& pt : *list) pressures.push_back(pt.size() >= 3 ? std::clamp(pt[2], 0.0, 1.0) : 1.0);
    pressures = StrokeGeometry::smoothPressure(pressures);
    std::vector<QPointF> pos;
    std::vector<double> radii;
    pos.reserve(list->size());
    radii.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const BrushPoint& pt = (*list)[i];
        const double x = pt.size() > 0 ? pt[0] : 0, y = pt.size() > 1 ? pt[1] : 0;
        pos.emplace_back(box.left() + x * box.width(), box.top() + y * box.height());
        // Width is a share of the box width, and pressure scales it between 35 and 100 percent.
        // With brushWidth 0.1, a box 200 wide and pressure 0.5 the radius is 20 * 0.675 / 2 = 6.75
        // before grow; a negative grow cannot take it below 0.
        radii.push_back(std::max(0.0, spec.brushWidth * box.width() * (pressures[i] * 0.65 + 0.35) / 2 + grow));
    }
    QPainterPath outline = StrokeGeometry::ribbon(StrokeGeometry::resample(pos, radii));
    ++gBuilt;
    // Past 64 entries those whose list is gone are dropped. Entries of living lists stay, so the
    // cache can grow beyond 64.
    if (cache.size() > 64) std::erase_if(cache, [](const auto& kv) { return kv.second.list.expired(); });
    cache[list.get()] = BrushEntry{list, box, grow, list->size(), spec.brushWidth, outline};
    return outline;
}

// Of the calling thread.
std::size_t brushOutlinesBuilt() { return gBuilt; }

QPainterPath shapePath(const ShapeSpec& spec, const QRectF& b) {
    const double L = b.left(), T = b.top(), R = b.right(), B = b.bottom();
    const double w = b.width(), h = b.height(), cx = L + w / 2, cy = T + h / 2;
    const std::string& k = spec.kind;
    QPainterPath p;
    if (k == "ellipse") {
        p.addEllipse(b);
    } else if (k == "rounded") {
        // The radius is a share of the shorter side: 0.5 in a 200 by 80 box gives 40, fully round
        // ends.
        const double r = std::min(w, h) * spec.radius;
        p.addRoundedRect(b, r, r);
    } else if (k == "triangle") {
        p = poly({{cx, T}, {R, B}, {L, B}});
    } else if (k == "diamond") {
        p = poly({{cx, T}, {R, cy}, {cx, B}, {L, cy}});
    } else if (k == "star" || k == "badge") {
        const bool star = k == "star";
        const int n = roundCount(spec.param("points", star ? 5 : 12), 3, 40);
        const double inner = std::clamp(spec.param("inner", star ? 0.42 : 0.8), 0.05, 0.98);
        // Tips and notches alternate, hence two vertices per point: five points make ten vertices
        // 36 degrees apart, the first a tip at the top.
        p = polygon(b, 2 * n, [&](int i) { return i * std::numbers::pi / n - std::numbers::pi / 2; },
                    [&](int i) { return i % 2 == 0 ? 1.0 : inner; });
    } else if (k == "polygon") {
        const int n = roundCount(spec.param("sides", 6), 3, 24);
        p = polygon(b, n, [&](int i) { return 2 * std::numbers::pi * i / n - std::numbers::pi / 2; }, [](int) { return 1.0; });
    } else if (k == "burst") {
        static constexpr double F[14] = {1.0, 0.86, 0.97, 0.9, 1.0, 0.84, 0.95, 0.88, 1.0, 0.9, 0.94, 0.85, 0.98, 0.9};
        // Odd vertices are notches at 0.62, even ones take their own length from F; vertex 2 reads
        // F[1] = 0.86.
        p = polygon(b, 28, [](int i) { return i * std::numbers::pi / 14 - std::numbers::pi / 2; },
                    [](int i) { return i % 2 == 1 ? 0.62 : F[i / 2]; });
    } else if (k == "cross") {
        const double t = std::clamp(spec.param("thick", 0.34), 0.05, 1.0);
        p.setFillRule(Qt::WindingFill);
        // Both rectangles wound the same way so the overlap is filled once.
        p.addRect(QRectF(cx - w * t / 2, T, w * t, h));
        p.addRect(QRectF(L, cy - h * t / 2, w, h * t));
    } else if (k == "ring") {
        const double t = std::clamp(spec.param("thick", 0.25), 0.02, 0.98);
        p.addEllipse(b);
        // With thick 0.25 and a width of 200 the hole has a horizontal radius of 75 inside the
        // outer 100; the odd-even rule set next leaves it empty.
        p.addEllipse(QPointF(cx, cy), w * (1 - t) / 2, h * (1 - t) / 2);
        p.setFillRule(Qt::OddEvenFill);
    } else if (k == "line") {
        const double hh = std::max(h, 2.0);
        p.addRoundedRect(QRectF(L, cy - hh / 2, w, hh), h / 2, h / 2);
    } else if (k == "heart") {
        p.moveTo(cx, T + 0.95 * h);
        // Control points outside the box only pull the curve: halfway along, the left lobe is at
        // about L + 0.11 * w.
        p.cubicTo(L - 0.1 * w, T + 0.55 * h, L + 0.05 * w, T - 0.05 * h, cx, T + 0.28 * h);
        p.cubicTo(L + 0.95 * w, T - 0.05 * h, L + 1.1 * w, T + 0.55 * h, cx, T + 0.95 * h);
        p.closeSubpath();
    } else if (k == "arrow") {
        const double a = 0.3 * h, x1 = R - 0.35 * w;
        p = poly({{L, T + a}, {x1, T + a}, {x1, T}, {R, cy}, {x1, B}, {x1, B - a}, {L, B - a}});
    } else if (k == "chevron") {
        p = poly({{L, T}, {L + 0.55 * w, T}, {R, cy}, {L + 0.55 * w, B}, {L, B}, {L + 0.45 * w, cy}});
    } else if (k == "ribbon") {
        const double n = 0.12 * w;
        p = poly({{L, T}, {R, T}, {R - n, cy}, {R, B}, {L, B}, {L + n, cy}});
    } else if (k == "arrowCurve") {
        const double x1 = L + 0.62 * w, x2 = L + 0.25 * w;
        p.moveTo(L, B);
        p.quadTo(L, T + 0.25 * h, x1, T + 0.25 * h);
        p.lineTo(x1, T);
        p.lineTo(R, T + 0.4 * h);
        p.lineTo(x1, T + 0.8 * h);
        p.lineTo(x1, T + 0.55 * h);
        p.quadTo(x2, T + 0.55 * h, x2, B);
        p.closeSubpath();
    } else if (k == "swoosh") {
        p.moveTo(L, T + 0.75 * h);
        p.cubicTo(L + 0.3 * w, T + 0.1 * h, L + 0.7 * w, T, R, T + 0.35 * h);
        p.cubicTo(L + 0.72 * w, T + 0.45 * h, L + 0.32 * w, T + 0.6 * h, L, T + 0.75 * h);
        p.closeSubpath();
    } else if (k == "bubble") {
        const double tail = std::clamp(spec.param("tail", 0.3), 0.08, 0.92);
        const double Bp = B - 0.22 * h;
        const double r = 0.24 * std::min(w, Bp - T);
        QPainterPath body;
        body.addRoundedRect(QRectF(L, T, w, Bp - T), r, r);
        const double t = L + w * tail, tw = 0.14 * w;
        // Keeps the foot of the tail off the rounded corners while its tip stays at t. The inner
        // max keeps the upper bound from falling below the lower one in a narrow box, which
        // std::clamp requires.
        const double x1 = std::clamp(t - tw / 2, L + r, std::max(L + r, R - r - tw));
        const double x2 = std::clamp(t + tw / 2, L + r + tw, std::max(L + r + tw, R - r));
        // The foot starts one unit inside the body so that the union joins both into one outline.
        QPainterPath tip = poly({{x1, Bp - 1}, {t, B}, {x2, Bp - 1}});
        p = body.united(tip);
    } else if (k == "cloud") {
        // Radii follow s rather than w or h, so the puffs stay round in any box while their
        // centres move with it.
        const double s = std::min(w, h / 0.65);
        p.addRoundedRect(QRectF(QPointF(L + 0.1 * w, T + 0.5 * h), QPointF(R - 0.1 * w, B)), 0.25 * h, 0.25 * h);
        static constexpr double C[3][3] = {{0.3, 0.58, 0.2}, {0.52, 0.4, 0.26}, {0.74, 0.58, 0.18}};
        for (const auto& c : C) {
            QPainterPath circle;
            circle.addEllipse(QPointF(L + c[0] * w, T + c[1] * h), c[2] * s, c[2] * s);
            p = p.united(circle);
        }
    } else if (k == "path") {
        const auto& pts = *spec.points;
        if (pts.empty()) return p;
        auto map = [&](QPointF q) { return QPointF(L + q.x() * w, T + q.y() * h); };
        p.moveTo(map(pts[0].p()));
        for (std::size_t i = 1; i < pts.size(); ++i)
            p.cubicTo(map(pts[i - 1].hOut()), map(pts[i].hIn()), map(pts[i].p()));
        // Two points are left open even when closed is set; from three on, a last cubic leads back
        // using the handles of both ends.
        if (spec.closed && pts.size() >= 3) {
            p.cubicTo(map(pts.back().hOut()), map(pts[0].hIn()), map(pts[0].p()));
            p.closeSubpath();
        }
    } else if (k == "brush") {
        return brushPath(spec, b, 0);
    } else {
        p.addRect(b);
    }
    return p;
}

}  // namespace tessaro
