/*
 * Reads, writes and edits pen paths, and finds what lies under a probe point. A segment i is the
 * cubic curve from point i to the next one, shaped by the first point's out handle and the
 * second's in handle; the last point wraps to the first. Handles are absolute positions, and a
 * missing one stands on its anchor, which lets straight and curved segments share the same
 * formulas. The functions keep no state and return new points or lists. hitTest builds on
 * nearestOnSegment, which in turn samples pointOn.
 */
#include "model/pen_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tessaro {

namespace {

double len(QPointF v) { return std::hypot(v.x(), v.y()); }
QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }
double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }

// A closed path has one more segment, from last to first, but only from three points on. Four
// points give 4 segments closed and 3 open; two points give 1 either way.
int segmentCount(int n, bool closed) {
    if (n < 2) return 0;
    return closed && n >= 3 ? n : n - 1;
}

}  // namespace

// --- PathPoint ---

std::optional<PathPoint> PathPoint::fromJson(const Json& json) {
    if (!json.is_array() || json.size() < 2) return std::nullopt;
    std::vector<double> nums;
    for (const auto& e : json) {
        if (e.is_number()) nums.push_back(e.get<double>());
    }
    if (nums.size() < 2) return std::nullopt;
    PathPoint p{nums[0], nums[1], std::nullopt, std::nullopt};
    // Three to five numbers are not enough for both handles, so the extra ones are ignored and the
    // point becomes a plain corner.
    if (nums.size() >= 6) {
        p.in = QPointF(nums[2], nums[3]);
        p.out = QPointF(nums[4], nums[5]);
    }
    return p;
}

Json PathPoint::toJson() const {
    if (!hasHandles()) return Json::array({x, y});
    // If only one handle is set, the other is written at the anchor, so the point reads back with
    // a pair.
    const QPointF i = hIn(), o = hOut();
    return Json::array({x, y, i.x(), i.y(), o.x(), o.y()});
}

PathPoint PathPoint::moved(double dx, double dy) const {
    PathPoint p = *this;
    p.x += dx;
    p.y += dy;
    // Handles are absolute, so they must shift with the anchor to keep the curve's shape.
    if (p.in) p.in = *p.in + QPointF(dx, dy);
    if (p.out) p.out = *p.out + QPointF(dx, dy);
    return p;
}

// --- PenHit ---

std::string PenHit::toString() const {
    // Indexed by the enum value, so the order must match PenPart.
    static const char* const names[] = {"anchor", "handleIn", "handleOut", "segment"};
    char buf[160];
    std::snprintf(buf, sizeof buf, "PenHit(PenPart.%s, %d, t: %.2f)", names[static_cast<int>(part)], index, t);
    return buf;
}

// --- PenGeometry ---

PathPoint PenGeometry::map(const PathPoint& point, const std::function<QPointF(QPointF)>& f) {
    const QPointF a = f(point.p());
    PathPoint out{a.x(), a.y(), std::nullopt, std::nullopt};
    if (point.hasHandles()) {
        out.in = f(point.hIn());
        out.out = f(point.hOut());
    }
    return out;
}

std::vector<PathPoint> PenGeometry::deletePoint(const std::vector<PathPoint>& points, int index) {
    std::vector<PathPoint> out = points;
    if (index >= 0 && index < static_cast<int>(out.size())) out.erase(out.begin() + index);
    return out;
}

