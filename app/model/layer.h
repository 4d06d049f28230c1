// Overlay layers: titles, pictures/emoji/stickers/shapes, sounds, timed
// effects, and layers of kinds this program does not know (kept exactly as
// read so that documents from newer versions survive a round trip).
//
// Layers are immutable nodes held by `LayerPtr`. Every operation returns a new
// node, or the very same node when it changes nothing (unknown layers), and
// shares unchanged lists and maps with its input. `serial()` numbers each node
// at construction so caches and frame signatures can tell values apart
// without relying on reusable addresses.
#pragma once

#include "model/json.h"
#include "model/audio_fx.h"
#include "model/color_grade.h"
#include "model/keyframes.h"
#include "model/look.h"
#include "model/shape.h"
#include "model/text_animations.h"
#include "model/text_style.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

class Layer;
class TextLayer;
class ImageLayer;
class AudioLayer;
class EffectLayer;
class UnknownLayer;

using LayerPtr = std::shared_ptr<const Layer>;
using LayerList = std::vector<LayerPtr>;
using KeyframeListPtr = std::shared_ptr<const KeyframeList>;

enum class LayerKind { text, image, audio, effect, unknown };

class Layer : public std::enable_shared_from_this<Layer> {
public:
    // The fields every kind has. `extra` is always an object.
    struct Common {
        std::string id;
        std::int64_t start = 0;
        std::int64_t end = 3000;
        std::int64_t z = 0;
        KeyframeListPtr keyframes = emptyKeyframes();
        std::shared_ptr<const Json> extra = emptyObject();
    };

    // The meta-data keys an unknown layer keeps at the top of its object.
    static constexpr std::string_view kMetaKeys[] = {"locked", "hidden", "name", "group", "track"};

    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Reads one layer object. Never gives nothing; a value of the wrong type
    // under a key read strictly fails with a FormatError.
    static LayerPtr fromJson(const Json& obj);

    LayerKind kind() const { return kind_; }
    const std::string& id() const { return c_.id; }
    std::int64_t start() const { return c_.start; }
    std::int64_t end() const { return c_.end; }
    std::int64_t z() const { return c_.z; }
    // Sorted by ascending time; times count from `start`.
    const KeyframeList& keyframes() const { return *c_.keyframes; }
    const KeyframeListPtr& keyframeList() const { return c_.keyframes; }
    std::uint64_t serial() const { return serial_; }

    // "text", "image", "shape", "audio", "effect", or the stored type of an
    // unknown layer ("unknown" when it has none or it is not a string).
    virtual std::string type() const = 0;
    virtual Json toJson() const = 0;
    // The keys this layer does not read, in order (derived for unknown layers).
    virtual const Json& extra() const { return *c_.extra; }

    virtual LayerPtr withZ(std::int64_t z) const = 0;
    virtual LayerPtr withTiming(std::int64_t end, std::optional<std::int64_t> start = std::nullopt) const = 0;
    virtual LayerPtr withKeyframes(KeyframeList keyframes) const = 0;
    virtual LayerPtr withExtra(const Json& extra) const = 0;

    // ---- meta-data kept in extra ----
    bool locked() const;
    bool hidden() const;
    // A "track" that is not a non-empty string counts as absent.
    std::optional<std::string> trackId() const;
    // 1 when absent or not a number; clamped to 0.02..50.
    double stretch() const;
    std::optional<ColorGrade> grade() const;
    bool ratioLockedOr(bool fallback) const;

    struct MetaPatch {
        std::optional<bool> locked{};
        std::optional<bool> hidden{};
        std::optional<std::string> name{};
        bool clearName = false;
        std::optional<std::string> group{};
        bool clearGroup = false;
        std::optional<std::string> track{};
        bool clearTrack = false;
    };
    LayerPtr withMeta(const MetaPatch& p) const;
    LayerPtr withStretch(double value) const;
    LayerPtr withGrade(const std::optional<ColorGrade>& grade) const;
    LayerPtr withRatioLock(bool value) const;

    // Kind checks; nullptr when the layer is of another kind.
    const TextLayer* asText() const;
    const ImageLayer* asImage() const;
    const AudioLayer* asAudio() const;
    const EffectLayer* asEffect() const;
    const UnknownLayer* asUnknown() const;

    LayerPtr self() const { return shared_from_this(); }

    static const KeyframeListPtr& emptyKeyframes();
    static const std::shared_ptr<const Json>& emptyObject();

protected:
    Layer(LayerKind kind, Common c);

    // Extra keys first, then "id", "type", "s", "e", "z" (not 0), "kf" (not empty).
    Json commonJson() const;
    const Common& common() const { return c_; }
    // The common fields with the given changes.
    Common commonWith(std::optional<std::int64_t> start, std::optional<std::int64_t> end,
                      std::optional<std::int64_t> z, std::optional<KeyframeList> keyframes,
                      const std::optional<Json>& extra) const;

private:
    LayerKind kind_;
    Common c_;
    std::uint64_t serial_;
};

