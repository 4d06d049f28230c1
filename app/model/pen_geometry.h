// Pen paths: anchor points with optional Bézier handles, their JSON form, and
// the stateless geometry the pen tool edits them with. Tolerances are in the
// units of the points given (screen pixels for the tool).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <nlohmann/json.hpp>

namespace tessaro {

using Json = nlohmann::ordered_json;

struct PathPoint {
    double x = 0;
    double y = 0;
    // In and out handles are each present as a pair or absent.
    std::optional<QPointF> in{};
    std::optional<QPointF> out{};

    QPointF p() const { return {x, y}; }
    QPointF hIn() const { return in.value_or(p()); }
    QPointF hOut() const { return out.value_or(p()); }
    bool hasHandles() const { return in.has_value() || out.has_value(); }

    // [x, y] or [x, y, inX, inY, outX, outY]; non-numbers are skipped; none below 2 numbers.
    static std::optional<PathPoint> fromJson(const Json& json);
    Json toJson() const;
    PathPoint moved(double dx, double dy) const;

    bool operator==(const PathPoint&) const = default;
};

enum class PenPart { anchor, handleIn, handleOut, segment };

struct PenHit {
    PenPart part = PenPart::anchor;
    int index = 0;
    double t = 0;
    double distance = 0;

    std::string toString() const;
};

struct PenGeometry {
    static PathPoint map(const PathPoint& point, const std::function<QPointF(QPointF)>& f);
    static std::vector<PathPoint> deletePoint(const std::vector<PathPoint>& points, int index);
    static std::vector<PathPoint> insertPoint(const std::vector<PathPoint>& points, int segment, double t);
    static PathPoint toggleSmooth(const std::vector<PathPoint>& points, int index, bool closed);
    static PathPoint pullHandles(const PathPoint& point, QPointF position, bool keepIn);
    static PathPoint moveHandle(const PathPoint& point, bool out, QPointF position, bool independent);
    static bool isBroken(const PathPoint& point);
    static QPointF constrain45(QPointF origin, QPointF position);
    static std::optional<PenHit> hitTest(const std::vector<PathPoint>& points, bool closed, QPointF probe,
                                         double tolerance);
    struct Nearest {
        double t;
        double distance;
    };
    static Nearest nearestOnSegment(const std::vector<PathPoint>& points, int segment, QPointF probe);
    static QPointF pointOn(const std::vector<PathPoint>& points, int segment, double t);
    static QPointF _cubic(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t);
};

}  // namespace tessaro
