/*
 * Builds a fixed catalogue of 36 colour presets from a compact table and looks them up by id or
 * family. On first use all() runs the table through build(), which turns each row into a
 * ColorGrade, and keeps the result for the life of the program. byId() hands out pointers into
 * that one list, while of() copies from it. isKnown() checks the separate list in ids() instead,
 * so it does not need the presets to be built. The table and that list must therefore hold the
 * same ids in the same order.
 */
#include "model/grade_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace tessaro {

namespace {

// A wheel setting in polar form; build() converts the hue angle, in degrees, and the radius to x
// and y.
struct Wheel {
    const char* name;
    double hueDeg, radius;
};

struct Curve {
    const char* name;
    std::vector<CurvePoint> points;
};

// One table row. curves comes before wheels, so a row with wheels but no curves needs empty braces
// between them.
struct Row {
    const char* id;
    FilterFamily family;
    ColorGrade::Adjust adjust;
    std::vector<Curve> curves{};
    std::vector<Wheel> wheels{};
};

GradeFilter build(const Row& row) {
    GradeCurves curves;
    for (const auto& c : row.curves) {
        GradeCurve curve;
        curve.points = c.points;
        // withChannel, like withWheel below, returns the changed set, so the result is assigned
        // back to let several channels add up.
        curves = curves.withChannel(c.name, curve);
    }
    GradeWheels wheels;
    for (const auto& w : row.wheels) {
        const double a = w.hueDeg * std::numbers::pi / 180;
        // y is negated, so a hue between 0 and 180 degrees gets a negative y. Hue 30 with radius
        // 0.2 gives x 0.173 and y -0.1; hue 200 with radius 0.35 gives x -0.329 and y 0.120.
        wheels = wheels.withWheel(w.name, WheelValue{w.radius * std::cos(a), -w.radius * std::sin(a), 0});
    }
    // Starting from a default grade leaves whatever the row does not mention at its default.
    return {row.id, row.family,
            ColorGrade{}.copyWith({.adjust = row.adjust, .curves = curves, .wheels = wheels})};
}

std::vector<GradeFilter> buildAll() {
    using F = FilterFamily;
    // Rows stand in catalogue order, six per family. Each curve lists its points by rising first
    // number from 0 to 1, both ends included, and every row of the mono family sets saturation to
    // -100.
    const Row rows[] = {
        {"vivid", F::natural, {{"contrast", 15}, {"vibrance", 35}, {"saturation", 10}}},
        {"crisp", F::natural, {{"contrast", 18}, {"sharpness", 35}, {"blacks", -10}, {"whites", 10}}},
        {"bright", F::natural, {{"exposure", 14}, {"shadows", 22}, {"highlights", -12}, {"vibrance", 10}}},
        {"soft", F::natural,
         {{"contrast", -18}, {"highlights", -20}, {"shadows", 15}, {"saturation", -6}, {"sharpness", -25}}},
        {"pop", F::natural, {{"saturation", 28}, {"contrast", 25}, {"vibrance", 20}}},
        {"matte", F::natural, {{"saturation", -10}, {"contrast", 5}},
         {{"rgb", {{0, 0.09}, {0.5, 0.5}, {1, 0.94}}}}},
        {"golden", F::warm, {{"temperature", 32}, {"exposure", 5}, {"highlights", 10}, {"vibrance", 12}},
         {}, {{"gain", 45, 0.18}}},
        {"sunset", F::warm, {{"temperature", 42}, {"tint", 12}, {"saturation", 14}, {"contrast", 8}},
         {{"r", {{0, 0.04}, {0.5, 0.56}, {1, 1}}}}},
        {"honey", F::warm, {{"temperature", 24}, {"saturation", -10}}, {{"rgb", {{0, 0.06}, {1, 0.97}}}},
         {{"gain", 55, 0.15}}},
        {"terracotta", F::warm, {{"temperature", 28}, {"tint", 8}, {"saturation", -16}, {"contrast", 12}}, {},
         {{"gamma", 20, 0.12}}},
        {"peach", F::warm, {{"temperature", 16}, {"tint", 16}, {"exposure", 8}, {"contrast", -10}}},
        {"summer", F::warm, {{"temperature", 20}, {"vibrance", 30}, {"exposure", 6}, {"contrast", 10}}},
        {"arctic", F::cool, {{"temperature", -40}, {"exposure", 6}, {"saturation", -14}}},
        {"ocean", F::cool, {{"temperature", -24}, {"tint", -8}, {"vibrance", 20}}, {}, {{"lift", 200, 0.35}}},
        {"mint", F::cool, {{"tint", -24}, {"temperature", -10}, {"contrast", -5}},
         {{"g", {{0, 0.03}, {0.5, 0.54}, {1, 1}}}}},
        {"nordic", F::cool, {{"temperature", -20}, {"saturation", -30}, {"contrast", 10}},
         {{"rgb", {{0, 0.07}, {1, 0.96}}}}},
        {"twilight", F::cool, {{"temperature", -30}, {"tint", 14}, {"exposure", -8}, {"contrast", 15}}, {},
         {{"lift", 260, 0.3}}},
        {"frost", F::cool, {{"temperature", -34}, {"whites", 20}, {"saturation", -24}, {"exposure", 10}}},
        {"retro", F::vintage, {{"saturation", -20}, {"temperature", 14}},
         {{"rgb", {{0, 0.1}, {1, 0.92}}}, {"r", {{0, 0}, {0.25, 0.2}, {0.75, 0.82}, {1, 1}}}}},
        {"instant", F::vintage, {{"contrast", -10}, {"saturation", -12}, {"tint", 5}},
         {{"rgb", {{0, 0.12}, {1, 0.95}}}}, {{"gain", 50, 0.14}}},
        {"seventies", F::vintage, {{"temperature", 26}, {"tint", 10}, {"saturation", -16}},
         {{"b", {{0, 0.14}, {1, 0.86}}}}},
        {"faded", F::vintage, {{"saturation", -32}, {"contrast", -8}}, {{"rgb", {{0, 0.16}, {1, 0.9}}}}},
        {"cross", F::vintage, {{"saturation", 12}, {"contrast", 6}},
         {{"r", {{0, 0}, {0.25, 0.18}, {0.75, 0.85}, {1, 1}}},
          {"g", {{0, 0}, {0.25, 0.2}, {0.75, 0.82}, {1, 1}}},
          {"b", {{0, 0.2}, {1, 0.78}}}}},
        {"sepia", F::vintage, {{"saturation", -100}, {"contrast", 10}}, {},
         {{"gamma", 35, 0.22}, {"gain", 45, 0.12}}},
        {"teal_orange", F::cinema, {{"contrast", 15}, {"saturation", 8}}, {},
         {{"lift", 195, 0.4}, {"gain", 30, 0.2}}},
        {"blockbuster", F::cinema, {{"contrast", 25}, {"saturation", -10}, {"blacks", -15}}, {},
         {{"lift", 200, 0.3}, {"gain", 40, 0.14}}},
        {"moody", F::cinema, {{"exposure", -10}, {"contrast", 20}, {"saturation", -26}, {"highlights", -20}}, {},
         {{"lift", 230, 0.25}}},
        {"desert", F::cinema, {{"temperature", 30}, {"saturation", -20}, {"contrast", 15}},
         {{"rgb", {{0, 0.05}, {1, 0.97}}}}, {{"gain", 35, 0.16}}},
        {"neon", F::cinema, {{"tint", 24}, {"saturation", 30}, {"contrast", 20}}, {}, {{"lift", 280, 0.35}}},
        {"bleach", F::cinema, {{"saturation", -45}, {"contrast", 35}, {"whites", 10}}},
        {"mono", F::mono, {{"saturation", -100}}},
        {"mono_contrast", F::mono, {{"saturation", -100}, {"contrast", 40}, {"blacks", -20}, {"whites", 20}}},
        {"mono_soft", F::mono, {{"saturation", -100}, {"contrast", -15}}, {{"rgb", {{0, 0.1}, {1, 0.94}}}}},
        {"selenium", F::mono, {{"saturation", -100}, {"contrast", 10}}, {},
         {{"lift", 260, 0.25}, {"gain", 60, 0.06}}},
        {"mono_high", F::mono, {{"saturation", -100}, {"exposure", 20}, {"contrast", -10}, {"shadows", 30}}},
        {"mono_low", F::mono, {{"saturation", -100}, {"exposure", -20}, {"contrast", 30}, {"highlights", -10}}},
    };
    std::vector<GradeFilter> out;
    out.reserve(std::size(rows));
    for (const auto& r : rows) out.push_back(build(r));
    return out;
}

}  // namespace

