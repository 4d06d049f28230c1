/*
 * Turns stored project settings into typed values and back, and derives the output frame from
 * them. Reading starts at EditSettings::fromJson, which hands sub-records to their own fromJson
 * and keeps the remaining keys in extra_; toJson merges the two again. Changes go through copyWith
 * and the with... methods, which return an altered copy. Output values in extra_ are checked when
 * they are read, not when they are stored, so an unusable one falls back to a default. A custom
 * size there overrides the aspect format for ratio and label.
 */
#include "model/edit_settings.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

// Turns a missing sub-record into JSON null, which the readers below answer with their defaults.
// The null is static so that the returned reference stays valid.
const Json& orNull(const Json* v) {
    static const Json null;
    return v ? *v : null;
}

// The ARGB value of a stored integer (its low 32 bits).
Argb argbOf(const Json& obj, std::string_view key, Argb def) {
    const Json* v = json::find(obj, key);
    if (!v) return def;
    if (v->is_number_unsigned()) return static_cast<Argb>(v->get<std::uint64_t>());
    return static_cast<Argb>(json::asInt(*v, key));
}

// Rounds down to an even number, for negatives too: 607 gives 606 and -3 gives -4, because adding
// 2 makes C++'s negative remainder positive.
std::int64_t even(std::int64_t v) { return v - (v % 2 + 2) % 2; }

}  // namespace

const AspectFormatInfo& aspectInfo(AspectFormat f) {
    for (const auto& i : kAspectFormats) {
        if (i.value == f) return i;
    }
    return kAspectFormats[0];
}

std::optional<AspectFormat> aspectFormatByName(std::string_view name) {
    for (const auto& i : kAspectFormats) {
        if (i.name == name) return i.value;
    }
    return std::nullopt;
}

// ---- music, background, reframe ---------------------------------------------

MusicSettings MusicSettings::copyWith(const Patch& p) const {
    MusicSettings m = *this;
    // A field missing from the patch keeps its present value, so unsetting a track takes
    // clearTrack.
    if (p.clearTrack) {
        m.trackPath.reset();
        m.asset.reset();
        m.name.reset();
    } else {
        if (p.trackPath) m.trackPath = p.trackPath;
        if (p.name) m.name = p.name;
    }
    if (p.volume) m.volume = *p.volume;
    if (p.ducking) m.ducking = *p.ducking;
    return m;
}

MusicSettings MusicSettings::fromJson(const Json& value) {
    MusicSettings m;
    // Null yields the member initialisers, and the fallbacks below repeat those same values.
    // Change both together, or null and an empty object will give different settings.
    if (value.is_null()) return m;
    json::requireObject(value, "music");
    m.trackPath = json::readOptString(value, "p");
    m.asset = json::readOptString(value, "asset");
    m.name = json::readOptString(value, "n");
    m.volume = json::readNumber(value, "v", 0.35);
    m.ducking = json::readBool(value, "d", true);
    return m;
}

Json MusicSettings::toJson() const {
    Json o = Json::object();
    if (trackPath) o["p"] = *trackPath;
    if (asset) o["asset"] = *asset;
    if (name) o["n"] = *name;
    o["v"] = json::number(volume);
    o["d"] = ducking;
    return o;
}

BackgroundSettings BackgroundSettings::copyWith(const Patch& p) const {
    BackgroundSettings b = *this;
    if (p.blur) b.blur = *p.blur;
    if (p.color) b.color = *p.color;
    if (p.kind) b.kind = *p.kind;
    if (p.mediaPath) b.mediaPath = p.mediaPath;
    return b;
}

BackgroundSettings BackgroundSettings::fromJson(const Json& value) {
    BackgroundSettings b;
    if (value.is_null()) return b;
    json::requireObject(value, "background");
    b.kind = json::tolerantEnum(value, "k", kBackgroundKindNames, BackgroundKind::none);
    b.color = argbOf(value, "c", 0xFF000000);
    b.blur = json::readNumber(value, "b", 24.0);
    b.mediaPath = json::readOptString(value, "m");
    b.asset = json::readOptString(value, "asset");
    return b;
}

Json BackgroundSettings::toJson() const {
    Json o = Json::object();
    o["k"] = json::enumToName(kind, kBackgroundKindNames);
    o["c"] = color;
    o["b"] = json::number(blur);
    if (mediaPath) o["m"] = *mediaPath;
    if (asset) o["asset"] = *asset;
    return o;
}

