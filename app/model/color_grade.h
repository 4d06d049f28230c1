// A colour grade: a filter preset at an amount, then twelve adjust sliders,
// levels, curves and lift/gamma/gain wheels. Stored as a compact JSON object
// under "grade" of its owner; a neutral grade is never stored.
#pragma once

#include "model/json.h"
#include "model/color_matrix.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro {

struct LevelsChannel {
    double inBlack = 0;   // 0..253
    double gamma = 1;     // 0.1..9.99
    double inWhite = 255; // 2..255, at least inBlack + 2
    double outBlack = 0;  // 0..255
    double outWhite = 255;

    struct Patch {
        std::optional<double> inBlack{}, gamma{}, inWhite{}, outBlack{}, outWhite{};
    };
    // Applies the ranges; when the input range gets narrower than 2, a given
    // black point pushes the white point, else the white point pushes black.
    LevelsChannel copyWith(const Patch& p) const;
    bool isDefault() const;
    Json toJson() const;
    // Exactly five numbers, else the default channel.
    static LevelsChannel fromJson(const Json& v);
    // Maps a level in 0..1 through the input range, gamma and output range.
    double apply(double v) const;
    bool operator==(const LevelsChannel&) const = default;
};

struct GradeLevels {
    LevelsChannel rgb, r, g, b;
    // "r", "g", "b" name their channel; any other name gives `rgb`.
    const LevelsChannel& operator[](std::string_view name) const;
    GradeLevels withChannel(std::string_view name, const LevelsChannel& c) const;
    bool isDefault() const;
    Json toJson() const;  // null when default
    static GradeLevels fromJson(const Json& v);
    bool operator==(const GradeLevels&) const = default;
};

struct CurvePoint {
    double x = 0, y = 0;
    bool operator==(const CurvePoint&) const = default;
};

struct GradeCurve {
    std::vector<CurvePoint> points = diagonal();
    // The points (0,0) and (1,1).
    static std::vector<CurvePoint> diagonal();
    // Only the two points (0,0) and (1,1) make the default curve.
    bool isDefault() const;
    Json toJson() const;  // null when default
    static GradeCurve fromJson(const Json& v);

    // Moves a point, keeping it at least 0.02 away from its neighbours in x.
    // An index outside the curve changes nothing.
    GradeCurve withPoint(std::size_t index, CurvePoint point) const;
    // Inserts a point in x order; refused (nothing) when an existing point
    // within 0.02 in x is met before the insertion place.
    std::optional<std::pair<GradeCurve, std::size_t>> adding(CurvePoint point) const;
    // A curve keeps at least two points.
    GradeCurve removing(std::size_t index) const;

    // Monotone cubic interpolation through the points, flat outside them.
    double eval(double v) const;
    bool operator==(const GradeCurve&) const = default;
};

struct GradeCurves {
    GradeCurve rgb, r, g, b;
    const GradeCurve& operator[](std::string_view name) const;
    GradeCurves withChannel(std::string_view name, const GradeCurve& c) const;
    bool isDefault() const;
    Json toJson() const;
    static GradeCurves fromJson(const Json& v);
    bool operator==(const GradeCurves&) const = default;
};

struct WheelValue {
    double x = 0, y = 0;  // puck offset inside the unit disc; y positive is down
    double lum = 0;       // -1..1

    struct Patch {
        std::optional<double> x{}, y{}, lum{};
    };
    // Pulls the puck back onto the rim and clamps lum.
    WheelValue copyWith(const Patch& p) const;
    bool isNeutral() const { return x == 0 && y == 0 && lum == 0; }
    Json toJson() const;  // null when neutral
    static WheelValue fromJson(const Json& v);
    // The puck as a colour push: red at angle 0, counter-clockwise on screen.
    std::array<double, 3> rgb() const;
    bool operator==(const WheelValue&) const = default;
};

struct GradeWheels {
    WheelValue lift, gamma, gain;
    // "lift" and "gain" name theirs; any other name gives `gamma`.
    const WheelValue& operator[](std::string_view name) const;
    GradeWheels withWheel(std::string_view name, const WheelValue& w) const;
    bool isNeutral() const;
    Json toJson() const;
    static GradeWheels fromJson(const Json& v);
    // Lift, gain and gamma on one channel (0 red, 1 green, 2 blue) of a level in 0..1.
    double apply(int channel, double v) const;
    bool operator==(const GradeWheels&) const = default;
};

