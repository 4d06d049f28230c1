/*
 * Holds a colour grade as slider values, levels, curves, wheels and a named filter, and turns it
 * into one colour matrix plus one 256-entry table per channel. Values come in through the fromJson
 * functions, are edited by methods that return changed copies, and leave through toJson or toSpec.
 * For output, parts() splits a grade into its scaled filter and its own settings, toMatrix() and
 * toLut() evaluate each part, and stack() folds the results in order. The text from canonical()
 * serves as equality, hash and cache key at once, so rounding in toJson decides which grades count
 * as the same. Finished tables sit in one process-wide cache guarded by a mutex.
 */
#include "model/color_grade.h"

#include "model/grade_filters.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <mutex>
#include <numbers>
#include <unordered_map>

namespace tessaro {

namespace {

// Values that round alike produce the same canonical() text, so they compare, hash and cache as
// one.
Json dec1(double v) { return json::compactNumber(json::roundTo(v, 1)); }
Json dec4(double v) { return json::compactNumber(json::roundTo(v, 4)); }

// Exactly n numbers, else nothing.
std::optional<std::vector<double>> numbers(const Json& v, std::size_t n) {
    // A wrong length or a single non-number rejects the whole array; nothing is padded or cut.
    if (!v.is_array() || v.size() != n) return std::nullopt;
    std::vector<double> out;
    out.reserve(n);
    for (const Json& e : v) {
        if (!e.is_number()) return std::nullopt;
        out.push_back(e.get<double>());
    }
    return out;
}

// An unrecognised name reads as the rgb member, whereas with4 ignores such a name when writing.
template <class T>
const T& byName4(std::string_view name, const T& rgb, const T& r, const T& g, const T& b) {
    if (name == "r") return r;
    if (name == "g") return g;
    if (name == "b") return b;
    return rgb;
}

template <class Whole, class Member>
Whole with4(const Whole& w, std::string_view name, const Member& m) {
    Whole out = w;
    if (name == "rgb") out.rgb = m;
    else if (name == "r") out.r = m;
    else if (name == "g") out.g = m;
    else if (name == "b") out.b = m;
    return out;
}

// Absent members keep their defaults. A malformed member is passed on as it is, so the read
// callback has to cope with it.
template <class Whole, class Read>
Whole read4(const Json& v, Read read) {
    Whole w;
    if (!v.is_object()) return w;
    if (const Json* x = json::find(v, "rgb")) w.rgb = read(*x);
    if (const Json* x = json::find(v, "r")) w.r = read(*x);
    if (const Json* x = json::find(v, "g")) w.g = read(*x);
    if (const Json* x = json::find(v, "b")) w.b = read(*x);
    return w;
}

// Leaves out default members and returns null when none remain, which lets ColorGrade::toJson drop
// the key altogether.
template <class Whole>
Json write4(const Whole& w) {
    Json o = Json::object();
    const std::pair<const char*, decltype(&w.rgb)> members[] = {
        {"rgb", &w.rgb}, {"r", &w.r}, {"g", &w.g}, {"b", &w.b}};
    for (const auto& [name, m] : members) {
        if (!m->isDefault()) o[name] = m->toJson();
    }
    return o.empty() ? Json(nullptr) : o;
}

}  // namespace

// ---- levels -------------------------------------------------------------

LevelsChannel LevelsChannel::copyWith(const Patch& p) const {
    // The patch goes in first and the limits are applied afterwards, so they also hold for values
    // that were already there.
    LevelsChannel c = *this;
    if (p.inBlack) c.inBlack = *p.inBlack;
    if (p.gamma) c.gamma = *p.gamma;
    if (p.inWhite) c.inWhite = *p.inWhite;
    if (p.outBlack) c.outBlack = *p.outBlack;
    if (p.outWhite) c.outWhite = *p.outWhite;
    c.inBlack = std::clamp(c.inBlack, 0.0, 253.0);
    c.inWhite = std::clamp(c.inWhite, 2.0, 255.0);
    // Keeps the input range at least 2 wide, since apply() divides by it. The end being edited
    // pushes the other: inBlack set to 200 against inWhite 100 moves inWhite to 202, and inWhite
    // set to 50 against inBlack 100 moves inBlack to 48. With both given, inBlack wins.
    if (c.inWhite - c.inBlack < 2) {
        if (p.inBlack) c.inWhite = c.inBlack + 2;
        else if (p.inWhite) c.inBlack = c.inWhite - 2;
    }
    // The lower bound keeps 1 / gamma in apply() finite. The output ends have no order imposed, so
    // outBlack above outWhite gives a falling ramp.
    c.gamma = std::clamp(c.gamma, 0.1, 9.99);
    c.outBlack = std::clamp(c.outBlack, 0.0, 255.0);
    c.outWhite = std::clamp(c.outWhite, 0.0, 255.0);
    return c;
}

bool LevelsChannel::isDefault() const { return *this == LevelsChannel{}; }

// Position carries the meaning here, so the order must match the indices read in fromJson.
Json LevelsChannel::toJson() const {
    return Json::array({dec1(inBlack), dec1(gamma), dec1(inWhite), dec1(outBlack), dec1(outWhite)});
}

LevelsChannel LevelsChannel::fromJson(const Json& v) {
    const auto n = numbers(v, 5);
    if (!n) return {};
    // Going through copyWith puts stored numbers under the same limits as edited ones.
    return LevelsChannel{}.copyWith(
        {.inBlack = (*n)[0], .gamma = (*n)[1], .inWhite = (*n)[2], .outBlack = (*n)[3], .outWhite = (*n)[4]});
}

const LevelsChannel& GradeLevels::operator[](std::string_view name) const {
    return byName4(name, rgb, r, g, b);
}
GradeLevels GradeLevels::withChannel(std::string_view name, const LevelsChannel& c) const {
    return with4(*this, name, c);
}
bool GradeLevels::isDefault() const {
    return rgb.isDefault() && r.isDefault() && g.isDefault() && b.isDefault();
}
Json GradeLevels::toJson() const { return write4(*this); }
GradeLevels GradeLevels::fromJson(const Json& v) {
    return read4<GradeLevels>(v, [](const Json& x) { return LevelsChannel::fromJson(x); });
}

// ---- curves -------------------------------------------------------------

std::vector<CurvePoint> GradeCurve::diagonal() {
    std::vector<CurvePoint> pts(2);
    pts[1] = {1, 1};
    return pts;
}

// Only the two corner points count as default. A third point lying on the diagonal makes the curve
// non-default, so it is stored and evaluated.
bool GradeCurve::isDefault() const {
    return points.size() == 2 && points[0] == CurvePoint{0, 0} && points[1] == CurvePoint{1, 1};
}

Json GradeCurve::toJson() const {
    if (isDefault()) return nullptr;
    Json a = Json::array();
    for (const auto& p : points) a.push_back(Json::array({dec4(p.x), dec4(p.y)}));
    return a;
}

// Unreadable points are skipped and the others clamped to 0..1; if fewer than two survive, the
// default curve is used.
GradeCurve GradeCurve::fromJson(const Json& v) {
    if (!v.is_array()) return {};
    std::vector<CurvePoint> pts;
    for (const Json& e : v) {
        const auto n = numbers(e, 2);
        if (!n) continue;
        pts.push_back({std::clamp((*n)[0], 0.0, 1.0), std::clamp((*n)[1], 0.0, 1.0)});
    }
    if (pts.size() < 2) return {};
    // eval() and the editing methods rely on ascending x. The stable sort keeps points of equal x
    // in their stored order.
    std::stable_sort(pts.begin(), pts.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
    GradeCurve c;
    c.points = std::move(pts);
    return c;
}

const GradeCurve& GradeCurves::operator[](std::string_view name) const {
    return byName4(name, rgb, r, g, b);
}
GradeCurves GradeCurves::withChannel(std::string_view name, const GradeCurve& c) const {
    return with4(*this, name, c);
}
bool GradeCurves::isDefault() const {
    return rgb.isDefault() && r.isDefault() && g.isDefault() && b.isDefault();
}
Json GradeCurves::toJson() const { return write4(*this); }
GradeCurves GradeCurves::fromJson(const Json& v) {
    return read4<GradeCurves>(v, [](const Json& x) { return GradeCurve::fromJson(x); });
}

// ---- wheels -------------------------------------------------------------

WheelValue WheelValue::copyWith(const Patch& p) const {
    WheelValue w{p.x.value_or(x), p.y.value_or(y), p.lum.value_or(lum)};
    // Pulls a point outside the unit circle back to its rim without changing its direction: (3, 4)
    // has radius 5 and becomes (0.6, 0.8).
    const double radius = std::sqrt(w.x * w.x + w.y * w.y);
    if (radius > 1) {
        w.x /= radius;
        w.y /= radius;
    }
    w.lum = std::clamp(w.lum, -1.0, 1.0);
    return w;
}

Json WheelValue::toJson() const {
    if (isNeutral()) return nullptr;
    return Json::array({dec4(x), dec4(y), dec4(lum)});
}

WheelValue WheelValue::fromJson(const Json& v) {
    const auto n = numbers(v, 3);
    if (!n) return {};
    return WheelValue{}.copyWith({.x = (*n)[0], .y = (*n)[1], .lum = (*n)[2]});
}

// An unrecognised name reads the gamma wheel, while withWheel leaves everything unchanged for one.
const WheelValue& GradeWheels::operator[](std::string_view name) const {
    if (name == "lift") return lift;
    if (name == "gain") return gain;
    return gamma;
}

GradeWheels GradeWheels::withWheel(std::string_view name, const WheelValue& w) const {
    GradeWheels out = *this;
    if (name == "lift") out.lift = w;
    else if (name == "gamma") out.gamma = w;
    else if (name == "gain") out.gain = w;
    return out;
}

bool GradeWheels::isNeutral() const { return lift.isNeutral() && gamma.isNeutral() && gain.isNeutral(); }

Json GradeWheels::toJson() const {
    Json o = Json::object();
    if (!lift.isNeutral()) o["lift"] = lift.toJson();
    if (!gamma.isNeutral()) o["gamma"] = gamma.toJson();
    if (!gain.isNeutral()) o["gain"] = gain.toJson();
    return o.empty() ? Json(nullptr) : o;
}

GradeWheels GradeWheels::fromJson(const Json& v) {
    GradeWheels w;
    if (!v.is_object()) return w;
    if (const Json* x = json::find(v, "lift")) w.lift = WheelValue::fromJson(*x);
    if (const Json* x = json::find(v, "gamma")) w.gamma = WheelValue::fromJson(*x);
    if (const Json* x = json::find(v, "gain")) w.gain = WheelValue::fromJson(*x);
    return w;
}

// ---- grade --------------------------------------------------------------

double ColorGrade::operator[](std::string_view key) const {
    for (const auto& [k, v] : adjust_) {
        if (k == key) return v;
    }
    return 0;
}

// Each given section replaces the old one whole; an adjust list is not merged with the present
// entries. The filter and its amount carry over.
ColorGrade ColorGrade::copyWith(const Patch& p) const {
    ColorGrade g = *this;
    if (p.adjust) g.adjust_ = *p.adjust;
    if (p.curves) g.curves_ = *p.curves;
    if (p.levels) g.levels_ = *p.levels;
    if (p.wheels) g.wheels_ = *p.wheels;
    return g;
}

ColorGrade ColorGrade::withAdjust(std::string_view key, double value) const {
    ColorGrade g = *this;
    const double v = std::clamp(value, -100.0, 100.0);
    auto it = std::find_if(g.adjust_.begin(), g.adjust_.end(),
                           [&](const auto& e) { return e.first == key; });
    // Zero removes the entry instead of storing it. The test sees the unrounded value, so 0.04 is
    // kept as an entry holding 0.
    if (v == 0) {
        if (it != g.adjust_.end()) g.adjust_.erase(it);
    } else if (it != g.adjust_.end()) {
        it->second = json::roundTo(v, 1);
    } else {
        g.adjust_.emplace_back(std::string(key), json::roundTo(v, 1));
    }
    return g;
}

ColorGrade ColorGrade::withFilter(std::optional<std::string> id, double amount) const {
    ColorGrade g = *this;
    // The amount goes back to 1 when there is no filter. This must read id before the next line
    // moves it away.
    g.filterAmount_ = id ? std::clamp(amount, 0.0, 1.0) : 1.0;
    g.filter_ = std::move(id);
    return g;
}

// An unknown id or a zero amount counts as no filter. parts() and sharpen() check this before they
// dereference the catalogue entry.
bool ColorGrade::hasFilter() const {
    return filter_ && filterAmount_ > 0 && GradeFilters::isKnown(*filter_);
}

// Looks at the grade's own settings and leaves the filter out. Values are tested, not just whether
// the list is empty, because an entry can hold 0 after rounding.
bool ColorGrade::ownNeutral() const {
    for (const auto& e : adjust_) {
        if (e.second != 0) return false;
    }
    return levels_.isDefault() && curves_.isDefault() && wheels_.isNeutral();
}

// Only a value that is not an object gives nothing. Unknown slider keys, non-numbers and unknown
// filter ids are dropped one by one, and the rest still loads.
std::optional<ColorGrade> ColorGrade::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    ColorGrade g;
    if (const Json* a = json::tolerantObject(value, "a")) {
        for (auto it = a->begin(); it != a->end(); ++it) {
            const auto& keys = kAdjustKeys;
            if (std::find(keys.begin(), keys.end(), std::string_view(it.key())) == keys.end()) continue;
            if (!it->is_number()) continue;
            const double v = it->get<double>();
            if (v == 0) continue;
            g.adjust_.emplace_back(it.key(), std::clamp(v, -100.0, 100.0));
        }
    }
    if (const Json* x = json::find(value, "lv")) g.levels_ = GradeLevels::fromJson(*x);
    if (const Json* x = json::find(value, "cv")) g.curves_ = GradeCurves::fromJson(*x);
    if (const Json* x = json::find(value, "wh")) g.wheels_ = GradeWheels::fromJson(*x);
    if (auto f = json::tolerantOptString(value, "f"); f && GradeFilters::isKnown(*f)) g.filter_ = *f;
    // The fallback of 1 matches toJson, which leaves "fa" out at full strength.
    g.filterAmount_ = std::clamp(json::tolerantNumber(value, "fa", 1), 0.0, 1.0);
    return g;
}

Json ColorGrade::toJson() const {
    if (isNeutral()) return nullptr;
    Json o = Json::object();
    Json a = Json::object();
    // Walks the fixed key table, not adjust_, so the order in which sliders were set has no
    // influence on the canonical text, and keys outside the table are not written.
    for (auto key : kAdjustKeys) {
        const double v = (*this)[key];
        if (v != 0) a[std::string(key)] = dec1(v);
    }
    if (!a.empty()) o["a"] = std::move(a);
    if (Json lv = levels_.toJson(); !lv.is_null()) o["lv"] = std::move(lv);
    if (Json cv = curves_.toJson(); !cv.is_null()) o["cv"] = std::move(cv);
    if (Json wh = wheels_.toJson(); !wh.is_null()) o["wh"] = std::move(wh);
    if (hasFilter()) {
        o["f"] = *filter_;
        if (filterAmount_ < 1) o["fa"] = dec4(filterAmount_);
    }
    return o;
}

std::string ColorGrade::canonical() const { return toJson().dump(); }

// Equality and hash use the same text, so equal grades hash alike. Each call serialises the grade
// again.
bool ColorGrade::operator==(const ColorGrade& o) const { return canonical() == o.canonical(); }

std::size_t ColorGrade::hash() const { return std::hash<std::string>{}(canonical()); }

// ---- editing and scaling ------------------------------------------------

namespace {
// Closest two curve points may sit in x.
constexpr double kMinGap = 0.02;
}  // namespace

// Moves a point but holds it between its neighbours, so the points stay sorted: with neighbours at
// x 0.3 and 0.6 it can travel from 0.32 to 0.58. An index past the end returns an unchanged copy.
GradeCurve GradeCurve::withPoint(std::size_t index, CurvePoint point) const {
    if (index >= points.size()) return *this;
    const double lower = index == 0 ? 0.0 : points[index - 1].x + kMinGap;
    double upper = index + 1 == points.size() ? 1.0 : points[index + 1].x - kMinGap;
    // Neighbours less than twice the gap apart leave no room, and std::clamp requires its low
    // bound not to exceed the high one. Between 0.5 and 0.52 the bounds would be 0.52 and 0.50, so
    // x is fixed at 0.52.
    if (lower > upper) upper = lower;
    GradeCurve c = *this;
    c.points[index] = {std::clamp(point.x, lower, upper), std::clamp(point.y, 0.0, 1.0)};
    return c;
}

// Returns the new curve with the index the point landed on, or nothing when an existing point is
// too close in x.
std::optional<std::pair<GradeCurve, std::size_t>> GradeCurve::adding(CurvePoint point) const {
    // Clamped before the spacing test, so a point beyond an end cannot land on it.
    point = {std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
    std::size_t at = points.size();
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Tested before the position check, so the first point to the right is measured too. Those
        // after it lie further away, which makes the early break sound.
        if (std::abs(points[i].x - point.x) < kMinGap) return std::nullopt;
        if (points[i].x > point.x) {
            at = i;
            break;
        }
    }
    GradeCurve c = *this;
    c.points.insert(c.points.begin() + static_cast<std::ptrdiff_t>(at), point);
    return std::make_pair(std::move(c), at);
}

GradeCurve GradeCurve::removing(std::size_t index) const {
    // A curve keeps at least two points, so a removal that would leave one returns an unchanged
    // copy.
    if (points.size() <= 2 || index >= points.size()) return *this;
    GradeCurve c = *this;
    c.points.erase(c.points.begin() + static_cast<std::ptrdiff_t>(index));
    return c;
}

// Moves every setting a fraction t of the way from neutral to its value. At 1 or above the grade
// comes back whole, filter included; below 1 the result carries no filter.
ColorGrade ColorGrade::scaled(double t) const {
    if (t >= 1) return *this;
    ColorGrade g;
    for (const auto& [k, v] : adjust_) g.adjust_.emplace_back(k, v * t);
    const auto level = [t](const LevelsChannel& c) {
        // Each field fades towards its own default: at t 0.5, gamma 2 becomes 1.5 and inWhite 200
        // becomes 227.5.
        const auto mv = [t](double def, double v) { return def + (v - def) * t; };
        return LevelsChannel{mv(0, c.inBlack), mv(1, c.gamma), mv(255, c.inWhite), mv(0, c.outBlack),
                             mv(255, c.outWhite)};
    };
    g.levels_ = {level(levels_.rgb), level(levels_.r), level(levels_.g), level(levels_.b)};
    const auto curve = [t](const GradeCurve& c) {
        if (c.isDefault()) return c;
        GradeCurve out = c;
        // Only y moves, towards the diagonal, so the order in x is untouched: (0.25, 0.75) at t
        // 0.5 becomes (0.25, 0.5).
        for (auto& p : out.points) p.y = p.x + (p.y - p.x) * t;
        return out;
    };
    g.curves_ = {curve(curves_.rgb), curve(curves_.r), curve(curves_.g), curve(curves_.b)};
    const auto wheel = [t](const WheelValue& w) { return WheelValue{w.x * t, w.y * t, w.lum * t}; };
    g.wheels_ = {wheel(wheels_.lift), wheel(wheels_.gamma), wheel(wheels_.gain)};
    return g;
}

// ---- leaf evaluations ---------------------------------------------------

double LevelsChannel::apply(double v) const {
    if (isDefault()) return v;
    // v runs 0..1 while the fields are in 0..255. With inBlack 51 and inWhite 204, v 0.5 gives
    // (127.5 - 51) / 153 = 0.5. Clamping here also keeps a negative base out of pow.
    double u = std::clamp((v * 255 - inBlack) / (inWhite - inBlack), 0.0, 1.0);
    if (gamma != 1) u = std::pow(u, 1 / gamma);
    return (outBlack + u * (outWhite - outBlack)) / 255;
}

// Cubic Hermite interpolation through the points, with tangents limited so that the curve does not
// overshoot between them. Needs points sorted by x.
double GradeCurve::eval(double v) const {
    if (isDefault()) return std::clamp(v, 0.0, 1.0);
    const auto& p = points;
    if (p.empty()) return std::clamp(v, 0.0, 1.0);
    // Beyond its end points the curve is flat. These two returns also settle a single-point curve,
    // so at least one segment exists from here on.
    if (v <= p.front().x) return p.front().y;
    if (v >= p.back().x) return p.back().y;
    const std::size_t n = p.size() - 1;
    std::vector<double> h(n), s(n), m(n + 1);
    for (std::size_t k = 0; k < n; ++k) {
        h[k] = p[k + 1].x - p[k].x;
        // Points may share an x after loading; a zero-width segment gets slope 0 instead of a
        // division by zero.
        s[k] = h[k] <= 0 ? 0 : (p[k + 1].y - p[k].y) / h[k];
    }
    m[0] = s[0];
    m[n] = s[n - 1];
    for (std::size_t k = 1; k < n; ++k) {
        // Where the slope changes sign or is flat, a level tangent keeps the peak or dip exactly
        // at the point.
        if (s[k - 1] * s[k] <= 0) {
            m[k] = 0;
        } else {
            // Weighted harmonic mean of the two slopes, which leans to the gentler one. For (0,
            // 0), (0.5, 0.25), (1, 1) the slopes are 0.5 and 1.5 and both weights 1.5, so the
            // tangent is 3 / (3 + 1) = 0.75, where a plain mean gives 1.
            const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
            m[k] = (w1 + w2) / (w1 / s[k - 1] + w2 / s[k]);
        }
    }
    std::size_t k = 0;
    while (k < n - 1 && v > p[k + 1].x) ++k;
    if (h[k] <= 0) return p[k].y;
    const double t = (v - p[k].x) / h[k], t2 = t * t, t3 = t2 * t;
    const double y = (2 * t3 - 3 * t2 + 1) * p[k].y + (t3 - 2 * t2 + t) * h[k] * m[k] +
                     (-2 * t3 + 3 * t2) * p[k + 1].y + (t3 - t2) * h[k] * m[k + 1];
    return std::clamp(y, 0.0, 1.0);
}

// Reads the wheel position as a hue and spreads it over three axes 120 degrees apart. The offsets
// sum to zero, so colour alone does not shift the channel average: (1, 0) gives 1, -0.5, -0.5.
std::array<double, 3> WheelValue::rgb() const {
    const double r = std::sqrt(x * x + y * y);
    if (r == 0) return {0, 0, 0};
    // y is negated, so negative y is the upper half of the circle: (0, -1) lies at 90 degrees.
    const double a = std::atan2(-y, x);
    constexpr double third = 2 * std::numbers::pi / 3;
    return {r * std::cos(a), r * std::cos(a - third), r * std::cos(a - 2 * third)};
}

// c is 0, 1 or 2 for red, green and blue. Lift fades out towards white, gain grows with v, and
// gamma bends the result last. Lift lum 1 raises black to 0.25 and leaves white at 1; gain lum 1
// takes 0.5 to 0.75.
double GradeWheels::apply(int c, double v) const {
    if (isNeutral()) return v;
    const double L = lift.rgb()[c] + lift.lum;
    const double G = gain.rgb()[c] + gain.lum;
    const double M = gamma.rgb()[c] + gamma.lum;
    double u = std::clamp((1 + 0.5 * G) * v + 0.25 * L * (1 - v), 0.0, 1.0);
    const double p = 1 + 0.5 * M;
    // M can fall to -2 when colour and lum both reach -1, making p zero. The power step is skipped
    // that low to avoid dividing by it.
    if (p != 1 && p > 0.05) u = std::pow(u, 1 / p);
    return std::clamp(u, 0.0, 1.0);
}

// ---- tone tables --------------------------------------------------------

GradeLut GradeLut::identity() {
    GradeLut l;
    for (int i = 0; i < 256; ++i) l.r[i] = l.g[i] = l.b[i] = static_cast<std::uint8_t>(i);
    return l;
}

std::string GradeLut::key() const {
    const auto fnv = [](const Table& t) {
        std::uint64_t h = 14695981039346656037ull;
        for (std::uint8_t v : t) {
            h ^= v;
            h *= 1099511628211ull;
        }
        return std::to_string(h);
    };
    return fnv(r) + "-" + fnv(g) + "-" + fnv(b);
}

// Order matters: if first maps 10 to 20 and second maps 20 to 35, the result maps 10 to 35.
GradeLut GradeLut::compose(const GradeLut& first, const GradeLut& second) {
    GradeLut c;
    for (int i = 0; i < 256; ++i) {
        c.r[i] = second.r[first.r[i]];
        c.g[i] = second.g[first.g[i]];
        c.b[i] = second.b[first.b[i]];
    }
    return c;
}

// Least-squares line through each table, returned as slope and offset pairs for r, g and b; the
// identity table gives 1 and 0. Offsets are in 0..255 units.
std::array<double, 6> GradeLut::linearFit() const {
    std::array<double, 6> out{};
    const Table* tables[] = {&r, &g, &b};
    for (int c = 0; c < 3; ++c) {
        double sy = 0, sxy = 0;
        for (int x = 0; x < 256; ++x) {
            sy += (*tables[c])[x];
            sxy += static_cast<double>(x) * (*tables[c])[x];
        }
        // 32640 is the sum of 0..255, and the divisor is 256 times the sum of their squares minus
        // 32640 squared.
        const double slope = (256 * sxy - 32640 * sy) / 357908480.0;
        out[2 * c] = slope;
        out[2 * c + 1] = (sy - 32640 * slope) / 256;
    }
    return out;
}

ColorMatrix GradeLut::toMatrix() const {
    const auto f = linearFit();
    ColorMatrix m{};
    // Rows hold five entries, so the slopes land on the diagonal and the offsets in the last
    // column; alpha passes through.
    m[0] = f[0];
    m[4] = f[1];
    m[6] = f[2];
    m[9] = f[3];
    m[12] = f[4];
    m[14] = f[5];
    m[18] = 1;
    return m;
}

bool isIdentityMatrix(const ColorMatrix& m) {
    const ColorMatrix id = identityMatrix();
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (std::abs(m[i] - id[i]) > 0.0005) return false;
    }
    return true;
}

