/*
 * Patches the automatic cut settings and converts them to and from JSON. toJson and fromJson share
 * eight short keys, and the two durations travel as whole milliseconds.
 */
#include "model/cut_settings.h"

#include <cmath>
#include <string_view>

namespace tessaro {

CutSettings CutSettings::copyWith(const Patch& p) const {
    CutSettings c = *this;
    if (p.autoThreshold) c.autoThreshold = *p.autoThreshold;
    if (p.cutFillers) c.cutFillers = *p.cutFillers;
    if (p.jumpCuts) c.jumpCuts = *p.jumpCuts;
    if (p.minSilence) c.minSilence = *p.minSilence;
    if (p.padding) c.padding = *p.padding;
    if (p.removeSilences) c.removeSilences = *p.removeSilences;
    if (p.thresholdDb) c.thresholdDb = *p.thresholdDb;
    return c;
}

Json CutSettings::toJson() const {
    Json o = Json::object();
    o["sil"] = removeSilences;
    o["jump"] = jumpCuts;
    o["scn"] = splitScenes;
    o["db"] = json::number(thresholdDb);
    o["min"] = toMs(minSilence);
    o["pad"] = toMs(padding);
    o["auto"] = autoThreshold;
    o["fill"] = cutFillers;
    return o;
}

namespace {

// Whole milliseconds from any finite number (truncated); another value, or
// one too large to hold in microseconds, gives the default.
Micros cutSettingsMs(const Json& obj, std::string_view key, Micros def) {
    // The range test must precede the cast, since converting a double that does not fit the
    // integer type is undefined. A value of 450.9 gives 450 ms.
    const auto v = json::tolerantOptNumber(obj, key);
    if (!v || !std::isfinite(*v) || std::fabs(*v) > 1e12) return def;
    return fromMs(static_cast<std::int64_t>(std::trunc(*v)));
}

}  // namespace

CutSettings CutSettings::fromJson(const Json& value) {
    // Starts from the member defaults, which stay in place wherever a number cannot be used. The
    // literal defaults passed for the flags repeat those of the struct, so change both together,
    // or an empty object and a non-object will give different settings.
    CutSettings c;
    if (!value.is_object()) return c;
    c.removeSilences = json::tolerantBool(value, "sil", true);
    c.jumpCuts = json::tolerantBool(value, "jump", false);
    c.splitScenes = json::tolerantBool(value, "scn", true);
    const auto db = json::tolerantOptNumber(value, "db");
    if (db && std::isfinite(*db)) c.thresholdDb = *db;
    c.minSilence = cutSettingsMs(value, "min", c.minSilence);
    c.padding = cutSettingsMs(value, "pad", c.padding);
    c.autoThreshold = json::tolerantBool(value, "auto", true);
    c.cutFillers = json::tolerantBool(value, "fill", true);
    return c;
}

}  // namespace tessaro
