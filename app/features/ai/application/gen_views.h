// Geometry and numbers of the generation views, apart from their widgets: the format glyph, the
// safe-zone overlay, the style picker's cards, the preview clock, the generating tile's estimate
// and stage, and the bars of the working indicator.
#pragma once

#include "features/ai/domain/generation.h"
#include "toolkit/base/date_time.h"

#include "l10n/l10n.h"

#include <QColor>
#include <QRectF>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// The glyph of a format tile on a W × H canvas: the ratio's frame fitted, centred, 2 smaller.
QRectF formatGlyphRect(double ratio, double width, double height);
inline constexpr double formatGlyphRadius = 3, formatGlyphStroke = 1.6, formatGlyphDash = 2.6,
                        formatGlyphDashEvery = 5.0, formatGlyphPlus = 0.22;

struct SafeZoneLayout {
    std::vector<QRectF> covered;  // top band, side band, bottom band
    QRectF safe;                  // the dashed outline (radius 6)
    double topBand = 0;           // the label is centred in it
};
// None for a zone without a table row ("none" and anything unknown).
std::optional<SafeZoneLayout> safeZoneLayout(const std::string& zone, double width, double height);
// The hatching lines of one covered area: each from (x, bottom) to (x + height, top).
std::vector<double> safeZoneHatchStarts(const QRectF& area);

// "w:h" with two positive numbers, else 9:16.
double formatRatio(const std::string& format);
QSize formatFrame(const std::string& format);

struct PickerGeometry {
    int cardWidth = 0;
    int cardHeight = 0;
    double height = 0;  // the picker: card, 30 for the name, 12
};
PickerGeometry pickerGeometry(const std::string& format, double height);
// The caption time of a preview at animation value v (the loop starts 1 s into the caption).
int previewTimeMs(double v);

// The generating tile: the shown progress (0.03..1) and the stage of a step.
double genEstimate(const Generation& g, const tk::DateTime& now);
double genShownProgress(const Generation& g, const tk::DateTime& now);
int genStage(const std::optional<std::string>& step);

// The label of a job step name; none for a step without one.
std::optional<QString> aiStepLabel(const L10n& l10n, const std::optional<std::string>& step);
// What the generating tile says and offers.
struct GenTileLook {
    bool failed = false;
    QString stepLabel;
    QString accessibleLabel;
    int stage = 0;              // the current stage of the four
    bool retry = false;         // the retry button shows
    QString retryLabel;
};
GenTileLook genTileLook(const L10n& l10n, const Generation& g, const tk::DateTime& now);

// The working indicator: bar i (0..6) of a box at animation value t, and its colour.
QRectF aiThinkingBar(int i, double t, QSizeF box);
QColor aiThinkingColor(int i);

}  // namespace tessaro
