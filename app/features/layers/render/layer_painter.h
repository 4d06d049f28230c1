// Paints the overlay layers of a project (titles, pictures, emoji, stickers
// and shapes) at one composition time onto a caller's canvas. The preview,
// thumbnails, style previews and the overlay exporter all draw through it,
// so what the preview shows is what an export contains.
//
// A renderer is cheap: callers build a new one whenever its inputs change.
// Scratch images for isolated layers, decoded pictures, shape outlines and
// graded pictures live in caches that outlast it, so steady-state frames do
// not allocate pixel memory.
#pragma once

#include "model/brand_spec.h"
#include "model/color_grade.h"
#include "model/color_matrix.h"
#include "model/keyframes.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/text_animations.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace tessaro {

class LayerImageCache;
class LutShader;
class LayerRenderer;

// Where text layers are laid out and drawn. The renderer has translated,
// rotated and scaled the canvas to the layer (scale, stretch·scale) before
// calling; coordinates are those of the text block around the layer origin.
class LayerTextPainter {
public:
    virtual ~LayerTextPainter() = default;
    virtual void paintText(QPainter& canvas, LayerRenderer& renderer, const TextLayer& layer, double localMs) = 0;
    // What paintText may touch, in the same coordinates (effects included);
    // nothing when unknown, which isolates the layer over the whole canvas.
    virtual std::optional<QRectF> textBounds(const LayerRenderer& renderer, const TextLayer& layer,
                                             double localMs) = 0;
};

class LayerRenderer {
public:
    // A tone table drawn for the image layer being painted, with the matrix
    // that runs before it.
    struct ToneBinding {
        QImage table;
        ColorMatrix matrix;
    };

    struct Params {
        QSizeF size;
        std::shared_ptr<const BrandSpec> brand{};
        // Every picture path goes through it before the image cache is asked.
        std::function<std::string(const std::string&)> resolvePath{};
        std::unordered_map<std::string, ColorGrade> trackGrades{};
        LayerTextPainter* textPainter = nullptr;
        LayerImageCache* images = nullptr;  // the shared cache when null
        LutShader* shader = nullptr;        // the shared one when null
    };

    explicit LayerRenderer(Params params);

    const QSizeF& size() const { return size_; }
    const std::shared_ptr<const BrandSpec>& brand() const { return brand_; }
    const std::unordered_map<std::string, ColorGrade>& trackGrades() const { return trackGrades_; }
    const std::optional<ToneBinding>& toneBinding() const { return toneBinding_; }
    LayerImageCache& images() const { return *images_; }

    // min(W, H) / 1080: the reference unit pixel-like layer values are in.
    double k() const { return std::min(size_.width(), size_.height()) / 1080.0; }

    void paint(QPainter& canvas, const LayerList& layers, std::int64_t t);
    // Text and image layers not hidden with start <= t < end, by ascending z
    // (stable).
    static LayerList visualAt(const LayerList& layers, std::int64_t t);
    void paintLayer(QPainter& canvas, const Layer& layer, std::int64_t t);

    static LayerTransform transformAt(const Layer& layer, std::int64_t t);
    static double stretchAt(const Layer& layer, std::int64_t t);
    static std::pair<double, ColorAdjust> animatedLook(const Layer& layer, std::int64_t t);
    // The layer's own grade, then its lane's: one matrix, at most one table.
    std::pair<ColorMatrix, GradeLutPtr> gradeOf(const Layer& layer) const;

    // Unit state of unit `index` of `count` for an animation.
    static UnitState _state(const TextAnim& anim, double layerMs, double localMs, int index, int count,
                            std::optional<int> word = std::nullopt, std::optional<int> words = std::nullopt);
    // Moves, turns, scales, fades, blurs and wipes one unit around `origin`;
    // `u` is the unit size offsets and blur are measured in. `reach` bounds
    // what draw touches (before the move); without it a faded or blurred
    // unit is isolated over the whole canvas.
    void _withUnitTransform(QPainter& canvas, const UnitState& state, QPointF origin,
                            const std::function<void(QPainter&)>& draw, const QRectF& rect, double u,
                            const std::optional<QRectF>& reach = std::nullopt);

    // Size of an image layer in canvas pixels.
    QSizeF _imageSize(const ImageLayer& layer, double scale, double stretch) const;
    void _paintImage(QPainter& canvas, const ImageLayer& layer, double localMs, double scale, double stretch);
    void _imageContent(QPainter& canvas, const ImageLayer& layer, double localMs, const QRectF& rect);
    void _shapeBody(QPainter& canvas, const ShapeSpec& spec, const QRectF& rect, double sw, std::uint64_t serial = 0);
    std::string _path(const std::string& path) const;

    // Draws `draw` into an offscreen image bounded by `bounds` (in the
    // canvas's current coordinates) plus 3 sigma, then blurs it (sigma in
    // those coordinates), colour-filters it and composites it with opacity
    // and blend mode. Nothing is drawn when the bounds fall off the canvas.
    struct Isolation {
        double opacity = 1;
        BlendMode mode = BlendMode::srcOver;
        double blur = 0;
        const ColorMatrix* matrix = nullptr;
        // Runs on the offscreen image before the blur, with the transform the
        // content was drawn with.
        std::function<void(QImage&, const QTransform&)> post{};
    };
    static void isolate(QPainter& canvas, const QRectF& bounds, const Isolation& how,
                        const std::function<void(QPainter&)>& draw);

    // Offscreen images opened on this thread so far (for tests and benches).
    static std::uint64_t isolationsOpened();
    // Image-layer bodies (content with shadow, outline or mask) rendered on
    // this thread; a layer that does not change is rendered once per placement.
    static std::uint64_t bodiesBuilt();

private:
    void paintText(QPainter& canvas, const TextLayer& layer, double localMs);
    void paintImageBody(QPainter& canvas, const ImageLayer& layer, double localMs, const QRectF& rect);
    void drawPicture(QPainter& canvas, const ImageLayer& layer, const QImage& image, const QRectF& rect);
    std::optional<QRectF> localBounds(const Layer& layer, std::int64_t t, double scale, double stretch);

    QSizeF size_;
    std::shared_ptr<const BrandSpec> brand_;
    std::function<std::string(const std::string&)> resolvePath_;
    std::unordered_map<std::string, ColorGrade> trackGrades_;
    LayerTextPainter* textPainter_;
    LayerImageCache* images_;
    LutShader* shader_;
    std::optional<ToneBinding> toneBinding_;
};

}  // namespace tessaro
