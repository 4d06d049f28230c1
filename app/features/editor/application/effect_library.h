// The effect inspector's and the effects library's decisions without widgets:
// value texts, the duration slider, the adjust map, which effects are listed,
// where an added effect goes, and the clocks of the library's animated thumbs.
#pragma once

#include "features/catalog/domain/app_catalog.h"
#include "model/timeline.h"
#include "features/effects/domain/effect_catalog.h"
#include "model/layer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// ---- effect inspector ----

// An adjust channel's reading: "-35°" for hue, "+25" / "-40" / "+0" for the others.
QString effectAdjustText(std::string_view channel, double v);
// The adjust channel's slider range.
std::pair<double, double> effectAdjustRange(std::string_view channel);
// A length in seconds with one decimal and " s".
QString effectSecondsText(std::int64_t ms);

struct EffectDurationSlider {
    double value = 100, min = 100, max = 200;
};
// The value within 100..20000; the range 100 .. total within 200..20000.
EffectDurationSlider effectDurationSlider(std::int64_t start, std::int64_t end, std::int64_t total);
// The end a dragged duration gives: start + value, cut at the track's end, yet
// never closer than 100 ms to the start (a layer at or past the end stays usable).
std::int64_t effectEndFor(std::int64_t start, double value, std::int64_t total);
// Params with one adjust channel replaced, other entries kept.
Json effectParamsWithAdjust(const Json& params, std::string_view channel, double value);
// Whether a picked file is a look-up table (".cube", any case).
bool isCubeFile(const std::string& path);
// What the look-up-table button reads for a stored path: the part after the last "/".
QString lutFileName(const std::string& path);

// The sample scene's pieces for a w × h canvas.
struct SampleFrameGeometry {
    double discX = 0, discY = 0, discRadius = 0, bandTop = 0;
};
SampleFrameGeometry sampleFrameGeometry(double w, double h);

// ---- effects library ----

struct EffectListItem {
    CatalogEntryPtr entry;
    EffectDef def;
    QString label;
};
struct EffectListing {
    std::vector<CatalogCategory> categories;
    std::optional<std::string> category;  // the effective one: none means all
    std::vector<EffectListItem> items;
};
using EffectLabeler = std::function<QString(const CatalogEntry&)>;
// Clip mode drops transitions and on-cut effects; a remembered category the
// listing lacks shows all; a query spans every category, matching the label
// first and then the family.
EffectListing listEffects(const AppCatalog& catalog, const std::optional<std::string>& remembered,
                          const QString& query, bool clipMode, const EffectLabeler& labelOf);

enum class EffectsCaption { onClip, onCut, atPlayhead };
EffectsCaption effectsCaption(bool segmentSelected, const std::optional<std::string>& category, const QString& query);

struct EffectRange {
    std::int64_t start = 0, end = 0;
    bool operator==(const EffectRange&) const = default;
};
struct EffectPlacement {
    const Timeline* main = nullptr;
    std::optional<std::int64_t> selectedSegment;
    std::optional<EffectRange> clip;  // clip mode
    std::int64_t total = 1;           // ms, at least 1
    std::int64_t playhead = 0;        // ms
};
// Where an added effect goes: on-cut effects centred on the nearest cut (the
// earlier on a tie), else the clip, the selected enabled segment, the ends for
// the fades, or the playhead slot.
EffectRange effectAddRange(const EffectDef& def, const EffectPlacement& at);
std::shared_ptr<const EffectLayer> newEffectLayer(std::string id, const EffectDef& def, EffectRange range);
// The effect layer highlighted as applied in clip mode: overlapping the clip.
bool effectOverlaps(const Layer& layer, EffectRange clip);

// ---- thumbnail clocks ----

// An effect thumb's loop length: the default length within 600..3000.
std::int64_t effectThumbLength(std::int64_t defaultMs);
// The time an effect thumb shows: length / 2 idle, else elapsed modulo
// (length + 400) with the last frame held.
std::int64_t effectThumbTime(std::optional<std::int64_t> elapsedMs, std::int64_t length);
// A style thumb's height for its width.
double layerStyleThumbHeight(double width);
// The time a style thumb shows: 2000 idle; the whole layer over 2.6 s of a 3 s loop, then 2000.
std::int64_t layerStyleThumbTime(std::optional<std::int64_t> elapsedMs, std::int64_t layerEnd);
// How much a style thumb shrinks a layer of this box on the 1080 × 840 frame.
double layerStyleThumbFit(std::optional<std::pair<double, double>> box);

}  // namespace tessaro