std::vector<PathPoint> PenGeometry::insertPoint(const std::vector<PathPoint>& points, int i, double t) {
    const int n = static_cast<int>(points.size());
    // The index n - 1 is allowed: it means the closing segment back to point 0, and the new point
    // is then appended at the end. A bad index returns the points unchanged.
    if (n < 2 || i < 0 || i >= n) return points;
    const int j = (i + 1) % n;
    std::vector<PathPoint> out = points;
    const PathPoint& P = points[i];
    const PathPoint& Q = points[j];
    PathPoint fresh;
    // Both facing handles rest on their anchors, so the segment is straight; a plain corner is
    // added and the neighbours stay as they are.
    if (len(P.hOut() - P.p()) < 1e-9 && len(Q.hIn() - Q.p()) < 1e-9) {
        const QPointF m = lerp(P.p(), Q.p(), t);
        fresh = {m.x(), m.y(), std::nullopt, std::nullopt};
    } else {
        // De Casteljau's construction splits the curve at t without changing its shape. With P
        // (0,0), handles (0,4) and (4,4), Q (4,0) and t 0.5, the new point is (2,3) with handles
        // (1,3) and (3,3).
        const QPointF a = lerp(P.p(), P.hOut(), t);
        const QPointF b = lerp(P.hOut(), Q.hIn(), t);
        const QPointF c = lerp(Q.hIn(), Q.p(), t);
        const QPointF ab = lerp(a, b, t);
        const QPointF bc = lerp(b, c, t);
        const QPointF m = lerp(ab, bc, t);
        // Only the handles facing the split are shortened. The outer ones belong to the
        // neighbouring segments and must stay.
        out[i] = {P.x, P.y, P.hIn(), a};
        out[j] = {Q.x, Q.y, c, Q.hOut()};
        fresh = {m.x(), m.y(), ab, bc};
    }
    out.insert(out.begin() + (i + 1), fresh);
    return out;
}

// Removes existing handles, or else adds a pair parallel to the line between the neighbours, each
// a third as long as the distance to its neighbour. With neighbours (0,0) and (6,0) and the point
// at (3,4), that distance is 5 and the handles land near (1.33,4) and (4.67,4). An index out of
// range throws.
PathPoint PenGeometry::toggleSmooth(const std::vector<PathPoint>& points, int i, bool closed) {
    const int n = static_cast<int>(points.size());
    const PathPoint& pt = points.at(static_cast<std::size_t>(i));
    if (pt.hasHandles()) return {pt.x, pt.y, std::nullopt, std::nullopt};
    const QPointF A = pt.p();
    const bool wrap = closed && n >= 3;
    const bool hasPrev = i >= 1 || wrap;
    const bool hasNext = i < n - 1 || wrap;
    // At the end of an open path the point stands in for the missing neighbour, so direction and
    // both lengths come from the one that exists.
    const QPointF prev = hasPrev ? points[(i + n - 1) % n].p() : A;
    const QPointF next = hasNext ? points[(i + 1) % n].p() : A;
    QPointF d = next - prev;
    // Neighbours at the same place give no direction; a horizontal one avoids dividing by zero.
    if (len(d) < 1e-9) d = QPointF(1, 0);
    const QPointF u = d / len(d);
    const double inLen = hasPrev ? len(A - prev) / 3 : len(next - A) / 3;
    const double outLen = hasNext ? len(next - A) / 3 : len(A - prev) / 3;
    return {A.x(), A.y(), A - u * inLen, A + u * outLen};
}

PathPoint PenGeometry::pullHandles(const PathPoint& point, QPointF position, bool keepIn) {
    PathPoint p = point;
    const bool keep = keepIn && point.hasHandles();
    p.out = position;
    // The in handle mirrors the out handle through the anchor: anchor (10,10) and position (14,10)
    // give (6,10).
    p.in = keep ? point.hIn() : 2 * point.p() - position;
    return p;
}

PathPoint PenGeometry::moveHandle(const PathPoint& point, bool out, QPointF position, bool independent) {
    const bool broken = independent || isBroken(point);
    const QPointF anchor = point.p();
    QPointF moved = position;
    QPointF opposite = out ? point.hIn() : point.hOut();
    // A smooth point keeps its handles in line. A point without handles gets a mirrored pair here
    // even when independent is set.
    if (!broken || !point.hasHandles()) {
        const QPointF v = position - anchor;
        if (len(v) < 1e-9) {
            opposite = anchor;
        } else if (len(opposite - anchor) < 1e-9 || !point.hasHandles()) {
            opposite = anchor - v;
        } else {
            // The opposite handle turns but keeps its own length. With the anchor at (0,0),
            // dragging out to (0,6) turns an in handle at (-3,0) to (0,-3).
            opposite = anchor - (v / len(v)) * len(opposite - anchor);
        }
    }
    PathPoint p = point;
    p.out = out ? moved : opposite;
    p.in = out ? opposite : moved;
    return p;
}

