// The timeline's fine graphics as plain painters: each holds immutable
// inputs, paints into a box of the size it is given, and says whether a
// new copy of itself needs a repaint. The view positions and clips them.
#pragma once

#include "features/editor/application/timeline_tiles.h"

#include <QImage>
#include <QPainter>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

struct Waveform;

class TimeRulerPainter {
public:
    double originX = 0;  // x of output time 0; negative when scrolled
    double pixelsPerSecond = 60;
    double endX = 0;     // the composition end, from time 0
    std::vector<double> markerXs{};
    bool background = false;

    // The labelled and minor steps in seconds at a zoom.
    static std::pair<int, int> steps(double pixelsPerSecond);
    void paint(QPainter& p, QSizeF size) const;
    bool needsRepaint(const TimeRulerPainter& old) const;
};

class PlayheadPainter {
public:
    bool highlighted = false;
    double rulerH = 22;
    static constexpr double kStripW = 14;

    void paint(QPainter& p, QSizeF size) const;
    bool needsRepaint(const PlayheadPainter& old) const {
        return old.highlighted != highlighted || old.rulerH != rulerH;
    }
};

class HatchPainter {
public:
    QColor colour = QColor::fromRgba(0x66FF453A);
    void paint(QPainter& p, QSizeF size) const;
    bool needsRepaint(const HatchPainter& old) const { return old.colour != colour; }
};

// Loudness bars of a waveform over a box, from a source offset on.
class WavePainter {
public:
    const Waveform* waveform = nullptr;
    std::int64_t sourceOffsetMs = 0;
    double pixelsPerSecond = 60;
    double speed = 1;
    std::int64_t trimMs = 0;
    QColor colour = QColor::fromRgba(0x99FFFFFF);

    void paint(QPainter& p, QSizeF size) const;
    bool needsRepaint(const WavePainter& old) const;
};

// A main-track clip tile in its own box.
class SegmentTile {
public:
    SegmentPtr segment;
    std::string label{};
    bool selected = false;
    int handles = 0;
    double handleWidth = 9;
    bool still = false;
    double hiddenLeft = 0;
    double pixelsPerSecond = 60;
    const Waveform* waveform = nullptr;
    // Thumbnails by slot, already decoded; null entries are left empty.
    std::vector<std::pair<FilmstripSlot, const QImage*>> thumbs{};
    double thumbW = 0;

    void paint(QPainter& p, QSizeF size) const;
    bool needsRepaint(const SegmentTile& old) const;
};

class GapTilePainter {
public:
    bool selected = false;
    std::string label;
    void paint(QPainter& p, QSizeF size) const;
};

// A layer's bar in its lane, in its own box.
class LayerBar {
public:
    LaneItem item;
    bool selected = false;
    bool multiSelected = false;
    int handles = 0;
    double handleWidth = 6;
    bool locked = false;
    double pixelsPerSecond = 60;
    const Waveform* waveform = nullptr;

    void paint(QPainter& p, QSizeF size) const;
    bool needsRepaint(const LayerBar& old) const;
};

// The keyframe diamonds along the bottom of a layer's bar.
class KeyframeTicksPainter {
public:
    const Layer* layer = nullptr;
    void paint(QPainter& p, QSizeF size) const;
};

class TransitionBlockPainter {
public:
    TransitionBlock block;
    bool showHandles = false;
    bool touch = false;
    // Paints in view coordinates (the block carries its own rect).
    void paint(QPainter& p) const;
};

class CutBadgePainter {
public:
    void paint(QPainter& p, QRectF box) const;
};

class ScrollbarPainter {
public:
    double position = 0;
    double visible = 1;
    bool active = false;
    void paint(QPainter& p, QSizeF size) const;
    bool needsRepaint(const ScrollbarPainter& old) const {
        return old.position != position || old.visible != visible || old.active != active;
    }
};

}  // namespace tessaro

namespace tessaro {

// The small dark label above a trim, and the playhead's time while it is dragged.
class TrimBubblePainter {
public:
    std::string text;
    void paint(QPainter& p, QRectF box) const;
};

// The dotted hover line (1 px wide).
class DottedLinePainter {
public:
    QColor colour = QColor::fromRgba(0x66FFFFFF);
    void paint(QPainter& p, double x, double top, double bottom) const;
};

}  // namespace tessaro
