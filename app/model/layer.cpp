/*
 * Turns JSON objects into immutable layer nodes and back, and makes edited copies of them.
 * fromJson reads the shared fields, picks a class from "type" and puts the keys that class does
 * not list into extra, which commonJson writes first so that they survive saving. Edits such as
 * withMeta and withStretch copy extra, change it and pass it to the virtual withExtra; for the
 * known kinds that leads through copyWith and commonWith to make. The key lists, the defaults in
 * fromJson and the omissions in toJson depend on each other and must change together.
 */
#include "model/layer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace tessaro {

namespace {

// Pre-increment makes the first serial 1, and the atomic counter keeps numbers distinct when
// layers are built on several threads.
std::uint64_t nextSerial() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// A key that fromJson reads must also be listed here, or it lands in extra as well. Were "rot"
// left out, a layer read with rot 30 and then set to 0 would still save 30, because toJson omits a
// zero and the old value in extra would show through.
constexpr std::array<std::string_view, 18> kTextKeys{
    "id", "type", "s", "e", "z", "kf", "text", "x", "y", "scale", "rot", "opacity", "role", "style", "anim", "blend",
    "useBrand", "look"};
// Serves "image", "shape" and "sticker" alike. "w", "h", "color" and "fill" are listed so that
// they do not stay in extra, and toJson does not write them back at the top level.
constexpr std::array<std::string_view, 23> kImageKeys{
    "id", "type", "s", "e", "z", "kf", "asset", "path", "emoji", "x", "y", "scale", "rot", "opacity", "blend",
    "anim", "mask", "shape", "look", "w", "h", "color", "fill"};
// "sfx" and "lib" are read by fromJson but not listed, so they stay in extra and are written back
// beside the "path" made from them.
constexpr std::array<std::string_view, 18> kAudioKeys{
    "id", "type", "s", "e", "z", "kf", "asset", "path", "name", "role", "volume", "duck", "loop", "fadeIn",
    "fadeOut", "trim", "auto", "afx"};
constexpr std::array<std::string_view, 9> kEffectKeys{"id", "type", "s", "e", "z", "kf", "effect", "intensity",
                                                      "params"};

bool isMetaKey(std::string_view key) {
    for (auto k : Layer::kMetaKeys) {
        if (k == key) return true;
    }
    return false;
}

// Lets parsers that take a reference be called for a missing key. The result points either into
// the caller's object or at one static null, so it must not outlive that object.
const Json& layerOrNull(const Json* v) {
    static const Json null;
    return v ? *v : null;
}

template <std::size_t N>
std::shared_ptr<const Json> extraOf(const Json& obj, const std::array<std::string_view, N>& known) {
    return std::make_shared<const Json>(json::extraKeys(obj, std::span<const std::string_view>(known)));
}

// id, times, z and keyframes, read the same way for every kind.
Layer::Common readCommon(const Json& obj) {
    // extra is left at its default here; the caller fills it, since the known keys differ by kind.
    Layer::Common c;
    c.id = json::readString(obj, "id", "");
    c.start = json::readRounded(obj, "s", 0);
    // Without "e" a layer lasts 3000 from its start: "s" 1200 gives an end of 4200. An "e" that
    // lies before "s" is kept as read.
    c.end = json::readOptRounded(obj, "e").value_or(c.start + 3000);
    c.z = json::readRounded(obj, "z", 0);
    if (const Json* kf = json::readList(obj, "kf")) {
        KeyframeList list;
        list.reserve(kf->size());
        for (const Json& e : *kf) list.push_back(Keyframe::fromJson(json::requireObject(e, "kf")));
        // A stable sort keeps keyframes with the same time in file order, so the result does not
        // vary between loads.
        std::stable_sort(list.begin(), list.end(), [](const Keyframe& a, const Keyframe& b) { return a.t < b.t; });
        // An empty list leaves the shared empty one from Common's default in place, so there is no
        // allocation for it.
        if (!list.empty()) c.keyframes = std::make_shared<const KeyframeList>(std::move(list));
    }
    return c;
}

// The value of an optional patch field, else the current one.
template <class T>
T pick(const std::optional<T>& v, const T& current) {
    return v ? *v : current;
}

}  // namespace