// ---- grade evaluation ---------------------------------------------------

namespace {

// These sliders are handled by toMatrix(). Those in kToneKeys bend the tone response and go
// through the table, and sharpness is read by sharpen() alone.
constexpr std::array<std::string_view, 7> kMatrixKeys{"exposure",   "contrast", "brightness", "saturation",
                                                      "vibrance",   "temperature", "tint"};
constexpr std::array<std::string_view, 4> kToneKeys{"highlights", "shadows", "whites", "blacks"};

// Insertion-ordered; a hit does not refresh its entry.
class LutCache {
public:
    GradeLutPtr find(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto it = index_.find(key);
        // Hands out a shared pointer, so a caller's table outlives its eviction.
        return it == index_.end() ? nullptr : it->second->second;
    }
    void put(const std::string& key, GradeLutPtr lut) {
        std::lock_guard lock(mutex_);
        // Two threads can miss on one key and both build the table; the first stored stays.
        if (index_.count(key)) return;
        if (order_.size() >= ColorGrade::kLutCacheSize) {
            // The index entry goes first because its key is read from the list node about to be
            // removed. List iterators held in the index survive changes to other nodes.
            index_.erase(order_.front().first);
            order_.pop_front();
        }
        order_.emplace_back(key, std::move(lut));
        index_[key] = std::prev(order_.end());
    }

private:
    std::mutex mutex_;
    std::list<std::pair<std::string, GradeLutPtr>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, GradeLutPtr>>::iterator> index_;
};

LutCache& lutCache() {
    static LutCache cache;
    return cache;
}

std::uint8_t level8(double u) {
    return static_cast<std::uint8_t>(json::roundHalfAway(std::clamp(u, 0.0, 1.0) * 255));
}

}  // namespace

