// The overlays the effect thumbnails stack over their picture: a repeating
// pattern, a procedurally drawn scene and graded blur bands. All three are
// deterministic: the same size, amount and time give the same pixels.
// Sizes are relative to a 1080-pixel frame (u = shortest side / 1080).
#pragma once

#include "features/editor/application/thumb_fx_model.h"

#include <QImage>
#include <QPainter>
#include <QSizeF>

namespace tessaro {

class PatternPainter {
public:
    PatternPainter(FxPattern pattern, double amount, double seconds)
        : pattern(pattern), amount(amount), seconds(seconds) {}
    void paint(QPainter& canvas, QSizeF size) const;
    // Only the rays move with time.
    bool shouldRepaint(const PatternPainter& old) const;

    FxPattern pattern;
    double amount;  // already clamped by the caller
    double seconds;
};

class FxDrawnPainter {
public:
    FxDrawnPainter(FxDrawn kind, double amount, double seconds) : kind(kind), amount(amount), seconds(seconds) {}
    void paint(QPainter& canvas, QSizeF size) const;
    bool shouldRepaint(const FxDrawnPainter& old) const;

    FxDrawn kind;
    double amount;  // clamped to 0..1 when painting
    double seconds;
};

// Blurs eight horizontal bands of `picture` (four from each edge) more and
// more towards the edges, leaving the middle 32 % of the height sharp.
class TiltShiftBands {
public:
    explicit TiltShiftBands(double strength) : strength(strength) {}
    void apply(QImage& picture) const;

    double strength;
};

}  // namespace tessaro
