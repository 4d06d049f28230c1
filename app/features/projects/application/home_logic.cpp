/*
 * Holds the home page's calculations apart from its widgets: card texts, grid geometry, the order
 * of grid entries and the slow zoom of thumbnails. forWidth() yields a geometry with at least one
 * column, on which the divisions in its other methods rely. For the zoom, a phase and elapsed time
 * give a value from 0 to 1, which can be eased and turned into a picture rectangle.
 */
#include "features/projects/application/home_logic.h"

#include "model/json.h"
#include "l10n/l10n.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tessaro {

QString projectCardName(const Project& project, const L10n& l10n) {
    return project.name().empty() ? l10n.projectUntitled() : QString::fromStdString(project.name());
}

QString projectCardClips(const Project& project, const L10n& l10n) {
    int clips = 0;
    for (const auto& s : project.sources()) {
        if (!json::isTrue(s->extra, "hidden")) ++clips;
    }
    return l10n.projectClips(clips);
}

HomeGridGeometry HomeGridGeometry::forWidth(double width, bool compact) {
    HomeGridGeometry g;
    const double maxTile = compact ? 200 : 230;
    width = std::max(width, 1.0);
    // Rounded up, so tiles shrink to fill the row: a width of exactly n × (maxTile + kGap) gives n
    // columns, and anything wider adds one.
    g.columns = std::max(1, int(std::ceil(width / (maxTile + kGap))));
    g.tileW = std::max(0.0, (width - kGap * (g.columns - 1)) / g.columns);
    g.tileH = g.tileW / kAspect;
    return g;
}

QRectF HomeGridGeometry::tileRect(int index) const {
    // With 3 columns, index 7 lands in row 2, column 1.
    const int row = index / columns, col = index % columns;
    return {col * (tileW + kGap), row * (tileH + kGap), tileW, tileH};
}

double HomeGridGeometry::heightFor(int count) const {
    if (count <= 0) return 0;
    // Rounds up for a part-filled last row: 7 tiles in 3 columns take 3 rows with 2 gaps between
    // them.
    const int rows = (count + columns - 1) / columns;
    return rows * tileH + (rows - 1) * kGap;
}

// Returns inclusive indexes, with last below first when nothing is visible. With a row step of
// 100, 3 columns and 20 tiles, 150 to 300 covers rows 1 and 2, so {3, 8}; the 1e-9 keeps out a row
// that only begins at the bottom edge.
std::pair<int, int> HomeGridGeometry::visibleRange(double top, double bottom, int count) const {
    if (count <= 0 || tileH <= 0) return {0, -1};
    const double rowStep = tileH + kGap;
    const int firstRow = std::max(0, int(std::floor(top / rowStep)));
    const int lastRow = std::max(firstRow, int(std::floor(std::max(top, bottom - 1e-9) / rowStep)));
    return {std::min(count, firstRow * columns), std::min(count - 1, (lastRow + 1) * columns - 1)};
}

std::vector<std::string> homeGridKeys(const std::vector<std::string>& jobs, const std::vector<std::string>& ids) {
    std::vector<std::string> keys;
    for (const auto& j : jobs) keys.push_back("gen-" + j);
    keys.insert(keys.end(), ids.begin(), ids.end());
    return keys;
}

// The inverse of homeGridKeys(): for jobs a, b and ids x, y, "gen-b" is 1 and "y" is 3. A prefixed
// key that matches no job is still looked up among the ids.
std::optional<int> homeGridPosition(const std::string& key, const std::vector<std::string>& jobs,
                                    const std::vector<std::string>& ids) {
    if (key.rfind("gen-", 0) == 0) {
        auto it = std::find(jobs.begin(), jobs.end(), key.substr(4));
        if (it != jobs.end()) return int(it - jobs.begin());
    }
    auto it = std::find(ids.begin(), ids.end(), key);
    if (it != ids.end()) return int(it - ids.begin()) + int(jobs.size());
    return std::nullopt;
}

// Gives 0, 0.37, 0.74, 0.11 and so on, so neighbouring tiles do not move in step.
double SlowMoThumb::startPhase(int position) { return std::fmod(0.37 * position, 1.0); }

double SlowMoThumb::valueAt(double phase, double elapsedMs) {
    // Phase 0.74 after half a period gives 1.24, which folds to 0.76 on the way back.
    const double u = std::fmod(phase + std::max(0.0, elapsedMs) / kPeriodMs, 2.0);
    return u <= 1 ? u : 2 - u;
}

double SlowMoThumb::ease(double v) { return -(std::cos(std::numbers::pi * v) - 1) / 2; }

QRectF SlowMoThumb::pictureRect(QSizeF source, QRectF box, double t) {
    if (source.isEmpty() || box.isEmpty()) return box;
    // Cover fit, centred.
    const double cover = std::max(box.width() / source.width(), box.height() / source.height());
    QSizeF sz = source * cover;
    QRectF r(box.center().x() - sz.width() / 2, box.center().y() - sz.height() / 2, sz.width(), sz.height());
    // Scaled about the moving alignment point ((-1,-1) top-left, (0,0) centre).
    const double s = 1.06 + 0.1 * t;
    // The fixed point moves from (-0.6, 0.2) to (0.6, -0.2). It stays inside the box, so enlarging
    // about it keeps the box covered.
    const double ax = 1.2 * t - 0.6, ay = 0.4 * (1 - t) - 0.2;
    const QPointF origin(box.center().x() + ax * box.width() / 2, box.center().y() + ay * box.height() / 2);
    return {origin.x() + (r.x() - origin.x()) * s, origin.y() + (r.y() - origin.y()) * s, r.width() * s,
            r.height() * s};
}

double SlowMoThumb::shownShift(QRectF from, QRectF to, QRectF box) {
    // Infinity makes an empty rectangle count as larger than any finite shift, and avoids dividing
    // by a zero length.
    if (from.isEmpty() || to.isEmpty()) return std::numeric_limits<double>::infinity();
    // Each axis maps affinely, so the points seen that move most lie on the box's edges.
    const auto along = [](double fromStart, double fromLength, double toStart, double toLength, double at) {
        return std::abs(toStart + (at - fromStart) / fromLength * toLength - at);
    };
    return std::max({along(from.left(), from.width(), to.left(), to.width(), box.left()),
                     along(from.left(), from.width(), to.left(), to.width(), box.right()),
                     along(from.top(), from.height(), to.top(), to.height(), box.top()),
                     along(from.top(), from.height(), to.top(), to.height(), box.bottom())});
}

}  // namespace tessaro