class TextLayer final : public Layer {
public:
    struct Fields {
        std::string text;
        double x = 0.5, y = 0.5;
        double scale = 1;
        double rot = 0;
        double opacity = 1;
        std::string role = "title";
        TextStyleSpec style{};
        TextAnim anim{};
        std::string blend = "normal";
        bool useBrand = false;
        LayerLook look{};
    };
    static std::shared_ptr<const TextLayer> make(Common c, Fields f);

    const Fields& fields() const { return f_; }
    const std::string& text() const { return f_.text; }
    double x() const { return f_.x; }
    double y() const { return f_.y; }
    double scale() const { return f_.scale; }
    double rot() const { return f_.rot; }
    double opacity() const { return f_.opacity; }
    const std::string& role() const { return f_.role; }
    const TextStyleSpec& style() const { return f_.style; }
    const TextAnim& anim() const { return f_.anim; }
    const std::string& blend() const { return f_.blend; }
    bool useBrand() const { return f_.useBrand; }
    const LayerLook& look() const { return f_.look; }
    LayerTransform base() const { return {f_.x, f_.y, f_.scale, f_.rot, f_.opacity}; }

    struct Patch {
        std::optional<std::int64_t> start{}, end{}, z{};
        std::optional<KeyframeList> keyframes{};
        std::optional<Json> extra{};
        std::optional<std::string> text{};
        std::optional<double> x{}, y{}, scale{}, rot{}, opacity{};
        std::optional<std::string> role{};
        std::optional<TextStyleSpec> style{};
        std::optional<TextAnim> anim{};
        std::optional<std::string> blend{};
        std::optional<bool> brand{};
        std::optional<LayerLook> look{};
    };
    std::shared_ptr<const TextLayer> copyWith(const Patch& p) const;

    std::string type() const override { return "text"; }
    Json toJson() const override;
    LayerPtr withZ(std::int64_t z) const override;
    LayerPtr withTiming(std::int64_t end, std::optional<std::int64_t> start = std::nullopt) const override;
    LayerPtr withKeyframes(KeyframeList keyframes) const override;
    LayerPtr withExtra(const Json& extra) const override;

    TextLayer(Common c, Fields f);

private:
    Fields f_;
};

class ImageLayer final : public Layer {
public:
    struct Fields {
        std::optional<std::string> asset{};
        std::optional<std::string> path{};
        std::optional<std::string> emoji{};
        double x = 0.5, y = 0.5;
        double scale = 0.3;
        double rot = 0;
        double opacity = 1;
        std::string blend = "normal";
        TextAnim anim{};
        LayerMask mask{};
        std::optional<ShapeSpec> shape{};
        LayerLook look{};
    };
    static std::shared_ptr<const ImageLayer> make(Common c, Fields f);

    const Fields& fields() const { return f_; }
    const std::optional<std::string>& asset() const { return f_.asset; }
    const std::optional<std::string>& path() const { return f_.path; }
    const std::optional<std::string>& emoji() const { return f_.emoji; }
    double x() const { return f_.x; }
    double y() const { return f_.y; }
    double scale() const { return f_.scale; }
    double rot() const { return f_.rot; }
    double opacity() const { return f_.opacity; }
    const std::string& blend() const { return f_.blend; }
    const TextAnim& anim() const { return f_.anim; }
    const LayerMask& mask() const { return f_.mask; }
    const std::optional<ShapeSpec>& shape() const { return f_.shape; }
    const LayerLook& look() const { return f_.look; }
    LayerTransform base() const { return {f_.x, f_.y, f_.scale, f_.rot, f_.opacity}; }

    struct Patch {
        std::optional<std::int64_t> start{}, end{}, z{};
        std::optional<KeyframeList> keyframes{};
        std::optional<Json> extra{};
        std::optional<std::string> path{};
        std::optional<double> x{}, y{}, scale{}, rot{}, opacity{};
        std::optional<std::string> blend{};
        std::optional<TextAnim> anim{};
        std::optional<LayerMask> mask{};
        std::optional<ShapeSpec> shape{};
        std::optional<LayerLook> look{};
        bool clearEmoji = false;
    };
    std::shared_ptr<const ImageLayer> copyWith(const Patch& p) const;

    std::string type() const override { return f_.shape ? "shape" : "image"; }
    Json toJson() const override;
    LayerPtr withZ(std::int64_t z) const override;
    LayerPtr withTiming(std::int64_t end, std::optional<std::int64_t> start = std::nullopt) const override;
    LayerPtr withKeyframes(KeyframeList keyframes) const override;
    LayerPtr withExtra(const Json& extra) const override;

    ImageLayer(Common c, Fields f);

private:
    Fields f_;
};