// ---- Layer ------------------------------------------------------------------

const KeyframeListPtr& Layer::emptyKeyframes() {
    // A function-local static is built on first use, so Common's default initialisers can call
    // this even while other statics are being set up.
    static const KeyframeListPtr empty = std::make_shared<const KeyframeList>();
    return empty;
}

const std::shared_ptr<const Json>& Layer::emptyObject() {
    static const std::shared_ptr<const Json> empty = std::make_shared<const Json>(Json::object());
    return empty;
}

// Replaces a null list and a null or non-object extra, which is why keyframes(), extra() and
// commonJson can dereference without checks. The serial is taken on each construction, so a copy
// with equal values still gets a new number.
Layer::Layer(LayerKind kind, Common c) : kind_(kind), c_(std::move(c)), serial_(nextSerial()) {
    if (!c_.keyframes) c_.keyframes = emptyKeyframes();
    if (!c_.extra || !c_.extra->is_object()) c_.extra = emptyObject();
}

// Starts from a copy of the current fields, so whatever is not given keeps sharing its list or map
// with the old layer. The id cannot be changed this way.
Layer::Common Layer::commonWith(std::optional<std::int64_t> start, std::optional<std::int64_t> end,
                                std::optional<std::int64_t> z, std::optional<KeyframeList> keyframes,
                                const std::optional<Json>& extra) const {
    Common c = c_;
    if (start) c.start = *start;
    if (end) c.end = *end;
    if (z) c.z = *z;
    // The list is stored in the order given; only readCommon sorts, so callers must pass keyframes
    // already ordered by time.
    if (keyframes) {
        c.keyframes = keyframes->empty() ? emptyKeyframes()
                                         : std::make_shared<const KeyframeList>(std::move(*keyframes));
    }
    if (extra) c.extra = extra->is_object() ? std::make_shared<const Json>(*extra) : emptyObject();
    return c;
}

Json Layer::commonJson() const {
    // Extra goes in first so that the layer's own fields overwrite a key of the same name. A field
    // omitted at its default overwrites nothing, so extra should not hold keys the layer reads
    // itself.
    Json o = json::objectFrom(*c_.extra);
    o["id"] = c_.id;
    o["type"] = type();
    o["s"] = c_.start;
    o["e"] = c_.end;
    // Left out at 0 because readCommon reads a missing "z" as 0.
    if (c_.z != 0) o["z"] = c_.z;
    if (!c_.keyframes->empty()) {
        Json kf = Json::array();
        for (const Keyframe& k : *c_.keyframes) kf.push_back(k.toJson());
        o["kf"] = std::move(kf);
    }
    return o;
}

