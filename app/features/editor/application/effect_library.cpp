/*
 * Turns slider values, catalog entries and timeline positions into texts, ranges, lists and
 * display times, keeping no state between calls. Effect times are in milliseconds, while the
 * timeline answers in microseconds, so its values are divided by kMicrosPerMs. The range from
 * effectAddRange is what newEffectLayer takes to build the layer. The thumbnail functions receive
 * the elapsed time as an argument and read no clock, so equal input gives equal output.
 */
#include "features/editor/application/effect_library.h"

#include "features/catalog/domain/catalog_content.h"
#include "model/look.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "l10n/l10n_format.h"

namespace tessaro {

QString effectAdjustText(std::string_view channel, double v) {
    if (channel == "hue") return QString::number(std::lround(v)) + QStringLiteral("°");
    const long n = std::lround(v * 100);
    // The plus sign follows the unrounded value, while a minus comes from the number itself: 0.25
    // gives "+25", 0 gives "+0" and -0.001 gives "0".
    return (v >= 0 ? QStringLiteral("+") : QString()) + QString::number(n == 0 ? 0 : n);
}

std::pair<double, double> effectAdjustRange(std::string_view channel) {
    return channel == "hue" ? std::pair{-180.0, 180.0} : std::pair{-1.0, 1.0};
}

QString effectSecondsText(std::int64_t ms) { return fmtSeconds(double(ms) / 1000.0, 1); }

EffectDurationSlider effectDurationSlider(std::int64_t start, std::int64_t end, std::int64_t total) {
    EffectDurationSlider s;
    s.value = double(std::clamp<std::int64_t>(end - start, 100, 20000));
    s.min = 100;
    s.max = double(std::clamp<std::int64_t>(total, 200, 20000));
    // Keeps the value inside the slider: a 3000 ms effect on a 1500 ms track gets a maximum of
    // 1500 and a value of 1500.
    s.value = std::min(s.value, s.max);
    return s;
}

std::int64_t effectEndFor(std::int64_t start, double value, std::int64_t total) {
    const std::int64_t end = std::min<std::int64_t>(start + std::llround(value), total);
    // The 100 ms floor is applied last and so wins over the track's end: start 5000, value 300 and
    // total 5050 give 5050 first, then 5100.
    return std::max(end, start + 100);
}

Json effectParamsWithAdjust(const Json& params, std::string_view channel, double value) {
    // Works on a copy, so the caller's params stay as they were; anything but an object is
    // replaced by an empty one, since keys are set on it below.
    Json out = params.is_object() ? params : Json::object();
    const Json current = out.contains("adjust") ? out["adjust"] : Json();
    out["adjust"] = ColorAdjust::fromJson(current).withValue(channel, value).toJson();
    return out;
}

bool isCubeFile(const std::string& path) {
    // Without this check the unsigned subtraction below would wrap for names shorter than the
    // extension.
    if (path.size() < 5) return false;
    std::string tail = path.substr(path.size() - 5);
    // Taking unsigned char matters: std::tolower is undefined for negative values, which bytes
    // beyond ASCII can have where char is signed.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".cube";
}

QString lutFileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

SampleFrameGeometry sampleFrameGeometry(double w, double h) { return {0.3 * w, 0.36 * h, 0.2 * h, 0.74 * h}; }

EffectListing listEffects(const AppCatalog& catalog, const std::optional<std::string>& remembered,
                          const QString& query, bool clipMode, const EffectLabeler& labelOf) {
    AppCatalog::Predicate filter;
    if (clipMode) {
        filter = [](const CatalogEntry& e) {
            // Clip mode also drops entries whose family has no definition, as `d` is null for
            // them.
            if (e.category == "transition") return false;
            const EffectDef* d = EffectCatalog::byId(e.family);
            return d && !d->onCut;
        };
    }
    EffectListing out;
    out.categories = catalog.categoriesOf("effect", filter);
    // The remembered category counts only if the filtered list still has it; otherwise
    // out.category stays empty and all entries are listed.
    if (remembered)
        for (const auto& c : out.categories)
            if (c.id == *remembered) out.category = remembered;
    const QString q = query.trimmed().toLower();
    std::optional<std::string_view> cat;
    // `cat` is a view into out.category, which must not change while the loop below runs. With a
    // query it stays unset, so the search spans all categories.
    if (q.isEmpty() && out.category) cat = *out.category;
    for (const auto& e : catalog.visible("effect", cat, filter)) {
        // Needed outside clip mode, where `filter` is empty and entries of unknown families get
        // this far.
        if (!EffectCatalog::byId(e->family)) continue;
        EffectListItem item{e, effectOf(*e), labelOf ? labelOf(*e) : QString::fromStdString(e->id)};
        if (!q.isEmpty() && !item.label.toLower().contains(q) &&
            !QString::fromStdString(e->family).toLower().contains(q))
            continue;
        out.items.push_back(std::move(item));
    }
    return out;
}

EffectsCaption effectsCaption(bool segmentSelected, const std::optional<std::string>& category, const QString& query) {
    if (segmentSelected) return EffectsCaption::onClip;
    if (category == std::optional<std::string>("transition") && query.isEmpty()) return EffectsCaption::onCut;
    return EffectsCaption::atPlayhead;
}

// The cases are tried in order and the first that fits wins: on-cut effect, clip, selected
// segment, fade, playhead. An on-cut effect therefore ignores both the clip and the selection.
EffectRange effectAddRange(const EffectDef& def, const EffectPlacement& at) {
    const std::int64_t L = def.defaultMs;
    const std::int64_t T = std::max<std::int64_t>(1, at.total);
    const std::int64_t P = at.playhead;
    if (def.onCut) {
        // Without a timeline or cuts the effect is centred on the playhead instead.
        std::int64_t anchor = P;
        if (at.main) {
            std::int64_t best = std::numeric_limits<std::int64_t>::max();
            for (Micros c : at.main->cutPoints()) {
                const std::int64_t ms = c / kMicrosPerMs;
                const std::int64_t d = std::llabs(ms - P);
                // Cuts come in time order: a tie keeps the earlier.
                if (d < best) {
                    best = d;
                    anchor = ms;
                }
            }
        }
        // With L = 1000, a cut at 4000 gives 3500..4500. A cut at 200 gives 0..1000, since the
        // start stops at zero and the length is kept; only the track's end shortens it.
        const std::int64_t start = std::max<std::int64_t>(0, anchor - L / 2);
        return {start, std::min(T, start + L)};
    }
    if (at.clip) return *at.clip;
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    // A stale index or a disabled segment falls through to the cases below.
    if (at.main && at.selectedSegment && *at.selectedSegment >= 0 &&
        std::size_t(*at.selectedSegment) < at.main->size()) {
        const auto& seg = (*at.main)[std::size_t(*at.selectedSegment)];
        if (seg->enabled()) {
            const std::int64_t start = at.main->outputStartOf(std::size_t(*at.selectedSegment)) / kMicrosPerMs;
            return {start, start + seg->outLength() / kMicrosPerMs};
        }
    }
    if (def.id == "fade_out") return {std::max<std::int64_t>(0, T - L), T};
    if (def.id == "fade_in") return {0, std::min(T, L)};
    // Capping the length at T keeps T - len from going negative, which std::clamp needs for valid
    // bounds. L = 3000, T = 10000 and P = 9000 give 7000..10000.
    const std::int64_t len = std::min(L, T);
    const std::int64_t start = std::clamp<std::int64_t>(P, 0, T - len);
    return {start, start + len};
}

std::shared_ptr<const EffectLayer> newEffectLayer(std::string id, const EffectDef& def, EffectRange range) {
    Layer::Common c;
    c.id = std::move(id);
    c.start = range.start;
    c.end = range.end;
    return EffectLayer::make(c, {.effect = def.id, .intensity = def.defaultIntensity, .params = Json::object()});
}

// Both comparisons are strict, so a layer that ends exactly where the clip starts does not overlap
// it.
bool effectOverlaps(const Layer& layer, EffectRange clip) { return layer.start() < clip.end && layer.end() > clip.start; }

std::int64_t effectThumbLength(std::int64_t defaultMs) { return std::clamp<std::int64_t>(defaultMs, 600, 3000); }

std::int64_t effectThumbTime(std::optional<std::int64_t> elapsedMs, std::int64_t length) {
    if (!elapsedMs) return length / 2;
    // With a length of 1000 the cycle is 1400: 2500 ms elapsed gives 1100, which is past the
    // length and shows 999, the held last frame.
    const std::int64_t t = std::max<std::int64_t>(0, *elapsedMs) % (length + 400);
    return t >= length ? length - 1 : t;
}

double layerStyleThumbHeight(double width) {
    // Up to 160 wide the height stays within 44..72: a width of 80 gives 57.6, and 50 gives 44
    // rather than 36.
    return width > 160 ? 0.625 * width : std::clamp(0.72 * width, 44.0, 72.0);
}

std::int64_t layerStyleThumbTime(std::optional<std::int64_t> elapsedMs, std::int64_t layerEnd) {
    if (!elapsedMs) return 2000;
    const std::int64_t t = std::max<std::int64_t>(0, *elapsedMs) % 3000;
    if (t >= 2600) return 2000;
    // Stretches or squeezes the layer into 2600 ms: with layerEnd 5200, 1300 ms elapsed shows
    // 2600.
    return std::llround(double(t) * double(layerEnd) / 2600.0);
}

double layerStyleThumbFit(std::optional<std::pair<double, double>> box) {
    if (!box || box->first <= 0 || box->second <= 0) return 1;
    // The box may fill 90% of the frame's width and 80% of its height. A 1944 × 600 box gives 0.5
    // from its width; the final 1.0 keeps small boxes from being enlarged.
    return std::min({972.0 / box->first, 672.0 / box->second, 1.0});
}

}  // namespace tessaro
