/*
 * Parses effect entries from channel values into EffectSpec objects and supplies the time curves
 * and repeatable noise that drive them. Entry times arrive in milliseconds and are kept in
 * seconds. fromValue reads one entry and listFrom a whole list; afterwards intensityAt, progress
 * and centreWeight turn a time into a strength or position without changing the spec. The noise
 * functions build on one another, from fract through hash and shash to noise, and hold no state,
 * so equal inputs repeat the same look.
 */
#include "effects/effect_spec.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kalvio {

namespace {

std::optional<std::vector<std::pair<double, double>>> keyframesFrom(const tk::EncodableValue& v) {
    if (!v.isList()) return std::nullopt;
    std::vector<std::pair<double, double>> out;
    for (const tk::EncodableValue& item : v.asList()) {
        // Inner items may arrive as plain or typed lists; any non-number voids all.
        auto nums = item.asListOf<double>();
        if (!nums) return std::nullopt;
        // A list of numbers that isn't a pair is skipped, whereas a non-number above discards all
        // keyframes.
        if (nums->size() == 2) out.emplace_back((*nums)[0] / 1000.0, (*nums)[1]);
    }
    return out;
}

bool stringKeyed(const tk::EncodableMap& m) {
    return std::all_of(m.begin(), m.end(), [](const auto& e) { return e.first.isString(); });
}

}  // namespace

std::optional<EffectSpec> EffectSpec::fromValue(const tk::EncodableValue& entry) {
    if (!entry.isMap()) return std::nullopt;
    const tk::EncodableValue& id = entry["id"];
    if (!id.isString()) return std::nullopt;
    EffectSpec spec;
    spec.id = id.asString();
    const tk::EncodableValue& s = entry["s"];
    const tk::EncodableValue& e = entry["e"];
    const tk::EncodableValue& k = entry["intensity"];
    spec.s = s.isNumber() ? s.asDouble() / 1000.0 : 0;
    spec.e = e.isNumber() ? e.asDouble() / 1000.0 : 0;
    spec.intensity = k.isNumber() ? k.asDouble() : 0.6;
    const tk::EncodableValue& params = entry["params"];
    // One key that isn't a string drops the whole parameter map, and the spec keeps its empty one.
    if (params.isMap() && stringKeyed(params.asMap())) spec.params = params.asMap();
    if (auto kf = keyframesFrom(entry["ikf"])) spec.ikf = std::move(*kf);
    return spec;
}

std::vector<EffectSpec> EffectSpec::listFrom(const tk::EncodableValue& effects) {
    std::vector<EffectSpec> out;
    auto maps = effects.asListOf<tk::EncodableMap>();
    if (!maps) return out;
    for (const tk::EncodableMap& m : *maps) {
        // A key that isn't a string in any entry empties the whole result, while an entry without
        // a string id is merely left out below.
        if (!stringKeyed(m)) return {};
    }
    for (const tk::EncodableMap& m : *maps) {
        if (auto spec = fromValue(tk::EncodableValue(m))) out.push_back(std::move(*spec));
    }
    return out;
}

double EffectSpec::intensityAt(double t) const {
    if (ikf.empty()) return intensity;
    // Keyframe times count from the effect's start. With s = 10 and keyframes (0, 0.2) and (2,
    // 1.0), t = 10.5 gives 0.2 + 0.5 * 0.8 / 2 = 0.4; outside the keyframes the nearest end value
    // holds.
    const double u = t - s;
    if (u <= ikf.front().first) return ikf.front().second;
    if (ikf.size() == 1 || u >= ikf.back().first) return ikf.back().second;
    for (size_t i = 0; i + 1 < ikf.size(); ++i) {
        const auto& a = ikf[i];
        const auto& b = ikf[i + 1];
        // The half-open test can't match two keyframes with equal times, so the division below
        // never meets a zero span.
        if (a.first <= u && u < b.first) {
            return a.second + (u - a.first) * (b.second - a.second) / (b.first - a.first);
        }
    }
    return ikf.back().second;
}

double EffectSpec::progress(double t) const {
    // An empty or reversed span counts as finished, which also avoids dividing by zero;
    // centreWeight is then 0.
    if (e <= s) return 1;
    return std::clamp((t - s) / (e - s), 0.0, 1.0);
}

double EffectSpec::centreWeight(double t) const { return 1 - std::abs(2 * progress(t) - 1); }

std::optional<double> EffectSpec::number(std::string_view key) const {
    const tk::EncodableValue* v = params.find(key);
    if (v && v->isNumber()) return v->asDouble();
    return std::nullopt;
}

double fract(double x) { return x - std::floor(x); }

double hash(double n, double k) { return fract(std::sin(127.1 * n + 311.7 * k) * 43758.5453); }

double shash(double n, double k) { return 2 * hash(n, k) - 1; }

double noise(double x, double seed) {
    const double i = std::floor(x);
    const double f = x - i;
    // The smoothed weight has zero slope at both ends, so neighbouring steps join without a kink
    // and the result stays within -1 to 1.
    const double u = f * f * (3 - 2 * f);
    return shash(i, seed) * (1 - u) + shash(i + 1, seed) * u;
}

double beatKick(const EffectSpec& spec, double t) {
    const double bpm = std::clamp(spec.number("bpm").value_or(120.0), 40.0, 240.0);
    const double b = (t - spec.s) * bpm / 60.0;
    // Jumps to 1 on each beat and decays until the next. At 120 bpm a beat lasts half a second,
    // and halfway through it the kick is down to exp(-3), about 0.05.
    return std::exp(-6 * fract(b));
}

// Both cubic halves meet at 0.5 when p is 0.5.
double easeInOut(double p) {
    if (p < 0.5) return 4 * p * p * p;
    const double q = 2 - 2 * p;
    return 1 - q * q * q / 2;
}

std::optional<RgbColor> parseColor(const tk::EncodableValue& value) {
    if (!value.isString()) return std::nullopt;
    std::string text = value.asString();
    if (!text.empty() && text.front() == '#') text.erase(0, 1);
    // The added alpha only brings the text to eight digits; the alpha byte is dropped at the end.
    // "#FF8000" gives 1, 128 / 255 and 0.
    if (text.size() == 6) text = "FF" + text;
    if (text.size() != 8) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    uint32_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return RgbColor{((v >> 16) & 0xff) / 255.f, ((v >> 8) & 0xff) / 255.f, (v & 0xff) / 255.f};
}

}  // namespace kalvio