LayerPtr Layer::fromJson(const Json& obj) {
    json::requireObject(obj, "layer");
    // Runs before the kind is known, so a bad id, time or keyframe list is refused for unknown
    // kinds too.
    Common c = readCommon(obj);
    const std::string type = json::tolerantString(obj, "type", "");

    if (type == "text") {
        TextLayer::Fields f;
        f.text = json::readString(obj, "text", "");
        f.x = json::readNumber(obj, "x", 0.5);
        f.y = json::readNumber(obj, "y", 0.5);
        f.scale = json::readNumber(obj, "scale", 1);
        f.rot = json::readNumber(obj, "rot", 0);
        f.opacity = json::readNumber(obj, "opacity", 1);
        f.role = json::readString(obj, "role", "title");
        f.style = TextStyleSpec::fromJson(layerOrNull(json::readObject(obj, "style")));
        f.anim = TextAnim::fromJson(layerOrNull(json::readObject(obj, "anim")));
        f.blend = json::readString(obj, "blend", "normal");
        f.useBrand = json::readBool(obj, "useBrand", false);
        f.look = LayerLook::fromJson(layerOrNull(json::find(obj, "look")));
        // Must come before c is moved into make; the same holds in the other branches.
        c.extra = extraOf(obj, kTextKeys);
        return TextLayer::make(std::move(c), std::move(f));
    }
    if (type == "image" || type == "shape" || type == "sticker") {
        ImageLayer::Fields f;
        f.asset = json::readOptString(obj, "asset");
        f.path = json::readOptString(obj, "path");
        f.emoji = json::readOptString(obj, "emoji");
        f.x = json::readNumber(obj, "x", 0.5);
        f.y = json::readNumber(obj, "y", 0.5);
        // The default scale is 0.3, but a shape without "scale" takes its "w" instead: "w" 0.5
        // gives scale 0.5. An explicit "scale" wins over both.
        double defScale = 0.3;
        if (type == "shape") {
            if (const auto w = json::tolerantOptNumber(obj, "w")) defScale = *w;
        }
        f.scale = json::readNumber(obj, "scale", defScale);
        f.rot = json::readNumber(obj, "rot", 0);
        f.opacity = json::readNumber(obj, "opacity", 1);
        f.blend = json::readString(obj, "blend", "normal");
        f.anim = TextAnim::fromJson(layerOrNull(json::tolerantObject(obj, "anim")));
        f.mask = LayerMask::fromJson(layerOrNull(json::tolerantObject(obj, "mask")));
        // Having a shape is what makes type() answer "shape". A "sticker" gets none, so it is
        // saved as "image".
        if (type == "shape") f.shape = ShapeSpec::fromLayerJson(obj);
        f.look = LayerLook::fromJson(layerOrNull(json::find(obj, "look")));
        c.extra = extraOf(obj, kImageKeys);
        return ImageLayer::make(std::move(c), std::move(f));
    }
    if (type == "audio") {
        AudioLayer::Fields f;
        f.asset = json::readOptString(obj, "asset");
        f.path = json::readOptString(obj, "path");
        // "path" wins, then "sfx", then "lib": {"sfx": "pop"} gives the path "sfx:pop". Once
        // saved, the layer has a real "path", so the next load skips this step.
        if (!f.path) {
            if (const auto sfx = json::tolerantOptString(obj, "sfx")) {
                f.path = "sfx:" + *sfx;
            } else if (const auto lib = json::tolerantOptString(obj, "lib")) {
                f.path = "lib:" + *lib;
            }
        }
        f.name = json::readOptString(obj, "name");
        f.role = json::readString(obj, "role", "sfx");
        f.volume = json::readNumber(obj, "volume", 1);
        f.duck = json::readBool(obj, "duck", false);
        f.loop = json::readBool(obj, "loop", false);
        f.fadeIn = json::readRounded(obj, "fadeIn", 0);
        f.fadeOut = json::readRounded(obj, "fadeOut", 0);
        f.trimStart = json::readRounded(obj, "trim", 0);
        f.autoKey = json::readOptString(obj, "auto");
        f.afx = AudioFx::listFrom(layerOrNull(json::find(obj, "afx")));
        c.extra = extraOf(obj, kAudioKeys);
        return AudioLayer::make(std::move(c), std::move(f));
    }
    if (type == "effect") {
        EffectLayer::Fields f;
        f.effect = json::readString(obj, "effect", "");
        f.intensity = json::readNumber(obj, "intensity", 0.6);
        // Without "params" the field keeps its default, an empty object.
        if (const Json* p = json::readObject(obj, "params")) f.params = *p;
        c.extra = extraOf(obj, kEffectKeys);
        return EffectLayer::make(std::move(c), std::move(f));
    }
    // Unknown kinds: the keyframes were read only to refuse a malformed list.
    c.keyframes = emptyKeyframes();
    // An unknown layer answers extra() from its own derived map, so the common one stays empty.
    c.extra = emptyObject();
    return std::make_shared<const UnknownLayer>(std::move(c), std::make_shared<const Json>(obj));
}

// Goes through the virtual extra(), as do the other meta-data readers below, so unknown layers
// answer from their derived map.
bool Layer::locked() const { return json::isTrue(extra(), "locked"); }
bool Layer::hidden() const { return json::isTrue(extra(), "hidden"); }

std::optional<std::string> Layer::trackId() const {
    auto t = json::tolerantOptString(extra(), "track");
    if (t && t->empty()) return std::nullopt;
    return t;
}

