#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// One timed effect of the export spec's "effects" list. Times are seconds of
// composition time; keyframe times are relative to `s`.
struct EffectSpec {
    std::string id;
    double s = 0;
    double e = 0;
    double intensity = 0.6;
    tk::EncodableMap params;
    std::vector<std::pair<double, double>> ikf;

    // One entry as App writes it (times in ms); none without a text "id".
    static std::optional<EffectSpec> fromValue(const tk::EncodableValue& entry);
    // The whole "effects" value; empty unless it is a list of string-keyed maps.
    static std::vector<EffectSpec> listFrom(const tk::EncodableValue& effects);

    bool activeAt(double t) const { return s <= t && t < e; }
    double intensityAt(double t) const;
    // Position in the window, 0..1 (1 for an empty window).
    double progress(double t) const;
    // 0 at both ends of the window, 1 in its middle.
    double centreWeight(double t) const;
    // A number param, if present.
    std::optional<double> number(std::string_view key) const;
};

// Repeatable pseudo-random functions of time, so preview and export agree.
double fract(double x);
double hash(double n, double k);
double shash(double n, double k);
double noise(double x, double seed);
// Pulse on a beat grid starting at the effect's start: 1 on each beat.
double beatKick(const EffectSpec& spec, double t);
// Smooth in-out curve used by zooms and fades.
double easeInOut(double p);

// A colour given as "#RRGGBB", "RRGGBB" or "AARRGGBB" (alpha ignored):
// sRGB-encoded components 0..1. None for anything else.
struct RgbColor {
    float r = 0, g = 0, b = 0;
};
std::optional<RgbColor> parseColor(const tk::EncodableValue& value);

}  // namespace kalvio
