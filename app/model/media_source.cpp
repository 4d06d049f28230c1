/*
 * Reads and writes the record of one imported media file and makes changed copies of it, handed
 * out as shared pointers to const. fromJson puts keys it does not know into extra, and toJson
 * starts from extra and lays the known fields over it, so unknown keys survive a load and save.
 */
#include "model/media_source.h"

#include <limits>

namespace tessaro {

MediaSourcePtr MediaSource::copyWith(const Patch& p) const {
    MediaSource s = *this;
    // A patch can replace the asset but not remove it, since unset means "keep".
    if (p.asset) s.asset = p.asset;
    if (p.duration) s.duration = *p.duration;
    if (p.height) s.height = *p.height;
    if (p.path) s.path = *p.path;
    if (p.rotation) s.rotation = *p.rotation;
    if (p.width) s.width = *p.width;
    return std::make_shared<const MediaSource>(std::move(s));
}

MediaSourcePtr MediaSource::fromJson(const Json& obj) {
    json::requireObject(obj, "source");
    MediaSource s;
    s.id = json::requireString(obj, "id");
    s.path = json::readString(obj, "path", "");
    const std::int64_t ms = json::readRounded(obj, "durationMs", 0);
    // The largest millisecond count whose product with kMicrosPerMs still fits in 64 bits, checked
    // before fromMs converts the value.
    constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max() / kMicrosPerMs;
    if (ms > kMaxMs || ms < -kMaxMs) throw FormatError("\"durationMs\" is out of range");
    s.duration = fromMs(ms);
    s.width = json::readRounded(obj, "w", 0);
    s.height = json::readRounded(obj, "h", 0);
    s.rotation = json::readRounded(obj, "rot", 0);
    s.asset = json::readOptString(obj, "asset");
    s.kind = json::readString(obj, "kind", "video");
    s.name = json::readOptString(obj, "name");
    s.hasAudio = json::readBool(obj, "hasAudio", true);
    s.cutout = json::readOptString(obj, "cutout");
    // Each key read above must be listed. Otherwise it would also land in extra, and toJson would
    // write the old value back after an optional field was emptied.
    s.extra = json::extraKeys(obj, {"id", "path", "durationMs", "w", "h", "rot", "asset", "kind", "name", "hasAudio",
                                    "cutout"});
    return std::make_shared<const MediaSource>(std::move(s));
}

Json MediaSource::toJson() const {
    Json o = json::objectFrom(extra);
    o["id"] = id;
    o["path"] = path;
    o["durationMs"] = toMs(duration);
    o["w"] = width;
    o["h"] = height;
    o["rot"] = rotation;
    if (asset) o["asset"] = *asset;
    if (kind != "video") o["kind"] = kind;
    if (name) o["name"] = *name;
    if (!hasAudio) o["hasAudio"] = false;
    if (cutout) o["cutout"] = *cutout;
    return o;
}

}  // namespace tessaro
