// The small animated tile of the caption style grid: a sample sentence
// captioned in one style on a dark backdrop, drawn by the real caption
// painter on a 360-unit reference frame.
#pragma once

#include "model/caption.h"
#include "model/caption_style.h"

#include <QPainter>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <string>

namespace tessaro {

// The caption time a tile shows at rest.
inline constexpr std::int64_t kCaptionThumbRestMs = 900;

// The sample block of a text: its words 600 ms apart, cut with fixed limits.
// Built once per text and kept for the process; null for a text without words.
const CaptionLine* captionThumbSampleLine(const std::string& text);

// Tile height for a tile width.
double captionThumbHeight(double width);

// The caption time shown `elapsedMs` after the tile's ticker started: 2.6 s of
// the caption, then the rest frame for 0.4 s, in a loop.
std::int64_t captionThumbTimeAt(std::int64_t elapsedMs);

// Paints one tile frame; `tMs` absent shows the rest frame.
class CaptionThumbPainter {
public:
    CaptionThumbPainter(CaptionStylePtr style, std::string text, std::optional<std::int64_t> tMs = std::nullopt);

    void paint(QPainter& canvas, QSizeF size) const;
    // A repaint is needed when the style object, the time or the text changed.
    bool shouldRepaint(const CaptionThumbPainter& old) const;

private:
    CaptionStylePtr style_;
    std::string text_;
    std::int64_t t_;
};

}  // namespace tessaro