bool PenGeometry::isBroken(const PathPoint& point) {
    if (!point.hasHandles()) return false;
    const QPointF vIn = point.hIn() - point.p();
    const QPointF vOut = point.hOut() - point.p();
    if (len(vIn) < 1e-9 || len(vOut) < 1e-9) return false;
    // The cosine is -1 when the handles point exactly opposite ways. The limit allows a bend of
    // about 1.8 degrees before the point counts as broken.
    return dot(vIn, vOut) / (len(vIn) * len(vOut)) > -0.9995;
}

QPointF PenGeometry::constrain45(QPointF origin, QPointF position) {
    const QPointF d = position - origin;
    if (len(d) < 1e-9) return position;
    const double step = std::numbers::pi / 4;
    const double angle = std::round(std::atan2(d.y(), d.x()) / step) * step;
    const QPointF u(std::cos(angle), std::sin(angle));
    // Projects onto the nearest 45 degree direction instead of keeping the length: an offset of
    // (10,8) becomes (9,9).
    return origin + u * dot(d, u);
}

QPointF PenGeometry::_cubic(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t) {
    const double u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

QPointF PenGeometry::pointOn(const std::vector<PathPoint>& points, int i, double t) {
    const int n = static_cast<int>(points.size());
    const PathPoint& a = points.at(static_cast<std::size_t>(i));
    const PathPoint& b = points.at(static_cast<std::size_t>((i + 1) % n));
    return _cubic(a.p(), a.hOut(), b.hIn(), b.p(), t);
}

PenGeometry::Nearest PenGeometry::nearestOnSegment(const std::vector<PathPoint>& points, int i, QPointF probe) {
    const auto dist = [&](double t) { return len(pointOn(points, i, t) - probe); };
    // The distance along a curve can have several low points, so 49 samples first find the right
    // stretch, and thirds then narrow one step either side of the best sample.
    double t0 = 0, d0 = dist(0);
    for (int k = 1; k <= 48; ++k) {
        const double t = k / 48.0;
        const double d = dist(t);
        if (d < d0) {
            d0 = d;
            t0 = t;
        }
    }
    double lo = std::max(t0 - 1.0 / 48, 0.0), hi = std::min(t0 + 1.0 / 48, 1.0);
    for (int r = 0; r < 24; ++r) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (dist(m1) >= dist(m2)) lo = m1;
        else hi = m2;
    }
    const double t1 = (lo + hi) / 2, d1 = dist(t1);
    // The sample wins unless the search got closer. This keeps an exact end such as t 0, which the
    // midpoint of the bracket does not reach.
    return d1 < d0 ? Nearest{t1, d1} : Nearest{t0, d0};
}

std::optional<PenHit> PenGeometry::hitTest(const std::vector<PathPoint>& points, bool closed, QPointF probe,
                                           double tolerance) {
    std::optional<PenHit> best;
    const auto consider = [&](PenPart part, int index, QPointF at) {
        const double d = len(probe - at);
        // The strict comparison lets the first candidate win a tie, so an anchor beats its own
        // handles and a lower index beats a higher one.
        if (d <= tolerance && (!best || d < best->distance)) best = PenHit{part, index, 0, d};
    };
    const int n = static_cast<int>(points.size());
    for (int i = 0; i < n; ++i) {
        const PathPoint& p = points[i];
        consider(PenPart::anchor, i, p.p());
        if (p.hasHandles()) {
            if (len(p.hIn() - p.p()) > 1) consider(PenPart::handleIn, i, p.hIn());
            if (len(p.hOut() - p.p()) > 1) consider(PenPart::handleOut, i, p.hOut());
        }
    }
    // Segments are tried only when no anchor or handle is within reach. An anchor lies on its
    // curve, so a segment would often be nearer and hide it.
    if (best) return best;
    const int segments = segmentCount(n, closed);
    for (int i = 0; i < segments; ++i) {
        const Nearest near = nearestOnSegment(points, i, probe);
        if (near.distance <= tolerance && (!best || near.distance < best->distance)) {
            best = PenHit{PenPart::segment, i, near.t, near.distance};
        }
    }
    return best;
}

}  // namespace tessaro
