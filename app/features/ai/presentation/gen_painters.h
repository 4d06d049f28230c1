// The small painters of the generation views: a format tile's aspect glyph and the safe-zone
// overlay of a platform over a portrait preview. Pure functions of their inputs.
#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>

#include <string>

class QPainter;

namespace tessaro {

// A format's frame of `ratio` (width / height) centred on the canvas: filled and outlined, or
// dashed with a plus inside for a custom format.
struct FormatGlyphPainter {
    double ratio = 1;
    QColor color;
    bool dashed = false;
    void paint(QPainter& p, QSizeF canvas) const;
};

// The areas a platform's interface covers on a portrait preview, and the outline of what stays
// visible with the platform's `label`; nothing for the zone "none".
struct SafeZonePainter {
    std::string zone;
    QString label;
    void paint(QPainter& p, QSizeF canvas) const;
};

// The generating tile's shimmer at phase a (0..1) in colour c. Its glow and sheen are drawn
// from pictures made once per tile size and colour (see prepareGenShimmer), moved each frame.
void paintGenShimmer(QPainter& p, QSizeF canvas, double phase, const QColor& color);
// Makes the shimmer's pictures for this size and colour now rather than in the first frame.
void prepareGenShimmer(QSizeF canvas, const QColor& color);

}  // namespace tessaro
