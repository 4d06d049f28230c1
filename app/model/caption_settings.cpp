/*
 * Converts caption settings between JSON and a record, and derives from that record what is needed
 * to show captions. There are two separate paths: blocks filters the words by language and hands
 * them to splitCaptions with the limits from splitOptions, while effectiveStyle looks up the style
 * and lays first the brand, then the project's overrides, over it. copyWith and the derivations
 * leave the record as it is and keep no cache, so a changed copy takes effect at its next call.
 */
#include "model/caption_settings.h"

#include "model/caption_split.h"

namespace tessaro {

namespace {

// An empty value without the clear flag leaves the field alone, so a patch can tell "no change"
// from "remove".
template <class T>
void patchOptional(std::optional<T>& field, const std::optional<T>& value, bool clear) {
    if (clear) field.reset();
    else if (value) field = value;
}

// The low 32 bits of an integer; any other value is no colour.
std::optional<Argb> argbInt(const Json& obj, const char* key) {
    // Signed numbers count too: -16777216 keeps the bits 0xFF000000, the same colour as
    // 4278190080. A fraction, a string or a missing key yields no colour instead of an error.
    const Json* v = json::find(obj, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return static_cast<Argb>(v->get<std::uint64_t>());
    if (v->is_number_integer()) return static_cast<Argb>(v->get<std::int64_t>());
    return std::nullopt;
}

template <class E, class Names>
std::optional<E> optEnum(const Json& obj, const char* key, const Names& names) {
    const auto s = json::tolerantOptString(obj, key);
    if (!s) return std::nullopt;
    return json::enumFromName<E>(*s, names);
}

}  // namespace

CaptionSettings CaptionSettings::copyWith(const Patch& p) const {
    CaptionSettings c = *this;
    patchOptional(c.animation, p.animation, p.clearAnimation);
    patchOptional(c.appear, p.appear, p.clearAppear);
    patchOptional(c.background, p.background, p.clearBackground);
    patchOptional(c.highlightColor, p.highlightColor, p.clearHighlight);
    patchOptional(c.lang, p.lang, p.clearLang);
    patchOptional(c.strokeWidth, p.strokeWidth, p.clearStroke);
    patchOptional(c.textColor, p.textColor, p.clearTextColor);
    patchOptional(c.y, p.y, p.clearY);
    // From here on the fields have no unset state, so they have no clear flag and a patch can only
    // replace them.
    if (p.enabled) c.enabled = *p.enabled;
    if (p.maxChars) c.maxChars = *p.maxChars;
    if (p.maxDurationMs) c.maxDurationMs = *p.maxDurationMs;
    if (p.maxLines) c.maxLines = *p.maxLines;
    if (p.maxWords) c.maxWords = *p.maxWords;
    if (p.minDurationMs) c.minDurationMs = *p.minDurationMs;
    if (p.mode) c.mode = *p.mode;
    if (p.pauseMs) c.pauseMs = *p.pauseMs;
    if (p.position) c.position = *p.position;
    if (p.scale) c.scale = *p.scale;
    if (p.styleId) c.styleId = *p.styleId;
    if (p.wordsPerLine) c.wordsPerLine = *p.wordsPerLine;
    return c;
}

// An explicit y wins over the position and is returned as stored, without clamping. The bottom
// position leaves the switch and takes the final 0.8.
double CaptionSettings::centerY() const {
    if (y) return *y;
    switch (position) {
        case CaptionPosition::top: return 0.19;
        case CaptionPosition::middle: return 0.5;
        case CaptionPosition::bottom: break;
    }
    return 0.8;
}

// Both returns fill the options by position: words, characters per row, rows, pause, shortest and
// longest duration. Words mode cuts by word count alone in a single row, so it passes 1000
// characters to keep the row limit out of the way, and a shortest duration of 0.
CaptionSplitOptions CaptionSettings::splitOptions() const {
    if (mode == CaptionSplitMode::words) {
        return {wordsPerLine, 1000, 1, fromMs(pauseMs), 0, fromMs(maxDurationMs)};
    }
    return {maxWords, maxChars, maxLines, fromMs(pauseMs), fromMs(minDurationMs), fromMs(maxDurationMs)};
}

CaptionWords CaptionSettings::visibleWords(const CaptionWords& words) const {
    if (!lang) return words;
    std::vector<CaptionWordPtr> out;
    for (const auto& w : words) {
        // The same word nodes are passed on, not copies, because blockIndices later finds a
        // block's words in the full list by address.
        if (!w->lang || *w->lang == *lang) out.push_back(w);
    }
    return CaptionWords(std::move(out));
}

std::vector<CaptionLine> CaptionSettings::blocks(const CaptionWords& words) const {
    return splitCaptions(visibleWords(words), splitOptions());
}

CaptionStylePtr CaptionSettings::style() const { return CaptionStyle::byId(styleId); }

CaptionStylePtr CaptionSettings::effectiveStyle(const std::optional<BrandSpec>& brand) const {
    CaptionStyle::Overrides o{.animation = animation,
                              .appear = appear,
                              .highlight = highlightColor,
                              .strokeWidth = strokeWidth,
                              .textColor = textColor};
    // A fully transparent override means "no background": 0x00FFFFFF has alpha 0 and removes the
    // style's own, while 0x80000000 has alpha 128 and replaces it. An unset override leaves the
    // style's background as it is.
    if (background) {
        if ((*background >> 24) > 0) o.background = background;
        else o.clearBackground = true;
    }
    return CaptionStyle::withOverrides(CaptionStyle::withBrand(style(), brand), o);
}

CaptionSettings CaptionSettings::fromJson(const Json& value) {
    CaptionSettings c;
    if (value.is_null()) return c;
    json::requireObject(value, "captions");
    c.enabled = json::readBool(value, "on", true);
    c.styleId = json::readString(value, "st", "pop");
    c.wordsPerLine = json::readInt(value, "w", 3);
    c.position = json::tolerantEnum(value, "p", kCaptionPositionNames, CaptionPosition::bottom);
    c.scale = json::readNumber(value, "sc", 1.0);
    c.y = json::readOptNumber(value, "y");
    c.strokeWidth = json::readOptNumber(value, "sw");
    c.animation = optEnum<CaptionAnimation>(value, "an", kCaptionAnimationNames);
    c.appear = optEnum<CaptionAppear>(value, "ap", kCaptionAppearNames);
    c.mode = json::tolerantEnum(value, "md", kCaptionSplitModeNames, CaptionSplitMode::sentence);
    c.highlightColor = argbInt(value, "hl");
    c.textColor = argbInt(value, "tc");
    c.background = argbInt(value, "bg");
    c.lang = json::readOptString(value, "lg");
    // These fallbacks, and the sentence mode above, must equal the values that toJson leaves out.
    // If 32 changed here alone, a project saved with 32 would come back with another limit.
    c.maxChars = json::readInt(value, "mc", 32);
    c.maxLines = json::readInt(value, "ml", 2);
    c.maxWords = json::readInt(value, "mw", 7);
    c.minDurationMs = json::readInt(value, "dmin", 800);
    c.maxDurationMs = json::readInt(value, "dmax", 5000);
    c.pauseMs = json::readInt(value, "pz", 600);
    return c;
}

Json CaptionSettings::toJson() const {
    Json o = Json::object();
    o["on"] = enabled;
    o["st"] = styleId;
    o["w"] = wordsPerLine;
    o["p"] = json::enumToName(position, kCaptionPositionNames);
    o["sc"] = json::number(scale);
    // An unset optional writes no key, which fromJson reads back as unset.
    if (y) o["y"] = json::number(*y);
    if (animation) o["an"] = json::enumToName(*animation, kCaptionAnimationNames);
    if (highlightColor) o["hl"] = *highlightColor;
    if (textColor) o["tc"] = *textColor;
    if (lang) o["lg"] = *lang;
    if (strokeWidth) o["sw"] = json::number(*strokeWidth);
    if (background) o["bg"] = *background;
    if (appear) o["ap"] = json::enumToName(*appear, kCaptionAppearNames);
    if (mode != CaptionSplitMode::sentence) o["md"] = json::enumToName(mode, kCaptionSplitModeNames);
    json::putUnlessDefault(o, "mc", maxChars, 32);
    json::putUnlessDefault(o, "ml", maxLines, 2);
    json::putUnlessDefault(o, "mw", maxWords, 7);
    json::putUnlessDefault(o, "dmin", minDurationMs, 800);
    json::putUnlessDefault(o, "dmax", maxDurationMs, 5000);
    json::putUnlessDefault(o, "pz", pauseMs, 600);
    return o;
}

}  // namespace tessaro
