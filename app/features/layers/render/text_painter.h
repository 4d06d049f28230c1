// Drawing of text layers: background boxes, fill or gradient, outline inside,
// centred or outside, shadows, glow and the coloured split, each animation unit
// inside its own unit transform. Everything is in unscaled canvas pixels
// around the layer's centre: the caller has already moved the canvas there.
#pragma once

#include "model/text_animations.h"
#include "features/layers/render/layer_painter.h"
#include "features/layers/render/text_layout.h"

#include <QPainter>

#include <functional>
#include <optional>

namespace tessaro {

class TextPainter {
public:
    explicit TextPainter(TextCanvas canvas) : canvas_(std::move(canvas)) {}
    // The canvas and brand kit of a renderer.
    static TextCanvas canvasOf(const LayerRenderer& renderer);

    const TextCanvas& canvas() const { return canvas_; }
    double k() const { return canvas_.k(); }

    TextStyleSpec styleOf(const TextLayer& layer) const { return effectiveStyle(layer, canvas_.brand.get()); }
    std::shared_ptr<const TextBlockLayout> layoutOf(const TextLayer& layer) const {
        return layoutText(layer, styleOf(layer), canvas_);
    }

    // Draws the layer at local time `t` (ms after its start).
    void paint(QPainter& p, const TextLayer& layer, double t) const;
    // What `paint` may touch at `t`: units moved by their state, outlines,
    // shadows, glow and blur included.
    QRectF bounds(const TextLayer& layer, double t) const;

    // The animation state of unit `index` of `count` at local time `t`, with
    // keyword emphasis once the unit has appeared.
    static UnitState unitState(const TextLayer& layer, const TextBlockLayout& layout, double t, int index, int count);

    void paintBackground(QPainter& p, const TextStyleSpec& style, const TextBlockLayout& layout, QPointF origin,
                         double alpha) const;

private:
    struct RunArgs {
        const std::vector<TextPiece>* pieces;
        const LaidText* painter;
        QPointF origin;
        const TextStyleSpec* style;
        double fs;
        const UnitState* state;
        Argb colour;
        std::optional<QRectF> gradRect;
        std::optional<double> angle;
        std::optional<double> strokeW;
    };
    void paintRun(QPainter& p, const RunArgs& a) const;
    // How far drawing can spill past a unit's box.
    double inkMargin(const TextStyleSpec& style, const TextLayer& layer, double fs) const;

    TextCanvas canvas_;
};

// The text side of the layer renderer.
class TextLayerPainter final : public LayerTextPainter {
public:
    void paintText(QPainter& canvas, LayerRenderer& renderer, const TextLayer& layer, double localMs) override;
    std::optional<QRectF> textBounds(const LayerRenderer& renderer, const TextLayer& layer, double localMs) override;
    // The one every renderer uses unless told otherwise.
    static TextLayerPainter& shared();
};

// Runs `draw` (with the painter to draw on) inside the unit transform of
// `state`: moved, turned and scaled about `o`, wiped left to right by `reveal`
// over `rect` grown by 0.35·u, faded and blurred in an off-screen layer bounded
// by the unit's own reach (`rect` grown by `inkMargin`) rather than the canvas.
void withTextUnitTransform(QPainter& p, const UnitState& state, QPointF o, const std::function<void(QPainter&)>& draw,
                           const QRectF& rect, double u, double inkMargin);

}  // namespace tessaro
