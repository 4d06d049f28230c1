// Draws one caption block at one source time: the single renderer behind the
// preview overlay, the export overlay frames and the style thumbnails, so that
// captions look the same everywhere.
//
// `layout` decides where every word goes, its colour, size and animation
// state; `paintLayout` draws a layout. Every size scales with the canvas width
// through the unit k = width / 360 x scale.
#pragma once

#include "model/caption.h"
#include "model/caption_style.h"

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

struct CaptionGlyph {
    QString text;        // as drawn: upper-cased or partly typed
    QRectF rect;         // left edge and advance width; the full row height
    Argb color = 0;
    double size = 0;     // font size in pixels
    bool active = false; // being spoken
    bool done = false;   // spoken
    double progress = 0; // share already spoken
    bool box = false;    // highlight plate behind the word
    bool gradient = false;
};

struct CaptionLayout {
    std::vector<CaptionGlyph> glyphs;
    QRectF bounds;
    double k = 1;
    double opacity = 1;
    double scale = 1;     // entrance scale
    double offsetY = 0;   // entrance offset, pixels down
    double rowHeight = 0;

    // Equal keys draw the same pixels.
    std::string key() const;
};

class CaptionPainter {
public:
    CaptionPainter(CaptionStylePtr style, QSizeF size, double scale, double centerY);

    double k() const { return k_; }

    // Nothing before the block's first word starts or while no word shows text.
    std::optional<CaptionLayout> layout(const CaptionLine& line, Micros t) const;
    void paintLayout(QPainter& canvas, const CaptionLayout& layout) const;
    void paint(QPainter& canvas, const CaptionLine& line, Micros t) const;
    // The key of the layout at t, or "" when there is none.
    std::string signature(const CaptionLine& line, Micros t) const;

    // The first line of `sourceId` shown at t (start <= t < shownEnd).
    static const CaptionLine* visibleLine(const std::vector<CaptionLine>& lines,
                                          const std::optional<std::string>& sourceId, Micros t);

    // Advance width of `text` at `size` pixels in the style's face, with the
    // given letter spacing in pixels. Cached process-wide.
    static double measure(const QString& text, double size, const std::string& family, int weight,
                          double letterSpacing);

private:
    void paintContent(QPainter& p, const CaptionLayout& layout) const;

    CaptionStylePtr style_;
    QSizeF size_;
    double scale_;
    double centerY_;
    double k_;
};

// x in 0..1 to the eased value: an overshoot past 1 before settling.
double captionEaseOutBack(double x);
// The cubic Bézier ease with control points (0.215, 0.61) and (0.355, 1).
double captionEaseOutCubic(double x);

}  // namespace tessaro
