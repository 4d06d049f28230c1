// The gradient fill editor's edits, the stop bar's picking and the built-in
// presets, as plain functions over GradientSpec.
#pragma once

#include "model/gradient.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

inline constexpr std::size_t kMaxGradientStops = 5;
inline constexpr double kStopBarHeight = 22;
inline constexpr double kStopBarAreaHeight = 42;
inline constexpr double kStopMarkerWidth = 14;
// Taps at or above this line may add a stop.
inline constexpr double kStopBarAddZone = 26;
inline constexpr double kStopReach = 12;

struct HslColor {
    double h = 0;  // degrees 0..360
    double s = 0;  // 0..1
    double l = 0;  // 0..1
};
// Standard HSL; alpha ignored.
HslColor toHsl(Argb c);
// `alpha` is the 0..255 byte kept on the result.
Argb fromHsl(const HslColor& hsl, std::uint8_t alpha = 0xFF);

// Solid → gradient: `color` and the colour 50° further on the hue circle (same alpha).
GradientSpec gradientFromSolid(Argb color);
Argb hueTurned(Argb color, double degrees);

// The stop appended at p with the gradient's colour there.
GradientSpec withStopAdded(const GradientSpec& g, double p);
GradientSpec withStopRemoved(const GradientSpec& g, std::size_t index);
// A preset brings its kind only onto a radial gradient.
GradientSpec withPresetApplied(const GradientSpec& current, const GradientSpec& preset);
std::size_t clampSelectedStop(std::size_t selected, const GradientSpec& g);

// The stop whose marker is strictly under 12 px from x; the earlier on ties.
std::optional<std::size_t> nearestStop(const GradientSpec& g, double x, double width);

struct StopBarTap {
    std::optional<std::size_t> select;
    std::optional<double> add;  // a position 0..1
};
StopBarTap stopBarTap(const GradientSpec& g, double x, double y, double width, bool canAdd);

struct NamedPreset {
    std::string name;
    GradientSpec gradient;
};
const std::vector<NamedPreset>& gradientPresets();

// The trimmed name to save under; none for a blank one.
std::optional<std::string> gradientSaveName(const std::string& typed);

}  // namespace tessaro