// At most two parts, filter first, so the grade's own settings act on the filtered picture. The
// second part has its filter stripped, or the filter would count twice.
std::vector<ColorGrade> ColorGrade::parts() const {
    std::vector<ColorGrade> out;
    if (hasFilter()) out.push_back(GradeFilters::byId(*filter_)->grade.scaled(filterAmount_));
    if (!ownNeutral()) out.push_back(withFilter(std::nullopt, 1));
    return out;
}

bool ColorGrade::hasMatrix() const {
    return std::any_of(kMatrixKeys.begin(), kMatrixKeys.end(), [this](auto k) { return (*this)[k] != 0; });
}

bool ColorGrade::hasTones() const {
    return std::any_of(kToneKeys.begin(), kToneKeys.end(), [this](auto k) { return (*this)[k] != 0; });
}

bool ColorGrade::hasLut() const {
    return hasTones() || !levels_.isDefault() || !curves_.isDefault() || !wheels_.isNeutral();
}

ColorMatrix ColorGrade::toMatrix() const {
    if (!hasMatrix()) return identityMatrix();
    // Brings slider values of -100..100 to -1..1.
    const auto v = [this](std::string_view k) { return (*this)[k] / 100; };
    ColorAdjust a;
    a.exposure = v("exposure");
    a.contrast = v("contrast");
    a.saturation = v("saturation");
    a.temperature = v("temperature");
    a.tint = v("tint");
    a.brightness = v("brightness");
    ColorMatrix m = adjustMatrix(a);
    // Vibrance is a saturation at half strength, applied last.
    if (const double vib = v("vibrance"); vib != 0) m = _mul(saturationMatrix(1 + vib / 2), m);
    return m;
}

