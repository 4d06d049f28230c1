// Entrance, exit, loop and keyword-emphasis animations of text and image
// layers: the animation record, the built-in catalogue and the per-unit state
// the renderer draws each letter, word or whole text with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaro {

using Json = nlohmann::ordered_json;

struct TextAnim {
    std::string inId = "fade";
    std::string outId = "fade";
    std::string loopId = "none";
    std::int64_t dur = 400;
    std::optional<std::int64_t> outDur{};
    std::optional<std::string> inEase{};
    std::optional<std::string> outEase{};
    double loopSpeed = 1.0;
    double amount = 1.0;

    // An absent or null value gives the defaults; wrong types throw FormatError.
    static TextAnim fromJson(const Json& json);
    Json toJson() const;

    struct Patch {
        std::optional<std::string> inId{}, outId{}, loopId{};
        std::optional<std::int64_t> dur{}, outDur{};
        std::optional<std::string> inEase{}, outEase{};
        std::optional<double> loopSpeed{}, amount{};
        bool clearInEase = false;
        bool clearOutEase = false;
    };
    TextAnim copyWith(const Patch& p) const;

    std::int64_t exitDur() const { return outDur.value_or(dur); }
    bool operator==(const TextAnim&) const = default;
};

enum class AnimUnit { whole, words, chars };

struct TextAnimDef {
    std::string id;
    std::string labelFr;
    std::string labelEn;
    AnimUnit unit = AnimUnit::whole;
    double stagger = 0;
    bool forOut = true;

    const std::string& label(std::string_view languageCode) const {
        return languageCode == "fr" ? labelFr : labelEn;
    }
};

struct TextAnimations {
    // The 26 entrance/exit entries, in catalogue order.
    static const std::vector<TextAnimDef>& entries();
    // The 10 loop entries, in catalogue order ("none" first).
    static const std::vector<TextAnimDef>& loops();
    // The first entrance/exit entry with that id, else the "none" entry.
    static const TextAnimDef& byId(std::string_view id);
};

struct UnitState {
    double opacity = 1;
    double dx = 0;
    double dy = 0;
    double scale = 1;
    double scaleX = 1;
    double scaleY = 1;
    double rotation = 0;  // radians
    double blur = 0;
    bool highlight = false;
    double glow = 0;
    double split = 0;
    double reveal = 1;

    UnitState combine(const UnitState& o) const;
    UnitState amplify(double k) const;
    // Fixed-decimal text of all twelve fields, used in frame signatures.
    std::string key() const;
    bool operator==(const UnitState&) const = default;
};

AnimUnit unitModeFor(std::string_view inId, std::string_view outId, std::string_view loopId);

// The state of unit `index` of `count` at `w` ms after the layer's start, for a
// layer `layerMs` long. Karaoke timing uses the word index and count, which
// default to the unit index and count.
UnitState evaluateUnit(const TextAnim& anim, double layerMs, int index, int count, double w,
                       std::optional<int> wordIndex = std::nullopt, std::optional<int> wordCount = std::nullopt);

// When unit `index` of `count` starts to enter, in ms after the layer's start.
double unitAppearMs(double layerMs, int index, std::int64_t dur, std::string_view inId, int count);

// A keyword's emphasis `t` ms after it starts.
UnitState emphasisState(std::string_view animId, double t);

// The entrance formula of an id at progress x (0 = not yet in, 1 = fully in), unamplified.
UnitState entranceState(std::string_view id, double x, int index, int count);
// The loop formula of an id at phase x (seconds times loop speed), unamplified.
UnitState loopState(std::string_view id, double x, int index);

}  // namespace tessaro
