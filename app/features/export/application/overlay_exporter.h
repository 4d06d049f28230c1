// App's answers to the engine's "overlayFrame" requests while an export renders: the text,
// picture and caption layers of a frame painted by App's own renderers, one raster per blend group.
#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/caption.h"
#include "features/captions/render/caption_painter.h"
#include "features/layers/render/layer_painter.h"
#include "model/project.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/encodable_value.h"

namespace tessaro {

class OverlayExporter {
public:
    // Decodes the project's pictures and tone tables, then answers "overlayFrame" on "kalvio/engine".
    static QCoro::Task<> begin(ProjectPtr project, int width, int height, bool captionsOverlay,
                               tk::BinaryMessenger& messenger = tk::appMessenger());
    // Logs the counts and removes the handler; safe when nothing is active.
    static void end();
    static OverlayExporter* active();

    // The reply for composition time `t` (ms); `have` is the key of the rasters the engine holds.
    tk::EncodableMap frame(std::int64_t t, const std::optional<std::string>& have);

    // A group of layers drawn into one raster with one blend mode.
    struct Group {
        std::string mode;
        LayerList layers;
    };
    // Consecutive "normal" layers share a group; a caption ends in a last "normal" group.
    static std::vector<Group> groupLayers(const LayerList& layers, bool caption);

    std::int64_t frames() const { return frames_; }
    std::int64_t rendered() const { return rendered_; }
    const LayerRenderer& renderer() const { return renderer_; }

    OverlayExporter(ProjectPtr project, int width, int height, bool captionsOverlay);

private:
    std::optional<std::pair<const CaptionLine*, Micros>> captionAt(std::int64_t t) const;
    std::string key(const LayerList& layers, const std::optional<std::pair<const CaptionLine*, Micros>>& caption,
                    std::int64_t t);
    static LayerPtr asNormal(const LayerPtr& layer);

    ProjectPtr project_;
    LayerList renderLayers_;
    std::optional<CaptionPainter> captionPainter_;
    std::vector<CaptionLine> captionLines_;
    LayerRenderer renderer_;
    int width_;
    int height_;
    std::optional<std::string> lastKey_;
    std::int64_t frames_ = 0;
    std::int64_t rendered_ = 0;
    tk::BinaryMessenger* messenger_ = nullptr;
};

}  // namespace tessaro
