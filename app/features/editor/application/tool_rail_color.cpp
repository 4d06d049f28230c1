/*
 * Picks the colour under a point of the canvas, applies a colour to the selected layers, and turns
 * a scrub drag into a time. railColorAt samples the layer image first and waits for the video
 * frame only when that pixel is not nearly opaque, then blends the two. railFrameColor finds a
 * frame colour by asking the engine for a still and sampling it. Both paths go through sampleRgba,
 * which expects tightly packed RGBA rows of four bytes per pixel.
 */
#include "features/editor/application/tool_rail_color.h"

#include "features/editor/application/editor_controller.h"
#include "features/engine/data/media_engine.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace tessaro {

std::optional<RailRgba> sampleRgba(const std::uint8_t* bytes, int width, int height, int x, int y) {
    if (!bytes || width <= 0 || height <= 0) return std::nullopt;
    std::uint32_t sums[4] = {0, 0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            // Coordinates are clamped per sample, so nine values are summed even at the border. At
            // the top left corner the corner pixel counts four times, and a point beyond the image
            // reads the nearest edge.
            const int col = std::clamp(x + dx, 0, width - 1);
            const int row = std::clamp(y + dy, 0, height - 1);
            const std::uint8_t* p = bytes + (static_cast<std::size_t>(row) * width + col) * 4;
            for (int k = 0; k < 4; ++k) sums[k] += p[k];
        }
    }
    RailRgba c;
    // The division by 9 is an integer one and drops the remainder: a sum of 1000 gives 111, then
    // about 0.435.
    c.r = (sums[0] / 9) / 255.0;
    c.g = (sums[1] / 9) / 255.0;
    c.b = (sums[2] / 9) / 255.0;
    c.a = (sums[3] / 9) / 255.0;
    return c;
}

RailRgba unpremultiplied(const RailRgba& c) {
    // Zero alpha has no colour to recover, and returning early avoids dividing by it.
    if (c.a <= 0) return RailRgba{0, 0, 0, 0};
    // Alpha comes first in the initialiser. A premultiplied red of 0.25 at alpha 0.5 becomes 0.5,
    // and the cap keeps a channel larger than its alpha within range.
    return RailRgba{c.a, std::min(1.0, c.r / c.a), std::min(1.0, c.g / c.a), std::min(1.0, c.b / c.a)};
}

