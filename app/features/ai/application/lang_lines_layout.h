// Where the language tab draws its caption lines: per line a badge, then the word chips
// wrapping to the width. Plain geometry over measured text widths, so the painted view, its
// hit test and its keyed rectangles share one answer and tests need no widget.
#pragma once

#include "model/caption.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

struct LangLinesMetrics {
    double chipHeight = 26;
    double chipPadX = 8;
    double gap = 4;       // between chips and between chip rows
    double lineGap = 8;   // between caption lines
    double badgeMinWidth = 36;
    double tagGap = 4;    // between a word and its tag suffix
};

struct LangLinesItem {
    enum class Kind { badge, word };
    Kind kind = Kind::word;
    int line = 0;
    int word = -1;  // index in the caption word list; -1 for a badge
    QRectF rect;
};

struct LangLinesLayout {
    std::vector<LangLinesItem> items;  // in reading order, top to bottom
    double height = 0;
    // The item under a point, or none.
    std::optional<LangLinesItem> hit(QPointF p) const;
    // The items that meet the band [top, bottom).
    std::pair<std::size_t, std::size_t> visible(double top, double bottom) const;
};

// Measures a text in the view's units; `small` is the tag suffix style.
using LangTextWidth = std::function<double(const QString& text, bool small)>;

// The chip label of a word: its text, plus " " and its tag when it has one (the tag drawn
// smaller); the width of the whole chip.
double langChipWidth(const CaptionWord& word, const LangTextWidth& measure, const LangLinesMetrics& m);

// The lines cover the caption words in order, so a chip's `word` counts words across lines.
LangLinesLayout layoutLangLines(const std::vector<CaptionLine>& lines, double width, const LangTextWidth& measure,
                                const LangLinesMetrics& m = {});

}  // namespace tessaro
