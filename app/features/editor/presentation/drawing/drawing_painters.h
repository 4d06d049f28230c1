// The drawing tool's overlay above the layers: the editable path's outline
// and anchors, the pen draft with its rubber band, the brush stroke in
// progress; and the read-only anchors of a selected path for the select tool.
#pragma once

#include "features/editor/application/drawing_tools.h"
#include "model/pen_geometry.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSizeF>

#include <optional>
#include <vector>

namespace tessaro {

namespace drawing_colors {
inline constexpr QRgb accent = 0xFF0A84FF;
inline constexpr QRgb outline = 0xB30A84FF;
inline constexpr QRgb rubberBand = 0x990A84FF;
inline constexpr QRgb handleLine = 0xCCFFFFFF;
inline constexpr QRgb knobEdge = 0x99000000;
inline constexpr QRgb firstAnchor = 0xFFFFD60A;
}  // namespace drawing_colors

// Anchors with their handle lines and knobs; points in canvas pixels.
void paintPenAnchors(QPainter& p, const std::vector<PathPoint>& points, bool coarse,
                     std::optional<int> selected = std::nullopt, bool firstHighlight = false);

// The cubic path through `points`; closed only when asked and with 3 or more.
QPainterPath penPathOf(const std::vector<PathPoint>& points, bool closed);

// The brush stroke in progress, kept as a picture of all but its last points so a move
// rasterises only the tail; a long stroke would otherwise be rebuilt whole every move.
class BrushPreview {
public:
    void paint(QPainter& p, const std::vector<std::vector<double>>& pts, QSizeF frame, double scale,
               const BrushSettings& settings);
    void reset();

    static constexpr int kLiveTail = 24;

private:
    QImage image_;
    int baked_ = 0;  // points drawn into the picture
    std::vector<double> first_;
    QSizeF frame_;
    double scale_ = 0, deviceScale_ = 0;
    Argb color_ = 0;
    double width_ = 0;
};

struct DrawPainter {
    std::vector<PathPoint> draftPts;              // canvas pixels
    std::vector<std::vector<double>> brushPts;    // frame fractions and pressure
    QSizeF frame{1080, 1920};
    double scale = 1;
    BrushSettings settings{};
    std::vector<PathPoint> layerPts;  // canvas pixels
    bool layerClosed = false;
    std::optional<int> selDraft;
    std::optional<int> selLayer;
    std::optional<QPointF> hover;
    bool coarse = false;
    // Optional: the surface's cached picture of the stroke so far.
    BrushPreview* preview = nullptr;

    void paint(QPainter& p, QSizeF size) const;
};

struct AnchorsPainter {
    std::vector<PathPoint> anchorPts;
    bool coarse = false;

    void paint(QPainter& p, QSizeF) const { paintPenAnchors(p, anchorPts, coarse); }
};

}  // namespace tessaro
