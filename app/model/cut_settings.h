// The automatic cut settings of a project ("cut" of the edit settings).
#pragma once

#include "model/json.h"
#include "model/timeline.h"

#include <optional>

namespace tessaro {

struct CutSettings {
    bool removeSilences = true;       // "sil"
    bool jumpCuts = false;            // "jump"
    bool splitScenes = true;          // "scn"
    double thresholdDb = -38.0;       // "db"
    Micros minSilence = fromMs(450);  // "min", whole ms
    Micros padding = fromMs(120);     // "pad", whole ms
    bool autoThreshold = true;        // "auto"
    bool cutFillers = true;           // "fill"

    struct Patch {
        std::optional<bool> autoThreshold{}, cutFillers{}, jumpCuts{};
        std::optional<Micros> minSilence{}, padding{};
        std::optional<bool> removeSilences{};
        std::optional<double> thresholdDb{};
    };
    // splitScenes is always kept.
    CutSettings copyWith(const Patch& p) const;

    // All eight keys, always, in a fixed order.
    Json toJson() const;
    // Never fails: a project must open whatever its settings hold. Anything
    // but an object gives the defaults; a value of another type gives that
    // key's default; "min" and "pad" take any finite number, truncated.
    static CutSettings fromJson(const Json& value);

    bool operator==(const CutSettings&) const = default;
};

}  // namespace tessaro
