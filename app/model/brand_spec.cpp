/*
 * Converts a brand kit to and from JSON and makes patched copies. Reading starts from the struct's
 * defaults, takes what the JSON supplies and gathers the keys outside the known list in extra.
 * Writing starts from extra and sets the known fields over it, so foreign keys can pass through a
 * load and a save.
 */
#include "model/brand_spec.h"

namespace tessaro {

BrandSpec BrandSpec::copyWith(const Patch& p) const {
    BrandSpec b = *this;
    if (p.text) b.text = *p.text;
    if (p.textBg) b.textBg = *p.textBg;
    if (p.stroke) b.stroke = *p.stroke;
    if (p.accent) b.accent = *p.accent;
    if (p.caption) b.caption = *p.caption;
    if (p.contrast) b.contrast = *p.contrast;
    if (p.font) b.font = *p.font;
    if (p.fontAlternatives) b.fontAlternatives = *p.fontAlternatives;
    // The field is itself optional and an empty patch value means "keep", so a patch can set the
    // logo path but not clear it.
    if (p.logoPath) b.logoPath = p.logoPath;
    if (p.applied) b.applied = *p.applied;
    return b;
}

std::optional<BrandSpec> BrandSpec::fromJson(const Json& value) {
    if (!value.is_object() || value.empty()) return std::nullopt;
    // A new field needs its key in this list too; otherwise the key would be treated as foreign
    // and land in extra as well.
    static constexpr std::string_view kKnown[] = {
        "logo",   "logoPath", "palette",  "text", "textBg",           "stroke", "shadow",
        "accent", "caption",  "contrast", "font", "fontAlternatives", "applied"};
    BrandSpec b;
    b.logo = json::readOptString(value, "logo");
    b.logoPath = json::readOptString(value, "logoPath");
    if (const Json* list = json::readList(value, "palette")) {
        for (const Json& c : *list) {
            // An entry that yields no colour is left out, so the palette can be shorter than the
            // JSON list.
            if (auto parsed = parseHexColor(c)) b.palette.push_back(*parsed);
        }
    }
    b.text = readColor(value, "text", b.text);
    b.textBg = readColor(value, "textBg", b.textBg);
    b.stroke = readColor(value, "stroke", b.stroke);
    b.shadow = readColor(value, "shadow", b.shadow);
    b.accent = readColor(value, "accent", b.accent);
    b.caption = readColor(value, "caption", b.caption);
    // The fallbacks for contrast and font repeat the defaults of the struct, so a change has to be
    // made in both places.
    b.contrast = json::readNumber(value, "contrast", 21);
    b.font = json::readString(value, "font", "Poppins");
    if (const Json* list = json::readList(value, "fontAlternatives")) {
        for (const Json& f : *list) b.fontAlternatives.push_back(json::asString(f, "fontAlternatives"));
    }
    b.applied = json::readBool(value, "applied", false);
    b.extra = json::extraKeys(value, kKnown);
    return b;
}

Json BrandSpec::toJson() const {
    // extra goes in first so that a known field wins if both hold the same key.
    Json o = json::objectFrom(extra);
    if (logo) o["logo"] = *logo;
    if (logoPath) o["logoPath"] = *logoPath;
    Json pal = Json::array();
    for (Argb c : palette) pal.push_back(hexColor(c));
    o["palette"] = std::move(pal);
    o["text"] = hexColor(text);
    o["textBg"] = hexColor(textBg);
    o["stroke"] = hexColor(stroke);
    o["shadow"] = hexColor(shadow);
    o["accent"] = hexColor(accent);
    o["caption"] = hexColor(caption);
    // 4.567 is written as 4.57, so a reloaded kit can differ from the one in memory under
    // operator==.
    o["contrast"] = json::roundTo(contrast, 2);
    o["font"] = font;
    o["fontAlternatives"] = fontAlternatives;
    o["applied"] = applied;
    return o;
}

}  // namespace tessaro
