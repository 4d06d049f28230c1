/*
 * Computes the geometry, progress values, labels and colours that the generation views draw. Frame
 * size and picker geometry both start from the ratio parsed out of the format text, so a format
 * that cannot be read falls back alike in both. A tile's look combines its status with its
 * reported step, while the shown progress is estimated separately from elapsed time. Time is
 * passed in, so equal arguments give equal results.
 */
#include "features/ai/application/gen_views.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaro {

namespace gen_views_impl {
namespace {

// Values are fractions of the frame: top and bottom are band heights, left is where the right-hand
// column begins, and sideTop and sideBottom are its vertical limits measured from the top.
struct ZoneRow {
    const char* zone;
    double top, left, sideTop, sideBottom, bottom;
};
constexpr ZoneRow zoneRows[] = {
    {"tiktok", 0.09, 0.86, 0.36, 0.82, 0.20},
    {"reels", 0.07, 0.85, 0.46, 0.86, 0.22},
    {"shorts", 0.07, 0.84, 0.40, 0.86, 0.18},
};

}  // namespace
}  // namespace gen_views_impl

QRectF formatGlyphRect(double ratio, double width, double height) {
    // Written as a negated comparison so that a NaN ratio is refused too.
    if (!(ratio > 0) || width <= 0 || height <= 0) return {};
    const double b = width / ratio;
    // The frame is fitted inside the box, then loses 2 for a margin. Ratio 0.5625 in 36 by 36
    // gives 20.25 by 36, then 18.25 by 34 placed at 8.875, 1.
    const double fw = height < b ? ratio * height : width;
    const double fh = height < b ? height : b;
    const double w = std::max(0.0, fw - 2), h = std::max(0.0, fh - 2);
    return QRectF((width - w) / 2, (height - h) / 2, w, h);
}

std::optional<SafeZoneLayout> safeZoneLayout(const std::string& zone, double W, double H) {
    for (const auto& r : gen_views_impl::zoneRows) {
        if (zone != r.zone) continue;
        SafeZoneLayout out;
        out.topBand = r.top * H;
        out.covered.push_back(QRectF(QPointF(0, 0), QPointF(W, r.top * H)));
        // For "tiktok" at 100 by 200 this column spans x 86 to 100 and y 72 to 164, while the
        // bottom band starts at 160. The two overlap in all three zones, so translucent fills
        // would add up there.
        out.covered.push_back(QRectF(QPointF(r.left * W, r.sideTop * H), QPointF(W, r.sideBottom * H)));
        out.covered.push_back(QRectF(QPointF(0, (1 - r.bottom) * H), QPointF(W, H)));
        // In the same example the safe area runs from 6, 22 to 82, 156, with a gap of 4 to each
        // covered band.
        out.safe = QRectF(QPointF(6, r.top * H + 4), QPointF(r.left * W - 4, (1 - r.bottom) * H - 4));
        return out;
    }
    return std::nullopt;
}

std::vector<double> safeZoneHatchStarts(const QRectF& area) {
    std::vector<double> xs;
    // Starting one height to the left lets lines that lean by the full height reach the near
    // corner. An area at 0, 20 wide and 10 high, gives -10, -3, 4, 11 and 18.
    for (double x = area.left() - area.height(); x < area.right(); x += 7) xs.push_back(x);
    return xs;
}

double formatRatio(const std::string& format) {
    const QStringList parts = QString::fromStdString(format).split(QLatin1Char(':'));
    if (parts.size() == 2) {
        bool okW = false, okH = false;
        const double w = parts[0].toDouble(&okW), h = parts[1].toDouble(&okH);
        if (okW && okH && w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)) return w / h;
    }
    return 0.5625;
}

QSize formatFrame(const std::string& format) {
    const double r = formatRatio(format);
    // The shorter side is fixed at 1080: "16:9" gives 1920 by 1080 and "4:5" gives 1080 by 1350.
    if (r >= 1) return QSize(static_cast<int>(std::lround(r * 1080)), 1080);
    return QSize(1080, static_cast<int>(std::lround(1080 / r)));
}

PickerGeometry pickerGeometry(const std::string& format, double height) {
    const double r = formatRatio(format);
    PickerGeometry g;
    g.cardHeight = static_cast<int>(std::lround(r >= 1 ? height * 0.62 : height));
    // The width follows the rounded card height: for "16:9" and height 100 the card is 110 by 62
    // and the total height 104.
    g.cardWidth = static_cast<int>(std::lround(r * g.cardHeight));
    g.height = g.cardHeight + 30 + 12;
    return g;
}

