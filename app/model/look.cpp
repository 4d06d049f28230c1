/*
 * Makes changed copies of a layer's look and mask and converts both to JSON and back. LayerLook
 * hands its shadow, outline, crop and colour adjustment to their own fromJson and toJson, so the
 * defaults and limits of a part sit with that part. Look values that are off or neutral are left
 * out on writing and come back as defaults on reading. A copyWith returns a new value and leaves
 * the one it is called on unchanged; an unset patch field means "keep".
 */
#include "model/look.h"

#include <algorithm>

namespace tessaro {

// ---- shadow -------------------------------------------------------------

LookShadow LookShadow::copyWith(const Patch& p) const {
    return {p.color.value_or(color), p.blur.value_or(blur), p.dx.value_or(dx), p.dy.value_or(dy)};
}

LookShadow LookShadow::fromJson(const Json& obj) {
    LookShadow s;
    s.color = readColor(obj, "color", s.color);
    // The fallbacks repeat the member defaults in the struct. Change both together, or a shadow
    // read from an object without keys will differ from one made in code.
    s.blur = json::readNumber(obj, "blur", 18);
    s.dx = json::readNumber(obj, "dx", 0);
    s.dy = json::readNumber(obj, "dy", 8);
    return s;
}

Json LookShadow::toJson() const {
    Json o = Json::object();
    o["color"] = hexColor(color);
    o["blur"] = blur;
    o["dx"] = dx;
    o["dy"] = dy;
    return o;
}

// ---- outline ------------------------------------------------------------

LookOutline LookOutline::copyWith(const Patch& p) const {
    return {p.color.value_or(color), p.width.value_or(width)};
}

LookOutline LookOutline::fromJson(const Json& obj) {
    LookOutline o;
    o.color = readColor(obj, "color", o.color);
    o.width = json::readNumber(obj, "width", 6);
    return o;
}

Json LookOutline::toJson() const {
    Json o = Json::object();
    o["color"] = hexColor(color);
    o["width"] = width;
    return o;
}

// ---- crop ---------------------------------------------------------------

LookCrop LookCrop::copyWith(const Patch& p) const {
    return {p.l.value_or(l), p.t.value_or(t), p.r.value_or(r), p.b.value_or(b)};
}

// Right and bottom are edges measured from the picture's origin, not sizes. A 1000 x 500 picture
// with l 0.1, t 0, r 0.2 and b 0.1 gives {100, 0, 800, 450}.
CropRect LookCrop::of(double width, double height) const {
    return {l * width, t * height, width * (1 - r), height * (1 - b)};
}

// With each side held to 0.45, two opposite sides remove at most 0.9, so a tenth of the width and
// height remains.
LookCrop LookCrop::fromJson(const Json& obj) {
    return {json::readClamped(obj, "l", 0, 0, 0.45), json::readClamped(obj, "t", 0, 0, 0.45),
            json::readClamped(obj, "r", 0, 0, 0.45), json::readClamped(obj, "b", 0, 0, 0.45)};
}

Json LookCrop::toJson() const {
    Json o = Json::object();
    o["l"] = json::round4(l);
    o["t"] = json::round4(t);
    o["r"] = json::round4(r);
    o["b"] = json::round4(b);
    return o;
}

// ---- adjust -------------------------------------------------------------

namespace {

// The pointer leads into the adjustment passed in, so it is good only as long as that object
// lives. Null means the name is no channel.
double* channel(ColorAdjust& a, std::string_view name) {
    if (name == "exposure") return &a.exposure;
    if (name == "contrast") return &a.contrast;
    if (name == "saturation") return &a.saturation;
    if (name == "temperature") return &a.temperature;
    if (name == "tint") return &a.tint;
    if (name == "hue") return &a.hue;
    if (name == "brightness") return &a.brightness;
    return nullptr;
}

}  // namespace

double ColorAdjust::operator[](std::string_view name) const {
    // channel needs an object it may change, and this method is const, so the lookup runs on a
    // local copy and the value is read before the copy goes away.
    ColorAdjust copy = *this;
    const double* v = channel(copy, name);
    return v ? *v : 0;
}

ColorAdjust ColorAdjust::withValue(std::string_view name, double value) const {
    ColorAdjust copy = *this;
    if (double* v = channel(copy, name)) *v = value;
    return copy;
}

bool ColorAdjust::isNeutral() const { return *this == ColorAdjust{}; }

ColorAdjust ColorAdjust::fromJson(const Json& value) {
    ColorAdjust a;
    if (!value.is_object()) return a;
    // The result is used without a null check, which holds because channel has a branch for each
    // name in kChannels. A name added there needs its branch too.
    for (auto name : kChannels) *channel(a, name) = json::readNumber(value, name, 0);
    return a;
}

Json ColorAdjust::toJson() const {
    if (isNeutral()) return nullptr;
    Json o = Json::object();
    for (auto name : kChannels) {
        const double v = (*this)[name];
        // fromJson reads a missing channel as 0, so nothing is lost here.
        if (v != 0) o[std::string(name)] = json::round4(v);
    }
    return o;
}

// ---- look ---------------------------------------------------------------

LayerLook LayerLook::copyWith(const Patch& p) const {
    LayerLook l = *this;
    if (p.blur) l.blur = *p.blur;
    if (p.shadow) l.shadow = p.shadow;
    // Clearing runs after setting, so a patch that does both ends with no shadow. The flag exists
    // because an empty optional already means "keep"; the outline follows the same order.
    if (p.clearShadow) l.shadow.reset();
    if (p.outline) l.outline = p.outline;
    if (p.clearOutline) l.outline.reset();
    if (p.radius) l.radius = *p.radius;
    if (p.flipX) l.flipX = *p.flipX;
    if (p.flipY) l.flipY = *p.flipY;
    if (p.crop) l.crop = *p.crop;
    if (p.adjust) l.adjust = *p.adjust;
    return l;
}

bool LayerLook::isEmpty() const {
    // These tests mirror the ones in toJson. A new field must go into both, or a look holding only
    // that field would be written as null.
    return blur == 0 && !shadow && !outline && radius == 0 && !flipX && !flipY && !crop.any() &&
           adjust.isNeutral();
}

LayerLook LayerLook::fromJson(const Json& value) {
    LayerLook l;
    if (!value.is_object()) return l;
    l.blur = json::readClamped(value, "blur", 0, 0, 200);
    if (const Json* s = json::tolerantObject(value, "shadow")) l.shadow = LookShadow::fromJson(*s);
    if (const Json* o = json::tolerantObject(value, "outline")) l.outline = LookOutline::fromJson(*o);
    l.radius = json::readClamped(value, "radius", 0, 0, 0.5);
    l.flipX = json::isTrue(value, "flipX");
    l.flipY = json::isTrue(value, "flipY");
    if (const Json* c = json::tolerantObject(value, "crop")) l.crop = LookCrop::fromJson(*c);
    if (const Json* a = json::find(value, "adjust")) l.adjust = ColorAdjust::fromJson(*a);
    return l;
}

Json LayerLook::toJson() const {
    if (isEmpty()) return nullptr;
    Json o = Json::object();
    if (blur != 0) o["blur"] = json::round4(blur);
    if (shadow) o["shadow"] = shadow->toJson();
    if (outline) o["outline"] = outline->toJson();
    if (radius != 0) o["radius"] = json::round4(radius);
    if (flipX) o["flipX"] = true;
    if (flipY) o["flipY"] = true;
    if (crop.any()) o["crop"] = crop.toJson();
    if (!adjust.isNeutral()) o["adjust"] = adjust.toJson();
    return o;
}

// ---- mask ---------------------------------------------------------------

LayerMask LayerMask::copyWith(const Patch& p) const {
    return {p.shape.value_or(shape), p.feather.value_or(feather), p.invert.value_or(invert),
            p.radius.value_or(radius)};
}

LayerMask LayerMask::fromJson(const Json& value) {
    LayerMask m;
    if (!value.is_object()) return m;
    // The shape text is kept as read. on() compares it with "none" alone, so an unfamiliar name
    // still counts as a mask that is on.
    m.shape = json::readString(value, "shape", "none");
    m.feather = json::readNumber(value, "feather", 0);
    m.invert = json::readBool(value, "invert", false);
    m.radius = json::readNumber(value, "radius", 0.2);
    return m;
}

Json LayerMask::toJson() const {
    if (!on()) return nullptr;
    Json o = Json::object();
    o["shape"] = shape;
    o["feather"] = feather;
    o["invert"] = invert;
    o["radius"] = radius;
    return o;
}

}  // namespace tessaro
