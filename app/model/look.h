// The look of a text or image layer (blur, shadow, outline, corners, flips,
// crop, colour adjustment) and the mask of an image layer. Pixel-like values
// are reference pixels of a frame whose shorter side is 1080.
#pragma once

#include "model/json.h"
#include "model/color_hex.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

struct LookShadow {
    Argb color = 0x99000000;
    double blur = 18;
    double dx = 0;
    double dy = 8;

    struct Patch {
        std::optional<Argb> color{};
        std::optional<double> blur{}, dx{}, dy{};
    };
    LookShadow copyWith(const Patch& p) const;
    static LookShadow fromJson(const Json& obj);
    Json toJson() const;
    bool operator==(const LookShadow&) const = default;
};

struct LookOutline {
    Argb color = 0xFFFFFFFF;
    double width = 6;

    struct Patch {
        std::optional<Argb> color{};
        std::optional<double> width{};
    };
    LookOutline copyWith(const Patch& p) const;
    static LookOutline fromJson(const Json& obj);
    Json toJson() const;
    bool operator==(const LookOutline&) const = default;
};

struct CropRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const CropRect&) const = default;
};

// Fractions of the picture cut away on each side.
struct LookCrop {
    double l = 0, t = 0, r = 0, b = 0;

    struct Patch {
        std::optional<double> l{}, t{}, r{}, b{};
    };
    LookCrop copyWith(const Patch& p) const;
    // The part of a width x height picture that remains.
    CropRect of(double width, double height) const;
    // A side below 0 does not count as a crop.
    bool any() const { return l > 0 || t > 0 || r > 0 || b > 0; }
    static LookCrop fromJson(const Json& obj);
    Json toJson() const;
    bool operator==(const LookCrop&) const = default;
};

// Seven colour channels, 0 when neutral. Channel names double as keyframe
// property names.
struct ColorAdjust {
    double exposure = 0, contrast = 0, saturation = 0, temperature = 0, tint = 0, hue = 0,
           brightness = 0;

    static constexpr std::array<std::string_view, 7> kChannels{
        "exposure", "contrast", "saturation", "temperature", "tint", "hue", "brightness"};

    // 0 for a name that is not a channel.
    double operator[](std::string_view name) const;
    // A name that is not a channel gives an unchanged copy.
    ColorAdjust withValue(std::string_view name, double value) const;
    bool isNeutral() const;
    // Any value; not an object gives the neutral adjustment.
    static ColorAdjust fromJson(const Json& value);
    // Null when every channel is 0.
    Json toJson() const;
    bool operator==(const ColorAdjust&) const = default;
};

struct LayerLook {
    double blur = 0;
    std::optional<LookShadow> shadow{};
    std::optional<LookOutline> outline{};
    double radius = 0;
    bool flipX = false;
    bool flipY = false;
    LookCrop crop;
    ColorAdjust adjust;

    struct Patch {
        std::optional<double> blur{};
        std::optional<LookShadow> shadow{};
        bool clearShadow = false;
        std::optional<LookOutline> outline{};
        bool clearOutline = false;
        std::optional<double> radius{};
        std::optional<bool> flipX{}, flipY{};
        std::optional<LookCrop> crop{};
        std::optional<ColorAdjust> adjust{};
    };
    LayerLook copyWith(const Patch& p) const;
    bool isEmpty() const;
    // Any value; not an object gives the empty look.
    static LayerLook fromJson(const Json& value);
    // Null for the empty look, so the layer writer leaves "look" out.
    Json toJson() const;
    bool operator==(const LayerLook&) const = default;
};

struct LayerMask {
    std::string shape = "none";  // "none", "rect", "rounded", "ellipse"
    double feather = 0;
    bool invert = false;
    double radius = 0.2;

    struct Patch {
        std::optional<std::string> shape{};
        std::optional<double> feather{};
        std::optional<bool> invert{};
        std::optional<double> radius{};
    };
    LayerMask copyWith(const Patch& p) const;
    bool on() const { return shape != "none"; }
    // Anything but an object gives the mask that is off.
    static LayerMask fromJson(const Json& value);
    // Null while the mask is off.
    Json toJson() const;
    bool operator==(const LayerMask&) const = default;
};

}  // namespace tessaro
