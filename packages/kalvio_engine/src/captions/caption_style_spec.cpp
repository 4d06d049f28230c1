/*
 * Fills a caption style from a loosely typed map key by key, so a missing, mistyped or non-finite
 * value leaves that member's default standing instead of failing the whole style.
 */
#include "captions/caption_style_spec.h"

#include <algorithm>
#include <cmath>

namespace kalvio {

namespace {

// Gives null for NaN and infinity as well as for a missing or non-numeric key, so the constructor
// needs no further check.
const tk::EncodableValue* number(const tk::EncodableMap& m, const char* key) {
    const tk::EncodableValue* v = m.find(key);
    return v && v->isNumber() && std::isfinite(v->asDouble()) ? v : nullptr;
}

}  // namespace

std::optional<QColor> CaptionStyleSpec::argb(const tk::EncodableValue& value) {
    if (!value.isNumber()) return std::nullopt;
    // fromRgba keeps the alpha byte, which QColor's plain QRgb constructor ignores: 0x80FF0000
    // becomes red at alpha 128.
    return QColor::fromRgba(value.asUint32());
}

CaptionStyleSpec::CaptionStyleSpec(const tk::EncodableMap& style) {
    if (const auto* v = number(style, "fontSize")) fontSize = v->asDouble();
    // Clamped while still 64-bit, because narrowing a huge number to int first could turn it into
    // an unrelated weight.
    if (const auto* v = number(style, "weight")) weight = static_cast<int>(std::clamp<int64_t>(v->asInt(), -100000, 100000));
    if (const auto* v = style.find("uppercase"); v && v->isBool()) uppercase = v->get<bool>();
    auto colour = [&](const char* key) -> std::optional<QColor> {
        const tk::EncodableValue* v = style.find(key);
        return v ? argb(*v) : std::nullopt;
    };
    if (auto c = colour("textColor")) textColor = *c;
    if (auto c = colour("highlightColor")) highlightColor = *c;
    // Assigned directly because empty is already this member's default.
    highlightBackground = colour("highlightBackground");
    if (auto c = colour("strokeColor")) strokeColor = *c;
    if (const auto* v = number(style, "strokeWidth")) strokeWidth = v->asDouble();
    if (const auto* v = style.find("shadow"); v && v->isBool()) shadow = v->get<bool>();
    if (const auto* v = style.find("animation"); v && v->isString()) animation = v->get<std::string>();
    if (const auto* v = style.find("position"); v && v->isString()) position = v->get<std::string>();
    if (const auto* v = number(style, "scale")) scale = v->asDouble();
    if (const auto* v = number(style, "y")) y = v->asDouble();
}

}  // namespace kalvio