// Drops the alpha and returns an opaque colour, so the input must already be straight, not
// premultiplied. A channel of 0.5 becomes 127.5 and rounds to 128.
Argb railArgb(const RailRgba& c) {
    auto ch = [](double v) { return static_cast<Argb>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return 0xFF000000u | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

std::optional<RailRgba> sampleLayerImage(const QImage& image, int x, int y) {
    if (image.isNull()) return std::nullopt;
    // Raw canvas pixels are premultiplied: averaging them and dividing by the
    // average alpha gives the straight colour the blend below expects.
    const QImage raw = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // sampleRgba takes no row stride, so rows with padding are copied into a packed image first. A
    // failed conversion also lands here: its size is zero, nothing is copied and the sampler
    // returns none.
    if (raw.isNull() || raw.bytesPerLine() != raw.width() * 4) {
        QImage packed(raw.width(), raw.height(), QImage::Format_RGBA8888_Premultiplied);
        for (int row = 0; row < raw.height(); ++row) {
            std::copy_n(raw.constScanLine(row), raw.width() * 4, packed.scanLine(row));
        }
        auto s = sampleRgba(packed.constBits(), packed.width(), packed.height(), x, y);
        return s ? std::optional<RailRgba>(unpremultiplied(*s)) : std::nullopt;
    }
    auto s = sampleRgba(raw.constBits(), raw.width(), raw.height(), x, y);
    return s ? std::optional<RailRgba>(unpremultiplied(*s)) : std::nullopt;
}

QCoro::Task<std::optional<Argb>> railColorAt(QPointF local, QSizeF size, RailColorSources sources) {
    if (size.width() <= 0 || size.height() <= 0) co_return std::nullopt;
    // The right and bottom edges count as inside; a point exactly there is one pixel past the
    // image and is clamped by the sampler.
    if (local.x() < 0 || local.y() < 0 || local.x() > size.width() || local.y() > size.height()) co_return std::nullopt;
    std::optional<RailRgba> layer;
    if (sources.layers) {
        const QImage img = sources.layers();
        // The point is used directly as pixel coordinates, so the layer image must have one pixel
        // per unit of size.
        layer = sampleLayerImage(img, static_cast<int>(std::floor(local.x())), static_cast<int>(std::floor(local.y())));
    }
    // A nearly opaque layer hides the frame, so the costlier frame request is skipped.
    if (layer && layer->a >= 0.98) co_return railArgb(*layer);
    std::optional<RailRgba> frame;
    if (sources.frame) {
        // The frame is asked by fractions of the size, because its resolution need not match the
        // canvas.
        const double rx = local.x() / size.width();
        const double ry = local.y() / size.height();
        auto task = sources.frame(rx, ry);
        frame = co_await std::move(task);
    }
    const bool layerShows = layer && layer->a > 0.02;
    if (!frame) {
        // With no frame to blend with, the layer's straight colour is returned as if it were
        // opaque.
        if (layerShows) co_return railArgb(*layer);
        co_return std::nullopt;
    }
    if (layerShows) {
        const double t = layer->a;
        // Linear blend by the layer's alpha: layer 1.0 over frame 0.2 at alpha 0.25 gives 0.4.
        const RailRgba mixed{1, frame->r + (layer->r - frame->r) * t, frame->g + (layer->g - frame->g) * t,
                             frame->b + (layer->b - frame->b) * t};
        co_return railArgb(mixed);
    }
    co_return railArgb(*frame);
}

namespace tool_rail_color_impl {
namespace {

// The engine's still, none when it fails.
QCoro::Task<std::optional<std::string>> railThumbnail(std::shared_ptr<MediaEngine> engine, std::string path, Micros at) {
    std::optional<std::string> out;
    try {
        auto task = engine->thumbnail(path, at, 720);
        std::string file = co_await std::move(task);
        out = std::move(file);
    } catch (...) {
        out.reset();
    }
    co_return out;
}

}  // namespace
}  // namespace tool_rail_color_impl

using namespace tool_rail_color_impl;

QCoro::Task<std::optional<RailRgba>> railFrameColor(EditorStatePtr state, Micros position,
                                                    std::shared_ptr<MediaEngine> engine, double rx, double ry) {
    if (!state || !state->project() || !engine) co_return std::nullopt;
    const auto project = state->project();
    const auto loc = project->timeline().locate(position);
    if (!loc) co_return std::nullopt;
    const auto source = project->source(project->timeline()[loc->index]->src());
    if (!source) co_return std::nullopt;
    // loc->source is passed as the time within the source file, which differs from the timeline
    // position once clips are trimmed or moved.
    auto asking = railThumbnail(engine, source->path, loc->source);
    const std::optional<std::string> still = co_await std::move(asking);
    if (!still) co_return std::nullopt;
    const std::string file = *still;
    QImageReader reader(QString::fromStdString(file));
    QImage img = reader.read();
    if (img.isNull()) co_return std::nullopt;
    img = img.convertToFormat(QImage::Format_RGBA8888);
    // A fraction of 0.5 in a 1280 pixel wide still gives column 640, and 1.0 gives 1280, which the
    // sampler clamps to the last column.
    const int x = static_cast<int>(std::floor(rx * img.width()));
    const int y = static_cast<int>(std::floor(ry * img.height()));
    QImage packed = img.bytesPerLine() == img.width() * 4 ? img : img.copy();
    auto s = sampleRgba(packed.constBits(), packed.width(), packed.height(), x, y);
    if (!s) co_return std::nullopt;
    // The frame is the backdrop of the blend, so it counts as opaque whatever alpha the still
    // carries.
    s->a = 1;
    co_return s;
}

// Collects the layers that can take the colour before touching anything, so with none the function
// returns false without a checkpoint. Otherwise one checkpoint precedes the whole batch.
bool applyRailColor(EditorController& controller, const EditorState& state, Argb colour) {
    if (!state.project()) return false;
    std::vector<std::string> kept;
    for (const auto& id : state.selection()) {
        LayerPtr layer;
        for (const auto& l : state.project()->layers()) {
            if (l->id() == id) {
                layer = l;
                break;
            }
        }
        // Ids that match no layer and locked layers are passed over, and below only text and
        // shapes are kept, so a selected picture stays unchanged.
        if (!layer || layer->locked()) continue;
        if (layer->asText() || (layer->asImage() && layer->asImage()->shape())) kept.push_back(id);
    }
    if (kept.empty()) return false;
    controller.checkpoint();
    for (const auto& id : kept) {
        controller.updateLayer(
            id,
            [colour](const LayerPtr& l) -> LayerPtr {
                if (const TextLayer* t = l->asText()) {
                    TextStyleSpec style = t->style();
                    style.color = colour;
                    // The gradient and second fill are cleared so that the new colour is the only
                    // fill left in the style.
                    style.gradient.reset();
                    style.fill2.reset();
                    return t->copyWith(TextLayer::Patch{.style = style});
                }
                if (const ImageLayer* img = l->asImage(); img && img->shape()) {
                    ShapeSpec s = *img->shape();
                    s.fill = colour;
                    s.gradient.reset();
                    s.fill2.reset();
                    // Hand-drawn shapes take the colour on their stroke as well as their fill.
                    if (s.isHandDrawn()) s.stroke = colour;
                    return img->copyWith(ImageLayer::Patch{.shape = s});
                }
                return l;
            },
            false);
    }
    return true;
}

// A drag across the full width spans the whole duration. From 10 s in a 60 s project, dragging 100
// of 400 units adds 15 s and returns 25000; the result is in milliseconds, although the inputs are
// in microseconds.
std::optional<std::int64_t> railScrubTarget(Micros dragStart, double distance, double width, Micros duration) {
    const std::int64_t d = duration / kMicrosPerMs;
    // Durations under one millisecond become 0 here and give no target; the width test also
    // prevents a division by zero.
    if (d <= 0 || width <= 0) return std::nullopt;
    const std::int64_t startMs = dragStart / kMicrosPerMs;
    const auto target = static_cast<std::int64_t>(std::llround(startMs + distance / width * static_cast<double>(d)));
    return std::clamp<std::int64_t>(target, 0, d);
}

}  // namespace tessaro