// Three 256-entry tone tables: entry i is the output for input level i.
struct GradeLut {
    using Table = std::array<std::uint8_t, 256>;
    Table r{}, g{}, b{};

    static GradeLut identity();
    // Content hashes of the three tables, "r-g-b" in decimal.
    std::string key() const;
    // `first`, then `second`.
    static GradeLut compose(const GradeLut& first, const GradeLut& second);
    // Least-squares slope and intercept of red, green and blue, in that order.
    std::array<double, 6> linearFit() const;
    // The linear fit as a colour matrix, for drawing that has only a matrix.
    ColorMatrix toMatrix() const;
    bool operator==(const GradeLut&) const = default;
};
using GradeLutPtr = std::shared_ptr<const GradeLut>;

// Every entry within 0.0005 of the identity.
bool isIdentityMatrix(const ColorMatrix& m);

class ColorGrade {
public:
    static constexpr std::array<std::string_view, 12> kAdjustKeys{
        "exposure", "contrast",   "brightness", "saturation", "vibrance", "temperature",
        "tint",     "highlights", "shadows",    "whites",     "blacks",   "sharpness"};

    using Adjust = std::vector<std::pair<std::string, double>>;

    ColorGrade() = default;

    const Adjust& adjust() const { return adjust_; }
    const GradeLevels& levels() const { return levels_; }
    const GradeCurves& curves() const { return curves_; }
    const GradeWheels& wheels() const { return wheels_; }
    const std::optional<std::string>& filter() const { return filter_; }
    double filterAmount() const { return filterAmount_; }

    // The adjust value of a key, 0 when unset.
    double operator[](std::string_view key) const;

    struct Patch {
        std::optional<Adjust> adjust{};
        std::optional<GradeCurves> curves{};
        std::optional<GradeLevels> levels{};
        std::optional<GradeWheels> wheels{};
    };
    ColorGrade copyWith(const Patch& p) const;
    // Clamped to -100..100; stored at one decimal, or removed when 0.
    ColorGrade withAdjust(std::string_view key, double value) const;
    // The amount is clamped to 0..1 when an id is given, else it becomes 1.
    ColorGrade withFilter(std::optional<std::string> id, double amount) const;

    // A filter that names a known preset at an amount above 0.
    bool hasFilter() const;
    // Everything but the filter at its default.
    bool ownNeutral() const;
    bool isNeutral() const { return ownNeutral() && !hasFilter(); }

    // Nothing unless `value` is an object; never fails on its content.
    static std::optional<ColorGrade> fromJson(const Json& value);
    // Null when neutral.
    Json toJson() const;

    // Moves the grade toward neutral by t (0..1); the filter is dropped.
    ColorGrade scaled(double t) const;

    // ---- evaluation ----
    // The grades that apply in order: the filter preset at its amount, then
    // the grade's own values.
    std::vector<ColorGrade> parts() const;
    bool hasMatrix() const;
    bool hasTones() const;
    bool hasLut() const;
    // The slider part; identity when no slider of the matrix is set.
    ColorMatrix toMatrix() const;
    // The tonal part, or null when there is none. Recently evaluated grades
    // are kept (kLutCacheSize, oldest first out), so repeated frames are cheap.
    GradeLutPtr toLut() const;
    static constexpr std::size_t kLutCacheSize = 24;
    // Shadows, highlights, blacks and whites on a level in 0..1.
    double tones(double v) const;
    // -1..1, the preset's sharpness included at the filter amount.
    double sharpen() const;

    struct Stacked {
        ColorMatrix matrix;
        GradeLutPtr lut;  // null when no grade has a tonal part
    };
    // All matrices apply before all tone tables; within each, list order is
    // the order of application. Null entries are skipped.
    static Stacked stack(const std::vector<const ColorGrade*>& grades);
    // The stack's matrix followed by the linear fit of its tables.
    static ColorMatrix stackedMatrix(const std::vector<const ColorGrade*>& grades);

    // The engine form {"m", "lut", "sharpen"}; null when neutral.
    Json toSpec() const;

    // The canonical text of the compact JSON form ("null" when neutral).
    std::string canonical() const;

    // Grades are equal when their compact JSON forms are.
    bool operator==(const ColorGrade& o) const;
    std::size_t hash() const;

private:
    Adjust adjust_;
    GradeLevels levels_;
    GradeCurves curves_;
    GradeWheels wheels_;
    std::optional<std::string> filter_;
    double filterAmount_ = 1;
};

}  // namespace tessaro
