/*
 * Keeps the generation settings valid as they pass to and from JSON, and turns them into the
 * options of a service request. apply filters each incoming value, so a damaged or partial map
 * still leaves usable settings, and toJson writes the keys that apply reads. For a request,
 * apiOptions asks apiFormat for the nearest supported ratio and size for the pixel frame, both
 * resting on ratioOf. What the supported format cannot express travels as structured fields plus
 * plain sentences.
 */
#include "features/ai/domain/gen_settings.h"

#include "model/color_hex.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

bool genIsOneOf(const std::string& v, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

template <class Range>
bool genInRange(const std::string& v, const Range& allowed) {
    return std::find(std::begin(allowed), std::end(allowed), v) != std::end(allowed);
}

// The pointer leads into the map itself, so it is valid only while the map lives unchanged; null
// means missing or not a string.
const std::string* genText(const Json& map, const char* key) {
    const Json* v = json::find(map, key);
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

// A number truncated towards zero, then held in lo..hi.
std::optional<std::int64_t> genTruncClamped(const Json& map, const char* key, std::int64_t lo, std::int64_t hi) {
    const Json* v = json::find(map, key);
    if (!v || !json::isNumber(*v)) return std::nullopt;
    const double d = std::trunc(v->get<double>());
    // Clamped while still a double, because casting one beyond the integer range is undefined. For
    // a range of 5 to 180, 12.9 gives 12 and 300 gives 180.
    return static_cast<std::int64_t>(std::clamp(d, double(lo), double(hi)));
}

std::optional<bool> genBool(const Json& map, const char* key) {
    const Json* v = json::find(map, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// A missing, non-string or unlisted value leaves the field as it was.
void genTakeChoice(std::string& field, const Json& map, const char* key,
                   std::initializer_list<std::string_view> allowed) {
    if (const std::string* s = genText(map, key); s && genIsOneOf(*s, allowed)) field = *s;
}

std::string genTrimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

std::int64_t genRoundHalfAway(double v) { return static_cast<std::int64_t>(std::round(v)); }

}  // namespace

// Width over height, so "16:9" gives about 1.78. Text without exactly two positive numbers gives
// 0.5625, the ratio of 9:16. The tests are written as !(w > 0) so that NaN falls back as well.
double ratioOf(std::string_view format) {
    constexpr double fallback = 0.5625;
    const QStringList parts = QString::fromUtf8(format.data(), qsizetype(format.size())).split(':');
    if (parts.size() != 2) return fallback;
    bool okW = false, okH = false;
    const double w = parts[0].toDouble(&okW);
    const double h = parts[1].toDouble(&okH);
    if (!okW || !okH || !(w > 0) || !(h > 0)) return fallback;
    return w / h;
}

// Every key written here is read back by apply, so a renamed key has to change in both. An unset
// voice is written as null, which apply turns back into unset.
Json GenSettings::toJson() const {
    Json o = Json::object();
    o["format"] = format;
    o["customW"] = customW;
    o["customH"] = customH;
    o["lang"] = lang;
    o["duration"] = duration;
    o["tone"] = tone;
    o["pace"] = pace;
    o["voice"] = voice ? Json(*voice) : Json(nullptr);
    o["voiceGender"] = voiceGender;
    o["music"] = music;
    o["musicVolume"] = json::number(musicVolume);
    o["captions"] = captions;
    o["captionStyle"] = captionStyle;
    o["titles"] = titles;
    o["zooms"] = zooms;
    o["illustrations"] = illustrations;
    o["avatar"] = avatar;
    o["safeZone"] = safeZone;
    o["useBrand"] = useBrand;
    o["cta"] = cta;
    o["audience"] = audience;
    o["variants"] = variants;
    o["quality"] = quality;
    return o;
}

// Merges the map into the current settings: a missing key or a value of the wrong type keeps the
// present one, and numbers out of range are pulled to the nearest limit. The voice is the
// exception.
void GenSettings::apply(const Json& map) {
    if (const std::string* s = genText(map, "format"); s && genInRange(*s, kFormats)) format = *s;
    if (auto v = genTruncClamped(map, "customW", 64, 7680)) customW = *v;
    if (auto v = genTruncClamped(map, "customH", 64, 7680)) customH = *v;
    if (const std::string* s = genText(map, "lang"); s && genInRange(*s, kLangs)) lang = *s;
    if (auto v = genTruncClamped(map, "duration", 5, 180)) duration = *v;
    if (const std::string* s = genText(map, "tone")) tone = *s;
    genTakeChoice(pace, map, "pace", {"calm", "normal", "fast"});
    // No voice is a valid choice, so a missing or null entry clears the field. A partial map
    // therefore drops the voice unless it carries one.
    if (const std::string* s = genText(map, "voice")) {
        voice = *s;
    } else {
        voice.reset();
    }
    genTakeChoice(voiceGender, map, "voiceGender", {"all", "female", "male"});
    if (const std::string* s = genText(map, "music")) music = *s;
    if (const Json* v = json::find(map, "musicVolume"); v && json::isNumber(*v)) {
        musicVolume = std::clamp(v->get<double>(), 0.05, 0.6);
    }
    if (auto b = genBool(map, "captions")) captions = *b;
    genTakeChoice(captionStyle, map, "captionStyle", {"auto", "karaoke", "pill", "minimal", "bold"});
    if (auto b = genBool(map, "titles")) titles = *b;
    if (auto b = genBool(map, "zooms")) zooms = *b;
    genTakeChoice(illustrations, map, "illustrations", {"none", "few", "many"});
    genTakeChoice(avatar, map, "avatar", {"none", "presenter"});
    genTakeChoice(safeZone, map, "safeZone", {"none", "tiktok", "reels", "shorts"});
    if (auto b = genBool(map, "useBrand")) useBrand = *b;
    if (const std::string* s = genText(map, "cta")) cta = *s;
    if (const std::string* s = genText(map, "audience")) audience = *s;
    if (auto v = genTruncClamped(map, "variants", 1, 4)) variants = *v;
    genTakeChoice(quality, map, "quality", {"draft", "standard", "high"});
}

// Gives text that ratioOf can parse: a custom 800 by 600 frame becomes "800:600", while the word
// "custom" would fall back to 9:16.
std::string GenSettings::previewFormat() const {
    if (format == "custom") return std::to_string(customW) + ":" + std::to_string(customH);
    return format;
}

// Custom sizes are used as they stand; otherwise the shorter side is 1080. "16:9" gives 1920 by
// 1080 and "4:5", with ratio 0.8, gives 1080 by 1350.
std::pair<std::int64_t, std::int64_t> GenSettings::size() const {
    if (format == "custom") return {customW, customH};
    const double r = ratioOf(format);
    if (r >= 1) return {genRoundHalfAway(r * 1080), 1080};
    return {1080, genRoundHalfAway(1080 / r)};
}

std::string GenSettings::apiFormat() const {
    if (genInRange(format, kApiFormats)) return format;
    // Ratios are compared as logarithms so that tall and wide frames weigh the same: 2:1 and 1:2
    // lie equally far from 1:1, at about 0.69 either way.
    const double x = std::log(ratioOf(previewFormat()));
    std::string_view best = kApiFormats[0];
    double bestDistance = std::abs(std::log(ratioOf(best)) - x);
    for (std::string_view candidate : kApiFormats) {
        const double d = std::abs(std::log(ratioOf(candidate)) - x);
        // Strictly less, so on a tie the earlier entry of kApiFormats wins.
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return std::string(best);
}

// Fills two levels: the outer object takes tone, music, captions and the like, the inner one goes
// under "options". Several inner choices are also phrased as sentences, joined by spaces into
// "instructions" in the order they are added. The variant counts from 1.
Json GenSettings::apiOptions(const std::optional<BrandSpec>& brand, std::int64_t variant) const {
    Json inner = Json::object();
    std::vector<std::string> instructions;
    const std::string api = apiFormat();
    // The format was replaced by its nearest match, so the real frame is sent beside it. A custom
    // 1000 by 500 adds "Output frame 1000x500 (ratio 1000:500).".
    if (format != api) {
        const auto [w, h] = size();
        inner["aspect"] = format == "custom" ? "custom" : format;
        inner["size"] = Json{{"width", w}, {"height", h}};
        const std::string ratio = format == "custom" ? previewFormat() : format;
        instructions.push_back("Output frame " + std::to_string(w) + "x" + std::to_string(h) + " (ratio " + ratio +
                               ").");
    }
    // A caption style means nothing with captions off, so it is left out then.
    if (captions && captionStyle != "auto") {
        inner["caption_style"] = captionStyle;
        instructions.push_back("Caption style: " + captionStyle + ".");
    }
    if (avatar != "none") {
        inner["avatar"] = avatar;
        instructions.push_back("An AI presenter talks to camera.");
    }
    if (safeZone != "none") {
        inner["safe_zone"] = safeZone;
        instructions.push_back("Keep text and logo inside the " + safeZone + " safe zone.");
    }
    inner["quality"] = quality;
    if (useBrand && brand && !brand->isEmpty()) {
        Json kit = brand->toJson();
        // Removed from the copy that is sent; the brand passed in stays unchanged.
        if (kit.is_object()) kit.erase("logoPath");
        inner["brand"] = kit;
        std::string colours;
        for (Argb c : brand->palette) {
            if (!colours.empty()) colours += ", ";
            colours += hexColor(c);
        }
        instructions.push_back("Use the brand colours " + colours + " and the font " + brand->font + ".");
    }
    if (variants > 1) {
        inner["variant"] = Json{{"index", variant}, {"of", variants}};
        // The first variant gets its index but no sentence, so it follows the plain brief. With
        // three variants, the second adds "Variant 2 of 3: take a different creative angle.".
        if (variant > 1) {
            instructions.push_back("Variant " + std::to_string(variant) + " of " + std::to_string(variants) +
                                   ": take a different creative angle.");
        }
    }
    if (!instructions.empty()) {
        std::string joined;
        for (const std::string& s : instructions) {
            if (!joined.empty()) joined += ' ';
            joined += s;
        }
        inner["instructions"] = joined;
    }

    Json out = Json::object();
    out["tone"] = tone;
    out["pace"] = pace;
    // Three cases: "none" sends false and no volume, "auto" sends no music key but still a volume,
    // and any other value is sent as it is with a volume.
    if (music == "none") {
        out["music"] = false;
    } else if (music != "auto") {
        out["music"] = music;
    }
    // Going through text rounds to two decimals, so 0.237 is sent as 0.24.
    if (music != "none") out["music_volume"] = QString::number(musicVolume, 'f', 2).toDouble();
    out["captions"] = captions;
    out["titles"] = titles;
    out["zooms"] = zooms;
    out["illustrations"] = illustrations;
    // Text of blanks alone counts as empty, and its key is then omitted.
    if (const std::string a = genTrimmed(audience); !a.empty()) out["audience"] = a;
    if (const std::string c = genTrimmed(cta); !c.empty()) out["cta"] = c;
    out["options"] = inner;
    return out;
}

}  // namespace tessaro
