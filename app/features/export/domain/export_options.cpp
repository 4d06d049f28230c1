/*
 * Holds the arithmetic behind one set of export options: changed copies, the output frame size, a
 * size estimate and the map sent to the engine. Sizes pass through evenSide, which yields an even
 * side in range for whatever number comes in. The functions here change no state, so a caller
 * edits options by building a Patch and keeping the copy that comes back.
 */
#include "features/export/domain/export_options.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaro {

namespace {

constexpr double kMiB = 1048576.0;
constexpr std::int64_t kMinSide = 16;
constexpr std::int64_t kMaxSide = 8192;

// Even and within what an encoder takes; a side past the range would fail the export or eat memory.
std::int64_t evenSide(double v) {
    // Infinity and NaN both become the largest side, because neither can be rounded to an integer.
    if (!std::isfinite(v)) v = kMaxSide;
    // The wide clamp keeps the cast below within 64 bits; the real limits come at the end.
    v = std::clamp(std::round(v), -1e12, 1e12);
    const auto n = static_cast<std::int64_t>(v);
    // Rounds down to an even number on both sides of zero: 1081 becomes 1080 and -3 becomes -4.
    const std::int64_t even = n >= 0 ? (n & ~std::int64_t{1}) : -((-n + 1) & ~std::int64_t{1});
    // Both limits are even, so clamping cannot make the side odd again.
    return std::clamp(even, kMinSide, kMaxSide);
}

}  // namespace

// 3000000000 is above 2147483647 and stays 64-bit; 1080 goes out as 32-bit.
tk::EncodableValue specInt(std::int64_t v) {
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
        return tk::EncodableValue(static_cast<std::int32_t>(v));
    }
    return tk::EncodableValue(v);
}

// An empty optional in the patch means "leave as it is", so emptying a field takes a clear flag.
// The flags are applied last, after the values.
ExportOptions ExportOptions::copyWith(const Patch& p) const {
    ExportOptions o = *this;
    if (p.format) o.format = *p.format;
    if (p.shortSide) o.shortSide = *p.shortSide;
    if (p.customSize) o.customSize = p.customSize;
    if (p.fps) o.fps = p.fps;
    if (p.rate) o.rate = *p.rate;
    if (p.quality) o.quality = *p.quality;
    if (p.bitrateMbps) o.bitrateMbps = *p.bitrateMbps;
    if (p.targetMb) o.targetMb = *p.targetMb;
    if (p.hardware) o.hardware = *p.hardware;
    if (p.ratio) o.ratio = p.ratio;
    if (p.gifFps) o.gifFps = *p.gifFps;
    if (p.gifWidth) o.gifWidth = *p.gifWidth;
    if (p.burnCaptions) o.burnCaptions = p.burnCaptions;
    if (p.captionFile) o.captionFile = p.captionFile;
    if (p.clearCustom) o.customSize.reset();
    if (p.clearRatio) o.ratio.reset();
    if (p.clearCaptionFile) o.captionFile.reset();
    return o;
}

// A custom size ignores the ratio. Otherwise shortSide is the smaller side: 1080 at 16:9 gives
// 1920 x 1080, and at 0.8 gives 1080 x 1350. Each side is clamped by itself, so an extreme ratio
// is not kept exactly.
ExportSize ExportOptions::sizeFor(double ratio) const {
    if (customSize) {
        return {evenSide(static_cast<double>(customSize->width)), evenSide(static_cast<double>(customSize->height))};
    }
    // A ratio no project can have counts as square.
    if (std::isnan(ratio) || !std::isfinite(ratio) || ratio <= 0) ratio = 1;
    const auto s = static_cast<double>(shortSide);
    if (ratio >= 1) return {evenSide(s * ratio), evenSide(s)};
    return {evenSide(s), evenSide(s / ratio)};
}

// Works out bytes from the duration and divides by 1048576. One minute of 1920 x 1080 H.264 at 30
// fps and high quality is 60 * (2073600 * 30 * 0.11 + 192000) / 8 bytes, about 50.3 MiB. Width
// must not be zero for a GIF, which divides by it.
double ExportOptions::estimateMb(Micros duration, double fpsValue, std::int64_t height, std::int64_t width) const {
    const double sec = static_cast<double>(toMs(duration)) / 1000.0;
    const auto w = static_cast<double>(width);
    const auto h = static_cast<double>(height);
    switch (format) {
        case ExportFormat::wav: return sec * 48000 * 4 / kMiB;
        case ExportFormat::m4a: return sec * 192000 / 8 / kMiB;
        case ExportFormat::gif: {
            const auto gw = static_cast<double>(gifWidth);
            // The GIF has its own width, and its height follows the shape of the frame: gifWidth *
            // h / w.
            return sec * static_cast<double>(gifFps) * gw * gw * (h / w) * 0.25 / kMiB;
        }
        default: break;
    }
    // ProRes returns before the rate switch, so rate mode and quality level do not affect its
    // estimate.
    if (formatCodec(format).starts_with("prores")) {
        const double k = format == ExportFormat::movProResHq ? 1.1 : 0.75;
        return sec * w * h * fpsValue * k / 8 / kMiB;
    }
    switch (rate) {
        // The target is the answer here, whatever the duration.
        case RateMode::size: return targetMb;
        case RateMode::bitrate: return sec * (bitrateMbps * 1'000'000 + 192000) / 8 / kMiB;
        case RateMode::quality: break;
    }
    double b = 0.11;
    switch (quality) {
        case ExportQualityLevel::low: b = 0.045; break;
        case ExportQualityLevel::medium: b = 0.075; break;
        case ExportQualityLevel::high: b = 0.11; break;
        case ExportQualityLevel::max: b = 0.2; break;
    }
    // The HEVC factor scales the picture bits but not the fixed 192000 added below.
    const double f = format == ExportFormat::mp4Hevc ? 0.62 : 1.0;
    return sec * (w * h * fpsValue * b * f + 192000) / 8 / kMiB;
}

// A rate key is written just for the mode in use: 12 Mbps becomes "bitrate" 12000000, and 50 MB
// becomes "targetBytes" 52428800. In quality mode neither key is present. The GIF values are sent
// for other formats too.
tk::EncodableMap ExportOptions::toSpec() const {
    tk::EncodableMap m;
    m.set("format", std::string(formatContainer(format)));
    m.set("codec", std::string(formatCodec(format)));
    m.set("quality", std::string(qualityLevelName(quality)));
    if (rate == RateMode::bitrate) m.set("bitrate", specInt(std::llround(bitrateMbps * 1'000'000)));
    if (rate == RateMode::size) m.set("targetBytes", specInt(std::llround(targetMb * 1024 * 1024)));
    m.set("hw", hardware);
    m.set("gifFps", specInt(gifFps));
    m.set("gifWidth", specInt(gifWidth));
    return m;
}

}  // namespace tessaro