// Shadows and highlights use cubic humps whose factor 6.75 makes them peak at 1, at v = 1/3 and
// 2/3. Blacks and whites weigh most at the two ends. Shadows at 100 lift 1/3 by 0.3 to about
// 0.633.
double ColorGrade::tones(double v) const {
    if (!hasTones()) return v;
    const double s = (*this)["shadows"] / 100, h = (*this)["highlights"] / 100;
    const double k = (*this)["blacks"] / 100, w = (*this)["whites"] / 100;
    const double iv = 1 - v;
    const double out = v + 0.3 * (s * 6.75 * v * iv * iv + h * 6.75 * v * v * iv) +
                       0.2 * (k * iv * iv * iv + w * v * v * v);
    return std::clamp(out, 0.0, 1.0);
}

// Null means no table is needed, and stack() relies on that. The filter is not applied here;
// parts() supplies it as a grade of its own.
GradeLutPtr ColorGrade::toLut() const {
    if (!hasLut()) return nullptr;
    // The key covers the whole grade, so two that differ only in exposure get separate entries
    // with equal tables.
    const std::string key = canonical();
    if (auto hit = lutCache().find(key)) return hit;
    auto lut = std::make_shared<GradeLut>();
    GradeLut::Table* tables[] = {&lut->r, &lut->g, &lut->b};
    const GradeCurve* channelCurves[] = {&curves_.r, &curves_.g, &curves_.b};
    const LevelsChannel* channelLevels[] = {&levels_.r, &levels_.g, &levels_.b};
    for (int i = 0; i < 256; ++i) {
        // Tones and master levels are shared by the channels, so they are computed once per entry.
        // Channel levels, master curve, channel curve and wheels follow, in that order.
        const double a = levels_.rgb.apply(tones(i / 255.0));
        for (int c = 0; c < 3; ++c) {
            const double t = curves_.rgb.eval(channelLevels[c]->apply(a));
            (*tables[c])[i] = level8(wheels_.apply(c, channelCurves[c]->eval(t)));
        }
    }
    GradeLutPtr out = std::move(lut);
    // Stored only once it is filled, as other threads may read the table from this point on.
    lutCache().put(key, out);
    return out;
}

