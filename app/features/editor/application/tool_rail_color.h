// The rail's eyedropper and hand modes without widgets: reading a colour out
// of a raster, combining the layer colour with the video frame under it,
// recolouring the selected layers, and the hand drag's seek target.
#pragma once

#include "features/editor/application/editor_state.h"
#include "model/timeline.h"
#include "model/color_hex.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tessaro {

class EditorController;
class MediaEngine;

// Channels in [0, 1], sRGB.
struct RailRgba {
    double a = 0, r = 0, g = 0, b = 0;
    bool operator==(const RailRgba&) const = default;
};

// The 3 × 3 average at (x, y) of a raw RGBA raster (4 bytes a pixel, rows top
// to bottom), coordinates clamped into it; none for an empty raster.
std::optional<RailRgba> sampleRgba(const std::uint8_t* bytes, int width, int height, int x, int y);
// Straight colour from a premultiplied sample.
RailRgba unpremultiplied(const RailRgba& c);
Argb railArgb(const RailRgba& c);  // opaque

// The layer raster's colour at a point of an image of the layer canvas (any
// format; read premultiplied and un-premultiplied after averaging).
std::optional<RailRgba> sampleLayerImage(const QImage& image, int x, int y);

// Where the pick combines: `layers` grabs the canvas boundary at pixel ratio 1
// (a null image when it cannot); `frame` fetches the video frame's colour at a
// point relative to the preview (0..1).
struct RailColorSources {
    std::function<QImage()> layers;
    std::function<QCoro::Task<std::optional<RailRgba>>(double rx, double ry)> frame;
};
// The colour the user sees at `local` of a boundary of `size`; none outside it
// or when neither raster answers.
QCoro::Task<std::optional<Argb>> railColorAt(QPointF local, QSizeF size, RailColorSources sources);

// The frame colour under the playhead through the engine's 720 thumbnail.
QCoro::Task<std::optional<RailRgba>> railFrameColor(EditorStatePtr state, Micros position,
                                                    std::shared_ptr<MediaEngine> engine, double rx, double ry);

// Recolours the selected, unlocked text layers and shape layers in one undo
// step; false, changing nothing, when none can take the colour.
bool applyRailColor(EditorController& controller, const EditorState& state, Argb colour);

// The seek target (ms) of a hand drag, none when nothing can move.
std::optional<std::int64_t> railScrubTarget(Micros dragStart, double distance, double width, Micros duration);

}  // namespace tessaro
