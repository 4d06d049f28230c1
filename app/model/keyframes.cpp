/*
 * Stores, edits and evaluates keyframes, each of which may set only some of a layer's values.
 * Evaluation finds the keyframes on either side of a time, turns the time into a fraction of the
 * gap, bends that fraction with the earlier keyframe's easing and blends the two values. It relies
 * on lists sorted by ascending time, an order upsertKeyframe restores after each edit. The
 * transform is evaluated as a unit with gaps filled from a base, while named properties and colour
 * skip keyframes that lack them. Edits return new lists and leave their input as it was.
 */
#include "model/keyframes.h"

#include "model/json.h"
#include "model/easing_curves.h"
#include "model/color_hex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace tessaro {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Four pieces of the same parabola, shifted so that neighbours meet at 1. At t = 4/11 the first
// piece gives 7.5625 * 16/121 = 1, and the second gives 7.5625 * 4/121 + 0.75 = 1. The later
// pieces dip less, to 0.9375 and 0.984375, and the last ends at 1.
double bounceOut(double t) {
    constexpr double n = 7.5625;
    if (t < 0.36363636363636365) return n * t * t;
    if (t < 0.7272727272727273) {
        const double u = t - 0.5454545454545454;
        return n * u * u + 0.75;
    }
    if (t < 0.9090909090909091) {
        const double u = t - 0.8181818181818182;
        return n * u * u + 0.9375;
    }
    const double u = t - 0.9545454545454546;
    return n * u * u + 0.984375;
}

std::string trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// A decimal number with nothing else around it ("1.5", "-.5", "2e3").
std::optional<double> parseDecimal(const std::string& s) {
    if (s.empty()) return std::nullopt;
    // strtod alone would also take "inf", "nan", hexadecimal numbers and leading white space; the
    // character filter keeps them out.
    const auto bad = s.find_first_not_of("0123456789+-.eE");
    if (bad != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The end test refuses text that is a number only at its start, such as "1.5.2", and the
    // finite test refuses overflow such as "1e999".
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

// These texts are what Keyframe::toJson stores, so each must stay one that EaseX::parse maps back
// to the same value.
std::string_view EaseX::id(Ease ease) {
    switch (ease) {
        case Ease::linear: return "linear";
        case Ease::easeIn: return "in";
        case Ease::easeOut: return "out";
        case Ease::easeInOut: return "inout";
        case Ease::back: return "back";
        case Ease::elastic: return "elastic";
        case Ease::bounce: return "bounce";
        case Ease::hold: return "hold";
        case Ease::bezier: return "bezier";
    }
    return "inout";
}

Ease EaseX::parse(std::string_view id) {
    if (id == "linear") return Ease::linear;
    if (id == "in") return Ease::easeIn;
    if (id == "out") return Ease::easeOut;
    if (id == "back") return Ease::back;
    if (id == "elastic") return Ease::elastic;
    if (id == "bounce") return Ease::bounce;
    if (id == "hold") return Ease::hold;
    if (id == "bezier") return Ease::bezier;
    // "inout" has no test of its own: it lands here together with every unknown name, so reading
    // an ease never fails.
    return Ease::easeInOut;
}

Ease EaseX::parse(const Json& value) {
    if (!value.is_string()) return Ease::easeInOut;
    return parse(std::string_view(value.get_ref<const std::string&>()));
}

double EaseX::apply(Ease ease, double t, const std::optional<BezierValues>& bz) {
    // Only the input is limited to 0..1. The result may leave that range, as elastic does on its
    // way to 1, so callers that cannot bear overshoot must clamp it.
    t = clamp01(t);
    switch (ease) {
        case Ease::linear: return t;
        case Ease::easeIn: return t * t * t;
        case Ease::easeOut: return 1 - std::pow(1 - t, 3);
        // Two mirrored cubic halves that meet at 0.5: t = 0.25 gives 0.0625 and t = 0.75 gives
        // 0.9375.
        case Ease::easeInOut: return t < 0.5 ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3) / 2;
        case Ease::back: return kvBackOut(t);
        case Ease::elastic:
            // The ends are set by hand because the formula does not land on them exactly: at t = 1
            // it would give about 1.0005, and the value would jump when the segment ends.
            if (t == 0) return 0;
            if (t == 1) return 1;
            return std::pow(2.0, -10 * t) * std::sin((10 * t - 0.75) * 2.0943951023931953) + 1;
        case Ease::bounce: return bounceOut(t);
        case Ease::hold: return t < 1 ? 0 : 1;
        case Ease::bezier: {
            const BezierValues& c = bz ? *bz : kDefaultBezier;
            return cubicBezier(c[0], c[1], c[2], c[3], t);
        }
    }
    return t;
}

// Here t is the horizontal position on the curve, not its parameter. The code first solves x(s) =
// t for s, by Newton steps and then bisection if those do not settle, and returns y(s).
double cubicBezier(double x1, double y1, double x2, double y2, double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // With both x values in 0..1 the horizontal position never runs backwards, which the bisection
    // below depends on. The y values are left alone, so a curve may overshoot.
    x1 = clamp01(x1);
    x2 = clamp01(x2);
    const auto bez = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    const auto dx = [&](double s) {
        const double u = 1 - s;
        return 3 * u * u * x1 + 6 * u * s * (x2 - x1) + 3 * s * s * (1 - x2);
    };
    // t is a good first guess for s: with x1 = 1/3 and x2 = 2/3, x(s) equals s and the first pass
    // already returns.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double err = bez(x1, x2, s) - t;
        if (std::abs(err) < 1e-5) return bez(y1, y2, s);
        const double d = dx(s);
        // Where the curve is almost flat in x, dividing by the slope would throw s far off, so the
        // search goes over to bisection.
        if (std::abs(d) < 1e-6) break;
        s = clamp01(s - err / d);
    }
    double lo = 0, hi = 1;
    s = t;
    // Thirty halvings shrink the interval below 1e-9, so the loop is bounded even if the tolerance
    // is not met earlier.
    for (int i = 0; i < 30; ++i) {
        const double x = bez(x1, x2, s);
        if (std::abs(x - t) < 1e-5) break;
        if (x < t) lo = s;
        else hi = s;
        s = (lo + hi) / 2;
    }
    return bez(y1, y2, s);
}

