/*
 * Implements the colour grade as a value: an edit copies it, changes the copy and returns that.
 * Reading JSON is forgiving, with malformed parts falling back to defaults and numbers clamped,
 * while writing omits parts at their default. Levels and curves share small templates for access
 * by channel name. Equality and hash both use the JSON form, so grades count as equal when they
 * would be saved alike.
 */
#include "features/effects/domain/color_grade.h"

#include "features/effects/domain/grade_filters.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tessaro {

namespace {

// One decimal serves levels and adjust values; four serve curve points, wheels and the filter
// amount.
Json dec1(double v) { return json::compactNumber(json::roundTo(v, 1)); }
Json dec4(double v) { return json::compactNumber(json::roundTo(v, 4)); }

// Exactly n numbers, else nothing.
std::optional<std::vector<double>> numbers(const Json& v, std::size_t n) {
    // An array of the wrong length is refused whole, so callers can index the result up to n
    // without checks.
    if (!v.is_array() || v.size() != n) return std::nullopt;
    std::vector<double> out;
    out.reserve(n);
    for (const Json& e : v) {
        if (!e.is_number()) return std::nullopt;
        out.push_back(e.get<double>());
    }
    return out;
}

// Returns a reference to one of its arguments, so callers must pass members that outlive the call,
// not temporaries. An unknown name reads as rgb.
template <class T>
const T& byName4(std::string_view name, const T& rgb, const T& r, const T& g, const T& b) {
    if (name == "r") return r;
    if (name == "g") return g;
    if (name == "b") return b;
    return rgb;
}

// Unlike byName4, a name outside the four does not fall back to rgb; the copy comes back
// unchanged.
template <class Whole, class Member>
Whole with4(const Whole& w, std::string_view name, const Member& m) {
    Whole out = w;
    if (name == "rgb") out.rgb = m;
    else if (name == "r") out.r = m;
    else if (name == "g") out.g = m;
    else if (name == "b") out.b = m;
    return out;
}

template <class Whole, class Read>
Whole read4(const Json& v, Read read) {
    Whole w;
    // A value that is not an object gives the defaults, and so does each member that is absent.
    if (!v.is_object()) return w;
    if (const Json* x = json::find(v, "rgb")) w.rgb = read(*x);
    if (const Json* x = json::find(v, "r")) w.r = read(*x);
    if (const Json* x = json::find(v, "g")) w.g = read(*x);
    if (const Json* x = json::find(v, "b")) w.b = read(*x);
    return w;
}

template <class Whole>
Json write4(const Whole& w) {
    Json o = Json::object();
    const std::pair<const char*, decltype(&w.rgb)> members[] = {
        {"rgb", &w.rgb}, {"r", &w.r}, {"g", &w.g}, {"b", &w.b}};
    for (const auto& [name, m] : members) {
        if (!m->isDefault()) o[name] = m->toJson();
    }
    // Null, not an empty object, is what ColorGrade::toJson tests for when it drops the whole key.
    return o.empty() ? Json(nullptr) : o;
}

}  // namespace

// ---- levels -------------------------------------------------------------

LevelsChannel LevelsChannel::copyWith(const Patch& p) const {
    LevelsChannel c = *this;
    if (p.inBlack) c.inBlack = *p.inBlack;
    if (p.gamma) c.gamma = *p.gamma;
    if (p.inWhite) c.inWhite = *p.inWhite;
    if (p.outBlack) c.outBlack = *p.outBlack;
    if (p.outWhite) c.outWhite = *p.outWhite;
    // These limits leave room for the gap of 2 whichever point gives way: 253 + 2 is 255 and 2 - 2
    // is 0.
    c.inBlack = std::clamp(c.inBlack, 0.0, 253.0);
    c.inWhite = std::clamp(c.inWhite, 2.0, 255.0);
    if (c.inWhite - c.inBlack < 2) {
        // The edited point stays and the other one moves: black set to 120 against white 100 makes
        // white 122. When both are patched, as in fromJson, black wins.
        if (p.inBlack) c.inWhite = c.inBlack + 2;
        else if (p.inWhite) c.inBlack = c.inWhite - 2;
    }
    c.gamma = std::clamp(c.gamma, 0.1, 9.99);
    c.outBlack = std::clamp(c.outBlack, 0.0, 255.0);
    c.outWhite = std::clamp(c.outWhite, 0.0, 255.0);
    return c;
}

bool LevelsChannel::isDefault() const { return *this == LevelsChannel{}; }

Json LevelsChannel::toJson() const {
    // fromJson reads these back by position, so the order is part of the format.
    return Json::array({dec1(inBlack), dec1(gamma), dec1(inWhite), dec1(outBlack), dec1(outWhite)});
}