ReframeSettings ReframeSettings::copyWith(const Patch& p) const {
    ReframeSettings r = *this;
    if (p.manualOffset) r.manualOffset = *p.manualOffset;
    if (p.smoothing) r.smoothing = *p.smoothing;
    if (p.tracking) r.tracking = *p.tracking;
    return r;
}

ReframeSettings ReframeSettings::fromJson(const Json& value) {
    ReframeSettings r;
    if (value.is_null()) return r;
    json::requireObject(value, "reframe");
    r.tracking = json::readBool(value, "t", true);
    r.smoothing = json::readNumber(value, "s", 0.7);
    r.manualOffset = json::readNumber(value, "o", 0.0);
    return r;
}

Json ReframeSettings::toJson() const {
    Json o = Json::object();
    o["t"] = tracking;
    o["s"] = json::number(smoothing);
    o["o"] = json::number(manualOffset);
    return o;
}

// ---- EditSettings -----------------------------------------------------------

EditSettings EditSettings::copyWith(const Patch& p) const {
    EditSettings s = *this;
    if (p.autoSfx) s.autoSfx_ = *p.autoSfx;
    if (p.background) s.background_ = *p.background;
    if (p.captions) s.captions_ = *p.captions;
    if (p.cut) s.cut_ = *p.cut;
    if (p.music) s.music_ = *p.music;
    if (p.reframe) s.reframe_ = *p.reframe;
    if (p.format) {
        s.format_ = *p.format;
        // ratio() and formatLabel() prefer a custom size over format_, so a size left here would
        // hide the new format.
        s.extra_.erase("size");
    }
    return s;
}

EditSettings EditSettings::withExtraMap(Json extra) const {
    EditSettings s = *this;
    // Anything but an object becomes an empty one, so extra_ stays an object for the key lookups
    // and erasures made on it.
    s.extra_ = extra.is_object() ? std::move(extra) : Json::object();
    return s;
}

EditSettings EditSettings::withExtraKey(std::string_view key, const Json& value) const {
    Json e = extra_;
    if (value.is_null()) e.erase(std::string(key));
    else e[std::string(key)] = value;
    return withExtraMap(std::move(e));
}

double EditSettings::frameRate() const {
    const Json* v = json::find(extra_, "fps");
    if (!v || !json::isNumber(*v)) return 30;
    const double f = v->get<double>();
    // Fractional rates such as 29.97 pass unchanged. NaN fails both comparisons and so also gives
    // 30.
    return f >= 1 && f <= 240 ? f : 30;
}

int EditSettings::fps() const {
    return int(std::clamp<std::int64_t>(json::roundHalfAway(frameRate()), 1, 240));
}

int EditSettings::resolution() const {
    const Json* v = json::find(extra_, "res");
    if (!v || !json::isNumber(*v)) return 1080;
    const double d = v->get<double>();
    // This looser test comes first to keep NaN and huge numbers away from the rounding; the exact
    // limits apply afterwards. So 239.5 rounds to 240 and is accepted, while 239.4 rounds to 239
    // and gives 1080.
    if (!(d >= 239 && d <= 4321)) return 1080;
    const std::int64_t r = json::roundHalfAway(d);
    return r >= 240 && r <= 4320 ? int(r) : 1080;
}

std::optional<std::pair<std::int64_t, std::int64_t>> EditSettings::customSize() const {
    const Json* v = json::find(extra_, "size");
    if (!v || !v->is_array() || v->size() != 2) return std::nullopt;
    const Json& w = (*v)[0];
    const Json& h = (*v)[1];
    if (!json::isNumber(w) || !json::isNumber(h)) return std::nullopt;
    const double wd = w.get<double>(), hd = h.get<double>();
    // Sizes beyond any real frame are as unusable as non-positive ones.
    if (!(wd > 0 && hd > 0 && wd < 1e9 && hd < 1e9)) return std::nullopt;
    const std::int64_t wi = json::roundHalfAway(wd), hi = json::roundHalfAway(hd);
    // A side that rounds to 0 has no usable ratio.
    if (wi <= 0 || hi <= 0) return std::nullopt;
    return std::pair{wi, hi};
}

double EditSettings::ratio() const {
    if (const auto s = customSize()) return double(s->first) / double(s->second);
    return aspectInfo(format_).ratio();
}

bool EditSettings::transparent() const { return json::isTrue(extra_, "alpha"); }

std::string EditSettings::colorSpace() const {
    const auto c = json::tolerantOptString(extra_, "color");
    if (c == "hlg" || c == "pq") return *c;
    return "sdr";
}