// Unlike EaseX::parse, this reports an unknown name as none. The bare word "bezier" is also none,
// since a curve needs its numbers, as in "bz:0.42,0,0.58,1".
std::optional<EaseFn> easeFromId(const std::optional<std::string>& id) {
    if (!id || id->empty()) return std::nullopt;
    if (id->rfind("bz:", 0) == 0) {
        auto values = parseBezier(*id);
        if (!values) return std::nullopt;
        return EaseFn{Ease::bezier, values};
    }
    static const char* const named[] = {"linear", "in", "out", "inout", "back", "elastic", "bounce", "hold"};
    for (const char* n : named) {
        if (*id == n) return EaseFn{EaseX::parse(std::string_view(n)), std::nullopt};
    }
    return std::nullopt;
}

std::optional<BezierValues> parseBezier(std::string_view id) {
    // The first three characters are dropped without a look; easeFromId has checked the "bz:"
    // prefix before it calls.
    const std::string_view rest = id.size() >= 3 ? id.substr(3) : std::string_view{};
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto comma = rest.find(',', start);
        // There is one more piece than there are commas, so "1,2,3," gives four, the last of them
        // empty, and parseDecimal then refuses it.
        pieces.push_back(trim(rest.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (pieces.size() != 4) return std::nullopt;
    BezierValues out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto v = parseDecimal(pieces[i]);
        if (!v) return std::nullopt;
        out[i] = *v;
    }
    return out;
}

std::string bezierId(const BezierValues& values) {
    std::string out = "bz:";
    for (std::size_t i = 0; i < 4; ++i) {
        char buf[64];
        // Three decimals are kept, so 0.12345 comes back from parseBezier as 0.123.
        std::snprintf(buf, sizeof buf, "%.3f", values[i]);
        if (i) out += ',';
        out += buf;
    }
    return out;
}

// --- LayerTransform ---

LayerTransform LayerTransform::copyWith(const Patch& p) const {
    return {p.x.value_or(x), p.y.value_or(y), p.scale.value_or(scale), p.rot.value_or(rot),
            p.opacity.value_or(opacity)};
}

LayerTransform LayerTransform::lerp(const LayerTransform& a, const LayerTransform& b, double f) {
    // This form returns exactly the end values at f = 0 and f = 1. The rotation is blended as a
    // plain number: from 350 to 10 it passes 180, not 0.
    const auto l = [f](double u, double v) { return u * (1 - f) + v * f; };
    return {l(a.x, b.x), l(a.y, b.y), l(a.scale, b.scale), l(a.rot, b.rot), l(a.opacity, b.opacity)};
}

std::size_t LayerTransform::hash() const {
    std::size_t h = 17;
    for (double v : {x, y, scale, rot, opacity}) h = h * 31 + std::hash<double>{}(v);
    return h;
}

// --- PropMap ---

PropMap::PropMap(std::initializer_list<std::pair<std::string, double>> entries) {
    // Going through set keeps one entry per name; for a repeated name the last value wins, in the
    // place of the first.
    for (const auto& [k, v] : entries) set(k, v);
}

std::optional<double> PropMap::get(std::string_view name) const {
    for (const auto& [k, v] : entries_) {
        if (k == name) return v;
    }
    return std::nullopt;
}

// An existing entry keeps its position and a new name goes to the end, which fixes the order in
// which toJson writes the properties.
void PropMap::set(std::string_view name, double value) {
    for (auto& [k, v] : entries_) {
        if (k == name) {
            v = value;
            return;
        }
    }
    entries_.emplace_back(std::string(name), value);
}

void PropMap::remove(std::string_view name) {
    std::erase_if(entries_, [&](const auto& e) { return e.first == name; });
}

// The names that Keyframe::fromJson looks for. A property must be listed here to be read back from
// JSON.
const std::vector<std::string>& keyframePropNames() {
    static const std::vector<std::string> names{"blur",        "volume", "intensity", "exposure",    "contrast",
                                                "saturation",  "temperature", "tint", "hue",      "brightness",
                                                "strokeWidth", "gradAngle",   "stretch"};
    return names;
}

// --- Keyframe ---

Keyframe Keyframe::copyWith(const Patch& p) const {
    Keyframe k = *this;
    if (p.t) k.t = *p.t;
    if (p.ease) k.ease = *p.ease;
    // An unset patch field means "keep", so a patch can replace the bezier values but cannot clear
    // them.
    if (p.bz) k.bz = p.bz;
    if (p.props) k.props = *p.props;
    return k;
}

Keyframe Keyframe::of(std::int64_t t, const LayerTransform& tr, Ease ease) {
    Keyframe k;
    k.t = t;
    k.x = tr.x;
    k.y = tr.y;
    k.scale = tr.scale;
    k.rot = tr.rot;
    k.opacity = tr.opacity;
    k.ease = ease;
    return k;
}

// `n` wins wherever it has a value and this keyframe fills the gaps: x 10, y 5 merged with a
// keyframe that sets only x 20 gives x 20, y 5. Time and ease are taken from `n` in any case.
Keyframe Keyframe::merge(const Keyframe& n) const {
    Keyframe k;
    k.t = n.t;
    k.ease = n.ease;
    k.x = n.x ? n.x : x;
    k.y = n.y ? n.y : y;
    k.scale = n.scale ? n.scale : scale;
    k.rot = n.rot ? n.rot : rot;
    k.opacity = n.opacity ? n.opacity : opacity;
    k.color = n.color ? n.color : color;
    // For any other ease the control points are dropped, so old ones do not stay behind on a
    // keyframe that no longer uses them.
    if (n.ease == Ease::bezier) k.bz = n.bz ? n.bz : bz;
    k.props = props;
    for (const auto& [name, v] : n.props.entries()) k.props.set(name, v);
    return k;
}

// "transform" stands for all five of its values at once. Time and ease stay, so the result may key
// nothing; removeProperty drops such keyframes.
Keyframe Keyframe::without(std::string_view name) const {
    Keyframe k = *this;
    if (name == "transform") {
        k.x.reset();
        k.y.reset();
        k.scale.reset();
        k.rot.reset();
        k.opacity.reset();
    } else if (name == "color") {
        k.color.reset();
    } else {
        k.props.remove(name);
    }
    return k;
}

bool Keyframe::defines(std::string_view name) const {
    if (name == "transform") return keysTransform();
    if (name == "color") return color.has_value();
    return props.contains(name);
}

LayerTransform Keyframe::resolve(const LayerTransform& b) const {
    return {x.value_or(b.x), y.value_or(b.y), scale.value_or(b.scale), rot.value_or(b.rot), opacity.value_or(b.opacity)};
}

Keyframe Keyframe::fromJson(const Json& obj) {
    Keyframe k;
    // A missing time counts as 0 and a fractional one is rounded, so 12.5 becomes 13. A time or
    // transform value of the wrong type fails the read.
    k.t = json::readRounded(obj, "t", 0);
    k.x = json::readOptNumber(obj, "x");
    k.y = json::readOptNumber(obj, "y");
    k.scale = json::readOptNumber(obj, "scale");
    k.rot = json::readOptNumber(obj, "rot");
    k.opacity = json::readOptNumber(obj, "opacity");
    const Json* ease = json::find(obj, "ease");
    k.ease = ease ? EaseX::parse(*ease) : Ease::easeInOut;
    // Anything but a list of four is ignored, yet a list of four with an item that is not a number
    // fails with a FormatError.
    if (const Json* bz = json::find(obj, "bz"); bz && bz->is_array() && bz->size() == 4) {
        BezierValues v{};
        for (std::size_t i = 0; i < 4; ++i) v[i] = json::asNumber((*bz)[i], "keyframe bz");
        k.bz = v;
    }
    for (const auto& name : keyframePropNames()) {
        // Named properties are read leniently: a value that is not a number is skipped.
        if (const Json* v = json::find(obj, name); v && json::isNumber(*v)) k.props.set(name, v->get<double>());
    }
    if (const Json* c = json::find(obj, "color")) k.color = parseHexColor(*c);
    return k;
}

Json Keyframe::toJson() const {
    Json out = Json::object();
    out["t"] = t;
    const auto put = [&out](const char* key, const std::optional<double>& v) {
        if (v) out[key] = json::round4(*v);
    };
    put("x", x);
    put("y", y);
    put("scale", scale);
    put("rot", rot);
    put("opacity", opacity);
    for (const auto& [name, v] : props.entries()) out[name] = json::round4(v);
    if (color) out["color"] = hexColor(*color);
    out["ease"] = std::string(EaseX::id(ease));
    // The control points are written only for a bezier ease, the one case that uses them. Like the
    // other numbers they are cut to four decimals, 0.123456 becoming 0.1235.
    if (ease == Ease::bezier && bz) {
        Json list = Json::array();
        for (double v : *bz) list.push_back(json::round4(v));
        out["bz"] = std::move(list);
    }
    return out;
}

// --- Evaluation ---

LayerTransform evaluateKeyframes(const KeyframeList& keyframes, const LayerTransform& base, double localMs) {
    // Only keyframes that touch the transform take part, so one that holds just a colour does not
    // split a segment.
    std::vector<const Keyframe*> keyed;
    for (const auto& k : keyframes) {
        if (k.keysTransform()) keyed.push_back(&k);
    }
    if (keyed.empty()) return base;
    // Up to the first keyframe its values hold; after the last one, the final return holds that
    // one's.
    if (localMs <= static_cast<double>(keyed.front()->t)) return keyed.front()->resolve(base);
    for (std::size_t i = 0; i + 1 < keyed.size(); ++i) {
        const Keyframe& k0 = *keyed[i];
        const Keyframe& k1 = *keyed[i + 1];
        if (localMs < static_cast<double>(k0.t)) continue;
        const double span = static_cast<double>(k1.t - k0.t);
        const double f = span == 0 ? 1.0 : (localMs - static_cast<double>(k0.t)) / span;
        if (localMs < static_cast<double>(k1.t)) {
            // A value that a keyframe leaves out is taken from `base`, so it moves to and from the
            // base at that keyframe and is not carried over from the one before. With x from 0 at
            // 0 ms to 100 at 1000 ms and a linear ease, 250 ms gives 25.
            return LayerTransform::lerp(k0.resolve(base), k1.resolve(base), k0.curve(f));
        }
    }
    return keyed.back()->resolve(base);
}

namespace {

// The neighbours of localMs among the keyframes that satisfy `has`.
template <typename Has>
std::pair<const Keyframe*, const Keyframe*> neighbours(const KeyframeList& keyframes, double localMs, Has has) {
    const Keyframe* prev = nullptr;
    const Keyframe* next = nullptr;
    for (const auto& k : keyframes) {
        if (!has(k)) continue;
        // A keyframe exactly at localMs counts as the previous one, and among several at the same
        // time the last wins. Stopping at the first later keyframe is right only for a sorted
        // list.
        if (static_cast<double>(k.t) <= localMs) {
            prev = &k;
        } else {
            next = &k;
            break;
        }
    }
    return {prev, next};
}

double fraction(const Keyframe& prev, const Keyframe& next, double localMs) {
    const double span = static_cast<double>(next.t - prev.t);
    return span == 0 ? 1.0 : (localMs - static_cast<double>(prev.t)) / span;
}

}  // namespace

// Keyframes without the property are passed over: with blur 0 at 0 ms, 10 at 1000 ms and a
// keyframe without blur at 500 ms, a linear ease gives 5 at 500 ms.
double evaluateProp(const KeyframeList& keyframes, std::string_view name, double localMs, double base) {
    const auto [prev, next] =
        neighbours(keyframes, localMs, [&](const Keyframe& k) { return k.props.contains(name); });
    if (!prev && !next) return base;
    if (!prev) return *next->props.get(name);
    if (!next) return *prev->props.get(name);
    const double e = prev->curve(fraction(*prev, *next, localMs));
    return *prev->props.get(name) * (1 - e) + *next->props.get(name) * e;
}

std::uint32_t lerpArgb(std::uint32_t a, std::uint32_t b, double f) {
    std::uint32_t out = 0;
    // The four bytes are blended one by one, top byte first. Halfway from 0x00 to 0xFF is 127.5,
    // which rounds to 128.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const double ca = ((a >> shift) & 0xFF) / 255.0;
        const double cb = ((b >> shift) & 0xFF) / 255.0;
        const double v = clamp01(ca + (cb - ca) * f);
        out |= static_cast<std::uint32_t>(std::lround(v * 255.0)) << shift;
    }
    return out;
}

