/*
 * Converts the parts of a text style to and from JSON and applies partial edits to them. Reading
 * starts from a default-built value and replaces fields from the JSON, so a value that is not an
 * object yields the defaults. TextStyleSpec hands its nested objects to the readers and writers of
 * the background, outline and shadow. Edits return a new value and leave the source untouched. The
 * two fill forms, a gradient and a second colour, meet in fillGradient, which the writer also
 * uses.
 */
#include "model/text_style.h"

#include <algorithm>
#include <array>

namespace tessaro {

namespace {

// One table serves both reading and writing, so a new background kind needs its row here.
constexpr std::array<json::EnumName<TextBgKind>, 4> kBgKinds{{
    {"none", TextBgKind::none},
    {"solid", TextBgKind::solid},
    {"rounded", TextBgKind::rounded},
    {"gradient", TextBgKind::gradient},
}};


}  // namespace

bool TextStrokePos::valid(std::string_view v) { return v == outside || v == center || v == inside; }

// The type test must come first, because get_ref throws when the value does not hold a string.
bool TextStrokePos::valid(const Json& v) { return v.is_string() && valid(std::string_view(v.get_ref<const std::string&>())); }

// --- TextBg ---

TextBg TextBg::fromJson(const Json& v) {
    TextBg b;
    if (!v.is_object()) return b;
    b.kind = json::tolerantEnum(v, "kind", kBgKinds, TextBgKind::none);
    b.color = readColor(v, "color", b.color);
    b.color2 = readColor(v, "color2", b.color2);
    b.radius = json::readNumber(v, "radius", b.radius);
    b.pad = json::readNumber(v, "pad", b.pad);
    return b;
}

Json TextBg::toJson() const {
    Json out = Json::object();
    out["kind"] = json::enumToName(kind, kBgKinds);
    out["color"] = hexColor(color);
    out["color2"] = hexColor(color2);
    out["radius"] = radius;
    out["pad"] = pad;
    return out;
}

TextBg TextBg::copyWith(const Patch& p) const {
    // The initialiser is positional and must follow the member order: radius and pad are both
    // doubles, so swapping them would still compile.
    return {p.kind.value_or(kind), p.color.value_or(color), p.color2.value_or(color2), p.radius.value_or(radius),
            p.pad.value_or(pad)};
}

// --- TextStroke ---

TextStroke TextStroke::fromJson(const Json& v) {
    TextStroke s;
    if (!v.is_object()) return s;
    s.color = readColor(v, "color", s.color);
    s.width = json::readNumber(v, "width", 0);
    // A position outside the closed set leaves the default "outside" in place instead of failing.
    if (const Json* pos = json::find(v, "pos"); pos && TextStrokePos::valid(*pos)) {
        s.position = pos->get<std::string>();
    }
    s.gradient = GradientSpec::read(v, "grad");
    return s;
}

Json TextStroke::toJson() const {
    Json out = Json::object();
    out["color"] = hexColor(color);
    out["width"] = width;
    if (position != TextStrokePos::outside) out["pos"] = position;
    if (gradient) out["grad"] = gradient->toJson();
    return out;
}

TextStroke TextStroke::copyWith(const Patch& p) const {
    TextStroke s = *this;
    if (p.color) s.color = *p.color;
    if (p.width) s.width = *p.width;
    if (p.position) s.position = *p.position;
    if (p.gradient) s.gradient = p.gradient;
    // Runs after the assignment above, so clearGradient wins when a patch carries both.
    if (p.clearGradient) s.gradient.reset();
    return s;
}

double TextStroke::opacity() const {
    // Alpha is the top byte of the colour: 0x80000000 gives 128 / 255, about 0.5.
    if (!gradient) return ((color >> 24) & 0xFF) / 255.0;
    // With a gradient the plain colour is ignored: stops with alpha 0x40 and 0xC0 give 192 / 255,
    // about 0.75. An empty stop list gives 0.
    unsigned best = 0;
    for (const auto& stop : gradient->stops) best = std::max(best, (stop.color >> 24) & 0xFFu);
    return best / 255.0;
}

// --- TextShadow ---

TextShadow TextShadow::fromJson(const Json& v) {
    TextShadow s;
    if (!v.is_object()) return s;
    s.color = readColor(v, "color", s.color);
    s.blur = json::readNumber(v, "blur", 0);
    s.dx = json::readNumber(v, "dx", 0);
    s.dy = json::readNumber(v, "dy", 0);
    // No "enabled" key is stored: a shadow is on when "off" is not true and it has a blur or an
    // offset. A dx of -4 alone is enough.
    s.enabled = !json::isTrue(v, "off") && (s.blur > 0 || s.dx != 0 || s.dy != 0);
    return s;
}

Json TextShadow::toJson() const {
    Json out = Json::object();
    out["color"] = hexColor(color);
    if (enabled) {
        out["blur"] = blur;
        out["dx"] = dx;
        out["dy"] = dy;
    } else {
        // A disabled shadow is written as zeros plus the "off" mark, so of its look only the
        // colour is kept.
        out["blur"] = 0;
        out["dx"] = 0;
        out["dy"] = 0;
        out["off"] = true;
    }
    return out;
}

TextShadow TextShadow::copyWith(const Patch& p) const {
    return {p.enabled.value_or(enabled), p.color.value_or(color), p.blur.value_or(blur), p.dx.value_or(dx),
            p.dy.value_or(dy)};
}

// --- TextStyleSpec ---

TextStyleSpec TextStyleSpec::fromJson(const Json& v) {
    TextStyleSpec s;
    if (!v.is_object()) return s;
    s.font = json::readString(v, "font", s.font);
    s.weight = json::readRounded(v, "weight", s.weight);
    s.size = json::readNumber(v, "size", s.size);
    s.color = readColor(v, "color", s.color);
    s.highlight = readColor(v, "highlight", s.highlight);
    if (const Json* bg = json::readObject(v, "bg")) s.bg = TextBg::fromJson(*bg);
    if (const Json* stroke = json::readObject(v, "stroke")) s.stroke = TextStroke::fromJson(*stroke);
    if (const Json* shadow = json::readObject(v, "shadow")) s.shadow = TextShadow::fromJson(*shadow);
    const Json* align = json::find(v, "align");
    if (align && align->is_string()) {
        const auto& a = align->get_ref<const std::string&>();
        // An unrecognised string centres the text, which is also the default for a value of
        // another type.
        s.align = a == "left" ? TextAlign::left : a == "right" ? TextAlign::right : TextAlign::center;
    }
    s.lineHeight = json::readNumber(v, "lineHeight", s.lineHeight);
    s.letterSpacing = json::readNumber(v, "letterSpacing", s.letterSpacing);
    s.uppercase = json::readBool(v, "uppercase", false);
    s.italic = json::readBool(v, "italic", false);
    if (const Json* kw = json::find(v, "keywords")) s.keywords = KeywordSpec::listFromJson(*kw);
    if (const Json* f2 = json::find(v, "fill2")) s.fill2 = parseHexColor(*f2);
    s.gradAngle = json::readNumber(v, "gradAngle", s.gradAngle);
    s.maxWidth = json::readClamped(v, "maxWidth", 0.88, 0.1, 1.0);
    s.gradient = GradientSpec::read(v, "grad");
    return s;
}

Json TextStyleSpec::toJson() const {
    Json out = Json::object();
    out["font"] = font;
    out["weight"] = weight;
    out["size"] = size;
    out["color"] = hexColor(color);
    out["highlight"] = hexColor(highlight);
    out["bg"] = bg.toJson();
    out["stroke"] = stroke.toJson();
    out["shadow"] = shadow.toJson();
    out["align"] = align == TextAlign::left ? "left" : align == TextAlign::right ? "right" : "center";
    out["lineHeight"] = lineHeight;
    if (letterSpacing != 0) out["letterSpacing"] = letterSpacing;
    out["uppercase"] = uppercase;
    if (italic) out["italic"] = true;
    if (!keywords.empty()) out["keywords"] = KeywordSpec::listToJson(keywords);
    // The second colour and angle come from whichever fill applies, so an explicit gradient also
    // writes its last sorted stop as "fill2". On reading, "grad" still takes precedence in
    // fillGradient.
    if (const auto fg = fillGradient()) {
        const auto sorted = fg->sorted();
        out["fill2"] = hexColor(sorted.back().color);
        out["gradAngle"] = fg->angle;
    }
    if (gradient) out["grad"] = gradient->toJson();
    // The exact comparison works because the reader falls back to the same literal; change both
    // together with the member's initialiser.
    if (maxWidth != 0.88) out["maxWidth"] = maxWidth;
    return out;
}

TextStyleSpec TextStyleSpec::copyWith(const Patch& p) const {
    TextStyleSpec s = *this;
    if (p.font) s.font = *p.font;
    if (p.weight) s.weight = *p.weight;
    if (p.size) s.size = *p.size;
    if (p.color) s.color = *p.color;
    if (p.highlight) s.highlight = *p.highlight;
    if (p.bg) s.bg = *p.bg;
    if (p.stroke) s.stroke = *p.stroke;
    if (p.shadow) s.shadow = *p.shadow;
    if (p.align) s.align = *p.align;
    if (p.lineHeight) s.lineHeight = *p.lineHeight;
    if (p.letterSpacing) s.letterSpacing = *p.letterSpacing;
    if (p.uppercase) s.uppercase = *p.uppercase;
    if (p.italic) s.italic = *p.italic;
    if (p.keywords) s.keywords = *p.keywords;
    if (p.fill2) s.fill2 = p.fill2;
    if (p.gradAngle) s.gradAngle = *p.gradAngle;
    if (p.gradient) s.gradient = p.gradient;
    if (p.maxWidth) s.maxWidth = *p.maxWidth;
    // Both forms must go, since clearing only the gradient would let fillGradient fall back to
    // fill2.
    if (p.clearGradient) {
        s.gradient.reset();
        s.fill2.reset();
    }
    return s;
}

std::optional<GradientSpec> TextStyleSpec::fillGradient() const {
    if (gradient) return gradient;
    if (fill2) return GradientSpec::two(color, *fill2, gradAngle);
    return std::nullopt;
}

}  // namespace tessaro