// The names are indexed by the enumerator's number, so their order must follow FilterFamily and f
// must be one of its six values.
std::string filterFamilyName(FilterFamily f) {
    static constexpr const char* names[] = {"natural", "warm", "cool", "vintage", "cinema", "mono"};
    return std::string("FilterFamily.") + names[static_cast<int>(f)];
}

const std::vector<GradeFilter>& GradeFilters::all() {
    // Built once, on the first call; C++ makes this initialisation thread-safe. The vector is
    // const and so never resized, which keeps pointers to its elements valid.
    static const std::vector<GradeFilter> presets = buildAll();
    return presets;
}

const GradeFilter* GradeFilters::byId(std::string_view id) {
    static const auto index = [] {
        std::unordered_map<std::string_view, const GradeFilter*> m;
        // The keys are views of the id strings inside the presets, so the index depends on that
        // list staying in place. If an id were repeated, emplace would keep the first entry.
        for (const auto& f : all()) m.emplace(f.id, &f);
        return m;
    }();
    const auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
}

// Returns copies in catalogue order, so the caller may change them without touching the shared
// presets.
std::vector<GradeFilter> GradeFilters::of(FilterFamily family) {
    std::vector<GradeFilter> out;
    for (const auto& f : all()) {
        if (f.family == family) out.push_back(f);
    }
    return out;
}

const std::array<std::string_view, 36>& GradeFilters::ids() {
    // The size is part of the type: one id too many fails to compile, but one too few leaves an
    // empty view at the end. Change the number, here and in the header, together with the list.
    static constexpr std::array<std::string_view, 36> kIds{
        "vivid",   "crisp",         "bright",    "soft",      "pop",       "matte",
        "golden",  "sunset",        "honey",     "terracotta", "peach",    "summer",
        "arctic",  "ocean",         "mint",      "nordic",    "twilight",  "frost",
        "retro",   "instant",       "seventies", "faded",     "cross",     "sepia",
        "teal_orange", "blockbuster", "moody",   "desert",    "neon",      "bleach",
        "mono",    "mono_contrast", "mono_soft", "selenium",  "mono_high", "mono_low"};
    return kIds;
}

bool GradeFilters::isKnown(std::string_view id) {
    const auto& known = ids();
    // An id added to the table alone would be found by byId() yet reported as unknown here.
    return std::find(known.begin(), known.end(), id) != known.end();
}

}  // namespace tessaro