std::uint32_t evaluateColor(const KeyframeList& keyframes, std::uint32_t base, double localMs) {
    const auto [prev, next] =
        neighbours(keyframes, localMs, [](const Keyframe& k) { return k.color.has_value(); });
    if (!prev && !next) return base;
    if (!prev) return *next->color;
    if (!next) return *prev->color;
    // The eased fraction is clamped here, unlike in evaluateProp, so an overshooting ease stops at
    // the end colour and does not shift the hue past it.
    const double e = clamp01(prev->curve(fraction(*prev, *next, localMs)));
    return lerpArgb(*prev->color, *next->color, e);
}

// One keyframe with the property is enough, even though the value is then constant.
bool animates(const KeyframeList& keyframes, std::string_view name) {
    return std::any_of(keyframes.begin(), keyframes.end(), [&](const Keyframe& k) { return k.defines(name); });
}

KeyframeList upsertKeyframe(const KeyframeList& keyframes, const Keyframe& k) {
    // Keyframes up to and including 40 ms apart count as the same one. Adding at 1030 with one at
    // 1000 leaves a single keyframe at 1030 with the merged values.
    const auto near = [&](const Keyframe& e) { return std::llabs(e.t - k.t) <= 40; };
    const auto existing = std::find_if(keyframes.begin(), keyframes.end(), near);
    KeyframeList out;
    out.reserve(keyframes.size() + 1);
    for (const auto& e : keyframes) {
        // All keyframes within reach are left out, but only the first of them is merged into the
        // new one; values held by the others are not carried over.
        if (!near(e)) out.push_back(e);
    }
    out.push_back(existing != keyframes.end() ? existing->merge(k) : k);
    std::stable_sort(out.begin(), out.end(), [](const Keyframe& a, const Keyframe& b) { return a.t < b.t; });
    return out;
}

KeyframeList removeProperty(const KeyframeList& keyframes, std::string_view name) {
    KeyframeList out;
    for (const auto& k : keyframes) {
        Keyframe w = k.without(name);
        if (w.keysAnything()) out.push_back(std::move(w));
    }
    return out;
}

std::vector<std::pair<std::int64_t, double>> sampleProp(const KeyframeList& keyframes, std::string_view name,
                                                        std::int64_t durationMs, double base) {
    std::vector<std::pair<std::int64_t, double>> out;
    const auto sample = [&](std::int64_t ms) {
        const double v = evaluateProp(keyframes, name, static_cast<double>(ms), base);
        out.emplace_back(ms, std::round(v * 10000) / 10000);
    };
    for (std::int64_t ms = 0; ms <= durationMs; ms += 50) sample(ms);
    // Adds the end point when the 50 ms steps miss it: a duration of 120 gives samples at 0, 50,
    // 100 and 120, while 100 gives 0, 50 and 100 without a repeat.
    if (durationMs % 50 != 0) sample(durationMs);
    return out;
}

}  // namespace tessaro