std::string EditSettings::formatLabel() const {
    if (const auto s = customSize()) return std::to_string(s->first) + "\u00D7" + std::to_string(s->second);
    return std::string(aspectInfo(format_).label);
}

// The short side becomes the height when the ratio is 1 or more, otherwise the width. With 1080,
// 16:9 gives 1920 by 1080 and 4:5 gives 1080 by 1350. The long side is computed before the short
// one is made even: 607 at 16:9 gives 1079, and the result is 1078 by 606.
std::pair<std::int64_t, std::int64_t> EditSettings::pixelSize(std::int64_t shortSide) const {
    const double r = ratio();
    if (r >= 1) return {even(json::roundHalfAway(double(shortSide) * r)), even(shortSide)};
    return {even(shortSide), even(json::roundHalfAway(double(shortSide) / r))};
}

// Picks the format with the nearest ratio and stores the exact size only when that format misses
// it by 0.001 or more. 1000 by 700 (1.4286) is nearest to landscape (1.7778) and keeps its size;
// 1366 by 768 (1.7786) is within 0.0009 of landscape and needs none.
EditSettings EditSettings::withSize(std::int64_t width, std::int64_t height, std::int64_t resolution) const {
    const double r = double(width) / double(height);
    AspectFormat best = AspectFormat::vertical;
    double bestDiff = std::abs(aspectInfo(best).ratio() - r);
    for (const auto& f : kAspectFormats) {
        const double d = std::abs(f.ratio() - r);
        // Strictly less, so on a tie the earlier table row wins.
        if (d < bestDiff) {
            best = f.value;
            bestDiff = d;
        }
    }
    Json e = extra_;
    if (bestDiff >= 0.001) e["size"] = Json::array({width, height});
    else e.erase("size");
    e["res"] = resolution;
    EditSettings s = withExtraMap(std::move(e));
    // Set directly, since copyWith with a format would erase the size just stored.
    s.format_ = best;
    return s;
}

EditSettings EditSettings::withFps(double fps) const {
    // Whole rates are stored as integers, so 30.0 is written as 30. The 1e15 limit keeps the cast
    // within the 64-bit range.
    if (std::isfinite(fps) && std::abs(fps) < 1e15 && fps == std::round(fps)) {
        return withExtraKey("fps", Json(std::int64_t(fps)));
    }
    return withExtraKey("fps", json::number(fps));
}

EditSettings EditSettings::withColorSpace(std::string_view space) const {
    if (space == "sdr") return withExtraKey("color", Json());
    return withExtraKey("color", Json(std::string(space)));
}

// Off removes the key instead of storing false, so a setting switched off compares equal to one
// that was never switched on.
EditSettings EditSettings::withTransparent(bool on) const {
    Json e = extra_;
    e.erase("alpha");
    if (on) e["alpha"] = true;
    return withExtraMap(std::move(e));
}

EditSettings EditSettings::fromJson(const Json& value) {
    EditSettings s;
    if (value.is_null()) return s;
    json::requireObject(value, "settings");
    s.format_ = aspectFormatByName(json::tolerantString(value, "format", "")).value_or(AspectFormat::vertical);
    s.cut_ = CutSettings::fromJson(orNull(json::readObject(value, "cut")));
    s.captions_ = CaptionSettings::fromJson(orNull(json::readObject(value, "captions")));
    s.reframe_ = ReframeSettings::fromJson(orNull(json::readObject(value, "reframe")));
    s.background_ = BackgroundSettings::fromJson(orNull(json::readObject(value, "background")));
    s.music_ = MusicSettings::fromJson(orNull(json::readObject(value, "music")));
    if (const Json* sfx = json::readObject(value, "sfx")) s.autoSfx_ = json::readBool(*sfx, "auto", true);
    // These are the keys toJson writes itself. A key added there belongs in this list too, or it
    // would also land in extra_.
    s.extra_ = json::extraKeys(value, {"format", "cut", "captions", "reframe", "background", "music", "sfx"});
    return s;
}

Json EditSettings::toJson() const {
    // Extra keys go in first, so the typed fields written after them win if a name coincides.
    Json o = json::objectFrom(extra_);
    o["format"] = std::string(aspectInfo(format_).name);
    o["cut"] = cut_.toJson();
    o["captions"] = captions_.toJson();
    o["reframe"] = reframe_.toJson();
    o["background"] = background_.toJson();
    o["music"] = music_.toJson();
    o["sfx"] = Json::object({{"auto", autoSfx_}});
    return o;
}

}  // namespace tessaro
