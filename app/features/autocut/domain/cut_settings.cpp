/*
 * Loads, stores and copies the silence-cut settings of a project. Durations are microseconds in
 * memory and milliseconds in the JSON, under short keys, so both directions must keep the same
 * keys and the same unit change.
 */
#include "features/autocut/domain/cut_settings.h"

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

CutSettings CutSettings::fromJson(const Json& value) {
    CutSettings c;
    // Null is let through before the object check, so a project without cut settings loads with
    // the defaults.
    if (value.is_null()) return c;
    json::requireObject(value, "cut");
    c.removeSilences = json::readBool(value, "sil", true);
    c.jumpCuts = json::readBool(value, "jump", false);
    c.splitScenes = json::readBool(value, "scn", true);
    c.thresholdDb = json::readNumber(value, "db", -38.0);
    // A missing duration keeps the value the default constructor gave, already in microseconds.
    c.minSilence = json::readOptMsAsUs(value, "min").value_or(c.minSilence);
    c.padding = json::readOptMsAsUs(value, "pad").value_or(c.padding);
    c.autoThreshold = json::readBool(value, "auto", true);
    c.cutFillers = json::readBool(value, "fill", true);
    return c;
}

}  // namespace tessaro