int previewTimeMs(double v) {
    // The remainder keeps the sign of its dividend, so -0.5 gives -600, which the next line lifts
    // to 2600. An input of 0 starts at 1000, and 0.75 wraps round to 200.
    const long t = (std::lround(v * 3200) + 1000) % 3200;
    return static_cast<int>(t < 0 ? t + 3200 : t);
}

double genEstimate(const Generation& g, const tk::DateTime& now) {
    if (g.status == GenStatus::importing) return 1;
    const double e = static_cast<double>((now - g.at).count() / 1000);
    const double c = 1 - std::exp(-1.6 * e / 45000);
    const double p = g.progress;
    // The estimate may lead the reported progress by 0.12 at most, stops at 0.95 and never drops
    // below the report. With progress 0.3 and e at 45000 the curve gives about 0.80, so 0.42 is
    // returned.
    return std::max(p, std::min({c, p + 0.12, 0.95}));
}

double genShownProgress(const Generation& g, const tk::DateTime& now) {
    return std::clamp(genEstimate(g, now), 0.03, 1.0);
}

int genStage(const std::optional<std::string>& step) {
    if (!step) return 0;
    const std::string& s = *step;
    if (s == "start" || s == "plan") return 0;
    if (s == "visuals" || s == "images" || s == "voice") return 1;
    if (s == "clips" || s == "music") return 2;
    if (s == "layout" || s == "download") return 3;
    // Unlisted steps, "translate" among them, count as the middle of the work rather than its
    // start.
    return 2;
}

std::optional<QString> aiStepLabel(const L10n& l, const std::optional<std::string>& step) {
    if (!step) return std::nullopt;
    const std::string& s = *step;
    if (s == "start") return l.aiStepStart();
    if (s == "plan") return l.aiStepPlan();
    if (s == "visuals" || s == "images") return l.aiStepVisuals();
    if (s == "voice") return l.aiStepVoice();
    if (s == "clips") return l.aiStepClips();
    if (s == "music") return l.aiStepMusic();
    if (s == "layout") return l.aiStepLayout();
    if (s == "translate") return l.aiStepTranslate();
    return std::nullopt;
}

GenTileLook genTileLook(const L10n& l, const Generation& g, const tk::DateTime& now) {
    GenTileLook look;
    look.failed = g.status == GenStatus::failed || g.status == GenStatus::openFailed;
    // Status is tested before the step, so a step left in the generation is not shown while it is
    // queued or importing.
    if (g.status == GenStatus::queued)
        look.stepLabel = l.genStepQueued();
    else if (g.status == GenStatus::importing)
        look.stepLabel = l.genStepDownload();
    else
        look.stepLabel = aiStepLabel(l, g.step).value_or(l.genTileGenerating());
    look.accessibleLabel = look.failed ? l.genTileFailed()
                                       : l.genTileGenerating() + " " +
                                             QString::number(std::lround(g.progress * 100)) + " %";
    look.stage = genStage(g.status == GenStatus::importing ? std::optional<std::string>("download") : g.step);
    // This can be true for a tile that has not failed; it says that a retry is possible, not that
    // one is due.
    look.retry = g.status == GenStatus::openFailed || (g.body.is_object() && !g.body.empty());
    look.retryLabel = g.status == GenStatus::openFailed ? l.genOpenAgain() : l.genRetry();
    (void)now;
    return look;
}

QRectF aiThinkingBar(int i, double t, QSizeF box) {
    const double w = box.width() / 13;
    const double s = std::sin(0.8 * i + 2 * std::numbers::pi * t);
    // The sine is mapped to 0.25..1 of half the height, so a bar never vanishes. Width is split
    // into 13 for seven bars and six gaps, and the motion repeats when t grows by 1.
    const double half = ((0.5 * s + 0.5) * 0.75 + 0.25) * (box.height() / 2);
    return QRectF(2 * i * w, box.height() / 2 - half, w, 2 * half);
}

QColor aiThinkingColor(int i) {
    const QColor a = QColor::fromRgba(0xFF8B5CF6), b = QColor::fromRgba(0xFFFFD60A);
    // Bar 0 has the first colour and bar 6 the second; bar 3 is halfway, with red 197 between 139
    // and 255.
    const double f = std::clamp(i / 6.0, 0.0, 1.0);
    auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

}  // namespace tessaro
