// Per-project output and automation settings: aspect format, output size,
// frame rate, colour space and transparency (short keys in `extra`, read
// through validating getters), cut and caption settings, reframing, the
// canvas background, background music and the sound-effect switch.
#pragma once

#include "model/json.h"
#include "model/cut_settings.h"
#include "model/caption_settings.h"
#include "model/color_hex.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaro {

enum class AspectFormat { vertical, square, landscape, portrait };

struct AspectFormatInfo {
    AspectFormat value;
    std::string_view name;
    int widthUnits;
    int heightUnits;
    std::string_view label;
    double ratio() const { return double(widthUnits) / double(heightUnits); }
};

// In the order the nearest-format rule visits them.
inline constexpr std::array<AspectFormatInfo, 4> kAspectFormats{{
    {AspectFormat::vertical, "vertical", 9, 16, "9:16"},
    {AspectFormat::square, "square", 1, 1, "1:1"},
    {AspectFormat::landscape, "landscape", 16, 9, "16:9"},
    {AspectFormat::portrait, "portrait", 4, 5, "4:5"},
}};
const AspectFormatInfo& aspectInfo(AspectFormat f);
std::optional<AspectFormat> aspectFormatByName(std::string_view name);

struct MusicSettings {
    std::optional<std::string> trackPath{};  // "p"
    std::optional<std::string> asset{};      // "asset"
    std::optional<std::string> name{};       // "n"
    double volume = 0.35;                    // "v"
    bool ducking = true;                     // "d"

    struct Patch {
        bool clearTrack = false;
        std::optional<bool> ducking{};
        std::optional<std::string> name{};
        std::optional<std::string> trackPath{};
        std::optional<double> volume{};
    };
    // clearTrack drops track, name and asset and ignores a given track or name.
    MusicSettings copyWith(const Patch& p) const;
    static MusicSettings fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const MusicSettings&) const = default;
};

enum class BackgroundKind { none, color, blur, image, video };
inline constexpr std::array<json::EnumName<BackgroundKind>, 5> kBackgroundKindNames{{
    {"none", BackgroundKind::none},
    {"color", BackgroundKind::color},
    {"blur", BackgroundKind::blur},
    {"image", BackgroundKind::image},
    {"video", BackgroundKind::video}}};

struct BackgroundSettings {
    BackgroundKind kind = BackgroundKind::none;  // "k"
    Argb color = 0xFF000000;                     // "c"
    double blur = 24.0;                          // "b"
    std::optional<std::string> mediaPath{};      // "m"
    std::optional<std::string> asset{};          // "asset"

    struct Patch {
        std::optional<double> blur{};
        std::optional<Argb> color{};
        std::optional<BackgroundKind> kind{};
        std::optional<std::string> mediaPath{};
    };
    BackgroundSettings copyWith(const Patch& p) const;
    static BackgroundSettings fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const BackgroundSettings&) const = default;
};

struct ReframeSettings {
    bool tracking = true;      // "t"
    double smoothing = 0.7;    // "s"
    double manualOffset = 0;   // "o"

    struct Patch {
        std::optional<double> manualOffset{};
        std::optional<double> smoothing{};
        std::optional<bool> tracking{};
    };
    ReframeSettings copyWith(const Patch& p) const;
    static ReframeSettings fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const ReframeSettings&) const = default;
};

class EditSettings {
public:
    EditSettings() = default;

    AspectFormat format() const { return format_; }
    const CutSettings& cut() const { return cut_; }
    const CaptionSettings& captions() const { return captions_; }
    const ReframeSettings& reframe() const { return reframe_; }
    const BackgroundSettings& background() const { return background_; }
    const MusicSettings& music() const { return music_; }
    bool autoSfx() const { return autoSfx_; }
    const Json& extra() const { return extra_; }

    struct Patch {
        std::optional<bool> autoSfx{};
        std::optional<BackgroundSettings> background{};
        std::optional<CaptionSettings> captions{};
        std::optional<CutSettings> cut{};
        std::optional<AspectFormat> format{};
        std::optional<MusicSettings> music{};
        std::optional<ReframeSettings> reframe{};
    };
    // Giving a format (even the current one) drops the custom size.
    EditSettings copyWith(const Patch& p) const;
    EditSettings withExtraMap(Json extra) const;
    // A copy with one extra key set, or removed when `value` is null.
    EditSettings withExtraKey(std::string_view key, const Json& value) const;

    // ---- output getters ----
    double frameRate() const;
    int fps() const;
    int resolution() const;
    std::optional<std::pair<std::int64_t, std::int64_t>> customSize() const;
    double ratio() const;
    bool transparent() const;
    std::string colorSpace() const;  // "sdr", "hlg" or "pq"
    std::string formatLabel() const;
    // Output width and height, both even.
    std::pair<std::int64_t, std::int64_t> pixelSize(std::int64_t shortSide) const;

    EditSettings withSize(std::int64_t width, std::int64_t height, std::int64_t resolution) const;
    EditSettings withFps(double fps) const;
    EditSettings withColorSpace(std::string_view space) const;
    EditSettings withTransparent(bool on) const;

    // Null gives the defaults; a sub-record that is not an object fails.
    static EditSettings fromJson(const Json& value);
    Json toJson() const;

    bool operator==(const EditSettings&) const = default;

private:
    AspectFormat format_ = AspectFormat::vertical;
    CutSettings cut_{};
    CaptionSettings captions_{};
    ReframeSettings reframe_{};
    BackgroundSettings background_{};
    MusicSettings music_{};
    bool autoSfx_ = true;
    Json extra_ = Json::object();
};

}  // namespace tessaro
