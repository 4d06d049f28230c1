/*
 * Reads the encoder settings out of a loosely typed map and derives the hardware encoder name and
 * the video bit rate from them. Parsing starts from the struct's defaults and overwrites a field
 * only when its entry has the expected type; the strings are taken unchecked, which is why
 * knownFormat exists as a separate test.
 */
#include "export/export_output.h"

#include <algorithm>

namespace kalvio {

ExportOutput ExportOutput::parse(const tk::EncodableMap& m) {
    ExportOutput o;
    auto text = [&](const char* key, std::string& into) {
        if (const auto* v = m.find(key); v && v->isString()) into = v->get<std::string>();
    };
    auto number = [&](const char* key) -> std::optional<int64_t> {
        const auto* v = m.find(key);
        if (v && v->isNumber()) return v->asInt();
        return std::nullopt;
    };
    text("format", o.format);
    text("codec", o.codec);
    o.bitrate = number("bitrate");
    text("quality", o.quality);
    o.targetBytes = number("targetBytes");
    if (const auto* v = m.find("hw"); v && v->isBool()) o.hardware = v->get<bool>();
    o.audioBitrate = number("audioBitrate").value_or(192000);
    // Out-of-range requests are pulled to the nearest limit, not rejected: 60 becomes 30, and 2
    // becomes 5.
    o.gifFps = std::clamp<int64_t>(number("gifFps").value_or(15), 5, 30);
    o.gifWidth = std::clamp<int64_t>(number("gifWidth").value_or(640), 120, 1920);
    return o;
}

bool ExportOutput::knownFormat(const std::string& f) {
    return f == "mp4" || f == "mov" || f == "m4a" || f == "wav" || f == "gif" || f == "webm";
}

std::optional<std::string> ExportOutput::hardwareEncoder() const {
    if (!hardware || (format != "mp4" && format != "mov")) return std::nullopt;
    if (codec == "h264") return "h264_vaapi";
    if (codec == "hevc") return "hevc_vaapi";
    return std::nullopt;
}

int64_t ExportOutput::videoBitrate(int width, int height, int fps, double duration) const {
    if (targetBytes && duration > 0) {
        // For 10,000,000 bytes over 60 s this gives 1,293,333 bit/s; taking off 192,000 for audio
        // leaves 1,101,333.
        const auto r = static_cast<int64_t>(static_cast<double>(*targetBytes) * 8 / duration * 0.97);
        return std::max<int64_t>(r - audioBitrate, 200000);
    }
    if (bitrate) return std::max<int64_t>(*bitrate, 200000);
    // An unrecognised quality counts as "high": at 0.11, H.264 at 1920x1080 and 30 fps gets about
    // 6.84 Mbit/s.
    const double bpp = quality == "low" ? 0.045 : quality == "medium" ? 0.075 : quality == "max" ? 0.2 : 0.11;
    const double factor = codec == "hevc" ? 0.62 : 1.0;
    return static_cast<int64_t>(factor * (bpp * (static_cast<double>(width) * height * fps)));
}

}  // namespace kalvio