double Layer::stretch() const {
    return std::clamp(json::tolerantNumber(extra(), "stretch", 1.0), 0.02, 50.0);
}

std::optional<ColorGrade> Layer::grade() const { return ColorGrade::fromJson(layerOrNull(json::find(extra(), "grade"))); }

bool Layer::ratioLockedOr(bool fallback) const {
    const Json* v = json::find(extra(), "ratioLock");
    // Only a real boolean counts; a 1 or the text "true" gives the fallback.
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Fields not set in the patch leave their keys alone. The edit is made on a copy of extra and
// handed to withExtra, which replaces the whole map, so starting from anything but the full map
// would lose keys.
LayerPtr Layer::withMeta(const MetaPatch& p) const {
    Json e = extra();
    // False erases the key instead of storing false, so an unlocked layer carries no "locked"
    // entry.
    auto flag = [&e](const char* key, const std::optional<bool>& v) {
        if (!v) return;
        if (*v) e[key] = true;
        else e.erase(key);
    };
    // Clearing comes before setting, so a patch with both ends up with the new value. An empty
    // text without the clear flag changes nothing.
    auto text = [&e](const char* key, const std::optional<std::string>& v, bool clear) {
        if (clear) e.erase(key);
        if (v && !v->empty()) e[key] = *v;
    };
    flag("locked", p.locked);
    flag("hidden", p.hidden);
    text("name", p.name, p.clearName);
    text("group", p.group, p.clearGroup);
    text("track", p.track, p.clearTrack);
    LayerPtr out = withExtra(e);
    // An audio layer's name is its own field, which withExtra only sets.
    if (p.clearName && !(p.name && !p.name->empty())) {
        if (const AudioLayer* a = out->asAudio(); a && a->name()) return a->withoutName();
    }
    return out;
}

LayerPtr Layer::withStretch(double value) const {
    Json e = extra();
    // Values closer to 1 than 0.0005 count as no stretch: 1.0004 removes the key, 1.001 is stored.
    // NaN fails the comparison and removes it too. The range is not applied here but on reading,
    // so 80 is stored as 80 and stretch() gives 50.
    if (std::abs(value - 1) >= 0.0005) e["stretch"] = json::round4(value);
    else e.erase("stretch");
    return withExtra(e);
}

LayerPtr Layer::withGrade(const std::optional<ColorGrade>& grade) const {
    Json e = extra();
    // No grade and a neutral one are saved the same way, as a missing key.
    if (!grade || grade->isNeutral()) e.erase("grade");
    else e["grade"] = grade->toJson();
    return withExtra(e);
}

LayerPtr Layer::withRatioLock(bool value) const {
    Json e = extra();
    // False is stored, not erased, because a missing key means the caller's fallback, which may be
    // true.
    e["ratioLock"] = value;
    return withExtra(e);
}

// The cast relies on each subclass passing its own kind to the Layer constructor; a new subclass
// must keep that pairing.
const TextLayer* Layer::asText() const {
    return kind_ == LayerKind::text ? static_cast<const TextLayer*>(this) : nullptr;
}
// Shapes and stickers are also of kind image, so they are found here.
const ImageLayer* Layer::asImage() const {
    return kind_ == LayerKind::image ? static_cast<const ImageLayer*>(this) : nullptr;
}
const AudioLayer* Layer::asAudio() const {
    return kind_ == LayerKind::audio ? static_cast<const AudioLayer*>(this) : nullptr;
}
const EffectLayer* Layer::asEffect() const {
    return kind_ == LayerKind::effect ? static_cast<const EffectLayer*>(this) : nullptr;
}
const UnknownLayer* Layer::asUnknown() const {
    return kind_ == LayerKind::unknown ? static_cast<const UnknownLayer*>(this) : nullptr;
}

// ---- TextLayer --------------------------------------------------------------

TextLayer::TextLayer(Common c, Fields f) : Layer(LayerKind::text, std::move(c)), f_(std::move(f)) {}

// Layers have to be owned by a shared_ptr, since self() calls shared_from_this; make provides that
// for each kind.
std::shared_ptr<const TextLayer> TextLayer::make(Common c, Fields f) {
    return std::make_shared<const TextLayer>(std::move(c), std::move(f));
}

// Begins with the current fields and overwrites those set in the patch. Even an empty patch gives
// a new node with a new serial.
std::shared_ptr<const TextLayer> TextLayer::copyWith(const Patch& p) const {
    Fields f = f_;
    f.text = pick(p.text, f.text);
    f.x = pick(p.x, f.x);
    f.y = pick(p.y, f.y);
    f.scale = pick(p.scale, f.scale);
    f.rot = pick(p.rot, f.rot);
    f.opacity = pick(p.opacity, f.opacity);
    f.role = pick(p.role, f.role);
    f.style = pick(p.style, f.style);
    f.anim = pick(p.anim, f.anim);
    f.blend = pick(p.blend, f.blend);
    f.useBrand = pick(p.brand, f.useBrand);
    f.look = pick(p.look, f.look);
    return make(commonWith(p.start, p.end, p.z, p.keyframes, p.extra), std::move(f));
}

Json TextLayer::toJson() const {
    Json o = commonJson();
    o["text"] = f_.text;
    o["x"] = json::number(f_.x);
    o["y"] = json::number(f_.y);
    // Left out exactly when equal to the default in fromJson, here 1. Changing one of the two
    // alone would alter the meaning of saved documents; the same goes for the other conditional
    // fields.
    if (f_.scale != 1) o["scale"] = json::number(f_.scale);
    if (f_.rot != 0) o["rot"] = json::number(f_.rot);
    if (f_.opacity != 1) o["opacity"] = json::number(f_.opacity);
    o["role"] = f_.role;
    o["style"] = f_.style.toJson();
    o["anim"] = f_.anim.toJson();
    if (f_.blend != "normal") o["blend"] = f_.blend;
    if (f_.useBrand) o["useBrand"] = true;
    if (!f_.look.isEmpty()) o["look"] = f_.look.toJson();
    return o;
}

LayerPtr TextLayer::withZ(std::int64_t z) const { return copyWith({.z = z}); }
// Without a start only the end moves and the current start is kept. Designated initialisers must
// follow the order of the members in Patch.
LayerPtr TextLayer::withTiming(std::int64_t end, std::optional<std::int64_t> start) const {
    return copyWith({.start = start, .end = end});
}
LayerPtr TextLayer::withKeyframes(KeyframeList keyframes) const {
    return copyWith({.keyframes = std::move(keyframes)});
}
LayerPtr TextLayer::withExtra(const Json& extra) const { return copyWith({.extra = extra}); }

// ---- ImageLayer -------------------------------------------------------------

ImageLayer::ImageLayer(Common c, Fields f) : Layer(LayerKind::image, std::move(c)), f_(std::move(f)) {}

std::shared_ptr<const ImageLayer> ImageLayer::make(Common c, Fields f) {
    return std::make_shared<const ImageLayer>(std::move(c), std::move(f));
}

// A patch can set a path or a shape but not remove one, can only clear the emoji, and leaves the
// asset as it is. Setting a shape on a picture turns its type() into "shape".
std::shared_ptr<const ImageLayer> ImageLayer::copyWith(const Patch& p) const {
    Fields f = f_;
    if (p.path) f.path = *p.path;
    if (p.clearEmoji) f.emoji.reset();
    f.x = pick(p.x, f.x);
    f.y = pick(p.y, f.y);
    f.scale = pick(p.scale, f.scale);
    f.rot = pick(p.rot, f.rot);
    f.opacity = pick(p.opacity, f.opacity);
    f.blend = pick(p.blend, f.blend);
    f.anim = pick(p.anim, f.anim);
    f.mask = pick(p.mask, f.mask);
    if (p.shape) f.shape = *p.shape;
    f.look = pick(p.look, f.look);
    return make(commonWith(p.start, p.end, p.z, p.keyframes, p.extra), std::move(f));
}

Json ImageLayer::toJson() const {
    Json o = commonJson();
    if (f_.asset) o["asset"] = *f_.asset;
    if (f_.path) o["path"] = *f_.path;
    if (f_.emoji) o["emoji"] = *f_.emoji;
    o["x"] = json::number(f_.x);
    o["y"] = json::number(f_.y);
    // Written even at 0.3, because the default on reading depends on the type and on "w".
    o["scale"] = json::number(f_.scale);
    o["rot"] = json::number(f_.rot);
    o["opacity"] = json::number(f_.opacity);
    o["blend"] = f_.blend;
    o["anim"] = f_.anim.toJson();
    // A mask that is off is not written, so its other settings are not kept across a save.
    if (f_.mask.on()) o["mask"] = f_.mask.toJson();
    if (f_.shape) o["shape"] = f_.shape->toJson();
    if (!f_.look.isEmpty()) o["look"] = f_.look.toJson();
    return o;
}

LayerPtr ImageLayer::withZ(std::int64_t z) const { return copyWith({.z = z}); }
LayerPtr ImageLayer::withTiming(std::int64_t end, std::optional<std::int64_t> start) const {
    return copyWith({.start = start, .end = end});
}
LayerPtr ImageLayer::withKeyframes(KeyframeList keyframes) const {
    return copyWith({.keyframes = std::move(keyframes)});
}
LayerPtr ImageLayer::withExtra(const Json& extra) const { return copyWith({.extra = extra}); }

// ---- AudioLayer -------------------------------------------------------------

AudioLayer::AudioLayer(Common c, Fields f) : Layer(LayerKind::audio, std::move(c)), f_(std::move(f)) {}

std::shared_ptr<const AudioLayer> AudioLayer::make(Common c, Fields f) {
    return std::make_shared<const AudioLayer>(std::move(c), std::move(f));
}

// The asset, role and autoKey cannot be patched. An unset name keeps the current one, which
// withExtra relies on.
std::shared_ptr<const AudioLayer> AudioLayer::copyWith(const Patch& p) const {
    Fields f = f_;
    if (p.path) f.path = *p.path;
    if (p.name) f.name = *p.name;
    f.volume = pick(p.volume, f.volume);
    f.duck = pick(p.duck, f.duck);
    f.loop = pick(p.loop, f.loop);
    f.fadeIn = pick(p.fadeIn, f.fadeIn);
    f.fadeOut = pick(p.fadeOut, f.fadeOut);
    f.trimStart = pick(p.trimStart, f.trimStart);
    f.afx = pick(p.afx, f.afx);
    return make(commonWith(p.start, p.end, p.z, p.keyframes, p.extra), std::move(f));
}

// Enough to remove "name" from the JSON as well, because fromJson and withExtra keep that key out
// of an audio layer's extra.
std::shared_ptr<const AudioLayer> AudioLayer::withoutName() const {
    Fields f = f_;
    f.name.reset();
    return make(common(), std::move(f));
}

Json AudioLayer::toJson() const {
    Json o = commonJson();
    if (f_.asset) o["asset"] = *f_.asset;
    if (f_.path) o["path"] = *f_.path;
    if (f_.name) o["name"] = *f_.name;
    o["role"] = f_.role;
    o["volume"] = json::number(f_.volume);
    o["duck"] = f_.duck;
    o["loop"] = f_.loop;
    o["fadeIn"] = f_.fadeIn;
    o["fadeOut"] = f_.fadeOut;
    if (f_.trimStart != 0) o["trim"] = f_.trimStart;
    if (f_.autoKey) o["auto"] = *f_.autoKey;
    if (!f_.afx.empty()) o["afx"] = AudioFx::listJson(f_.afx);
    return o;
}

LayerPtr AudioLayer::withZ(std::int64_t z) const { return copyWith({.z = z}); }
LayerPtr AudioLayer::withTiming(std::int64_t end, std::optional<std::int64_t> start) const {
    return copyWith({.start = start, .end = end});
}
LayerPtr AudioLayer::withKeyframes(KeyframeList keyframes) const {
    return copyWith({.keyframes = std::move(keyframes)});
}

// Moves "name" out of the map so that it is stored once: {"name": "Rain", "group": "a"} gives the
// name "Rain" and an extra holding only "group". With no name, an empty one or a non-string, the
// current name stays.
LayerPtr AudioLayer::withExtra(const Json& extra) const {
    Json e = extra.is_object() ? extra : Json::object();
    std::optional<std::string> name;
    if (auto it = e.find("name"); it != e.end()) {
        if (it->is_string() && !it->get<std::string>().empty()) name = it->get<std::string>();
        // Erasing invalidates the iterator, so the value has to be read first.
        e.erase(it);
    }
    return copyWith({.extra = std::move(e), .name = std::move(name)});
}

// ---- EffectLayer ------------------------------------------------------------

EffectLayer::EffectLayer(Common c, Fields f) : Layer(LayerKind::effect, std::move(c)), f_(std::move(f)) {}

std::shared_ptr<const EffectLayer> EffectLayer::make(Common c, Fields f) {
    return std::make_shared<const EffectLayer>(std::move(c), std::move(f));
}

std::shared_ptr<const EffectLayer> EffectLayer::copyWith(const Patch& p) const {
    Fields f = f_;
    f.intensity = pick(p.intensity, f.intensity);
    // The new parameters replace the old ones whole, without merging; a value that is not an
    // object becomes an empty object.
    if (p.params) f.params = p.params->is_object() ? *p.params : Json::object();
    return make(commonWith(p.start, p.end, p.z, p.keyframes, p.extra), std::move(f));
}

Json EffectLayer::toJson() const {
    Json o = commonJson();
    o["effect"] = f_.effect;
    o["intensity"] = json::number(f_.intensity);
    if (!f_.params.empty()) o["params"] = f_.params;
    return o;
}

LayerPtr EffectLayer::withZ(std::int64_t z) const { return copyWith({.z = z}); }
LayerPtr EffectLayer::withTiming(std::int64_t end, std::optional<std::int64_t> start) const {
    return copyWith({.start = start, .end = end});
}
LayerPtr EffectLayer::withKeyframes(KeyframeList keyframes) const {
    return copyWith({.keyframes = std::move(keyframes)});
}
LayerPtr EffectLayer::withExtra(const Json& extra) const { return copyWith({.extra = extra}); }

// ---- UnknownLayer -----------------------------------------------------------

UnknownLayer::UnknownLayer(Common c, std::shared_ptr<const Json> raw)
    : Layer(LayerKind::unknown, std::move(c)), raw_(std::move(raw)) {
    // raw_ must be a non-null object here, since key() works only on objects; fromJson and make
    // check this before constructing.
    Json e = Json::object();
    for (auto it = raw_->begin(); it != raw_->end(); ++it) {
        if (isMetaKey(it.key())) e[it.key()] = it.value();
    }
    derivedExtra_ = std::make_shared<const Json>(std::move(e));
}

std::shared_ptr<const UnknownLayer> UnknownLayer::make(Json raw) {
    json::requireObject(raw, "layer");
    // Has to run before raw is moved into the new layer below. It also refuses a malformed
    // keyframe list, although the parsed keyframes are then dropped and live on only in raw.
    Common c = readCommon(raw);
    c.keyframes = emptyKeyframes();
    return std::make_shared<const UnknownLayer>(std::move(c), std::make_shared<const Json>(std::move(raw)));
}

std::string UnknownLayer::type() const { return json::tolerantString(*raw_, "type", "unknown"); }

// Meta keys missing from the map are removed. With raw {"type": "q", "locked": true, "n": 1} and
// the map {"hidden": true, "stretch": 2} the result is {"type": "q", "n": 1, "hidden": true}. So
// withStretch, withGrade and withRatioLock leave the content of such a layer unchanged, though the
// node is new.
LayerPtr UnknownLayer::withExtra(const Json& extra) const {
    Json raw = Json::object();
    for (auto it = raw_->begin(); it != raw_->end(); ++it) {
        if (!isMetaKey(it.key())) raw[it.key()] = it.value();
    }
    // A map that is not an object counts as empty, which strips all meta keys.
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (isMetaKey(it.key())) raw[it.key()] = it.value();
        }
    }
    // The id, times and z can be reused without reading again, because their keys are not meta
    // keys and were carried over unchanged.
    Common c = common();
    return std::make_shared<const UnknownLayer>(std::move(c), std::make_shared<const Json>(std::move(raw)));
}

}  // namespace tessaro
