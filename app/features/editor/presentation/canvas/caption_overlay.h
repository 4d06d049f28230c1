// The caption line due at the playhead, drawn by the app over the engine's
// picture. It never takes the pointer: its view paints it and routes input
// to whatever lies under it.
#pragma once

#include "model/caption.h"
#include "model/caption_settings.h"
#include "model/timeline.h"

#include <QPainter>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class CaptionOverlayPainter {
public:
    // All four are shared values that outlive the painter.
    CaptionOverlayPainter(const CaptionLine* line, Micros position, const CaptionSettings* settings,
                          const std::optional<BrandSpec>* brand)
        : line(line), position(position), settings(settings), brand(brand) {}

    void paint(QPainter& canvas, QSizeF size) const;
    // False only for the same line, position, settings and brand objects.
    bool shouldRepaint(const CaptionOverlayPainter& old) const;

    const CaptionLine* line;
    Micros position;
    const CaptionSettings* settings;
    const std::optional<BrandSpec>* brand;
};

struct CaptionOverlay {
    // The painter to show, or nothing: captions off, no source under the
    // playhead, or no block of that source shown at `position`.
    static std::optional<CaptionOverlayPainter> build(const std::vector<CaptionLine>& lines,
                                                      const std::optional<std::string>& sourceId, Micros position,
                                                      const CaptionSettings& settings,
                                                      const std::optional<BrandSpec>& brand);
};

}  // namespace tessaro
