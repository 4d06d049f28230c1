// What the home screen decides: which dropped files it takes, card texts and routes, the
// grid's geometry and keys, and the slow-motion thumbnail's motion. No widgets here.
#pragma once

#include "core/utils/file_drop.h"
#include "model/project.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class L10n;


QString projectCardName(const Project& project, const L10n& l10n);
// The card's clip count: the media the user brought in, without the sources the editor makes
// for itself and keeps out of the media panel (the black clip behind gaps).
QString projectCardClips(const Project& project, const L10n& l10n);

// The grid: tiles at most `maxTile` wide (230, 200 compact), 16 apart, width 0.62 × height.
struct HomeGridGeometry {
    static constexpr double kGap = 16;
    static constexpr double kAspect = 0.62;
    int columns = 1;
    double tileW = 0, tileH = 0;

    static HomeGridGeometry forWidth(double width, bool compact);
    QRectF tileRect(int index) const;
    double heightFor(int count) const;
    // The first and last index whose rows meet [top, bottom).
    std::pair<int, int> visibleRange(double top, double bottom, int count) const;
};

// "gen-<job>" for every unfinished generation, then the project ids.
std::vector<std::string> homeGridKeys(const std::vector<std::string>& generationJobs,
                                      const std::vector<std::string>& projectIds);
std::optional<int> homeGridPosition(const std::string& key, const std::vector<std::string>& generationJobs,
                                    const std::vector<std::string>& projectIds);

// The drifting thumbnail: a controller going 0→1→0 over 18 s each way, started at a phase.
struct SlowMoThumb {
    static constexpr double kPeriodMs = 18000;
    static double startPhase(int position);  // 0.37 × position, modulo 1
    static double valueAt(double phase, double elapsedMs);
    static double ease(double v);  // ease-in-out sine
    // Where the cover-fitted picture of `source` size lands in `box` for the eased t.
    static QRectF pictureRect(QSizeF source, QRectF box, double t);
    // How far the part of the picture seen in `box` moved when the picture went from `from` to
    // `to`: the most any point shown moved along either axis. The picture's own edges lie outside
    // the box and move further than anything seen.
    static double shownShift(QRectF from, QRectF to, QRectF box);
};

}  // namespace tessaro