// Own and filter sharpness add up before the clamp: 30 plus a filter's 40 at half amount gives 50,
// returned as 0.5.
double ColorGrade::sharpen() const {
    double s = (*this)["sharpness"];
    if (hasFilter()) s += GradeFilters::byId(*filter_)->grade["sharpness"] * filterAmount_;
    return std::clamp(s / 100, -1.0, 1.0);
}

// Folds grades in list order into one matrix and one table; null and neutral entries are skipped.
// The new matrix multiplies from the left because the left factor acts last. The matrices and
// tables gather separately, so an earlier table is not worked into a later matrix.
ColorGrade::Stacked ColorGrade::stack(const std::vector<const ColorGrade*>& grades) {
    Stacked out{identityMatrix(), nullptr};
    for (const ColorGrade* g : grades) {
        if (!g || g->isNeutral()) continue;
        for (const ColorGrade& p : g->parts()) {
            out.matrix = _mul(p.toMatrix(), out.matrix);
            if (GradeLutPtr lut = p.toLut()) {
                out.lut = out.lut ? std::make_shared<const GradeLut>(GradeLut::compose(*out.lut, *lut)) : lut;
            }
        }
    }
    return out;
}

// For use where only a matrix fits: the combined table is replaced by its straight-line fit, so
// its bends are lost.
ColorMatrix ColorGrade::stackedMatrix(const std::vector<const ColorGrade*>& grades) {
    const Stacked s = stack(grades);
    return s.lut ? _mul(s.lut->toMatrix(), s.matrix) : s.matrix;
}

// "lut" is present even without a table, as null, whereas "sharpen" appears only when it is not
// zero.
Json ColorGrade::toSpec() const {
    if (isNeutral()) return nullptr;
    const Stacked s = stack({this});
    Json out = Json::object();
    Json m = Json::array();
    for (double v : s.matrix) m.push_back(dec4(v));
    out["m"] = std::move(m);
    if (s.lut) {
        const auto list = [](const GradeLut::Table& t) {
            Json a = Json::array();
            for (std::uint8_t v : t) a.push_back(static_cast<int>(v));
            return a;
        };
        out["lut"] = Json{{"r", list(s.lut->r)}, {"g", list(s.lut->g)}, {"b", list(s.lut->b)}};
    } else {
        out["lut"] = nullptr;
    }
    if (const double sh = sharpen(); sh != 0) out["sharpen"] = dec4(sh);
    return out;
}

}  // namespace tessaro