LevelsChannel LevelsChannel::fromJson(const Json& v) {
    const auto n = numbers(v, 5);
    if (!n) return {};
    // Passing through copyWith puts stored data under the same rules as edits: black 250 with
    // white 100 loads as 250 and 252.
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

bool GradeCurve::isDefault() const {
    // Compares points, not shape, so an extra point lying on the diagonal already makes the curve
    // count as edited.
    return points.size() == 2 && points[0] == CurvePoint{0, 0} && points[1] == CurvePoint{1, 1};
}

Json GradeCurve::toJson() const {
    if (isDefault()) return nullptr;
    Json a = Json::array();
    for (const auto& p : points) a.push_back(Json::array({dec4(p.x), dec4(p.y)}));
    return a;
}

GradeCurve GradeCurve::fromJson(const Json& v) {
    if (!v.is_array()) return {};
    std::vector<CurvePoint> pts;
    for (const Json& e : v) {
        const auto n = numbers(e, 2);
        // A malformed point is skipped and the rest of the curve is kept.
        if (!n) continue;
        pts.push_back({std::clamp((*n)[0], 0.0, 1.0), std::clamp((*n)[1], 0.0, 1.0)});
    }
    // With one usable point or none there is no segment to draw, so the default curve is used.
    if (pts.size() < 2) return {};
    // Stable, so points sharing an x keep their stored order and a vertical step does not flip.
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
    // Dividing both by the length keeps the direction: (3, 4) has length 5 and becomes (0.6, 0.8).
    // A wheel drag outside the rim relies on this.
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
    // Stored values outside the disc are pulled onto the rim, as in an edit.
    return WheelValue{}.copyWith({.x = (*n)[0], .y = (*n)[1], .lum = (*n)[2]});
}

const WheelValue& GradeWheels::operator[](std::string_view name) const {
    if (name == "lift") return lift;
    if (name == "gain") return gain;
    // Any other name reads as gamma, whereas withWheel ignores a name it does not know.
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
    // A missing key means 0, which is why withAdjust can erase an entry instead of storing a zero.
    return 0;
}

ColorGrade ColorGrade::copyWith(const Patch& p) const {
    ColorGrade g = *this;
    // The list replaces the old one as given, without the clamping, rounding or zero removal of
    // withAdjust. Filter and amount carry over from this grade.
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
    // Tested before rounding, so 0.04 is not removed but stored as 0. Readers therefore compare
    // values with 0 instead of testing for presence.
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
    // Without an id the given amount is ignored and 1 is stored.
    g.filterAmount_ = id ? std::clamp(amount, 0.0, 1.0) : 1.0;
    g.filter_ = std::move(id);
    return g;
}

bool ColorGrade::hasFilter() const {
    // An unknown id or an amount of 0 counts as no filter, and toJson then writes neither id nor
    // amount.
    return filter_ && filterAmount_ > 0 && GradeFilters::isKnown(*filter_);
}

// Covers everything except the filter.
bool ColorGrade::ownNeutral() const {
    for (const auto& e : adjust_) {
        if (e.second != 0) return false;
    }
    return levels_.isDefault() && curves_.isDefault() && wheels_.isNeutral();
}

std::optional<ColorGrade> ColorGrade::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    ColorGrade g;
    if (const Json* a = json::tolerantObject(value, "a")) {
        for (auto it = a->begin(); it != a->end(); ++it) {
            const auto& keys = kAdjustKeys;
            // Keys outside kAdjustKeys are dropped here, so they do not survive a load and save.
            if (std::find(keys.begin(), keys.end(), std::string_view(it.key())) == keys.end()) continue;
            if (!it->is_number()) continue;
            const double v = it->get<double>();
            if (v == 0) continue;
            // Clamped but not rounded: 12.34 stays as it is until toJson writes 12.3.
            g.adjust_.emplace_back(it.key(), std::clamp(v, -100.0, 100.0));
        }
    }
    if (const Json* x = json::find(value, "lv")) g.levels_ = GradeLevels::fromJson(*x);
    if (const Json* x = json::find(value, "cv")) g.curves_ = GradeCurves::fromJson(*x);
    if (const Json* x = json::find(value, "wh")) g.wheels_ = GradeWheels::fromJson(*x);
    if (auto f = json::tolerantOptString(value, "f"); f && GradeFilters::isKnown(*f)) g.filter_ = *f;
    // Read independently of the id, so an amount can remain beside a dropped filter; hasFilter
    // keeps it without effect.
    g.filterAmount_ = std::clamp(json::tolerantNumber(value, "fa", 1), 0.0, 1.0);
    return g;
}

Json ColorGrade::toJson() const {
    if (isNeutral()) return nullptr;
    Json o = Json::object();
    Json a = Json::object();
    // Walks the fixed key list instead of adjust_, so the order in which sliders were moved does
    // not show in the output or make equal grades differ.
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
        // A full amount is left out because fromJson assumes 1 when "fa" is absent.
        if (filterAmount_ < 1) o["fa"] = dec4(filterAmount_);
    }
    return o;
}

// Differences below the saved precision vanish: adjust values 10.01 and 10.04 are both written as
// 10. Each comparison serialises both grades, which matters in hot paths.
bool ColorGrade::operator==(const ColorGrade& o) const { return toJson() == o.toJson(); }

// Must stay on the same form that equality compares, or equal grades could hash differently.
std::size_t ColorGrade::hash() const { return std::hash<std::string>{}(toJson().dump()); }

}  // namespace tessaro
