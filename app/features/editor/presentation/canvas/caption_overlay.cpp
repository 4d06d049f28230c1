/*
 * Picks the caption line for the playhead and paints it: build looks the line up and wraps it in a
 * painter, whose paint hands it to a CaptionPainter made for the current size.
 */
#include "features/editor/presentation/canvas/caption_overlay.h"

#include "features/captions/render/caption_painter.h"

namespace tessaro {

void CaptionOverlayPainter::paint(QPainter& canvas, QSizeF size) const {
    if (size.width() <= 0 || size.height() <= 0 || !line || !settings || !brand) return;
    const CaptionPainter painter(settings->effectiveStyle(*brand), size, settings->scale, settings->centerY());
    painter.paint(canvas, *line, position);
}

bool CaptionOverlayPainter::shouldRepaint(const CaptionOverlayPainter& old) const {
    // Compares addresses, not contents, so settings changed in place under the same pointer do not
    // ask for a repaint.
    return !(old.line == line && old.position == position && old.settings == settings && old.brand == brand);
}

std::optional<CaptionOverlayPainter> CaptionOverlay::build(const std::vector<CaptionLine>& lines,
                                                           const std::optional<std::string>& sourceId,
                                                           Micros position, const CaptionSettings& settings,
                                                           const std::optional<BrandSpec>& brand) {
    if (!settings.enabled || !sourceId) return std::nullopt;
    const CaptionLine* line = CaptionPainter::visibleLine(lines, sourceId, position);
    if (!line) return std::nullopt;
    // Keeps the addresses of the caller's own settings and brand, so temporaries must not be
    // passed.
    return CaptionOverlayPainter(line, position, &settings, &brand);
}

}  // namespace tessaro
