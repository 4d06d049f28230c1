/*
 * Converts between ARGB and HSL and edits gradients by copying: each edit takes a GradientSpec and
 * returns a changed one, leaving its input alone. The stop bar multiplies a stop's 0..1 position
 * by the width to find its marker, and divides a press by the width to get a new position. A tap
 * is tried first as a selection and only then as a new stop. The limit on the number of stops is
 * left to the caller.
 */
#include "core/ui/gradient_edit.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace tessaro {

HslColor toHsl(Argb c) {
    const double r = ((c >> 16) & 0xFF) / 255.0;
    const double g = ((c >> 8) & 0xFF) / 255.0;
    const double b = (c & 0xFF) / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double d = mx - mn;
    HslColor out;
    out.l = (mx + mn) / 2;
    // A grey has no hue; it leaves with h and s at 0, before the divisions by d.
    if (d == 0) return out;
    out.s = out.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    double h;
    if (mx == r) {
        // The 6 keeps the hue from going negative: for 0xFFFF0080, (0 - 0.502) / 1 + 6 = 5.498,
        // about 330 degrees.
        h = (g - b) / d + (g < b ? 6 : 0);
    } else if (mx == g) {
        h = (b - r) / d + 2;
    } else {
        h = (r - g) / d + 4;
    }
    out.h = h * 60;
    return out;
}

Argb fromHsl(const HslColor& hsl, std::uint8_t alpha) {
    const double s = std::clamp(hsl.s, 0.0, 1.0);
    const double l = std::clamp(hsl.l, 0.0, 1.0);
    // fmod keeps the sign, so -30 needs the extra turn to 330, while 360 becomes 0.
    double h = std::fmod(hsl.h, 360.0);
    if (h < 0) h += 360;
    const double chroma = (1 - std::abs(2 * l - 1)) * s;
    const double hp = h / 60;
    const double x = chroma * (1 - std::abs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    // Each sixth of the circle has its own strongest and middle channel; the third stays 0 until m
    // lifts all three. For h 120, s 1, l 0.5: chroma 1, hp 2, x 0 and m 0, so only g is 1, pure
    // green.
    if (hp < 1) { r = chroma; g = x; }
    else if (hp < 2) { r = x; g = chroma; }
    else if (hp < 3) { g = chroma; b = x; }
    else if (hp < 4) { g = x; b = chroma; }
    else if (hp < 5) { r = x; b = chroma; }
    else { r = chroma; b = x; }
    const double m = l - chroma / 2;
    auto byte = [](double v) { return static_cast<Argb>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return (Argb(alpha) << 24) | (byte(r + m) << 16) | (byte(g + m) << 8) | byte(b + m);
}

Argb hueTurned(Argb color, double degrees) {
    auto hsl = toHsl(color | 0xFF000000u);
    hsl.h = std::fmod(hsl.h + degrees, 360.0);
    return fromHsl(hsl, static_cast<std::uint8_t>(color >> 24));
}

// A grey has saturation 0, so turning its hue changes nothing and both ends come out equal.
GradientSpec gradientFromSolid(Argb color) { return GradientSpec::two(color, hueTurned(color, 50)); }

GradientSpec withStopAdded(const GradientSpec& g, double p) {
    auto stops = g.stops;
    // Appended rather than sorted in, so the indexes of the other stops stay valid.
    stops.push_back({p, g.at(p)});
    return g.copyWith({.stops = std::move(stops)});
}

GradientSpec withStopRemoved(const GradientSpec& g, std::size_t index) {
    auto stops = g.stops;
    if (index < stops.size()) stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(index));
    return g.copyWith({.stops = std::move(stops)});
}

GradientSpec withPresetApplied(const GradientSpec& current, const GradientSpec& preset) {
    // Picking the radial "Halo" on a linear gradient keeps it linear; picking "Soleil" on a radial
    // one makes it linear.
    const std::string kind = current.kind == "radial" ? preset.kind : current.kind;
    return preset.copyWith({.kind = kind});
}

std::size_t clampSelectedStop(std::size_t selected, const GradientSpec& g) {
    if (g.stops.empty()) return 0;
    return std::min(selected, g.stops.size() - 1);
}

std::optional<std::size_t> nearestStop(const GradientSpec& g, double x, double width) {
    std::optional<std::size_t> best;
    double bestD = kStopReach;
    for (std::size_t i = 0; i < g.stops.size(); ++i) {
        const double d = std::abs(g.stops[i].pos * width - x);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

StopBarTap stopBarTap(const GradientSpec& g, double x, double y, double width, bool canAdd) {
    StopBarTap out;
    // Selecting ignores y, so a press below the add zone still picks a marker. With width 200,
    // canAdd set and no marker within reach, x 50 at y 10 adds at 0.25.
    if (auto i = nearestStop(g, x, width)) {
        out.select = i;
    } else if (y <= kStopBarAddZone && canAdd && width > 0) {
        out.add = std::clamp(x / width, 0.0, 1.0);
    }
    return out;
}

const std::vector<NamedPreset>& gradientPresets() {
    auto lin = [](double angle, std::vector<GradientStop> stops) {
        GradientSpec g;
        g.stops = std::move(stops);
        g.kind = "linear";
        g.angle = angle;
        return g;
    };
    static const std::vector<NamedPreset> k = [&] {
        std::vector<NamedPreset> v{
            {"Soleil", lin(90, {{0, 0xFFFFD60A}, {1, 0xFFFF5A1F}})},
            {"Océan", lin(0, {{0, 0xFF0A84FF}, {1, 0xFF64D2FF}})},
            {"Néon", lin(45, {{0, 0xFFBF5AF2}, {0.5, 0xFFFF2D55}, {1, 0xFFFF9F0A}})},
            {"Menthe", lin(135, {{0, 0xFF30D158}, {1, 0xFF64D2FF}})},
            {"Argent", lin(90, {{0, 0xFFFFFFFF}, {0.5, 0xFF8E8E93}, {1, 0xFFFFFFFF}})},
            {"Or", lin(90, {{0, 0xFFFFE08A}, {0.5, 0xFFD4A017}, {1, 0xFFFFF2C2}})},
            {"Crépuscule", lin(90, {{0, 0xFF5E5CE6}, {1, 0xFFFF2D55}})},
            {"Arc-en-ciel",
             lin(0, {{0, 0xFFFF453A}, {0.25, 0xFFFFD60A}, {0.5, 0xFF30D158}, {0.75, 0xFF0A84FF}, {1, 0xFFBF5AF2}})},
            {"Fondu blanc", lin(90, {{0, 0xFFFFFFFF}, {1, 0x00FFFFFF}})},
            {"Halo", lin(90, {{0, 0xFFFFFFFF}, {1, 0xFF000000}})},
        };
        // Makes the last entry, "Halo", radial, so a new preset has to go in before it.
        v.back().gradient.kind = "radial";
        return v;
    }();
    return k;
}

std::optional<std::string> gradientSaveName(const std::string& typed) {
    const QString t = QString::fromStdString(typed).trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t.toStdString();
}

}  // namespace tessaro