class AudioLayer final : public Layer {
public:
    struct Fields {
        std::optional<std::string> asset{};
        std::optional<std::string> path{};  // a file, "sfx:<id>" or "lib:<id>"
        std::optional<std::string> name{};
        std::string role = "sfx";           // "voice", "music" or "sfx"
        double volume = 1;
        bool duck = false;
        bool loop = false;
        std::int64_t fadeIn = 0, fadeOut = 0;  // ms
        std::int64_t trimStart = 0;            // ms into the sound, JSON "trim"
        std::optional<std::string> autoKey{};  // JSON "auto"
        std::vector<AudioFx> afx{};
    };
    static std::shared_ptr<const AudioLayer> make(Common c, Fields f);

    const Fields& fields() const { return f_; }
    const std::optional<std::string>& asset() const { return f_.asset; }
    const std::optional<std::string>& path() const { return f_.path; }
    const std::optional<std::string>& name() const { return f_.name; }
    const std::string& role() const { return f_.role; }
    double volume() const { return f_.volume; }
    bool duck() const { return f_.duck; }
    bool loop() const { return f_.loop; }
    std::int64_t fadeIn() const { return f_.fadeIn; }
    std::int64_t fadeOut() const { return f_.fadeOut; }
    std::int64_t trimStart() const { return f_.trimStart; }
    const std::optional<std::string>& autoKey() const { return f_.autoKey; }
    const std::vector<AudioFx>& afx() const { return f_.afx; }

    struct Patch {
        std::optional<std::int64_t> start{}, end{}, z{};
        std::optional<KeyframeList> keyframes{};
        std::optional<Json> extra{};
        std::optional<std::string> path{};
        std::optional<std::string> name{};
        std::optional<double> volume{};
        std::optional<bool> duck{}, loop{};
        std::optional<std::int64_t> fadeIn{}, fadeOut{}, trimStart{};
        std::optional<std::vector<AudioFx>> afx{};
    };
    std::shared_ptr<const AudioLayer> copyWith(const Patch& p) const;
    // The one way to drop the display name (copyWith only sets).
    std::shared_ptr<const AudioLayer> withoutName() const;

    std::string type() const override { return "audio"; }
    Json toJson() const override;
    LayerPtr withZ(std::int64_t z) const override;
    LayerPtr withTiming(std::int64_t end, std::optional<std::int64_t> start = std::nullopt) const override;
    LayerPtr withKeyframes(KeyframeList keyframes) const override;
    // A "name" entry of the map becomes the layer's own name.
    LayerPtr withExtra(const Json& extra) const override;

    AudioLayer(Common c, Fields f);

private:
    Fields f_;
};

class EffectLayer final : public Layer {
public:
    struct Fields {
        std::string effect;
        double intensity = 0.6;
        Json params = Json::object();
    };
    static std::shared_ptr<const EffectLayer> make(Common c, Fields f);

    const Fields& fields() const { return f_; }
    const std::string& effect() const { return f_.effect; }
    double intensity() const { return f_.intensity; }
    const Json& params() const { return f_.params; }

    struct Patch {
        std::optional<std::int64_t> start{}, end{}, z{};
        std::optional<KeyframeList> keyframes{};
        std::optional<Json> extra{};
        std::optional<double> intensity{};
        std::optional<Json> params{};
    };
    std::shared_ptr<const EffectLayer> copyWith(const Patch& p) const;

    std::string type() const override { return "effect"; }
    Json toJson() const override;
    LayerPtr withZ(std::int64_t z) const override;
    LayerPtr withTiming(std::int64_t end, std::optional<std::int64_t> start = std::nullopt) const override;
    LayerPtr withKeyframes(KeyframeList keyframes) const override;
    LayerPtr withExtra(const Json& extra) const override;

    EffectLayer(Common c, Fields f);

private:
    Fields f_;
};

// A layer of a type this program does not know: written back exactly as read.
class UnknownLayer final : public Layer {
public:
    // `raw` must be an object; id, times and z are read from it.
    static std::shared_ptr<const UnknownLayer> make(Json raw);

    const Json& raw() const { return *raw_; }

    std::string type() const override;
    Json toJson() const override { return *raw_; }
    const Json& extra() const override { return *derivedExtra_; }
    LayerPtr withZ(std::int64_t) const override { return self(); }
    LayerPtr withTiming(std::int64_t, std::optional<std::int64_t> = std::nullopt) const override { return self(); }
    LayerPtr withKeyframes(KeyframeList) const override { return self(); }
    // Keeps the non-meta keys of raw, then the meta keys of the map; other
    // keys of the map are dropped.
    LayerPtr withExtra(const Json& extra) const override;

    UnknownLayer(Common c, std::shared_ptr<const Json> raw);

private:
    std::shared_ptr<const Json> raw_;
    std::shared_ptr<const Json> derivedExtra_;
};

}  // namespace tessaro
