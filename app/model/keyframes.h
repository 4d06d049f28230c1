// Keyframes of overlay layers: easing curves, the keyframe record and its JSON
// form, evaluation of transforms, named properties and colours over a layer's
// own clock, and the list edits the editor and the export spec use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaro {

using Json = nlohmann::ordered_json;

enum class Ease { linear, easeIn, easeOut, easeInOut, back, elastic, bounce, hold, bezier };

using BezierValues = std::array<double, 4>;

// The default control values of the bezier easing (the CSS "ease-in-out").
inline constexpr BezierValues kDefaultBezier{0.42, 0.0, 0.58, 1.0};

struct EaseX {
    // The JSON id of an ease ("inout" for easeInOut).
    static std::string_view id(Ease ease);
    // Any value that is not one of the known ids (including "inout") gives easeInOut.
    static Ease parse(const Json& value);
    static Ease parse(std::string_view id);
    // t is clamped to 0..1 first.
    static double apply(Ease ease, double t, const std::optional<BezierValues>& bz = std::nullopt);
};

double cubicBezier(double x1, double y1, double x2, double y2, double t);

// An easing picked by a text id; a small tagged value so that "no easing" stays
// distinguishable (easeFromId returns none).
struct EaseFn {
    Ease ease = Ease::linear;
    std::optional<BezierValues> bz;
    double operator()(double t) const { return EaseX::apply(ease, t, bz); }
};

std::optional<EaseFn> easeFromId(const std::optional<std::string>& id);
std::optional<BezierValues> parseBezier(std::string_view id);
std::string bezierId(const BezierValues& values);

struct LayerTransform {
    double x = 0.5;
    double y = 0.5;
    double scale = 1.0;
    double rot = 0.0;
    double opacity = 1.0;

    struct Patch {
        std::optional<double> x{}, y{}, scale{}, rot{}, opacity{};
    };
    LayerTransform copyWith(const Patch& p) const;

    static LayerTransform lerp(const LayerTransform& a, const LayerTransform& b, double f);
    bool operator==(const LayerTransform& o) const {
        return x == o.x && y == o.y && scale == o.scale && rot == o.rot && opacity == o.opacity;
    }
    std::size_t hash() const;
};

// Named scalar properties of a keyframe, in insertion order (the JSON keeps it).
class PropMap {
public:
    PropMap() = default;
    PropMap(std::initializer_list<std::pair<std::string, double>> entries);

    std::optional<double> get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }
    // Replaces the value in place when present, appends otherwise.
    void set(std::string_view name, double value);
    void remove(std::string_view name);
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const std::vector<std::pair<std::string, double>>& entries() const { return entries_; }
    bool operator==(const PropMap& o) const { return entries_ == o.entries_; }

private:
    std::vector<std::pair<std::string, double>> entries_;
};

// The 13 animatable property names, in the order the reader looks for them.
const std::vector<std::string>& keyframePropNames();

struct Keyframe {
    std::int64_t t = 0;
    std::optional<double> x{}, y{}, scale{}, rot{}, opacity{};
    Ease ease = Ease::easeInOut;
    std::optional<BezierValues> bz{};
    PropMap props{};
    std::optional<std::uint32_t> color{};

    // Throws FormatError for a non-number under "t", a transform key or in a 4-element "bz".
    static Keyframe fromJson(const Json& json);
    Json toJson() const;

    struct Patch {
        std::optional<std::int64_t> t{};
        std::optional<Ease> ease{};
        std::optional<BezierValues> bz{};
        std::optional<PropMap> props{};
    };
    // Transform values and colour are always kept; bz cannot be cleared this way.
    Keyframe copyWith(const Patch& p) const;

    static Keyframe of(std::int64_t t, const LayerTransform& transform, Ease ease);

    // The receiver is the existing keyframe, the argument the newly keyed one.
    Keyframe merge(const Keyframe& incoming) const;
    // "transform", "color" or a property name.
    Keyframe without(std::string_view name) const;
    bool defines(std::string_view name) const;
    bool keysTransform() const { return x || y || scale || rot || opacity; }
    bool keysAnything() const { return keysTransform() || color.has_value() || !props.empty(); }
    LayerTransform resolve(const LayerTransform& base) const;
    double curve(double f) const { return EaseX::apply(ease, f, bz); }

    bool operator==(const Keyframe& o) const = default;
};

using KeyframeList = std::vector<Keyframe>;

// Keyframe lists are sorted ascending by t; times are layer-clock milliseconds.
LayerTransform evaluateKeyframes(const KeyframeList& keyframes, const LayerTransform& base, double localMs);
double evaluateProp(const KeyframeList& keyframes, std::string_view name, double localMs, double base);
std::uint32_t evaluateColor(const KeyframeList& keyframes, std::uint32_t base, double localMs);
bool animates(const KeyframeList& keyframes, std::string_view name);
// Keyframes within 40 ms of the new one are replaced; the first of them is merged.
KeyframeList upsertKeyframe(const KeyframeList& keyframes, const Keyframe& keyframe);
KeyframeList removeProperty(const KeyframeList& keyframes, std::string_view name);
// Pairs [ms, value] every 50 ms while ms <= durationMs, plus one at durationMs.
std::vector<std::pair<std::int64_t, double>> sampleProp(const KeyframeList& keyframes, std::string_view name,
                                                        std::int64_t durationMs, double base);

// Linear interpolation of two ARGB colours, each channel as a fraction clamped to 0..1.
std::uint32_t lerpArgb(std::uint32_t a, std::uint32_t b, double f);

}  // namespace tessaro

template <>
struct std::hash<tessaro::LayerTransform> {
    std::size_t operator()(const tessaro::LayerTransform& t) const noexcept { return t.hash(); }
};
